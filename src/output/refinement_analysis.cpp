/*
 * Computes the end-of-refinement analysis from an AnalysisInput and renders it as summary lines
 * and as keyword lines. analyse_refinement fills one RefinementAnalysis in stages, and later
 * stages read what earlier ones stored. First come the phase fractions from the observed
 * integrated intensities, then an expected Rp from Poisson redraws of the used points. Next come
 * the class of every parameter from its lowest-ranked place and the effective reflection counts at
 * three overlap levels, and last the ratios and standard-deviation factors that feed
 * judge_refinement. The fractions must exist before the overlap stage weights neighbours by them,
 * and the classes before the ratios use Nintensity. analysis_lines and analysis_rpa_lines only
 * read the finished result.
 */
#include "output/refinement_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/numeric.h"
#include "calc/contribution_index.h"
#include "output/counting_noise.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The fields of the analysis widen rather than fill with asterisks: a value too large for its
// columns is written after one blank in the columns it needs (the listings are read by people,
// and a job that ends normally writes no field of asterisks).
std::string fmt_f(double value, int w, int d) {
  return text::format("(F" + std::to_string(w) + "." + std::to_string(d) + ")", {value},
                      text::Overflow::Widen);
}
// Integer counterpart of fmt_f, widening the same way instead of writing asterisks.
std::string fmt_i(long long value, int w) {
  return text::format("(I" + std::to_string(w) + ")", {value}, text::Overflow::Widen);
}

// Degrees to radians, for the half-angle sines and cosines of 2theta positions.
constexpr double DEG = PI_DOUBLE / 180.0;
// Numerator of Delta in sharpest_values.
constexpr double TWO_PI_SQUARED = 2.0 * PI_DOUBLE * PI_DOUBLE;

// The d-spacing of a reflection at position Tk (2theta in degrees, time of flight or energy).
double d_spacing(const AnalysisInput& in, double Tk) {
  // Time of flight: d = Tk / Dtt1, so Tk 20000 with Dtt1 10000 gives d = 2. A zero constant yields
  // d = 0, which callers read as "no d".
  if (in.Uni == 1) return in.Dtt1 != 0.0 ? Tk / in.Dtt1 : 0.0;
  // Energy: d = Dtt1 / Tk, the inverse relation; zero Tk yields 0.
  if (in.Uni == 2) return Tk != 0.0 ? in.Dtt1 / Tk : 0.0;
  // Angle dispersive, Bragg's law d = lambda / (2 sin theta). Lambda1 1.5406 at 2theta 30 gives
  // sin 15° = 0.2588 and d ≈ 2.976. A non-positive sine yields 0.
  const double s = std::sin(0.5 * Tk * DEG);
  return s > 0.0 ? in.Lambda1 / (2.0 * s) : 0.0;
}

// The shown position is the observed one with shifts, but d comes from Tk. s = 1/d, sinθ/λ =
// 1/(2d) and Q = 2π/d; d = 2 gives 0.5, 0.25 and 3.1416. When d is 0 they stay 0.
RangeEnd range_end(const AnalysisInput& in, const AnalysisReflection& r) {
  RangeEnd e;
  e.position = r.position;
  e.d = d_spacing(in, r.Tk);
  if (e.d > 0.0) {
    e.s = 1.0 / e.d;
    e.stl = 0.5 / e.d;
    e.Q = 2.0 * PI_DOUBLE / e.d;
  }
  return e;
}

bool inside_excluded(const AnalysisInput& in, const AnalysisReflection& r) {
  // Each reflection widens the regions by its own width. For region [10, 12], Wdt 2 and Hfwhm 0.1,
  // the test interval is [9.8, 12.2], closed at both ends.
  const double widen = in.widen ? in.Wdt * r.Hfwhm : 0.0;
  for (const auto& region : in.excluded)
    if (region[0] - widen <= r.position && r.position <= region[1] + widen) return true;
  return false;
}

// The reflections of the first wavelength outside the excluded regions.
bool examined(const AnalysisInput& in, const AnalysisReflection& r) {
  // Only these reflections set the range, the average FWHM, Nindependent, Nref, Enref and the
  // sharpest reflection.
  return r.wavelength == 1 && !inside_excluded(in, r);
}

// P and H are the observed position and FWHM of the sharpest reflection. DQ is that width carried
// into Q-space, and Ddd is DQ as a percentage of Q.
SharpestReflection sharpest_values(const AnalysisInput& in, const AnalysisPhase& ph, double P,
                                   double H) {
  SharpestReflection s;
  s.found = true;
  s.P = P;
  s.H = H;
  if (in.Uni == 1) {
    // Time of flight, Q = 2π Dtt1 / P; DQ keeps the relative width H/P, since Q is inverse to P.
    s.Q = P != 0.0 ? 2.0 * PI_DOUBLE * in.Dtt1 / P : 0.0;
    s.DQ = P != 0.0 ? s.Q * H / P : 0.0;
  } else if (in.Uni == 2) {
    // Energy, Q = 2π P / Dtt1, again with DQ = Q H / P.
    s.Q = in.Dtt1 != 0.0 ? 2.0 * PI_DOUBLE * P / in.Dtt1 : 0.0;
    s.DQ = P != 0.0 ? s.Q * H / P : 0.0;
  } else {
    // Angle dispersive, Q = 4π sinθ / λ. DQ is dQ/d(2θ) times H: k cos θ · ½ · π/180 · H, which is
    // the π/360 factor.
    const double k = 4.0 * PI_DOUBLE / in.Lambda1;
    s.Q = k * std::sin(0.5 * P * DEG);
    s.DQ = k * std::cos(0.5 * P * DEG) * H * PI_DOUBLE / 360.0;
  }
  if (s.Q != 0.0) {
    s.Ddd = 100.0 * s.DQ / s.Q;
    // Delta = 2π² Nop / (Q² V) is the inverse of Q² V / (2π² Nop), the number of reflections of
    // the reduced list per unit Q at that Q. It is left 0 without a positive cell volume.
    if (ph.Volume > 0.0) s.Delta = TWO_PI_SQUARED * ph.Nop / (s.Q * s.Q * ph.Volume);
  }
  return s;
}

// Square root of |num/den|, or 0 when den is not positive. This keeps a zero or negative reduced
// chi-square from dividing.
double safe_sqrt_ratio(double num, double den) {
  return den > 0.0 ? std::sqrt(std::fabs(num / den)) : 0.0;
}

}  // namespace

// Globals rank 0, then three ranks per phase. Phase 2 propagation vectors gives 1 + 3 + 1 = 5.
// Phases below 1 rank as phase 1. The lowest rank wins when analyse_refinement picks a parameter's
// class.
int place_rank(SlotGroup group, int phase) {
  if (group == SlotGroup::Globals) return 0;
  const int within = group == SlotGroup::ProfileSlots         ? 0
                     : group == SlotGroup::PropagationVectors ? 1
                                                              : 2;
  return 1 + 3 * (std::max(phase, 1) - 1) + within;
}

// W starts at W0 and rises by one for each warning that carries " => WARNING!:". G grades a low
// R-Bragg (A < 8) and K a higher one, both only when Chi2B ≤ 10. The closing remarks then depend
// on W and the grade. For Chi2B 2, A 4, no preferred-orientation warning, ratio 5 and W0 0, the
// result is G = 10 and W = 0, giving "very good".
Verdict judge_refinement(double Chi2B, double A, bool preferred_orientation_warning,
                         double eclectic_ratio, int W0) {
  Verdict v;
  v.W = W0;
  auto say = [&](std::initializer_list<const char*> lines) {
    for (const char* l : lines) v.lines.emplace_back(l);
  };
  // Only this warning and the two below it raise W. The "TOO HIGH" advice for Chi2B > 10 with A <
  // 8 does not.
  if (Chi2B < 0.9) {
    say({" => WARNING!:", "  Reduced Chi-square  TOO LOW, probably the standard deviations",
         "  of the data are not correct and/or you are using an excessive",
         "  number of parameters"});
    ++v.W;
  }
  if (preferred_orientation_warning) {
    say({" => WARNING!:", "  Are you really dealing with a preferred orientation problem?"});
    ++v.W;
  }
  if (Chi2B <= 10.0) {
    if (A < 8.0) {
      v.G = 1;
      // Chi2B exactly 3 with A < 5 matches neither line and keeps G = 1.
      if (A < 5.0 && Chi2B > 3.0) v.G = 5;
      if (A < 5.0 && Chi2B < 3.0) v.G = 10;
    } else {
      v.K = 1;
      if (A < 15.0 && Chi2B < 3.0) v.K = 5;
    }
  } else if (A < 8.0) {
    say({"  Reduced Chi-square  TOO HIGH, the model is probably good but",
         "  the residuals are dominated by systematic errors in profile."});
    // The peak-shape hint is added only for 5 < A < 8.
    if (A > 5.0) say({"  Try to improve the peak shape model!"});
  } else {
    say({" => WARNING!:", "  Reduced Chi-square and average R-Bragg are TOO HIGH",
         "  the model should be improved  "});
    ++v.W;
  }
  if (eclectic_ratio < 4.0) {
    say({"  Eclectic-view-ratio is TOO LOW (<4), if there is no constraint",
         "  your intensity-dependent parameters could be rather inaccurate !"});
    ++v.W;
  }
  // Since W0 adds 4 per mixed parameter, a single mixed parameter makes W > 3. That gives this
  // line and suppresses every "good" remark below.
  if (v.W > 3) say({" => Please, check carefully what are you doing!"});
  if (v.W < 2 && v.G == 1) say({" => Your refinement could still be improved!"});
  if (v.W < 2 && v.G == 5) say({" => Your refinement seems to be rather good!"});
  // Grade 10 needs W = 0, stricter than the W < 2 of the other grades.
  if (v.W < 1 && v.G == 10) say({" => Your refinement seems to be very good!"});
  if (v.W < 2 && v.K == 1)
    say({" => Your Chi-square is NOT HIGH but the model could be improved",
         "    if the statistic is good enough!"});
  if (v.W < 2 && v.K == 5)
    say({" => Chi-square is LOW but the HIGH R-Bragg factor can be due to",
         "    a bad structural model and/or a rather poor statistic"});
  return v;
}

// Returns zeros and empty vectors for an input without phases, points or reflections. Divisions
// are guarded except where noted by the guards themselves.
RefinementAnalysis analyse_refinement(const AnalysisInput& in) {
  RefinementAnalysis a;
  const int nph = static_cast<int>(in.phases.size());
  a.phases.resize(static_cast<size_t>(nph));

  // Phase weights and the weighted Bragg factors.
  double total = 0.0;
  // Phases with SumIobs 300 and 100 get fractions 0.75 and 0.25. With RBragg 4 and 8 the weighted
  // average is 5.
  for (const AnalysisPhase& p : in.phases) total += p.SumIobs;
  // Indexed by phase number 1..nph; slot 0 stays 0.
  std::vector<double> f(static_cast<size_t>(nph) + 1, 0.0);
  for (int p = 1; p <= nph; ++p) {
    const AnalysisPhase& ph = in.phases[static_cast<size_t>(p - 1)];
    f[static_cast<size_t>(p)] = total > 0.0 ? ph.SumIobs / total : 0.0;
    a.phases[static_cast<size_t>(p - 1)].fraction = f[static_cast<size_t>(p)];
    a.AvRBragg += f[static_cast<size_t>(p)] * ph.RBragg;
    a.AvRF += f[static_cast<size_t>(p)] * ph.RF;
  }
  // A phase number outside 1..nph weighs nothing in the overlap sums.
  auto fraction_of = [&](int phase) {
    return phase >= 1 && phase <= nph ? f[static_cast<size_t>(phase)] : 0.0;
  };

  // Expected agreement: every used point drawn again from counting statistics, and the
  // residuals of the four quarters.
  const AnalysisPoints& pts = in.points;
  // The draws come from a generator built from in.seed.
  PoissonGenerator poisson(in.seed);
  double E = 0.0;
  // With fewer than 4 points quarter is 0, and every residual goes into the last slot.
  const int quarter = pts.npts / 4;
  for (int i = 1; i <= pts.npts; ++i) {
    const size_t k = static_cast<size_t>(i);
    const int code = pts.contrib[k];
    if (code == CONTRIB_EXCLUDED) continue;
    const ContribRange range = unpack_contrib(code);
    // With bragg_only, a point counts only when both ends of its contribution range are nonzero.
    if (in.bragg_only && (range.first == 0 || range.last == 0)) continue;
    ++a.used_points;
    const double yobs = pts.yobs[k], var = pts.variance[k];
    // yobs / variance scales the point to counts. Yobs 100 with variance 25 gives w = 4, a Poisson
    // draw with mean 400, and the deviation |100 − count/4|. A zero variance or w below 1e-4 uses
    // w = 1.
    double w = var > 0.0 ? yobs / var : 0.0;
    if (w < 1.0e-4) w = 1.0;
    const double count = static_cast<double>(poisson.draw(w * yobs));
    E += std::fabs(yobs - count / w);
    const double d = yobs - static_cast<double>(pts.ycalc[k]);
    // npts 10 gives quarter 2, so points 1–2 → 0, 3–4 → 1, 5–6 → 2 and 7–10 → 3. The remainder
    // points fall into the last quarter.
    a.quarter[static_cast<size_t>(quarter > 0 ? std::min((i - 1) / quarter, 3) : 3)] += d;
    a.total_difference += d;
  }
  if (in.SumYobs != 0.0) a.ExpRp = 100.0 * E / in.SumYobs;
  if (in.SumYnet != 0.0) a.ExpcRp = 100.0 * E / in.SumYnet;
  // RpRatio stays 0 when the expected Rp is 0.
  if (a.ExpRp != 0.0) a.RpRatio = in.Rp / a.ExpRp;

  // Classes of the parameters: the first place found in the order of the search.
  a.uses.assign(static_cast<size_t>(std::max(in.npar, 0)) + 1, ParameterUse{});
  std::vector<int> best_rank(a.uses.size(), 1 << 30);
  // Places with a number outside 1..npar are ignored. On equal ranks the class of the first place
  // in in.places is kept, because the comparison is strict.
  for (const ParameterPlace& pl : in.places) {
    if (pl.ParNo < 1 || pl.ParNo > in.npar) continue;
    ParameterUse& u = a.uses[static_cast<size_t>(pl.ParNo)];
    u.used = true;
    ++u.places;
    if (pl.rank < best_rank[static_cast<size_t>(pl.ParNo)]) {
      best_rank[static_cast<size_t>(pl.ParNo)] = pl.rank;
      u.kind = pl.kind;
    }
  }
  // Needs the final class of every parameter, so it runs as a second pass after the first loop.
  for (const ParameterPlace& pl : in.places)
    if (pl.ParNo >= 1 && pl.ParNo <= in.npar &&
        pl.kind != a.uses[static_cast<size_t>(pl.ParNo)].kind)
      a.uses[static_cast<size_t>(pl.ParNo)].mixed = true;
  std::vector<std::vector<bool>> in_phase(static_cast<size_t>(nph) + 1,
                                          std::vector<bool>(a.uses.size(), false));
  for (const ParameterPlace& pl : in.places)
    if (pl.ParNo >= 1 && pl.ParNo <= in.npar && pl.phase >= 1 && pl.phase <= nph)
      in_phase[static_cast<size_t>(pl.phase)][static_cast<size_t>(pl.ParNo)] = true;
  // A parameter counts once in its class, whatever its number of places. Correlated means used in
  // more than one place. A parameter found in several phases adds to the Nprofp or Nintdp of each,
  // by its own class rather than the class of that place.
  for (int n = 1; n <= in.npar; ++n) {
    const ParameterUse& u = a.uses[static_cast<size_t>(n)];
    if (!u.used) continue;
    if (u.kind == PlaceClass::Global) ++a.Nglobal;
    if (u.kind == PlaceClass::Profile) ++a.Nprofile;
    if (u.kind == PlaceClass::Intensity) ++a.Nintensity;
    if (u.places > 1) ++a.correlated;
    for (int p = 1; p <= nph; ++p) {
      if (!in_phase[static_cast<size_t>(p)][static_cast<size_t>(n)]) continue;
      if (u.kind == PlaceClass::Profile) ++a.phases[static_cast<size_t>(p - 1)].Nprofp;
      if (u.kind == PlaceClass::Intensity) ++a.phases[static_cast<size_t>(p - 1)].Nintdp;
    }
  }

  // Reflection range, effective numbers and the sharpest reflection of every phase.
  const int n = static_cast<int>(in.reflections.size());
  // 1000 is the "none yet" width. A phase whose narrowest examined reflection is 1000 or wider
  // gets no sharpest entry.
  std::vector<double> sharpest_width(static_cast<size_t>(nph) + 1, 1000.0);
  std::vector<double> sharpest_position(static_cast<size_t>(nph) + 1, 0.0);
  double width_sum = 0.0;
  for (int h = 1; h <= n; ++h) {
    const AnalysisReflection& r = in.reflections[static_cast<size_t>(h - 1)];
    if (!examined(in, r)) continue;
    // Reflections come in list order, so first is the first examined one and last the last
    // examined one.
    if (!a.has_range) a.first = range_end(in, r);
    a.has_range = true;
    a.last = range_end(in, r);
    width_sum += r.Hfwhm;
    ++a.Nindependent;
    const bool known_phase = r.phase >= 1 && r.phase <= nph;
    if (known_phase) ++a.phases[static_cast<size_t>(r.phase - 1)].Nref;
    // At level l only wavelength-1 reflections of the contribution window within p·FWHM are
    // summed, each weighted by its phase fraction. The reflection adds itself when the window
    // misses it. One phase with two neighbours in reach gives W = 3 and a share of 1/3.
    for (size_t l = 0; l < OVERLAP_LEVELS.size(); ++l) {
      const double reach = OVERLAP_LEVELS[l] * r.Hfwhm;
      double W = 0.0;
      bool self = false;
      for (int j = std::max(r.first, 1); j <= std::min(r.last, n); ++j) {
        const AnalysisReflection& o = in.reflections[static_cast<size_t>(j - 1)];
        if (o.wavelength != 1 || std::fabs(o.position - r.position) > reach) continue;
        W += fraction_of(o.phase);
        self = self || j == h;
      }
      if (!self) W += fraction_of(r.phase);
      // The floor of 1 means a lone reflection counts its own fraction. A phase of fraction 0.25
      // with nothing in reach adds 0.25, not 1.
      const double share = fraction_of(r.phase) / std::max(W, 1.0);
      a.Enref[l] += share;
      if (known_phase) a.phases[static_cast<size_t>(r.phase - 1)].Enref[l] += share;
    }
    // Strict comparison keeps the first of equally narrow reflections.
    if (known_phase && r.Hfwhm < sharpest_width[static_cast<size_t>(r.phase)]) {
      sharpest_width[static_cast<size_t>(r.phase)] = r.Hfwhm;
      sharpest_position[static_cast<size_t>(r.phase)] = r.position;
    }
  }
  if (a.Nindependent > 0) a.FwhmAv = width_sum / a.Nindependent;
  if (in.Step > 0.0) a.FwhmStep = a.FwhmAv / in.Step;
  for (int p = 1; p <= nph; ++p)
    if (sharpest_width[static_cast<size_t>(p)] < 1000.0)
      a.phases[static_cast<size_t>(p - 1)].sharpest = sharpest_values(
          in, in.phases[static_cast<size_t>(p - 1)], sharpest_position[static_cast<size_t>(p)],
          sharpest_width[static_cast<size_t>(p)]);

  // Ratios and standard-deviation factors.
  a.M = static_cast<long long>(a.Nglobal + a.Nprofile - in.NBragg + in.ResidualB);
  for (size_t l = 0; l < 3; ++l) {
    // R[l] = Enref / Nintensity, with Nintensity floored at 1.
    a.R[l] = a.Enref[l] / std::max(a.Nintensity, 1);
    double den = a.Enref[l] - a.Nintensity;
    // A zero denominator becomes 1, so Scor2 = |M + 1|.
    if (den == 0.0) den = 1.0;
    a.Scor2[l] = std::fabs(static_cast<double>(a.M) / den + 1.0);
    a.ExpectedSi[l] = safe_sqrt_ratio(a.Scor2[l], in.Chi2B);
  }
  for (int p = 1; p <= nph; ++p) {
    PhaseAnalysis& pa = a.phases[static_cast<size_t>(p - 1)];
    // Since R·nint equals Enref, DoF = max(Enref − Nintdp, 1). Enref 50 with 10 parameters gives
    // 40 and ChiI = Chi2 / 40.
    const double nint = std::max(pa.Nintdp, 1);
    for (size_t l = 0; l < 3; ++l) {
      pa.R[l] = pa.Enref[l] / nint;
      pa.DoF[l] = std::max(pa.R[l] * nint - pa.Nintdp, 1.0);
      pa.ChiI[l] = in.phases[static_cast<size_t>(p - 1)].Chi2 / pa.DoF[l];
      pa.ModifiedScor[l] = safe_sqrt_ratio(pa.ChiI[l], in.Chi2B);
    }
  }
  a.Scor = in.Scor;
  // Pawley's factor is √(FWHM/step), 0 when the step ratio is not positive.
  a.Pawley = a.FwhmStep > 0.0 ? std::sqrt(a.FwhmStep) : 0.0;

  int W0 = 0;
  for (int k = 1; k <= in.npar; ++k)
    if (a.uses[static_cast<size_t>(k)].mixed) W0 += 4;
  // R[1] is the eclectic ratio (p = 1/2). The preferred-orientation warning needs |Job| = 1.
  a.verdict = judge_refinement(
      in.Chi2B, a.AvRBragg, in.preferred_orientation_refined && std::abs(in.Job) == 1, a.R[1], W0);
  return a;
}

namespace {

// The three values are joined without separators; only the field widths space them.
std::string levels_f(const Levels& v, int w, int d) {
  std::string s;
  for (double x : v) s += fmt_f(x, w, d);
  return s;
}

void range_line(std::vector<std::string>& out, const char* label, const RangeEnd& e) {
  out.push_back(std::string(label) + fmt_f(e.position, 10, 4) + "   s=1/d:" + fmt_f(e.s, 9, 5) +
                "   d:" + fmt_f(e.d, 10, 5) + "   sinT/L:" + fmt_f(e.stl, 9, 5) +
                "   Q:" + fmt_f(e.Q, 9, 5));
}

}  // namespace

// Reads the input for observed values and place names, and the result for everything derived. It
// only appends lines and changes neither.
std::vector<std::string> analysis_lines(const AnalysisInput& in, const RefinementAnalysis& a) {
  std::vector<std::string> o;
  const std::string dashes = std::string(7, ' ') + std::string(36, '-');
  o.push_back("");
  o.push_back(dashes);
  o.push_back("       -    ANALYSIS OF THE REFINEMENT    -");
  o.push_back(dashes);
  o.push_back("");
  o.push_back(" => GLOBAL INDICATORS:");
  o.push_back("");
  // Reflection range and resolution.
  o.push_back(" => Reflections of the first wavelength outside the excluded regions");
  if (a.has_range) {
    range_line(o, "    First reflection at:", a.first);
    range_line(o, "    Last  reflection at:", a.last);
  } else {
    o.push_back("    No reflection");
  }
  o.push_back(" => Fwhm(av):" + fmt_f(a.FwhmAv, 10, 5) +
              "   Fwhm(av)/step:" + fmt_f(a.FwhmStep, 9, 3));
  o.push_back("");
  // The four regions.
  o.push_back(" => Sum(Yobs-Ycalc) over the four quarters of the pattern and in total:");
  std::string q = "   ";
  // The quarter sums and their total use exponent format, so large residual sums keep their
  // magnitude.
  for (double v : a.quarter) q += text::fmt_e(v, 13, 4);
  o.push_back(q + "   Total:" + text::fmt_e(a.total_difference, 13, 4));
  o.push_back("");
  // Expected agreement.
  o.push_back(std::string(" => Expected agreement from counting statistics (") +
              (in.bragg_only ? "points with Bragg contributions" : "all non-excluded points") +
              ", " + std::to_string(a.used_points) + " points):");
  o.push_back("    Rp(expected) :" + fmt_f(a.ExpRp, 9, 3) + "   Rp(observed) :" +
              fmt_f(in.Rp, 9, 3) + "   Rp(obs)/Rp(exp):" + fmt_f(a.RpRatio, 9, 3));
  o.push_back("    cRp(expected):" + fmt_f(a.ExpcRp, 9, 3) +
              "   cRp(observed):" + fmt_f(in.cRp, 9, 3));
  o.push_back("");
  o.push_back(" => Weighted average Bragg R-factor: " + fmt_f(a.AvRBragg, 9, 3));
  o.push_back(" => Weighted average RF-factor     : " + fmt_f(a.AvRF, 9, 3));
  o.push_back("  Reduced Chi-square : " + fmt_f(in.Chi2B, 10, 3));
  o.push_back("");
  // Effective reflections.
  o.push_back(" => Number of independent reflections: " + fmt_i(a.Nindependent, 6));
  o.push_back(" => Effective number of reflections for p=1, 1/2, 1/4: " + levels_f(a.Enref, 9, 2));
  o.push_back("    A reflection contributes as x/(x+nearest), where \"x\"  ");
  o.push_back("   is the fraction of the total area of the current phase and ");
  o.push_back("   \"nearest\" is the number of adjacent reflections verifying the formula:");
  o.push_back("     Postn-p*FWHM <= Postn(adjacent) <= Postn+p*FWHM ");
  o.push_back("   \"nearest\" is weighted by the corresponding \"x(s)\" ");
  o.push_back("");
  o.push_back(" => Number of global parameters             : " + fmt_i(a.Nglobal, 5));
  o.push_back(" => Number of profile parameters            : " + fmt_i(a.Nprofile, 5));
  o.push_back(" => Number of intensity-dependent parameters: " + fmt_i(a.Nintensity, 5));
  o.push_back("    Preferred orientation belongs to this class");
  o.push_back("");
  o.push_back(" => Effective reflections / intensity-dependent parameters:");
  o.push_back("    R:p=1  R:p=1/2  R:p=1/4   (pessimistic, eclectic, optimistic views)");
  o.push_back("  " + levels_f(a.R, 8, 2));
  o.push_back("");

  // Phase-dependent indicators.
  o.push_back(" => PHASE DEPENDENT INDICATORS:");
  o.push_back("");
  o.push_back(" => Positions and FWHM of the sharpest reflection");
  o.push_back("     Phase  2Theta/TOF  FWHM     Q       DQ      Delta   Dd/d(%)");
  // Phases without an examined reflection narrower than the sentinel are left out of this table.
  for (size_t p = 0; p < a.phases.size(); ++p) {
    const SharpestReflection& s = a.phases[p].sharpest;
    if (!s.found) continue;
    o.push_back(fmt_i(static_cast<long long>(p) + 1, 8) + "  " + fmt_f(s.P, 9, 2) +
                fmt_f(s.H, 9, 4) + fmt_f(s.Q, 9, 4) + fmt_f(s.DQ, 9, 5) + fmt_f(s.Delta, 9, 5) +
                fmt_f(s.Ddd, 7, 3));
  }
  o.push_back("   Q ,DQ(FWHM in Q-space) and Delta are given in 1/angstroms");
  o.push_back(" Delta is the expected step between consecutive reflections at Q");
  o.push_back("");
  o.push_back(" Phase    %Cont  Nintdp  Nprofp   Nref      Enref(Effective)");
  o.push_back("                                        p=1     p=1/2   p=1/4");
  for (size_t p = 0; p < a.phases.size(); ++p) {
    const PhaseAnalysis& pa = a.phases[p];
    o.push_back(fmt_i(static_cast<long long>(p) + 1, 6) + fmt_f(100.0 * pa.fraction, 9, 2) +
                fmt_i(pa.Nintdp, 8) + fmt_i(pa.Nprofp, 8) + fmt_i(pa.Nref, 7) + "  " +
                levels_f(pa.Enref, 8, 2));
  }
  o.push_back("   %Cont : share of the phase in the summed observed integrated intensities");
  o.push_back("   Nintdp: intensity-dependent parameters of the phase");
  o.push_back("   Nprofp: profile parameters of the phase");
  o.push_back("   Nref  : reflections of the phase (first wavelength, outside excluded regions)");
  o.push_back("   Enref : effective number of reflections of the phase");
  o.push_back("");
  o.push_back(" Phase   R:p=1  R:p=1/2  R:p=1/4");
  for (size_t p = 0; p < a.phases.size(); ++p)
    o.push_back(fmt_i(static_cast<long long>(p) + 1, 6) + levels_f(a.phases[p].R, 8, 2));

  // Standard-deviation factors.
  o.push_back("");
  o.push_back(" => ANALYSIS OF STANDARD DEVIATIONS");
  o.push_back("");
  for (size_t p = 0; p < a.phases.size(); ++p) {
    const PhaseAnalysis& pa = a.phases[p];
    o.push_back("    Phase: " + fmt_i(static_cast<long long>(p) + 1, 2) +
                " Degrees of freedom for p=1, 1/2, 1/4: " + levels_f(pa.DoF, 8, 2));
    o.push_back(std::string(13, ' ') +
                " Chi2 based on integrated intensities: " + levels_f(pa.ChiI, 8, 2));
  }
  o.push_back(std::string(13, ' ') +
              " Calculated with Scott'S FORMULA     : " + levels_f(a.Scor2, 8, 2));
  o.push_back(" => Standard deviations concern the PRECISION of parameters and");
  o.push_back("    represent ACCURACY only if there is no systematic errors");
  o.push_back("    A better estimate of the accuracy of structural parameters");
  o.push_back("    is obtained multiplying sigmas by the parameter SCOR");
  o.push_back(" -> SCOR = " + fmt_f(a.Scor, 8, 4) + " { Berar'S FORMULA}");
  o.push_back(" -> SCOR = " + fmt_f(a.Pawley, 8, 4) + " {Pawley'S FORMULA}");
  o.push_back(" -> Application of modified Scott'S FORMULA");
  for (size_t p = 0; p < a.phases.size(); ++p)
    o.push_back("    SCOR(p=1,1/2,1/4) = " + levels_f(a.phases[p].ModifiedScor, 8, 4) +
                "   Phase:" + fmt_i(static_cast<long long>(p) + 1, 2));
  o.push_back("    SCOR(expected Si) = " + levels_f(a.ExpectedSi, 8, 4));
  o.push_back("   Warning! Do not take into account Scott'S SCOR");
  o.push_back("            These indicators are under test....");
  o.push_back("");

  // Parameters used in several places.
  o.push_back(" => ANALYSIS OF CORRELATED PARAMETERS ");
  // For every parameter number, its places in the order of in.places. The pointers are used only
  // within this function.
  std::vector<std::vector<const ParameterPlace*>> where(a.uses.size());
  for (const ParameterPlace& pl : in.places)
    if (pl.ParNo >= 1 && static_cast<size_t>(pl.ParNo) < where.size())
      where[static_cast<size_t>(pl.ParNo)].push_back(&pl);
  for (size_t n = 1; n < a.uses.size(); ++n) {
    // Only parameters with at least two places are listed, which matches the correlated count.
    if (a.uses[n].places <= 1) continue;
    o.push_back("  -> The parameter: " + fmt_i(static_cast<long long>(n), 4) + " appears " +
                fmt_i(a.uses[n].places, 3) + " times");
    std::string names;
    for (const ParameterPlace* pl : where[n]) names += (names.empty() ? "" : "; ") + pl->name;
    o.push_back("       " + names);
  }
  o.push_back("  -> The number of correlated parameters is :" + fmt_i(a.correlated, 4));
  for (size_t n = 1; n < a.uses.size(); ++n)
    if (a.uses[n].mixed)
      o.push_back(" => WARNING!!!  Parameter: " + fmt_i(static_cast<long long>(n), 4) +
                  " -> correlation of distinct kind");
  o.push_back("");
  // The verdict lines come last, after the correlation warnings.
  for (const std::string& l : a.verdict.lines) o.push_back(l);
  return o;
}

// One line per keyword, then one SCOR line per phase. The phase number uses a one-column field,
// which widens from phase 10 on.
std::vector<std::string> analysis_rpa_lines(const RefinementAnalysis& a) {
  std::vector<std::string> o;
  o.push_back("EXRP " + fmt_f(a.ExpRp, 8, 3) + fmt_f(a.RpRatio, 8, 3));
  o.push_back("REFL " + fmt_i(a.Nindependent, 5) + levels_f(a.Enref, 8, 2));
  o.push_back("REFP " + fmt_i(a.Nglobal, 5) + fmt_i(a.Nprofile, 5) + fmt_i(a.Nintensity, 5));
  o.push_back("SOLV " + levels_f(a.R, 8, 2));
  o.push_back("SCOR " + fmt_f(a.Scor, 10, 4));
  for (size_t p = 0; p < a.phases.size(); ++p)
    o.push_back("SCOR" + fmt_i(static_cast<long long>(p) + 1, 1) + "  " +
                levels_f(a.phases[p].ModifiedScor, 8, 2));
  return o;
}

}  // namespace kestovar
