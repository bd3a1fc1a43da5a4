// The report of a whole job, gathered from the store: the example refinement of the README
// (a simulated PbSO4 pattern refined from values that are off), checked against the values the
// pattern was simulated with, Bragg's law and the cell; the report written after every cycle
// with Ls2 4; a pattern calculation; a write that fails.
#include "output/job_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "display/plot.h"
#include "model/model_store.h"
#include "run/job_stages.h"
#include "run/run_driver.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

test::JobOptions fit_options() {
  return {.code = "pbso4_fit"};
}

// The example refinement run as a whole job, its store kept.
struct FitJob {
  test::ReadJob job{test::example("pbso4_fit.pcr"), test::example("pbso4_fit.dat"), fit_options()};
  std::string stop;
  FitJob() {
    stop = job.run([this](ModelStore& s) { run_job(s, &job.work()); });
  }
};

const ReportParameter* parameter(const ReportData& d, const std::string& name) {
  for (const ReportParameter& p : d.parameters)
    if (p.name == name) return &p;
  return nullptr;
}

TEST(JobReport, ExampleRefinement) {
  FitJob f;
  ASSERT_EQ(f.stop, "");
  ModelStore& store = f.job.store();
  const ReportData d = job_report_data(store, f.job.work(), ReportStage::Final);

  // Every point of the data file: 10 to 120 degrees in steps of 0.02.
  EXPECT_EQ(d.x.size(), 5501u);
  EXPECT_EQ(d.yobs.size(), 5501u);
  EXPECT_EQ(d.ycalc.size(), 5501u);
  EXPECT_EQ(d.background.size(), 5501u);
  EXPECT_FLOAT_EQ(d.x.front(), 10.0f);
  EXPECT_NEAR(d.x.back(), 120.0f, 1e-3);
  EXPECT_EQ(d.code, "pbso4_fit");
  EXPECT_EQ(d.abscissa, "2\xCE\xB8");

  // The ticks of K-alpha1: every reflection of the first wavelength, in order of position; the
  // position is Bragg's law for the tick's d plus the zero shift, and d follows from the
  // refined orthorhombic cell and the indices.
  ASSERT_EQ(d.phases.size(), 1u);
  const ReportPhase& ph = d.phases[0];
  EXPECT_EQ(ph.name, "PbSO4");
  int first_wavelength = 0;
  const ReflectionList& list = store.job->reflections;
  for (int k = 1; k <= list.profile_total(); ++k)
    first_wavelength +=
        unpack_reflection_code(list.refl[static_cast<size_t>(k)].Code).wavelength == 1;
  EXPECT_EQ(ph.ticks.size(), static_cast<size_t>(first_wavelength));
  EXPECT_GT(ph.ticks.size(), 200u);
  const ReportParameter* a = parameter(d, "a  phase 1");
  const ReportParameter* b = parameter(d, "b  phase 1");
  const ReportParameter* c = parameter(d, "c  phase 1");
  const ReportParameter* zero = parameter(d, "Zero");
  ASSERT_TRUE(a && b && c && zero);
  const double lambda = 1.54056;
  double strongest = 0.0;
  std::string strongest_hkl;
  for (size_t t = 0; t < ph.ticks.size(); ++t) {
    const ReportTick& k = ph.ticks[t];
    if (t > 0) {
      EXPECT_LE(ph.ticks[t - 1].position, k.position);
    }
    const double inv_d2 = k.h * k.h / (a->value * a->value) + k.k * k.k / (b->value * b->value) +
                          k.l * k.l / (c->value * c->value);
    EXPECT_NEAR(k.d, 1.0 / std::sqrt(inv_d2), 2e-5 * k.d) << k.h << k.k << k.l;
    const double two_theta = 2.0 * std::asin(lambda / (2.0 * k.d)) * 180.0 / M_PI + zero->value;
    EXPECT_NEAR(k.position, two_theta, 2e-3) << k.h << k.k << k.l;
    EXPECT_GE(k.Icalc, 0.0f);
    if (k.Icalc > strongest) {
      strongest = k.Icalc;
      strongest_hkl = std::to_string(k.h) + std::to_string(k.k) + std::to_string(k.l);
    }
  }
  // The highest peak of the pattern, near 29.7 degrees, is the (2 1 1) reflection of anglesite.
  EXPECT_EQ(strongest_hkl, "211");

  // The 34 refined parameters, named, and the values the pattern was simulated with
  // (examples/pbso4_sim.pcr) within four standard deviations.
  ASSERT_EQ(d.parameters.size(), 34u);
  std::set<std::string> names;
  for (const ReportParameter& p : d.parameters) names.insert(p.name);
  EXPECT_EQ(names.size(), 34u);
  const std::map<std::string, double> simulated = {{"Scale  phase 1", 0.0004},
                                                   {"Zero", -0.03},
                                                   {"a  phase 1", 8.48},
                                                   {"b  phase 1", 5.398},
                                                   {"c  phase 1", 6.958},
                                                   {"U  phase 1", 0.02},
                                                   {"V  phase 1", -0.012},
                                                   {"W  phase 1", 0.01},
                                                   {"Shape1  phase 1", 0.5},
                                                   {"X  phase 1", 0.003},
                                                   {"Asy1  phase 1", 0.1},
                                                   {"Asy2  phase 1", 0.03},
                                                   {"Bck_0", 150.0},
                                                   {"Bck_1", -40.0},
                                                   {"X  Pb  phase 1", 0.1879},
                                                   {"Z  Pb  phase 1", 0.167},
                                                   {"Biso  Pb  phase 1", 1.4},
                                                   {"Z  S  phase 1", 0.6843},
                                                   {"X  O1  phase 1", -0.0918},
                                                   {"Y  O3  phase 1", 0.0272},
                                                   {"Biso  O3  phase 1", 1.3}};
  for (const auto& [name, value] : simulated) {
    const ReportParameter* p = parameter(d, name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_GT(p->sigma, 0.0) << name;
    EXPECT_LT(std::fabs(p->value - value), 4.0 * p->sigma) << name << " " << p->value;
    // Converged: the last shifts are small against the deviations.
    EXPECT_LT(std::fabs(p->shift), 0.1 * p->sigma) << name;
  }

  // The agreement of every cycle, the last that of the final figures; converged.
  EXPECT_EQ(d.end, ReportEnd::Converged);
  ASSERT_EQ(d.cycles.size(), 8u);
  for (size_t i = 0; i < d.cycles.size(); ++i)
    EXPECT_EQ(d.cycles[i].cycle, static_cast<int>(i + 1));
  ASSERT_TRUE(d.factors.has_value());
  EXPECT_NEAR(d.cycles.back().Rwp, d.factors->Rwp, 1e-9);
  EXPECT_GT(d.cycles.front().Rwp, 5.0 * d.cycles.back().Rwp);
  EXPECT_NEAR(d.factors->Chi2, 1.0, 0.05);
  ASSERT_TRUE(ph.RBragg.has_value());
  EXPECT_LT(*ph.RBragg, 3.0);

  // Correlations: symmetric, 1 on the diagonal, U and V strongly anticorrelated as in every
  // Caglioti width refinement.
  const size_t m = d.correlation_names.size();
  ASSERT_EQ(m, 34u);
  ASSERT_EQ(d.correlation.size(), m * m);
  size_t u = m, v = m;
  for (size_t i = 0; i < m; ++i) {
    EXPECT_NEAR(d.correlation[i * m + i], 1.0f, 1e-6);
    if (d.correlation_names[i] == "U  phase 1") u = i;
    if (d.correlation_names[i] == "V  phase 1") v = i;
    for (size_t j = 0; j < m; ++j) {
      EXPECT_FLOAT_EQ(d.correlation[i * m + j], d.correlation[j * m + i]);
      EXPECT_LE(std::fabs(d.correlation[i * m + j]), 1.0f + 1e-6f);
    }
  }
  ASSERT_LT(u, m);
  ASSERT_LT(v, m);
  EXPECT_LT(d.correlation[u * m + v], -0.8f);

  // The page the job wrote, with no temporary file beside it.
  const std::string page = f.job.file("pbso4_fit.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_TRUE(f.job.shown(" => Report of the job written to pbso4_fit.html"));
  for (const auto& e : std::filesystem::directory_iterator(f.job.folder()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no hidden replacement left
}

// With Ls2 4 the page is written after every cycle, before the question; after "No" at cycle 3
// it holds three cycles and says the refinement is under way.
TEST(JobReport, AfterEveryCycle) {
  test::ReadJob job{test::example("pbso4_fit.pcr"), test::example("pbso4_fit.dat"), fit_options()};
  job.window().dialog_answers = {BUTTON_YES, BUTTON_YES, BUTTON_NO};
  EXPECT_EQ(job.run([](ModelStore& s) { run_job(s); }), "Kestovar stopped!");
  const std::string page = job.file("pbso4_fit.html");
  ASSERT_FALSE(page.empty());
  EXPECT_NE(page.find("\"end\":\"in-progress\""), std::string::npos);
  EXPECT_NE(page.find("\"endText\":\"After cycle 3 of at most 20;"), std::string::npos);
  const size_t at = page.find("\"cycles\":[[1,");
  ASSERT_NE(at, std::string::npos);
  const std::string cycles = page.substr(at, page.find("]]", at) - at);
  EXPECT_EQ(std::count(cycles.begin(), cycles.end(), '['), 4);  // the list and three cycles
}

// Three cycles are not enough from the example's start: the report says so and names the
// parameter that moved most against its deviation.
TEST(JobReport, NotConverged) {
  const std::string pcr = test::replaced(test::example("pbso4_fit.pcr"), " 20  0.10", "  3  0.10");
  test::ReadJob job{pcr, test::example("pbso4_fit.dat"), fit_options()};
  ASSERT_EQ(job.run([&](ModelStore& s) { run_job(s, &job.work()); }), "");
  const ReportData d = job_report_data(job.store(), job.work(), ReportStage::Final);
  EXPECT_EQ(d.end, ReportEnd::NotConverged);
  EXPECT_EQ(d.cycles.size(), 3u);
  EXPECT_EQ(d.end_text.rfind("The last of 3 cycles was run without convergence; largest "
                             "|shift|/sigma ",
                             0),
            0u)
      << d.end_text;
  // The last shifts are those of cycle 3, large against the deviations.
  double largest = 0.0;
  for (const ReportParameter& p : d.parameters)
    if (p.sigma > 0.0) largest = std::max(largest, std::fabs(p.shift) / p.sigma);
  EXPECT_GT(largest, 1.0);
}

// A calculation: the calculated pattern as the observed one (as in the plot file), no
// parameters, no agreement factors.
TEST(JobReport, PatternCalculation) {
  test::ReadJob job{test::example("pbso4_calc.pcr"), "", {.code = "pbso4_calc"}};
  ASSERT_EQ(job.run([&](ModelStore& s) { run_job(s, &job.work()); }), "");
  const ReportData d = job_report_data(job.store(), job.work(), ReportStage::Final);
  EXPECT_EQ(d.end, ReportEnd::Calculation);
  EXPECT_FALSE(d.factors.has_value());
  EXPECT_TRUE(d.parameters.empty());
  EXPECT_TRUE(d.cycles.empty());
  ASSERT_EQ(d.x.size(), 6001u);  // 10 to 160 degrees in steps of 0.025
  EXPECT_EQ(d.yobs, d.ycalc);
  EXPECT_FALSE(job.file("pbso4_calc.html").empty());
}

// A page that cannot be written completely leaves the previous one and stops the job.
TEST(JobReport, FailedWriteKeepsTheOldPage) {
  FitJob f;
  ASSERT_EQ(f.stop, "");
  f.job.write("pbso4_fit.html", "old page");
  f.job.store().files.write_faults.fail_after_bytes = 1000;
  const std::string stop =
      f.job.run([&](ModelStore& s) { write_job_report(s, f.job.work(), ReportStage::Final); });
  EXPECT_NE(stop.find("Error writing file: pbso4_fit.html"), std::string::npos) << stop;
  EXPECT_EQ(f.job.file("pbso4_fit.html"), "old page");
  for (const auto& e : std::filesystem::directory_iterator(f.job.folder()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no hidden replacement left
}

}  // namespace
}  // namespace kestovar
