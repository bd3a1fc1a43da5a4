/*
 * Reads a phase's reflection file (Irf 1, ±2, ±3) into the shared reflection list, and writes a
 * phase's list back in the same layout. The reader checks the title, header and propagation-vector
 * lines, then reads each data line as free-format numbers: h, k, l, the vector number when the
 * phase has vectors, the multiplicity, and zero to two values chosen by Irf. place_reflection
 * appends each line's records to the end of the phase's block, and the values are then set on
 * those new records. Multiplicities are applied and the phase is sorted only once the file is
 * closed.
 */
#include "reflections/reflection_file.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/messages.h"
#include "base/record_reader.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "reflections/generation.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

// The writer puts the vector count right after this label, and the reader takes it with (31X,I3).
// The label must stay 31 characters long for written files to read back.
constexpr const char* kVectorCountLabel = " Number of propagation vectors:";  // 31 characters

// Declared noreturn, so stop_box must end the job. Callers, such as the catch blocks below, go on
// as if the read had worked.
[[noreturn]] void read_error(ModelStore& store, int line) {
  store.files.close(unit::HKL_IN);
  show_value(store, " Error reading the reflection file at line:", line, 0.0f, 1);
  stop_box(store, " Error reading the reflection file");
}

// Number of reals after the multiplicity for the phase's Irf.
int values_per_line(const Phase& ph) {
  // Irf 1 carries one value only with Sol 1. Irf 2 carries one value. Irf 3, and any other value,
  // carries two (the A and B parts). For example, Irf -2 gives 1.
  const int irf = std::abs(ph.Irf);
  if (irf == 1) return ph.Sol == 1 ? 1 : 0;
  if (irf == 2) return 1;
  return 2;
}

}  // namespace

void read_reflection_file(ModelStore& store, int phase) {
  Phase& ph = store.job->phases[phase];
  const SpaceGroup& g = store.job->groups[phase];
  const RunSettings& s = store.job->settings;
  ReflectionList& list = store.job->reflections;
  const int u = unit::HKL_IN;

  show_message(store, " => Reading reflections");
  open_run_file(store, 6, 1, phase);
  RecordReader in(store.files, u);
  std::string line;
  // The title and the header line must both be present. A file that ends earlier is reported at
  // the line after the last one read.
  if (!in.next(line) || !in.next(line))
    read_error(store, in.line_number() + 1);  // title and header
  write_unit(store, unit::OUT,
             " => Given Laue symmetry " + std::string(laue_class_name(g.Laue)) +
                 " Indices are read from file");
  const int irf = std::abs(ph.Irf);
  if (irf == 3)
    write_unit(store, unit::OUT, " => Reflection list & partial structure factors read from file");

  // The count is capped at NEQV, as in the writer, so the header is compared with the capped
  // number.
  const int nvk = std::min(ph.Nvk, NEQV);
  if (nvk > 0) {
    // count stays -1 when the line is missing or its field cannot be read. Because nvk is
    // positive, this always ends in the wrong-count stop below.
    int count = -1;
    if (in.next(line)) {
      try {
        auto f = text::read_formatted("(31X,I3)", line);
        if (!f.empty()) count = static_cast<int>(f[0].i);
      } catch (const text::FormatError&) {
        count = -1;
      }
    }
    if (count != nvk) {
      store.files.close(u);
      show_message(store, " => Header: " + line);
      stop_box(store, " Wrong number of k-vectors!! ");
    }
    // Vector lines are matched in order with the phase's vectors 1..nvk, not by the number written
    // on them. A component that differs by 1e-5 or more only gives a warning, and the phase's own
    // vectors are kept.
    for (int j = 1; j <= nvk; ++j) {
      if (!in.next(line)) read_error(store, in.line_number() + 1);
      std::vector<double> v;
      try {
        v = text::list_numbers(line, 4);
      } catch (const text::FormatError&) {
        read_error(store, in.line_number());
      }
      // The vector number is used only in the warning's integer cast, so it is bounded to keep
      // that cast defined.
      if (v.size() < 4 || std::fabs(v[0]) > 1.0e6) read_error(store, in.line_number());
      bool differs = false;
      for (int i = 0; i < 3; ++i)
        if (std::fabs(static_cast<float>(v[static_cast<size_t>(i) + 1]) - ph.kvec[j][i].value) >=
            1.0e-5f)
          differs = true;
      if (differs)
        show_value(store, " Warning! difference between read and supplied K-vectors:",
                   static_cast<int>(v[0]), 0.0f, 1);
    }
  }

  list.Friedel = friedel_factor(g.Laue);
  const PlacementContext c = placement_context(store, phase);
  const int nvalues = values_per_line(ph);
  // These are the numbers each line must hold. With vectors and Irf 3 that is 3+1+1+2 = 7; without
  // vectors and Irf 1 with Sol 0 it is 3+0+1+0 = 4.
  const size_t needed = 3 + (nvk > 0 ? 1 : 0) + 1 + static_cast<size_t>(nvalues);
  const ReciprocalMetric m = phase_metric(ph);
  const float scale = ph.slot[phase_slot::SCALE].value;
  while (in.next(line)) {
    // Blank lines are skipped. The list runs to the end of the file.
    if (text::trim(line).empty()) continue;
    std::vector<double> v;
    try {
      v = text::list_numbers(line, needed);
    } catch (const text::FormatError&) {
      read_error(store, in.line_number());
    }
    if (v.size() < needed) read_error(store, in.line_number());
    size_t at = 0;
    // A value is accepted when it is within 1e-6 of an integer and at most 1e6 in size, so 2.0
    // gives 2 and 2.5 stops the job. The bound keeps lround in the int range.
    auto integer = [&](double x) {
      if (std::fabs(x - std::round(x)) > 1.0e-6 || std::fabs(x) > 1.0e6)
        read_error(store, in.line_number());
      return static_cast<int>(std::lround(x));
    };
    Hkl hkl{};
    for (int i = 0; i < 3; ++i) {
      hkl[static_cast<size_t>(i)] = integer(v[at++]);
      if (std::abs(hkl[static_cast<size_t>(i)]) > MAX_PACKED_INDEX)
        read_error(store, in.line_number());
    }
    const int ivk = nvk > 0 ? integer(v[at++]) : 0;
    // 0 means no propagation vector, and 1..nvk select one of the phase's vectors.
    if (ivk < 0 || ivk > nvk) read_error(store, in.line_number());
    const int mult = integer(v[at++]);
    if (mult < 1) read_error(store, in.line_number());
    // The scattering vector is h plus the chosen propagation vector. For example, (1,0,0) with k =
    // (0,0,0.5) gives (1,0,0.5), and Q comes from the phase metric of that vector.
    float hr[3];
    for (int i = 0; i < 3; ++i)
      hr[i] = static_cast<float>(hkl[static_cast<size_t>(i)]) +
              (ivk > 0 ? ph.kvec[ivk][i].value : 0.0f);
    const float Q = m.q(hr[0], hr[1], hr[2]);

    // With Sol 1 the value of an Irf 1 line is also the coefficient of the shift model 2.
    const float shift_coeff = (irf == 1 && nvalues == 1) ? static_cast<float>(v[at]) : 0.0f;
    // place_reflection returns how many records it appended, which may be zero. They are the last
    // `made` of the block: with first_of 100, Nref 12 and made 2, they are records 111 and 112.
    const int made = place_reflection(store, c, hkl, ivk, Q, mult, shift_coeff);
    const int last = list.first_of(phase) + list.Nref[phase];
    for (int n = last - made + 1; n <= last; ++n) {
      Reflection& r = list.refl[n];
      const int wave = unpack_reflection_code(r.Code).wavelength;
      if (irf == 1 && nvalues == 1) {
        r.PhaseAngle = static_cast<float>(v[at]);
      } else if (irf == 2) {
        const float value = static_cast<float>(v[at]);
        r.FileValue[0] = value;
        const int jbt = ph.Jbt;
        if (jbt == 2 || jbt == 3) {
          // Starting |F|^2 of an integrated intensity: I / (scale x Lp x correction x mult),
          // the correction being 1 until the corrections are computed.
          const float weight = (jbt == 2 && wave == 2) ? s.Ratio : 1.0f;
          // Jbt 2 or 3 turns the intensity into a starting |F|^2. For example, I 200, scale 2,
          // LpMult 5, mult 4 give 200/40 = 5. A divisor near zero gives 0.
          const float divisor = scale * r.LpMult * static_cast<float>(mult);
          r.FsqRaw = std::fabs(divisor) > 1.0e-30f ? value * weight / divisor : 0.0f;
        } else if (jbt == -2 || jbt == -3) {
          // Jbt -2 or -3 reads |F| and stores its square. Any other Jbt keeps only FileValue.
          r.FsqRaw = value * value;
        }
      } else if (irf == 3) {
        r.Apart = static_cast<float>(v[at]);
        r.Bpart = static_cast<float>(v[at + 1]);
      }
    }
  }
  store.files.close(u);
  apply_multiplicities(list, phase);
  // Sorting waits until every line is placed, because the loop above relies on new records sitting
  // at the end of the block.
  sort_phase_reflections(list, phase);
  write_unit(store, unit::OUT,
             " => Number of reflections read for phase" + fmt_i(phase, 2) + ": " +
                 fmt_i(list.Nref[phase], 6));
}

void write_reflection_file(ModelStore& store, int phase) {
  const Phase& ph = store.job->phases[phase];
  const SpaceGroup& g = store.job->groups[phase];
  const ReflectionList& list = store.job->reflections;
  const int u = unit::HKL_PHASE;
  open_run_file(store, 10, 1, phase);
  const int nvk = std::min(ph.Nvk, NEQV);
  write_unit(store, u, text::trim_right(ph.PhaseName));
  // The group's own symbol is used, falling back to the phase's symbol when the group has none.
  write_unit(store, u,
             " Reflections of " + text::trim(g.symbol.empty() ? ph.SpaceGroupSymbol : g.symbol) +
                 (nvk > 0 ? ":   h   k   l ivk mult" : ":   h   k   l mult"));
  if (nvk > 0) {
    write_unit(store, u, kVectorCountLabel + fmt_i(nvk, 3));
    for (int j = 1; j <= nvk; ++j)
      write_unit(store, u,
                 fmt_i(j, 3) + fmt_f(ph.kvec[j][0].value, 12, 6) +
                     fmt_f(ph.kvec[j][1].value, 12, 6) + fmt_f(ph.kvec[j][2].value, 12, 6));
  }
  // One file line can make several records, so records sharing h, k, l and vector number are
  // written once.
  std::set<std::tuple<int, int, int, int>> written;
  const int first = list.first_of(phase);
  // Records of a phase run from first_of + 1 to first_of + Nref, the same range the reader fills.
  for (int n = first + 1; n <= first + list.Nref[phase]; ++n) {
    const Reflection& r = list.refl[n];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    if (!written.insert({c.h, c.k, c.l, r.Ivk}).second) continue;
    std::string text = fmt_i(c.h, 4) + fmt_i(c.k, 4) + fmt_i(c.l, 4);
    if (nvk > 0) text += fmt_i(r.Ivk, 4);
    text += fmt_i(r.Mult, 5);
    write_unit(store, u, text);
  }
  close_run_file(store, u);
}

}  // namespace kestovar
