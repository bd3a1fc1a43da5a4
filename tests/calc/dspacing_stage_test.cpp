// The kinds of abscissa a pattern can be calculated for, and the profile each takes: time of
// flight needs its own profile and no other abscissa takes it; abscissas in Q or S stop with a
// message that names the abscissas that work.
#include <gtest/gtest.h>

#include "calc/pattern_job.h"

namespace kestovar {
namespace {

std::string calculate(const std::string& pcr, double first = 11000.0, double step = 4.0,
                      double last = 45000.0) {
  test::ReadJob job = test::read_job(pcr, calc_test::flat_data(first, step, last, 100.0));
  if (job.stopped()) return "reading: " + job.stop();
  std::string stop = job.calculate({.cycle = 1});
  for (const std::string& l : job.screen())
    if (l.find("cannot be calculated") != std::string::npos ||
        l.find("profile (Npr 9 or 10)") != std::string::npos)
      stop += " |" + l;
  return stop;
}

TEST(DspacingStage, AbscissasAndProfiles) {
  const std::string tof = test::example("tof_sim.pcr");
  EXPECT_EQ(calculate(tof), "");
  // Q as the abscissa (the layout of the energy-dispersive control file).
  const std::string energy = calc_test::fixture("deriv_energy.pcr");
  EXPECT_EQ(calculate(test::replaced(energy, "   0   0   0   0   0   0   0   2   0",
                                     "   0   0   0   0   0   0   0   3   0"),
                      2.0, 0.002, 6.0),
            " Pattern calculation for this kind of data not available in this version | => "
            "Patterns with abscissas in Q or S (Uni 3) cannot be calculated: 2theta (Uni 0), time "
            "of flight (Uni 1) and energy (Uni 2) can");
  // Time of flight with the pseudo-Voigt of two-theta data.
  EXPECT_EQ(calculate(test::replaced(tof, "1213.04   0   9   0", "1213.04   0   5   0")),
            " Illegal profile function request | => Time-of-flight data need the time-of-flight "
            "profile (Npr 9 or 10)");
}

}  // namespace
}  // namespace kestovar
