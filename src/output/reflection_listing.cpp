/*
 * Derives the per-reflection quantities of the listings and writes them to the output file and the
 * .hkl file. phase_listing_values gathers the instrument and phase constants once per phase, and
 * reflection_quantities turns each reflection and its supplied intensities into d,
 * sin(theta)/lambda, Q and structure-factor values. Each writer and sum runs over reflection
 * numbers 1..profile_total and keeps only those whose unpacked code names the phase. The intensity
 * span is indexed by that same reflection number, so it must hold at least profile_total + 1
 * entries; entry 0 is never read.
 */
#include "output/reflection_listing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/numeric.h"
#include "controlfile/instrument_values.h"
#include "model/model_store.h"
#include "output/records.h"

namespace kestovar {

namespace {

using records::num;
using records::str;

// Column headings of the output-file listing by profile (default, two-width, split) and by phase
// kind (plain, with magnetic share, with propagation vectors).
struct ListingLayout {
  // The text of the column heading and the Fortran-style format of one data line under it.
  const char* heading;
  const char* line;
};

// Each row is indexed by Kind, so the order of the three entries must match PLAIN, MAGNETIC,
// VECTORS. Only this default layout has the ETA/M column, and only its plain row has the squared
// structure factor column.
constexpr ListingLayout kDefault[3] = {
    {" No.  Code     H   K   L  Mult    Hw     ETA/M   2theta/TOF     Icalc       Iobs      Sigma"
     "   Square-StrFactor",
     "(1X,2I4,3X,3I4,I6,2F8.3,F12.3,2F11.1,F11.3,F14.4)"},
    {" No.  Code     H   K   L  Mult    Hw     ETA/M   2theta/TOF     Icalc       Imag       Iobs"
     "      Sigma",
     "(1X,2I4,3X,3I4,I6,2F8.3,F12.3,3F11.1,F11.3)"},
    {" No.  Code     H   K   L  IVK  Mult    Hw     ETA/M   2theta/TOF     Icalc       Iobs      "
     "Sigma     H1     H2    H3",
     "(1X,2I4,3X,3I4,I5,I6,2F8.3,F12.3,2F11.1,F11.3,3F8.4)"}};
// Used for npr 7 or 9: the ETA column is dropped and HwG, HwL and ETA follow Sigma.
constexpr ListingLayout kTwoWidths[3] = {
    {" No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma    HwG"
     "     HwL     ETA",
     "(1X,2I4,3X,3I4,I6,F8.3,F12.3,2F11.1,F11.3,3F8.3)"},
    {" No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Imag       Iobs      "
     "Sigma    HwG     HwL     ETA",
     "(1X,2I4,3X,3I4,I6,F8.3,F12.3,3F11.1,F11.3,3F8.3)"},
    {" No.  Code     H   K   L  IVK  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma    "
     "HwG     HwL     ETA     H1      H2      H3",
     "(1X,2I4,3X,3I4,I5,I6,F8.3,F12.3,2F11.1,F11.3,3F8.3,3F8.4)"}};
// Used for npr 11: four width and shape columns follow Sigma.
constexpr ListingLayout kSplit[3] = {
    {" No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma    HwL"
     "     HwR     ETAL    ETAR ",
     "(1X,2I4,3X,3I4,I6,F8.3,F12.3,2F11.1,F11.3,4F8.3)"},
    {" No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Imag       Iobs      "
     "Sigma    HwL     HwR     ETAL    ETAR ",
     "(1X,2I4,3X,3I4,I6,F8.3,F12.3,3F11.1,F11.3,4F8.3)"},
    {" No.  Code     H   K   L  IVK  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma    "
     "HwL     HwR     ETAL    ETAR      H1      H2      H3",
     "(1X,2I4,3X,3I4,I5,I6,F8.3,F12.3,2F11.1,F11.3,4F8.3,3F8.4)"}};

// The values are the row indices of the layout tables.
enum Kind { PLAIN = 0, MAGNETIC = 1, VECTORS = 2 };

// The reals H + k of a satellite.
std::array<float, 3> satellite(const Phase& ph, const ReflectionCode& c, int ivk) {
  // Example: indices (1,0,0) with ivk 1 and kvec[1] = (0.5,0,0) give (1.5,0,0); an ivk outside
  // 1..NEQV leaves the plain indices.
  std::array<float, 3> h{static_cast<float>(c.h), static_cast<float>(c.k), static_cast<float>(c.l)};
  if (ivk >= 1 && ivk <= NEQV)
    for (size_t i = 0; i < 3; ++i) h[i] += ph.kvec[ivk][i].value;
  return h;
}

void add_vector(std::vector<text::Item>& items, const std::array<float, 3>& h) {
  // Appends exactly three items, matching the trailing 3F8.4 of the vector layouts.
  for (float v : h) items.push_back(num(v));
}

void write_vector_lines(Report& report, const Phase& ph) {
  // Vectors are numbered from 1, and at most NEQV of them are written even when Nvk is larger.
  for (int v = 1; v <= std::min(ph.Nvk, NEQV); ++v)
    write_records(
        report, unit::HKL_OUT, "(I3,3F10.5)",
        {num(v), num(ph.kvec[v][0].value), num(ph.kvec[v][1].value), num(ph.kvec[v][2].value)});
}

}  // namespace

PhaseListingValues phase_listing_values(const ModelStore& store, int phase) {
  const InstrumentValues instrument = instrument_values(store.job->settings);
  PhaseListingValues v;
  v.Uni = instrument.Uni;
  v.Lambda1 = instrument.Lambda1;
  v.Lambda2 = instrument.Lambda2;
  v.Dtt1 = instrument.Dtt1;
  v.Scale = store.job->phases[phase].slot[phase_slot::SCALE].value;
  v.IntensityFactor = store.job->groups[phase].IntensityFactor;
  return v;
}

ReflectionQuantities reflection_quantities(const PhaseListingValues& v, const Reflection& r,
                                           const ReflectionIntensity& in) {
  ReflectionQuantities q;
  const ReflectionCode c = unpack_reflection_code(r.Code);
  // Second-wavelength reflections use Lambda2, all others Lambda1.
  const float lambda = c.wavelength == 2 ? v.Lambda2 : v.Lambda1;
  // Uni chooses how the position Tk becomes d. For example, with Uni 0, lambda 1.54 and Tk 30: sin
  // 15° = 0.2588, so d = 1.54 / 0.5176 ≈ 2.975.
  switch (v.Uni) {
    case 0:
      q.d = lambda / (2.0f * std::sin(0.5f * r.Tk * DEG_TO_RAD));
      break;
    case 1:
      q.d = r.Tk / v.Dtt1;
      break;
    case 2:
      q.d = v.Dtt1 / r.Tk;
      break;
    default:
      // Any other Uni takes d from r.Q, read as 1/d^2.
      q.d = 1.0f / std::sqrt(r.Q);
      break;
  }
  q.stl = 1.0f / (2.0f * q.d);
  q.Qabs = TWO_PI / q.d;
  const float iff = static_cast<float>(v.IntensityFactor);
  const float slp = v.Scale * r.LpMult;
  // The observed intensity loses scale, Lp-multiplicity and CorrK and is raised to the full cell
  // by IntensityFactor; sF2 follows the same path.
  q.F2 = in.Iobs * iff / (slp * r.CorrK);
  q.sF2 = in.Sigma * iff / (slp * r.CorrK);
  // Example: FsqRaw 100 and IntensityFactor 4 give sqrt(100)·sqrt(4) = 20.
  q.Fcell = std::sqrt(std::abs(r.FsqRaw)) * std::sqrt(iff);
  // The absolute value keeps the root real when an intensity or the scale is negative.
  q.Fc = std::sqrt(std::abs(in.Icalc / slp));
  q.Fo = std::sqrt(std::abs(in.Iobs / slp));
  return q;
}

void fill_simulated_intensities(const ModelStore& store, int phase,
                                std::span<ReflectionIntensity> intensities) {
  const ReflectionList& list = store.job->reflections;
  const float scale = store.job->phases[phase].slot[phase_slot::SCALE].value;
  for (int k = 1; k <= list.profile_total(); ++k) {
    const Reflection& r = list.refl[k];
    if (unpack_reflection_code(r.Code).phase != phase) continue;
    ReflectionIntensity& in = intensities[static_cast<size_t>(k)];
    // The absolute value keeps the simulated intensity non-negative whatever the sign of the
    // scale.
    in.Icalc = in.Iobs = std::abs(scale * r.LpMult * r.FsqRaw * r.CorrK);
    in.Sigma = 0.0f;
  }
}

float PhaseIntensitySums::RBragg() const {
  // The floor of 1 on the denominator gives 0 for a phase with no intensity instead of a division
  // by zero. Example: SumIdiff 50 and SumIobs 1000 give 5.
  return static_cast<float>(100.0 * SumIdiff / std::max(SumIobs, 1.0));
}
float PhaseIntensitySums::RF() const {
  return static_cast<float>(100.0 * SumFdiff / std::max(SumFo, 1.0));
}

PhaseIntensitySums phase_intensity_sums(const ModelStore& store, int phase,
                                        std::span<const ReflectionIntensity> intensities) {
  const ReflectionList& list = store.job->reflections;
  const PhaseListingValues v = phase_listing_values(store, phase);
  PhaseIntensitySums s;
  for (int k = 1; k <= list.profile_total(); ++k) {
    const Reflection& r = list.refl[k];
    if (unpack_reflection_code(r.Code).phase != phase) continue;
    const ReflectionIntensity& in = intensities[static_cast<size_t>(k)];
    const ReflectionQuantities q = reflection_quantities(v, r, in);
    s.SumIobs += in.Iobs;
    s.SumIdiff += std::abs(in.Iobs - in.Icalc);
    s.SumFo += q.Fo;
    s.SumFdiff += std::abs(q.Fo - q.Fc);
    // Reflections with Sigma at most 1e-6 are left out of Chi2 and Nchi, so simulated intensities
    // (Sigma 0) add nothing.
    if (in.Sigma > 1.0e-6f) {
      const double t = (in.Iobs - in.Icalc) / in.Sigma;
      s.Chi2 += t * t;
      ++s.Nchi;
    }
  }
  return s;
}

void write_phase_heading(ModelStore& store, int phase) {
  // The empty record puts a blank line before the heading.
  write_unit(store, unit::OUT, "");
  write_records(
      store, unit::OUT, "(A,I3,5X,A,A70)",
      {str("1=> Phase no.: "), num(phase), str("Phase name "), str(store.phase(phase).PhaseName)});
}

void write_reflection_listing(ModelStore& store, int phase,
                              std::span<const ReflectionIntensity> intensities) {
  const RunSettings& s = store.settings();
  // Ioc 0 turns the listing off entirely.
  if (s.Ioc == 0) return;
  const Phase& ph = store.phase(phase);
  const ReflectionList& list = store.job->reflections;
  const PhaseListingValues v = phase_listing_values(store, phase);
  const int npr = npr_file_value(ph);
  // Propagation vectors take precedence: a phase with Nvk above 0 uses the vector layout even when
  // |Jbt| is 10.
  const Kind kind = ph.Nvk > 0 ? VECTORS : std::abs(ph.Jbt) == 10 ? MAGNETIC : PLAIN;
  const ListingLayout& layout = npr == 7 || npr == 9 ? kTwoWidths[kind]
                                : npr == 11          ? kSplit[kind]
                                                     : kDefault[kind];
  const float iff = static_cast<float>(v.IntensityFactor);
  // number counts every reflection of the phase, skipped ones included, so a line keeps its place
  // in the phase's order; listed counts only the lines written.
  int number = 0, listed = 0;
  for (int k = 1; k <= list.profile_total(); ++k) {
    const Reflection& r = list.refl[k];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    if (c.phase != phase) continue;
    ++number;
    if (c.wavelength == 2 && s.Ioc <= 1) continue;
    if (listed++ % 60 == 0) {
      write_unit(store, unit::OUT, "");
      write_unit(store, unit::OUT, layout.heading);
    }
    const ReflectionIntensity& in = intensities[static_cast<size_t>(k)];
    std::vector<text::Item> items{num(number), num(c.wavelength), num(c.h), num(c.k), num(c.l)};
    if (kind == VECTORS) items.push_back(num(r.Ivk));
    items.push_back(num(r.Mult));
    items.push_back(num(r.Hfwhm));
    // The chosen layout is identified by its address in the tables, so layout must remain a
    // reference into them, not a copy.
    if (&layout == &kDefault[kind]) items.push_back(num(in.Eta));
    items.push_back(num(r.Tk));
    items.push_back(num(in.Icalc));
    if (kind == MAGNETIC) items.push_back(num(in.Imag));
    items.push_back(num(in.Iobs));
    items.push_back(num(in.Sigma));
    if (&layout == &kTwoWidths[kind]) {
      items.push_back(num(r.HGk));
      items.push_back(num(r.HLk));
      items.push_back(num(r.EtaK));
    } else if (&layout == &kSplit[kind]) {
      items.push_back(num(r.Hfwhm));
      items.push_back(num(r.HLk));
      items.push_back(num(in.Eta));
      items.push_back(num(in.EtaR));
    } else if (kind == PLAIN) {
      items.push_back(num(r.FsqRaw * iff));  // |F|^2 of the full cell
    }
    // The satellite reals go last, under the H1 H2 H3 columns.
    if (kind == VECTORS) add_vector(items, satellite(ph, c, r.Ivk));
    write_records(store, unit::OUT, layout.line, items);
  }
}

void write_hkl_phase(ModelStore& store, int phase,
                     std::span<const ReflectionIntensity> intensities) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const Phase& ph = store.phase(phase);
  const ReflectionList& list = store.job->reflections;
  const PhaseListingValues v = phase_listing_values(store, phase);
  const int hkl = s.Hkl;
  // Job 0 or ±1 counts as refinement; this changes the Hkl 1 layout and lets its second-wavelength
  // lines through.
  const bool refinement = std::abs(s.Job) < 2;
  const bool vectors = ph.Nvk > 0;
  const int u = unit::HKL_OUT;
  write_records(store, u, "(A,I3,A15,I6,A,I8,F8.2)",
                {str(" Phase no.: "), num(phase), str(ph.PhaseName), num(list.Nref[phase]),
                 str(" reflections, N&T: "), num(p.Numor), num(p.Tsample)});
  // Hkl selects the variant. Values not listed write neither a heading nor reflection lines, only
  // the phase line.
  switch (hkl) {
    case 1:
      write_unit(store, u,
                 refinement
                     ? " Code h   k   l  Mult   D(A)     2T      HW       Iobs    Icalc   io-ic"
                     : "   h   k   l Mult   Intensity   S.Factor     2T      D(A)   Q(A-1 )");
      break;
    case 2:
      write_unit(store, u, "   h   k   l    Mult  sinT/lamb    2T       Fwhm         F2      sf2");
      break;
    case -2:
      write_unit(store, u, "   h   k   l    Mult   Q(Ang-1)    2T       Fwhm         F2      sf2");
      break;
    case 3:
    case -3:
      write_unit(store, u, "   h   k   l    Mult    Freal       Fimag        2T        Intensity ");
      break;
    case 4:
      // Variant 4 starts with the format of its data lines, then the wavelength line, then the
      // vector count and vector lines when the phase has propagation vectors.
      write_unit(store, u, vectors ? "(4i4,2f12.4,i4,3f8.0)" : "(3i4,2f12.4,i4,3f8.4)");
      write_records(store, u, "(F8.4,A)", {num(s.Lambda1), str("   0   0")});
      if (vectors) {
        write_records(store, u, "(I4)", {num(ph.Nvk)});
        write_vector_lines(store, ph);
      }
      break;
    case 5:
      write_unit(store, u,
                 vectors ? "   h   k   l ivk Mult     S.Factor     2T      D(A)    Q(A-1)"
                         : "   h   k   l  Mult     S.Factor     2T      D(A)    Q(A-1)");
      if (vectors) write_vector_lines(store, ph);
      break;
    default:
      break;
  }
  const float sqrt_if = std::sqrt(static_cast<float>(v.IntensityFactor));
  for (int k = 1; k <= list.profile_total(); ++k) {
    const Reflection& r = list.refl[k];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    if (c.phase != phase) continue;
    // Second-wavelength reflections appear only in the Hkl 1 refinement layout.
    if (c.wavelength == 2 && !(hkl == 1 && refinement)) continue;
    const ReflectionIntensity& in = intensities[static_cast<size_t>(k)];
    const ReflectionQuantities q = reflection_quantities(v, r, in);
    switch (hkl) {
      case 1:
        if (refinement && vectors) {
          std::vector<text::Item> items{num(r.Ivk)};
          add_vector(items, satellite(ph, c, r.Ivk));
          for (text::Item it :
               {num(r.Mult), num(q.d), num(r.Tk), num(r.Hfwhm), num(in.Iobs), num(in.Icalc)})
            items.push_back(it);
          write_records(store, u, "(I3,3F8.4,I8,F8.4,2F8.3,2F9.2)", items);
        } else if (refinement) {
          write_records(
              store, u, "(I3,3I4,I6,F8.4,2F8.3,3F9.1)",
              {num(c.wavelength), num(c.h), num(c.k), num(c.l), num(r.Mult), num(q.d), num(r.Tk),
               num(r.Hfwhm), num(in.Iobs), num(in.Icalc), num(in.Iobs - in.Icalc)});
        } else {
          write_records(store, u, "(3I4,I5,F13.2,F10.2,F10.4,F8.4,F10.6)",
                        {num(c.h), num(c.k), num(c.l), num(r.Mult), num(in.Icalc), num(q.Fcell),
                         num(r.Tk), num(q.d), num(q.Qabs)});
        }
        break;
      case 2:
      case -2:
        write_records(store, u, "(3I4,I8,F10.5,2F10.4,F10.3,F10.4)",
                      {num(c.h), num(c.k), num(c.l), num(r.Mult), num(hkl == 2 ? q.stl : q.Qabs),
                       num(r.Tk), num(r.Hfwhm), num(q.F2), num(q.sF2)});
        break;
      case 3:
      case -3: {
        // With -3 the real and imaginary parts are raised to the full cell by
        // sqrt(IntensityFactor); with 3 they are written as stored.
        const float f = hkl == -3 ? sqrt_if : 1.0f;
        write_records(store, u, "(3I4,I8,3F12.4,F16.4)",
                      {num(c.h), num(c.k), num(c.l), num(r.Mult), num(r.ReF * f), num(r.ImF * f),
                       num(r.Tk), num(in.Icalc)});
        break;
      }
      case 4:
        // The file names its format on its first line: it is read by columns.
        if (vectors)
          write_column_records(
              store, u, "(4I4,2F12.4,A)",
              {num(c.h), num(c.k), num(c.l), num(r.Ivk), num(q.F2), num(q.sF2), str("   1")});
        else
          write_column_records(store, u, "(3I4,2F12.4,A)",
                               {num(c.h), num(c.k), num(c.l), num(q.F2), num(q.sF2), str("   1")});
        break;
      case 5:
        if (vectors)
          write_records(store, u, "(4I4,I5,F14.4,F10.4,F8.4,F10.6)",
                        {num(c.h), num(c.k), num(c.l), num(r.Ivk), num(r.Mult), num(q.Fcell),
                         num(r.Tk), num(q.d), num(q.Qabs)});
        else
          write_records(store, u, "(3I4,I5,F14.4,F10.4,F8.4,F10.6)",
                        {num(c.h), num(c.k), num(c.l), num(r.Mult), num(q.Fcell), num(r.Tk),
                         num(q.d), num(q.Qabs)});
        break;
      default:
        break;
    }
  }
  // Only the Hkl 1 variant ends its block with a record of eight spaces.
  if (hkl == 1) write_unit(store, u, std::string(8, ' '));
}

}  // namespace kestovar
