/*
 * Computes and reports how well a fit agrees with the data. residual_sums makes one pass over the
 * non-excluded points and keeps sums for all points and for those without a Bragg contribution.
 * The Bragg-point set is their difference. sum_factors turns the sums into R values.
 * derive_factors adds expected values, chi-square, deviance and Durbin-Watson expectations once
 * the parameter count is known. print_reliability formats what compute_residual_sums and
 * compute_derived_factors stored in the job's reliability record. Separate routines give per-phase
 * Bragg R factors and the factors of integrated intensities, grouped as in the normal equations.
 */
#include "lsq/reliability.h"

#include <algorithm>
#include <cmath>

#include "base/messages.h"
#include "lsq/solution.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

using text::fmt_e;
using text::fmt_f;
using text::fmt_i;

namespace {

// Adds one point to a set of sums.
void add_point(ReliabilityFactors& f, double yobs, double ycalc, double backg, double w) {
  // d is used twice: its magnitude feeds Rp, and its weighted square feeds the residual.
  const double d = yobs - ycalc;
  ++f.N;
  f.SumYdif += std::fabs(d);
  f.SumYobs += yobs;
  f.SumYcal += ycalc;
  f.SumwYobsSQ += yobs * yobs * w;
  f.Residual += d * d * w;
  // The net count above background feeds the conventional factors cRp and cRwp.
  const double net = yobs - backg;
  f.SumYnet += net;
  f.SumwYnetSQ += net * net * w;
  // The deviance term yobs ln|yobs/ycalc| - d and 1/ycalc are added only when both values exceed
  // 1e-10 in magnitude, which keeps the logarithm and the division finite.
  if (std::fabs(yobs) > 1.0e-10 && std::fabs(ycalc) > 1.0e-10) {
    f.DevianceSum += yobs * std::log(std::fabs(yobs / ycalc)) - d;
    f.SumInvYcalc += 1.0 / ycalc;
  }
}

// A denominator of zero or less gives 0, so an empty set yields zero factors rather than
// infinities or NaN.
double quotient(double num, double den) {
  return den > 0.0 ? num / den : 0.0;
}

// The factors that need only the sums.
void sum_factors(ReliabilityFactors& f) {
  f.Rp = 100.0 * quotient(f.SumYdif, f.SumYobs);
  f.Rwp = 100.0 * std::sqrt(quotient(f.Residual, f.SumwYobsSQ));
  f.cRp = 100.0 * quotient(f.SumYdif, f.SumYnet);
  f.cRwp = 100.0 * std::sqrt(quotient(f.Residual, f.SumwYnetSQ));
  f.Deviance = 2.0 * f.DevianceSum;
  f.DWStat = quotient(f.DWSum, f.Residual);
  f.GoF = std::sqrt(quotient(f.Residual, f.N));
}

}  // namespace

ReliabilitySets residual_sums(const PointArrays& pts) {
  ReliabilitySets sets;
  ReliabilityFactors& all = sets.all;
  // The Bragg set is all minus none, so it needs no pass of its own.
  ReliabilityFactors none;  // the points without Bragg contribution
  bool first = true;
  double r_prev = 0.0;
  for (int i = 1; i <= pts.npts; ++i) {
    const int code = pts.contrib[i];
    // Excluded points add nothing, and the Durbin-Watson differences link consecutive non-excluded
    // points across them.
    if (excluded_point(code)) continue;
    const double yobs = pts.yobs[i], backg = pts.backg[i];
    const double ycalc = backg + static_cast<double>(pts.ybragg[i]);
    const double var = pts.variance[i];
    const double w = 1.0 / var;
    // r is the residual divided by its sigma; the squares of successive differences of r make up
    // the Durbin-Watson sum.
    const double r = (yobs - ycalc) / std::sqrt(var);
    const bool bragg = bragg_point(code);
    // Each difference goes to the set of its second point. none receives it when the current point
    // has no Bragg contribution, whatever the previous point was, so the Bragg set keeps the rest.
    if (!first) {
      const double dw = (r - r_prev) * (r - r_prev);
      all.DWSum += dw;
      if (!bragg) none.DWSum += dw;
    }
    first = false;
    r_prev = r;
    add_point(all, yobs, ycalc, backg, w);
    if (!bragg) add_point(none, yobs, ycalc, backg, w);
  }
  ReliabilityFactors& b = sets.bragg;
  // Every sum of the Bragg set is the difference of the two sets, term by term.
  b.N = all.N - none.N;
  b.SumYdif = all.SumYdif - none.SumYdif;
  b.SumYobs = all.SumYobs - none.SumYobs;
  b.SumYcal = all.SumYcal - none.SumYcal;
  b.SumwYobsSQ = all.SumwYobsSQ - none.SumwYobsSQ;
  b.Residual = all.Residual - none.Residual;
  b.SumYnet = all.SumYnet - none.SumYnet;
  b.SumwYnetSQ = all.SumwYnetSQ - none.SumwYnetSQ;
  b.DevianceSum = all.DevianceSum - none.DevianceSum;
  b.SumInvYcalc = all.SumInvYcalc - none.SumInvYcalc;
  b.DWSum = all.DWSum - none.DWSum;
  // Only all and bragg get factors; none is used only to form the difference.
  sum_factors(all);
  sum_factors(b);
  return sets;
}

void derive_factors(ReliabilityFactors& f, int npar) {
  // free is N - npar, the count printed as N-P+C. With N 1000 and npar 25 it is 975, and Rexp =
  // 100 sqrt(975 / SumwYobsSQ).
  const double free = static_cast<double>(f.N - npar);
  f.Rexp = 100.0 * std::sqrt(std::max(0.0, quotient(free, f.SumwYobsSQ)));
  f.cRexp = 100.0 * std::sqrt(std::max(0.0, quotient(free, f.SumwYnetSQ)));
  // When both are positive, (Rwp/Rexp)^2 reduces to Residual / free.
  f.Chi2 = f.Rexp > 0.0 ? (f.Rwp / f.Rexp) * (f.Rwp / f.Rexp) : 0.0;
  f.cChi2 = f.cRexp > 0.0 ? (f.cRwp / f.cRexp) * (f.cRwp / f.cRexp) : 0.0;
  f.DevExp = free + f.SumInvYcalc / 6.0;
  f.DevStar = free > 0.0 && f.DevExp != 0.0 ? f.Deviance / f.DevExp : 0.0;
  // With N 1000 and free 975: 2 (999/975 - 3.0902/sqrt(1002)) = 2 (1.02462 - 0.09762) = 1.854.
  f.DWexp = free > 0.0 ? 2.0 * ((f.N - 1) / free - 3.0902 / std::sqrt(f.N + 2.0)) : 0.0;
  // With free 975 and Chi2 1.2: sqrt(487.5) times 0.2 gives 4.42.
  f.NSigma = free > 0.0 ? std::sqrt(0.5 * free) * (f.Chi2 - 1.0) : 0.0;
}

namespace {

std::string r_factors_line(const ReliabilityFactors& f) {
  return " => R-Factors: " + fmt_e(f.Rp, 9, 3) + fmt_e(f.Rwp, 9, 3) +
         " Chi2:" + fmt_e(f.Chi2, 10, 3) + " DW-Stat.:" + fmt_f(f.DWStat, 8, 4);
}

std::string expected_line(const ReliabilityFactors& f) {
  // The padding puts Rexp under Rwp (column 24) and DWexp under DW-Stat. (column 59) of the
  // R-Factors line.
  return " => Expected :          " + fmt_e(f.Rexp, 9, 3) + std::string(26, ' ') +
         fmt_f(f.DWexp, 8, 4);
}

std::string rp_line(double rp, double rwp, double rexp, double chi2) {
  return " => Rp:" + fmt_e(rp, 9, 3) + " Rwp:" + fmt_e(rwp, 9, 3) + " Rexp:" + fmt_f(rexp, 8, 2) +
         " Chi2:" + fmt_e(chi2, 10, 3);
}

// The listing heading for all points ends in a space and the summary heading does not; the Bragg
// heading is the same in both.
const char* heading(bool bragg_set, bool listing) {
  if (bragg_set) return " ==> RELIABILITY FACTORS FOR POINTS WITH BRAGG CONTRIBUTIONS:";
  return listing ? " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS "
                 : " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS";
}

}  // namespace

std::vector<std::string> reliability_listing(const ReliabilityFactors& f, int npar,
                                             double condition, bool bragg_set) {
  return {"",
          heading(bragg_set, true),
          "",
          r_factors_line(f),
          expected_line(f),
          " => Deviance :" + fmt_e(f.Deviance, 9, 3) + "     Dev*: " + fmt_e(f.DevStar, 10, 4),
          " => GoF-index:" + fmt_e(f.GoF, 8, 2) + "     Sqrt(Residual/N)",
          " => N-P+C: " + fmt_i(f.N - npar, 5),
          "",
          " =>  SumYdif       SumYobs      SumYcal      SumwYobsSQ  Residual      Condition",
          std::string(1, ' ') + fmt_e(f.SumYdif, 14, 4) + fmt_e(f.SumYobs, 14, 4) +
              fmt_e(f.SumYcal, 14, 4) + fmt_e(f.SumwYobsSQ, 14, 4) + fmt_e(f.Residual, 14, 4) +
              fmt_e(condition, 14, 4),
          "",
          "",
          " => Conventional Rietveld Rp,Rwp,Re and Chi2: " + fmt_e(f.cRp, 9, 3) +
              fmt_e(f.cRwp, 9, 3) + fmt_e(f.cRexp, 9, 3) + fmt_e(f.cChi2, 10, 4),
          " => (Values obtained using Ynet, but true sigma(y))",
          " =>  SumYnet, Sum(w Ynet**2): " + fmt_e(f.SumYnet, 14, 4) + fmt_e(f.SumwYnetSQ, 14, 4),
          ""};
}

std::vector<std::string> reliability_screen(const ReliabilityFactors& f) {
  return {r_factors_line(f), expected_line(f),
          " Conventional Rietveld R-factors:", rp_line(f.cRp, f.cRwp, f.cRexp, f.cChi2)};
}

std::vector<std::string> reliability_summary(const ReliabilityFactors& f, int npar, int cycle,
                                             int ncy, const std::string& label, bool bragg_set) {
  // Iwg above 0 labels both R lines "M.L.", otherwise "L.S.".
  const std::string method = "  " + label + " refinement";
  return {"",
          heading(bragg_set, false),
          "",
          " => Cycle:" + fmt_i(cycle, 3) + " => MaxCycle:" + fmt_i(ncy, 3),
          " => N-P+C: " + fmt_i(f.N - npar, 5),
          " =>  R-factors (not corrected for background):",
          rp_line(f.Rp, f.Rwp, f.Rexp, f.Chi2) + method,
          " => Conventional Rietveld R-factors:",
          rp_line(f.cRp, f.cRwp, f.cRexp, f.cChi2) + method,
          " => Deviance: " + fmt_e(f.Deviance, 9, 3) + "     Dev*  : " + fmt_e(f.DevStar, 10, 4),
          " => DW-Stat.: " + fmt_f(f.DWStat, 9, 4) + "     DW-exp: " + fmt_f(f.DWexp, 10, 4)};
}

std::string nsigma_line(const ReliabilityFactors& f) {
  // A poor fit of many points goes beyond the eight columns: the value takes what it needs.
  return " => N-sigma of the GoF: " + text::format("(F8.3)", {f.NSigma}, text::Overflow::Widen);
}

std::vector<std::string> reliability_rpa(const ReliabilityFactors& f, int npar, bool bragg_set) {
  auto four = [](double a, double b, double c, double d) {
    // Each value takes ten columns; the conventional line also carries N-P+C in eight columns.
    return fmt_e(a, 10, 4) + fmt_e(b, 10, 4) + fmt_e(c, 10, 4) + fmt_e(d, 10, 4);
  };
  return {
      std::string(bragg_set ? "RFBR " : "RFAR ") + four(f.Rp, f.Rwp, f.Rexp, f.Chi2),
      std::string(bragg_set ? "RFBC " : "RFAC ") + four(f.cRp, f.cRwp, f.cRexp, f.cChi2) +
          fmt_i(f.N - npar, 8),
      std::string(bragg_set ? "DEVB " : "DEVA ") + four(f.Deviance, f.DevStar, f.DWStat, f.DWexp)};
}

Apportioned apportioned_intensities(double c, double so, double sc) {
  // A negative observed share becomes 1e-6 before scaling, so c 2 with so -3 gives (2e-6, 2 sc).
  return {c * (so < 0.0 ? 1.0e-6 : so), c * sc};
}

BraggFactors bragg_factors(const double* iobs, const double* icalc, const float* mlp, int n,
                           double scale) {
  BraggFactors f;
  for (int h = 0; h < n; ++h) {
    // Dividing by mlp times scale turns an intensity into |F|^2. A zero divisor gives F 0 for both
    // observed and calculated values.
    const double den = static_cast<double>(mlp[h]) * scale;
    const double fo = den != 0.0 ? std::sqrt(std::fabs(iobs[h] / den)) : 0.0;
    const double fc = den != 0.0 ? std::sqrt(std::fabs(icalc[h] / den)) : 0.0;
    f.SumDI += std::fabs(iobs[h] - icalc[h]);
    f.SumIobs += iobs[h];
    f.SumDF += std::fabs(fo - fc);
    f.SumFobs += fo;
  }
  // Sums below 1 are taken as 1 in the denominators, which bounds both factors for tiny or empty
  // sets.
  f.RBragg = 100.0 * f.SumDI / std::max(f.SumIobs, 1.0);
  f.RF = 100.0 * f.SumDF / std::max(f.SumFobs, 1.0);
  return f;
}

std::vector<std::string> bragg_lines(int phase, const BraggFactors& f, bool magnetic) {
  // |Jbt| 1 or 5 (see report_bragg_factors) prints one magnetic factor; other phases print Bragg R
  // and RF.
  if (magnetic)
    return {" => Phase:" + fmt_i(phase, 3), " => Magnetic R-factor:" + fmt_e(f.RBragg, 9, 3)};
  return {" => Phase:" + fmt_i(phase, 3), " =>    Bragg R-factor:" + fmt_e(f.RBragg, 9, 3),
          " =>    RF-factor     :" + fmt_e(f.RF, 9, 3)};
}

IntensityFactors intensity_factors(const std::vector<IntensityObservation>& obs,
                                   const IntensityWeights& w, std::vector<bool>* excluded) {
  IntensityFactors f;
  // Every entry starts as not excluded, and whole groups are marked once they close.
  if (excluded) excluded->assign(obs.size(), false);
  double sum_df = 0, sum_d = 0, sum_wd2 = 0, sum_wio2 = 0, sum_io = 0, sum_sqrt_io = 0;
  double group_ic = 0.0;
  size_t group_start = 0;
  for (size_t h = 0; h < obs.size(); ++h) {
    group_ic += obs[h].Ic;
    // Members before the closing line carry a negative Io; only their Ic counts, and it is added
    // to the group.
    if (obs[h].Io < 0.0) continue;  // a member before the last of its group
    const double io = obs[h].Io, ic = group_ic;
    group_ic = 0.0;
    // An unobserved group marks every member from group_start to h as excluded and adds nothing to
    // the sums.
    const bool observed = obs[h].sigma * w.RMub <= io;
    if (excluded)
      for (size_t k = group_start; k <= h; ++k) (*excluded)[k] = !observed;
    group_start = h + 1;
    if (!observed) continue;
    // The choice follows intensity_variance, but a zero, negative or NaN variance becomes 1
    // instead of being floored.
    double var = w.Iwg == 0 ? obs[h].sigma * obs[h].sigma : (w.Iwg == 1 ? std::fabs(ic) : 1.0);
    if (!(var > 0.0)) var = 1.0;  // a zero sigma or calculated value would give infinite weight
    // Above 0.9, RMuc scales the variances by the previous chi-square.
    if (w.RMuc > 0.9f) var *= w.previous_chi2;
    const double delta = io - ic;
    ++f.observed;
    // RF compares square roots: sqrt(io) against sqrt |ic|.
    sum_df += std::fabs(std::sqrt(io) - std::sqrt(std::fabs(ic)));
    sum_d += std::fabs(delta);
    sum_wd2 += delta * delta / var;
    sum_wio2 += io * io / var;
    sum_io += io;
    sum_sqrt_io += std::sqrt(io);
  }
  // Non-negative sums given in the weights replace the accumulated denominators of RF2 and RF.
  if (w.sum_observed >= 0.0) sum_io = w.sum_observed;
  if (w.sum_sqrt_observed >= 0.0) sum_sqrt_io = w.sum_sqrt_observed;
  f.RF2 = 100.0 * quotient(sum_d, sum_io);
  f.RF = 100.0 * quotient(sum_df, sum_sqrt_io);
  // The count is observed groups minus refined_atomic; 120 groups, 20 refined and a weighted sum
  // of 250 give 2.5. A count of zero or less gives 0.
  f.Chi2 = quotient(sum_wd2, static_cast<double>(f.observed - w.refined_atomic));
  f.RF2w = 100.0 * std::sqrt(quotient(sum_wd2, sum_wio2));
  return f;
}

std::vector<std::string> intensity_lines(int phase, const IntensityFactors& f, bool squared_f) {
  std::vector<std::string> lines = {" => Phase:" + fmt_i(phase, 3),
                                    " =>    RF2 -factor :" + fmt_e(f.RF2, 10, 4),
                                    " =>    RF2w-factor :" + fmt_e(f.RF2w, 10, 4)};
  if (squared_f) lines.push_back(" =>    RF  -factor :" + fmt_e(f.RF, 10, 4));
  lines.push_back(" =>    Chi2(Intens):" + fmt_e(f.Chi2, 10, 4));
  return lines;
}

namespace {

// Gathers the pattern's point count and arrays in the field order of PointArrays for
// residual_sums.
PointArrays store_points(ModelStore& store) {
  Pattern& p = store.pattern();
  return {p.NPTS,         p.Yobs.data(),     p.Backg.data(),
          p.Ycalc.data(), p.Variance.data(), p.Contrib.data()};
}

}  // namespace

void compute_residual_sums(ModelStore& store, bool last_cycle) {
  const PointArrays pts = store_points(store);
  ReliabilityRecord& rec = store.job->reliability;
  rec.sets = residual_sums(pts);
  if (last_cycle) {
    // Scor is computed only on the last cycle: the square root of the correlated sum over the
    // Bragg residual, or 0 when that residual is not positive.
    const double s2b = rec.sets.bragg.Residual;
    rec.Scor = s2b > 0.0 ? std::sqrt(correlated_residual_sum(pts) / s2b) : 0.0;
    write_scor(store, rec.Scor);
  }
}

void compute_derived_factors(ModelStore& store) {
  // npar is the count of the normal equations, so N-P+C uses the number of solved parameters.
  const int npar = store.job->normal.NPAR;
  ReliabilitySets& sets = store.job->reliability.sets;
  derive_factors(sets.all, npar);
  derive_factors(sets.bragg, npar);
}

void print_reliability(ModelStore& store, bool print, bool last_cycle, int cycle) {
  const RunSettings& s = store.settings();
  const int npar = store.job->normal.NPAR;
  const double condition = store.job->normal.Condition;
  const std::string label = s.Iwg > 0 ? "M.L." : "L.S.";
  const ReliabilitySets& sets = store.job->reliability.sets;
  // The all-points set is reported first, then the Bragg set. Each goes to the listing when print
  // is set and always to the screen. On the last cycle it also goes to the summary, the N-sigma
  // line and, when Rpa > 0, the RPA unit.
  for (bool bragg_set : {false, true}) {
    const ReliabilityFactors& f = bragg_set ? sets.bragg : sets.all;
    if (print)
      for (const std::string& l : reliability_listing(f, npar, condition, bragg_set))
        write_unit(store, unit::OUT, l);
    for (const std::string& l : reliability_screen(f)) show_message(store, l);
    if (last_cycle) {
      for (const std::string& l : reliability_summary(f, npar, cycle, s.NCY, label, bragg_set))
        write_unit(store, unit::SUM, l);
      write_out_sum(store, nsigma_line(f));
      if (s.Rpa > 0)
        for (const std::string& l : reliability_rpa(f, npar, bragg_set))
          write_unit(store, unit::RPA, l);
    }
  }
}

void report_bragg_factors(ModelStore& store, int phase, const BraggFactors& f, bool print) {
  // The factors are stored whether or not they are printed, indexed by phase number.
  store.job->reliability.bragg[static_cast<size_t>(phase)] = f;
  const int jbt = std::abs(store.phase(phase).Jbt);
  // |Jbt| 1 or 5 gets the magnetic wording.
  for (const std::string& l : bragg_lines(phase, f, jbt == 1 || jbt == 5)) {
    if (print) write_unit(store, unit::OUT, l);
    show_message(store, l);
  }
}

void report_intensity_factors(ModelStore& store, int phase, const IntensityFactors& f, int mode,
                              bool squared_f) {
  store.job->reliability.intensity[static_cast<size_t>(phase)] = f;
  // Mode 2 stores the factors but prints nothing.
  if (mode == 2) return;
  for (const std::string& l : intensity_lines(phase, f, squared_f)) {
    // Any other mode writes each line to both the listing and the screen, with no print flag.
    write_unit(store, unit::OUT, l);
    show_message(store, l);
  }
}

}  // namespace kestovar
