// The integrated-intensity observations of a cycle against squared structure factors that gemmi
// computed for PbSO4 (fixtures/pbso4_integrated.py, which checks a few of them against a direct
// sum): the calculated intensities are proportional to them at the true structure, their
// derivatives agree with central differences, and Gauss-Newton steps on the normal equations of
// the observations bring coordinates and B that are off back to the true structure.
#include "calc/integrated_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calc/pattern_job.h"
#include "run/run_driver.h"
#include "structure/structure_model.h"

namespace kestovar {
namespace {

// The refined x, y, z (within `xyz`) and B (within `b`) of the five atoms from `first` against
// the structure the observations of pbso4_integrated.hkl were calculated from.
void expect_structure(test::ReadJob& job, int first, double xyz, double b) {
  const double truth[5][4] = {{0.18790, 0.25, 0.16700, 1.4},
                              {0.06540, 0.25, 0.68430, 0.7},
                              {-0.09180, 0.25, 0.59540, 1.6},
                              {0.19350, 0.25, 0.54320, 1.4},
                              {0.08110, 0.02720, 0.80860, 1.3}};
  for (int a = 0; a < 5; ++a) {
    const AtomSite& at = job.atom(a + first);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(at.slot[static_cast<size_t>(c + 1)].value, truth[a][c], c < 3 ? xyz : b)
          << text::trim(at.Label) << " " << c;
  }
}

// A job on integrated intensities alone; `moved` shifts the free coordinates and the B.
std::string control_file(double moved, int ncy = 5) {
  auto f = [](double v) { return text::fmt_f(static_cast<float>(v), 9, 5); };
  struct Atom {
    const char* label;
    const char* type;
    double x, y, z, b, occ;
    const char* codes;
  };
  const Atom atoms[] = {
      {"Pb", "PB", 0.18790, 0.25, 0.16700, 1.4, 0.5, "   21.00    0.00   31.00   41.00    0.00"},
      {"S", "S ", 0.06540, 0.25, 0.68430, 0.7, 0.5, "   51.00    0.00   61.00   71.00    0.00"},
      {"O1", "O ", -0.09180, 0.25, 0.59540, 1.6, 0.5, "   81.00    0.00   91.00  101.00    0.00"},
      {"O2", "O ", 0.19350, 0.25, 0.54320, 1.4, 0.5, "  111.00    0.00  121.00  131.00    0.00"},
      {"O3", "O ", 0.08110, 0.02720, 0.80860, 1.3, 1.0,
       "  141.00  151.00  161.00  171.00    0.00"}};
  std::string s =
      std::string(
          "COMM PbSO4 integrated intensities\n"
          "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
          "   1   5   1   0   0   0   0   0   0   0   0   0   0   0   1   0   0\n"
          "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
          "   0   0   1   0   0   0   0   0   0   1   0   0   0   0   0   0   0\n"
          "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n") +
      text::fmt_i(ncy, 3) +
      "  0.10  1.00  1.00  1.00  1.00    10.0000     0.0500    20.0000   0.000   0.000\n"
      "      17    !Number of refined parameters\n"
      "PbSO4\n"
      "   5   0   0 0.0 0.0 1.0   0   4   0   0   0       0.00   0   0   0\n"
      "P n m a\n";
  int k = 0;
  for (const Atom& a : atoms) {
    const double d = moved * (k++ % 2 ? 0.004 : -0.004);
    s += std::string(a.label) + std::string(5 - std::string(a.label).size(), ' ') + a.type + "  " +
         f(a.x + d) + f(a.y + (a.y != 0.25 ? d : 0.0)) + f(a.z - d) + f(a.b + 0.4 * moved) +
         f(a.occ) + "   0   0   0\n            " + a.codes + "\n";
  }
  s += "  0.2000E+01 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00\n"
       "     11.00      0.00      0.00      0.00      0.00      0.00\n"
       "    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000\n"
       "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n"
       "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000\n"
       "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
       " 0.00000 0.00000 0.00000 0.00000 0.00000\n"
       "    0.00    0.00    0.00    0.00    0.00\n";
  return s;
}

test::ReadJob read_integrated_job(double moved) {
  test::JobOptions options;
  options.files = {{"job1.hkl", calc_test::fixture("pbso4_integrated.hkl")}};
  return test::read_job(control_file(moved), calc_test::flat_data(10.0, 0.05, 20.0, 100.0),
                        options);
}

TEST(IntegratedStage, ProportionalToTheIndependentStructureFactors) {
  test::ReadJob job = read_integrated_job(0.0);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  ASSERT_EQ(store.job->reflections.NrefInt[1], 141);
  StructureModels models;
  read_structure_models(store, *store.job, models);
  IntegratedTerms t;
  integrated_terms(store, models, 1, 0, t);
  std::vector<double> ratio;
  for (const IntensityTerm& x : t.terms)
    if (x.F2obs > 0.5f) ratio.push_back(x.Icalc / x.F2obs);
  std::sort(ratio.begin(), ratio.end());
  const double median = ratio[ratio.size() / 2];
  for (const IntensityTerm& x : t.terms)
    EXPECT_NEAR(x.Icalc, median * x.F2obs, 2e-4 * median * x.F2obs + 1e-4 * median) << x.F2obs;
}

TEST(IntegratedStage, DerivativesAgreeWithCentralDifferences) {
  test::ReadJob job = read_integrated_job(1.0);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  const int npar = store.settings().NPAR;
  StructureModels models;
  read_structure_models(store, *store.job, models);
  IntegratedTerms at;
  integrated_terms(store, models, 1, npar, at);
  for (int par : {1, 2, 4, 14, 15, 17}) {
    const auto slots = calc_test::parameter_slots(store, par);
    ASSERT_FALSE(slots.empty()) << par;
    std::vector<float> start;
    for (const auto& s : slots) start.push_back(*s.value);
    const double h = par == 1 ? 1e-3 : (par == 4 || par == 17 ? 1e-2 : 1e-4);
    auto icalc = [&](double delta) {
      calc_test::shift_parameter(slots, start, delta);
      StructureModels m;
      read_structure_models(store, *store.job, m);
      IntegratedTerms t;
      integrated_terms(store, m, 1, 0, t);
      return t;
    };
    const IntegratedTerms up = icalc(h), down = icalc(-h);
    calc_test::shift_parameter(slots, start, 0.0);
    double largest = 0;
    for (size_t j = 0; j < at.terms.size(); ++j)
      largest = std::max(largest, std::fabs(static_cast<double>(at.rows[j * at.stride + par])));
    for (size_t j = 0; j < at.terms.size(); ++j) {
      const double fd = (up.terms[j].Icalc - down.terms[j].Icalc) / (2.0 * h);
      EXPECT_NEAR(at.rows[j * at.stride + static_cast<size_t>(par)], fd, 2e-3 * largest + 1e-4)
          << "parameter " << par << ", reflection " << j;
    }
  }
}

// Solves the mirrored normal equations (Gauss elimination with partial pivoting).
std::vector<double> solve(const NormalEquations& ne) {
  const int n = ne.NPAR;
  std::vector<std::vector<double>> a(static_cast<size_t>(n), std::vector<double>(n + 1));
  for (int p = 1; p <= n; ++p) {
    for (int q = 1; q <= n; ++q) a[p - 1][q - 1] = p <= q ? ne.at(p, q) : ne.at(q, p);
    a[p - 1][n] = ne.vector[static_cast<size_t>(p)];
  }
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int q = c; q <= n; ++q) a[r][q] -= f * a[c][q];
    }
  }
  std::vector<double> x(static_cast<size_t>(n) + 1);
  for (int r = n - 1; r >= 0; --r) {
    double s = a[r][n];
    for (int q = r + 1; q < n; ++q) s -= a[r][q] * x[q + 1];
    x[r + 1] = s / a[r][r];
  }
  return x;
}

TEST(IntegratedStage, GaussNewtonStepsReturnToTheTrueStructure) {
  test::ReadJob job = read_integrated_job(1.0);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  const int npar = store.settings().NPAR;
  for (int step = 0; step < 6; ++step) {
    StructureModels models;
    read_structure_models(store, *store.job, models);
    store.job->normal.reset(npar);
    accumulate_integrated_intensities(store, models);
    const std::vector<double> shift = solve(store.job->normal);
    for (int par = 1; par <= npar; ++par) {
      const auto slots = calc_test::parameter_slots(store, par);
      std::vector<float> start;
      for (const auto& s : slots) start.push_back(*s.value);
      calc_test::shift_parameter(slots, start, shift[static_cast<size_t>(par)]);
    }
  }
  expect_structure(job, 1, 2e-4, 0.02);
}

// The whole job, without a pattern data file: the cycles bring the structure back, and the
// agreement factors of the phase are listed.
TEST(IntegratedStage, WholeJobRefinesWithoutPatternData) {
  test::JobOptions options;
  options.files = {{"job1.hkl", calc_test::fixture("pbso4_integrated.hkl")}};
  test::ReadJob job(control_file(1.0, 8), "", options);
  ASSERT_EQ(job.run([](ModelStore& s) { run_job(s); }), "") << job.listing();
  EXPECT_TRUE(job.shown(" =>    RF2 -factor :0.5477E+02")) << job.screen_text();
  expect_structure(job, 1, 1e-4, 5e-3);
  EXPECT_LT(job.store().job->reflections.integrated[1].Chi2Intens, 1e-3);
  // The final listing compares every observation with the refined structure, and with Prf set
  // the same comparison goes to job1.foc, one line per observation of the gemmi file.
  EXPECT_NE(job.listing().find(" => Observed and calculated integrated intensities of phase  1"),
            std::string::npos);
  const std::string foc = job.file("job1.foc");
  const size_t lines = static_cast<size_t>(std::count(foc.begin(), foc.end(), '\n'));
  EXPECT_EQ(lines, 2u + 141u) << foc.substr(0, 400);
}

// A job of a pattern (Cry 0) with the integrated intensities as a second phase: the flat
// pattern of 100 counts is fitted by its background beside a profile phase of negligible scale,
// while the observations of phase 2 bring its structure back; both sets enter the same normal
// equations, so the background (parameter 18) and the atoms (1..17) are refined together.
TEST(IntegratedStage, BesideAPatternInTheSameNormalEquations) {
  std::string phase2 = control_file(1.0, 8);
  phase2 = phase2.substr(phase2.find("PbSO4\n"));
  std::string pcr =
      "COMM PbSO4 pattern and integrated intensities\n"
      "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
      "   1   5   2   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
      "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "! lambda1 Lambda2    Ratio   Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz\n"
      " 1.500000 1.500000  0.0000 60.0000 10.0000  0.0000  0.0000    0.00    0.0000\n"
      "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n"
      "  8  0.10  1.00  1.00  1.00  1.00    10.0000     0.0500    20.0000   0.000   0.000\n"
      "      18    !Number of refined parameters\n"
      "!  Zero    Code    Sycos    Code   Sysin    Code  Lambda     Code MORE\n"
      "  0.0000    0.00  0.0000    0.00  0.0000    0.00 0.000000    0.00   0\n"
      "!   Background coefficients/codes\n"
      "  60.00       0.000       0.000       0.000       0.000       0.000\n"
      "    181.00        0.00        0.00        0.00        0.00        0.00\n"
      "PbSO4 profile\n"
      "   1   0   0 0.0 0.0 1.0   0   0   0   0   0    1213.04   0   5   0\n"
      "P n m a\n"
      "Pb   PB     0.18790  0.25000  0.16700  1.40000  0.50000   0   0   0\n"
      "                0.00     0.00     0.00     0.00     0.00\n"
      "  0.10000E-09   0.5000   0.0000   0.0000   0.0000   0.0000       0\n"
      "      0.00000    0.00     0.00     0.00     0.00     0.00\n"
      "   0.01000  -0.00500   0.00800   0.00000   0.00000   0.00000   0.00000   0\n"
      "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n"
      "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000\n"
      "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
      "  0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
      "     0.00    0.00    0.00    0.00    0.00    0.00\n" +
      phase2;
  // The integrated-intensity phase with the same formula weight: its scales must not take a
  // share of the weight fractions of the pattern's phases.
  pcr = test::replaced(pcr, "   5   0   0 0.0 0.0 1.0   0   4   0   0   0       0.00",
                       "   5   0   0 0.0 0.0 1.0   0   4   0   0   0    1213.04");
  test::JobOptions options;
  options.files = {{"job2.hkl", calc_test::fixture("pbso4_integrated.hkl")}};
  test::ReadJob job(pcr, calc_test::flat_data(10.0, 0.05, 20.0, 100.0), options);
  ASSERT_EQ(job.run([](ModelStore& s) { run_job(s); }), "") << job.listing();
  EXPECT_NEAR(job.store().settings().Global[2].value, 100.0, 0.05);
  expect_structure(job, 2, 1e-4, 5e-3);
  EXPECT_LT(job.store().job->reflections.integrated[2].Chi2Intens, 1e-3);
  const std::string out = job.listing();
  const size_t f = out.find(")  Fract(%): ");
  ASSERT_NE(f, std::string::npos) << out;
  EXPECT_EQ(out.substr(f + 13, 7), " 100.00") << out.substr(f - 80, 120);
}

}  // namespace
}  // namespace kestovar
