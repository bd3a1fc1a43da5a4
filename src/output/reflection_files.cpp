/*
 * Writes the per-phase reflection files of a finished job: Fourier input, the matching list of
 * intensities or amplitudes, a regrouped intensity list, the saved intensities and a list of
 * merged squared structure factors. for_phase walks the job's reflection list, and the writers
 * index their per-reflection spans by the same 1-based list number. reflection_amplitudes turns
 * integrated intensities into amplitudes on the pattern scale and on the cell scale; fourier_line
 * and write_matching_phase format those amplitudes. write_matching_phase returns the entries that
 * write_regrouped_intensities groups by overlap through regroup_intensities. merge_squared_factors
 * combines coincident reflections for write_merged_factors.
 */
#include "output/reflection_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "output/records.h"

namespace kestovar {

namespace {

using records::num;
using records::str;

// The reals H + k of a satellite.
std::array<float, 3> satellite(const Phase& ph, const ReflectionCode& c, int ivk) {
  // A propagation-vector number outside 1..NEQV leaves the integer indices unchanged.
  std::array<float, 3> h{static_cast<float>(c.h), static_cast<float>(c.k), static_cast<float>(c.l)};
  if (ivk >= 1 && ivk <= NEQV)
    for (size_t i = 0; i < 3; ++i) h[i] += ph.kvec[static_cast<size_t>(ivk)][i].value;
  return h;
}

// " Number of propagation vectors:" and one line per vector.
void write_vectors(Report& report, int u, const Phase& ph) {
  // At most NEQV vectors are written, whatever Nvk says.
  const int nvk = std::min(ph.Nvk, NEQV);
  write_records(report, u, "(A,I3)", {str(" Number of propagation vectors:"), num(nvk)});
  for (int v = 1; v <= nvk; ++v) {
    const auto& k = ph.kvec[static_cast<size_t>(v)];
    write_records(report, u, "(I3,2X,3F10.5)",
                  {num(v), num(k[0].value), num(k[1].value), num(k[2].value)});
  }
}

// The reflections of a phase in list order (its wavelength-2 reflections only when `both`).
template <class Visit>
void for_phase(const ModelStore& store, int phase, bool both, Visit&& visit) {
  // The index k handed to visit is the list number, 1..profile_total, used by callers to index
  // spans that must reach that index.
  const ReflectionList& list = store.job->reflections;
  for (int k = 1; k <= list.profile_total(); ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    if (c.phase != phase || (c.wavelength == 2 && !both)) continue;
    visit(k, r, c);
  }
}

}  // namespace

ReflectionAmplitudes reflection_amplitudes(const PhaseListingValues& v, const Reflection& r,
                                           const ReflectionIntensity& in, const ApportionSums& s) {
  ReflectionAmplitudes a;
  // Scale times the Lp-multiplicity factor converts intensities to squared amplitudes. When it is
  // zero all three pattern-scale values stay 0.
  const float slp = v.Scale * r.LpMult;
  if (slp != 0.0f) {
    a.Fc = std::sqrt(std::fabs(in.Icalc / slp));
    a.Fo = std::sqrt(std::fabs(in.Iobs / slp));
    // The amplitude error comes from adding the intensity error to Fc². Slp 2, Icalc 200 and Sigma
    // 42 give Fc = 10 and sFo = √(100 + 21) − 10 = 1.
    a.sFo = std::sqrt(std::fabs(a.Fc * a.Fc + in.Sigma / slp)) - a.Fc;
  }
  a.Fcell = std::sqrt(std::fabs(r.FsqRaw)) * std::sqrt(static_cast<float>(v.IntensityFactor));
  const double sv = std::sqrt(std::fabs(s.Sv));
  // The cell amplitude is scaled by √(So/Sc), and its error uses σ(F)/F = σ(S)/(2S), hence
  // 0.5·FoCell·√Sv/So. Without a usable So or Sc the calculated value and √Sv times it are written
  // instead.
  if (s.So > 1.0e-8 && s.Sc > 0.0) {
    a.FoCell = static_cast<float>(a.Fcell * std::sqrt(s.So / s.Sc));
    a.sFoCell = static_cast<float>(0.5 * a.FoCell * sv / s.So);
  } else {
    a.FoCell = a.Fcell;
    a.sFoCell = static_cast<float>(a.Fcell * sv);
  }
  return a;
}

FourierLine fourier_line(int fou, const Reflection& r, const ReflectionAmplitudes& a,
                         const PhaseListingValues& v) {
  const ReflectionCode c = unpack_reflection_code(r.Code);
  const std::vector<text::Item> hkl{num(c.h), num(c.k), num(c.l)};
  auto line = [&](std::string_view format, std::initializer_list<text::Item> values) {
    std::vector<text::Item> items = hkl;
    items.insert(items.end(), values);
    return text::format(format, items);
  };
  const float sqrt_if = std::sqrt(static_cast<float>(v.IntensityFactor));
  // Positive 1 and 2 write pattern-scale amplitudes and negative ones cell-scale amplitudes; ±3
  // and ±4 are the same either way. The second member is the value used to drop repeats. Any other
  // code gives an empty line, which callers skip.
  switch (fou) {
    case 1:
      return {line("(3I5,4F10.4)", {num(a.Fc), num(r.PhaseAngle), num(a.Fo), num(a.sFo)}), a.Fc};
    case -1:
      return {
          line("(3I5,4F10.4)", {num(a.Fcell), num(r.PhaseAngle), num(a.FoCell), num(a.sFoCell)}),
          a.Fcell};
    case 2:
      return {line("(3I4,2F8.2)", {num(a.Fo), num(a.sFo)}), a.Fo};
    case -2:
      return {line("(3I4,2F8.2)", {num(a.FoCell), num(a.sFoCell)}), a.FoCell};
    case 3:
    case -3: {
      // Only stl is taken, so no observed intensity is needed.
      const ReflectionQuantities q = reflection_quantities(v, r, ReflectionIntensity{});
      return {line("(3I4,3F10.4,F8.5)",
                   {num(r.ReF * sqrt_if), num(r.ImF * sqrt_if), num(a.FoCell), num(q.stl)}),
              a.FoCell};
    }
    case 4:
    case -4:
      // Here the phase angle is converted to degrees, while case ±1 writes it unconverted.
      return {line("(3I4,3F10.4)", {num(a.FoCell), num(a.Fcell), num(r.PhaseAngle * RAD_TO_DEG)}),
              a.Fcell};
    default:
      return {};
  }
}

void write_fourier_phase(ModelStore& store, int phase,
                         std::span<const ReflectionIntensity> intensities,
                         std::span<const ApportionSums> sums) {
  const int fou = store.settings().Fou;
  const Phase& ph = store.phase(phase);
  const PhaseListingValues v = phase_listing_values(store, phase);
  write_records(store, unit::FOU, "(A,I3,A30)",
                {str(" Phase no.: "), num(phase), str(ph.PhaseName)});
  // Starts at −1 so that the first line is written.
  float last = -1.0f;
  for_phase(store, phase, false, [&](int k, const Reflection& r, const ReflectionCode&) {
    const size_t u = static_cast<size_t>(k);
    const FourierLine l =
        fourier_line(fou, r, reflection_amplitudes(v, r, intensities[u], sums[u]), v);
    // A line whose compared value is within 0.001 of the last written one is dropped, so
    // consecutive equal amplitudes appear once.
    if (l.text.empty() || std::fabs(l.compared - last) <= 0.001f) return;
    last = l.compared;
    // Fourier programs read these lines by columns.
    write_column_record(store, unit::FOU, l.text);
  });
}

std::vector<GroupEntry> write_matching_phase(ModelStore& store, int phase,
                                             std::span<const ReflectionIntensity> intensities,
                                             std::span<const ApportionSums> sums) {
  const Phase& ph = store.phase(phase);
  const Pattern& p = store.pattern();
  const PhaseListingValues v = phase_listing_values(store, phase);
  const bool vectors = ph.Nvk > 0;
  const int u = unit::HKL_PHASE;
  int count = 0;
  // A first pass counts the reflections, because the count goes in the header before any
  // reflection line.
  for_phase(store, phase, false, [&](int, const Reflection&, const ReflectionCode&) { ++count; });
  open_run_file(store, 10, 1, phase);
  write_records(store, u, "(A,I3,A30)", {str(" Phase No: "), num(phase), str(ph.PhaseName)});
  write_records(store, u, "(2I8,F8.2)", {num(count), num(p.Numor), num(p.Tsample)});
  if (vectors) write_vectors(store, u, ph);
  // Jbt 2 writes intensities, Jbt -2 amplitudes.
  const float t = 0.25f * static_cast<float>(ph.Jbt);
  std::vector<GroupEntry> kept;
  for_phase(store, phase, false, [&](int k, const Reflection& r, const ReflectionCode& c) {
    const size_t n = static_cast<size_t>(k);
    const ReflectionIntensity& in = intensities[n];
    const ReflectionAmplitudes a = reflection_amplitudes(v, r, in, sums[n]);
    // The intensity is floored at 1e-4, and the floored value is also what regrouping receives.
    const float io = std::max(in.Iobs, 1.0e-4f);
    const float v1 = (0.5f - t) * a.Fo + (0.5f + t) * io;
    const float v2 = (0.5f - t) * a.sFo + (0.5f + t) * in.Sigma;
    std::vector<text::Item> items{num(c.h), num(c.k), num(c.l)};
    if (vectors) items.push_back(num(r.Ivk));
    for (const text::Item& it : {num(r.Mult), num(v1), num(v2), num(r.Tk), num(r.Hfwhm)})
      items.push_back(it);
    write_records(store, u, vectors ? "(4I4,I5,2F15.3,2(1X,F12.4))" : "(3I4,I5,2F15.3,2(1X,F12.4))",
                  items);
    kept.push_back(GroupEntry{c.h, c.k, c.l, r.Ivk, r.Tk, r.Hfwhm, io, in.Sigma});
  });
  close_run_file(store, u);
  return kept;
}

// Entries must be in position order. Each entry adds to a running sum, and if it joins the next
// one it is marked −1 while its intensity carries forward. Otherwise it takes the group total and
// the root of the summed variances. Positions 10.00, 10.05 and 11 with FWHM 0.1 and Cw 1 give −1,
// I0 + I1 and I2.
void regroup_intensities(std::vector<GroupEntry>& e, float Cw, float Ci) {
  const size_t n = e.size();
  if (n == 0) return;
  double isum = 0.0, s2 = 0.0;
  for (size_t i = 0; i + 1 < n; ++i) {
    isum += e[i].Io;
    s2 += static_cast<double>(e[i].sigma) * e[i].sigma;
    const float s = e[i + 1].position - e[i].position;
    const float f = e[i].fwhm + e[i + 1].fwhm;
    const bool joins =
        s < Cw * f * 0.5f || (s < f * 0.5f && e[i + 1].Io < static_cast<float>(Ci * isum));
    if (joins) {
      e[i].Io = -1.0f;
    } else {
      e[i].Io = static_cast<float>(isum);
      e[i].sigma = static_cast<float>(std::sqrt(s2));
      isum = 0.0;
      s2 = 0.0;
    }
  }
  // The last entry takes what is still carried. Its own Io and sigma are still untouched because
  // the loop stops before it.
  GroupEntry& last = e[n - 1];
  last.Io = static_cast<float>(last.Io + isum);
  last.sigma = static_cast<float>(std::sqrt(static_cast<double>(last.sigma) * last.sigma + s2));
}

void write_regrouped_intensities(ModelStore& store, int phase, std::vector<GroupEntry> entries) {
  const RunSettings& s = store.settings();
  const Phase& ph = store.phase(phase);
  const bool vectors = ph.Nvk > 0;
  // Cw and Ci below 0.01 fall back to 1 and 0.2.
  const float Cw = ph.RMub < 0.01f ? 1.0f : ph.RMub;
  const float Ci = ph.RMuc < 0.01f ? 0.2f : ph.RMuc;
  const int u = unit::INT;
  open_run_file(store, 22, 1, phase);
  write_records(store, u, "(A,I3,A30,A)",
                {str(" Phase No: "), num(phase), str(ph.PhaseName),
                 str("  Overlaped Reflections Re-grouped ")});
  write_unit(store, u, vectors ? "(4i4,2f12.2,i4,3f8.0)" : "(3i4,2f12.2,i4,3f8.0)");
  write_records(store, u, "(F8.4,2I4)", {num(s.Lambda1), num(0), num(2)});
  if (ph.Jtyp == 0) write_records(store, u, "(2F10.4)", {num(s.Cthm), num(s.AsyLim)});
  if (vectors) {
    const int nvk = std::min(ph.Nvk, NEQV);
    write_records(store, u, "(I4)", {num(nvk)});
    for (int v = 1; v <= nvk; ++v) {
      const auto& k = ph.kvec[static_cast<size_t>(v)];
      write_records(store, u, "(I3,3F10.5)",
                    {num(v), num(k[0].value), num(k[1].value), num(k[2].value)});
    }
  }
  write_unit(store, unit::OUT, " ==> Conditions (\"a\" or \"b\") to group peaks in CODFILn.INT:");
  write_records(store, unit::OUT, "(3X,A,2X,A,F5.2)",
                {str("a) TwTh(i+1)-TwTh(i) < (Fwhm(i)+Fwhm(i+1))*Cw/2"), str("Cw = "), num(Cw)});
  write_records(store, unit::OUT, "(3X,A,2X,A,F5.2)",
                {str("b) TwTh(i+1)-TwTh(i) < (Fwhm(i)+Fwhm(i+1))/2 and Io(i+1)<Isum*Ci"),
                 str("Ci = "), num(Ci)});
  regroup_intensities(entries, Cw, Ci);
  for (const GroupEntry& e : entries) {
    float sigma = e.sigma;
    // A zero-intensity group with a near-zero sigma is written with sigma 1. Entries marked −1
    // keep their sigma.
    if (e.Io >= 0.0f && e.Io < 0.001f && sigma < 0.001f) sigma = 1.0f;
    if (vectors)
      write_records(store, u, "(4I4,2F12.2,I4)",
                    {num(e.h), num(e.k), num(e.l), num(e.ivk), num(e.Io), num(sigma), num(e.ivk)});
    else
      write_records(store, u, "(3I4,2F12.2)",
                    {num(e.h), num(e.k), num(e.l), num(e.Io), num(sigma)});
  }
  close_run_file(store, u);
}

void write_sav_phase(ModelStore& store, int phase,
                     std::span<const ReflectionIntensity> intensities) {
  const RunSettings& s = store.settings();
  const PhaseListingValues v = phase_listing_values(store, phase);
  for_phase(store, phase, true, [&](int k, const Reflection& r, const ReflectionCode& c) {
    // Both wavelengths are saved, but only positions within Th1..Th2. Negative intensities are
    // written as 0.001.
    if (r.Tk < s.Th1 || r.Tk > s.Th2) return;
    const ReflectionIntensity& in = intensities[static_cast<size_t>(k)];
    const ReflectionQuantities q = reflection_quantities(v, r, in);
    write_records(store, unit::SAV, "(4I4,F14.3,F12.4,F12.6)",
                  {num(c.h), num(c.k), num(c.l), num(r.Mult), num(std::max(in.Iobs, 0.001f)),
                   num(r.Tk), num(q.d)});
  });
}

// Input must be in position order. A group is a chain of neighbours at most 0.001 apart, sorted by
// decreasing calc with stable ties. Runs within it merge while positions stay under 0.001 apart
// and calc values differ by under 0.1 percent. Calc 50.00 and 50.04 give 200·0.04/100.04 ≈ 0.08,
// so they merge into calc 100.04 with the multiplicity doubled.
std::vector<MergedEntry> merge_squared_factors(const std::vector<MergeInput>& in) {
  std::vector<MergedEntry> out;
  size_t g = 0;
  while (g < in.size()) {
    // A group: consecutive positions at most 0.001 apart.
    size_t end = g + 1;
    while (end < in.size() && std::fabs(in[end].position - in[end - 1].position) <= 0.001f) ++end;
    std::vector<MergeInput> group(in.begin() + static_cast<std::ptrdiff_t>(g),
                                  in.begin() + static_cast<std::ptrdiff_t>(end));
    std::stable_sort(group.begin(), group.end(),
                     [](const MergeInput& a, const MergeInput& b) { return a.calc > b.calc; });
    size_t i = 0;
    while (i < group.size()) {
      const MergeInput& head = group[i];
      // The merged entry takes the indices of the run's strongest reflection.
      MergedEntry m{head.h, head.k, head.l, head.ivk, 0, 0.0f, 0.0f};
      size_t j = i;
      int merged = 0;
      do {
        m.calc += group[j].calc;
        m.obs += group[j].obs;
        ++merged;
        ++j;
      } while (j < group.size() && std::fabs(group[j].position - group[j - 1].position) < 0.001f &&
               200.0f * std::fabs(group[j].calc - group[j - 1].calc) /
                       (group[j].calc + group[j - 1].calc) <
                   0.1f);
      // The multiplicity is the first one's times the number merged.
      m.mult = head.mult * merged;
      out.push_back(m);
      i = j;
    }
    g = end;
  }
  return out;
}

void write_merged_factors(ModelStore& store, int phase) {
  const Phase& ph = store.phase(phase);
  const Pattern& p = store.pattern();
  const bool vectors = ph.Nvk > 0;
  std::vector<MergeInput> in;
  for_phase(store, phase, false, [&](int, const Reflection& r, const ReflectionCode& c) {
    // Only reflections with FsqRaw above 0.001 are merged, which also keeps the
    // relative-difference denominator positive.
    if (r.FsqRaw > 0.001f)
      in.push_back(MergeInput{c.h, c.k, c.l, r.Ivk, r.Mult, r.Tk, r.FsqRaw, r.F2obs});
  });
  const std::vector<MergedEntry> merged = merge_squared_factors(in);
  double sum_diff = 0.0, sum_obs = 0.0;
  for (const MergedEntry& m : merged) {
    sum_diff += std::fabs(m.calc - m.obs);
    sum_obs += m.obs;
  }
  // RF2 = 100·Σ|calc − obs|/Σobs over the merged entries, 0 without observed sum.
  const double rf2 = sum_obs > 0.0 ? 100.0 * sum_diff / sum_obs : 0.0;
  const int u = unit::HKL_PHASE;
  open_run_file(store, 10, 1, phase);
  write_records(store, u, "(A,I3,A30)", {str(" Phase No: "), num(phase), str(ph.PhaseName)});
  write_records(store, u, "(2I8,F8.2,A,F6.2)",
                {num(static_cast<int>(merged.size())), num(p.Numor), num(p.Tsample),
                 str(" RF2 = Sum{|F2obs-F2cal|}/Sum{F2obs} = "), num(rf2)});
  if (vectors) write_vectors(store, u, ph);
  for (const MergedEntry& m : merged) {
    if (vectors) {
      ReflectionCode c{phase, 1, m.h, m.k, m.l};
      // Satellites also get their real indices H + k, with the wavelength fixed at 1.
      const std::array<float, 3> hr = satellite(ph, c, m.ivk);
      write_records(store, u, "(4I4,I5,2F14.3,2X,3F8.4)",
                    {num(m.h), num(m.k), num(m.l), num(m.ivk), num(m.mult), num(m.calc), num(m.obs),
                     num(hr[0]), num(hr[1]), num(hr[2])});
    } else {
      write_records(store, u, "(3I4,I5,2F14.3)",
                    {num(m.h), num(m.k), num(m.l), num(m.mult), num(m.calc), num(m.obs)});
    }
  }
  close_run_file(store, u);
}

}  // namespace kestovar
