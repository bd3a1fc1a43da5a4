// The table of refined quantities and the results pass of a job read from a control file:
// shifts with relaxation and limits, repairs, the direct cell with its standard deviation, the
// restraint terms and the listings.
#include <gtest/gtest.h>

#include <cmath>

#include "lsq/cycle_control.h"
#include "lsq/lsq_test_support.h"
#include "lsq/parameter_map.h"
#include "lsq/restraints.h"
#include "lsq/shifts.h"
#include "model/slots.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

// Fixtures are read from lsq/fixtures under the test-file root.
std::string fixture(const std::string& name) {
  return lsq_test::test_file("lsq/fixtures/" + name);
}

// A free-format pattern 20..60 degrees.
std::string pattern_data() {
  // The header gives the start, step and end. From 20 to 60 by 0.05 that is 801 points: counts 100
  // + i % 13, ten to a line.
  std::string d = "NaCl test pattern\n20.0 0.05 60.0\n";
  for (int i = 1; i <= 801; ++i) d += std::to_string(100 + i % 13) + (i % 10 == 0 ? "\n" : " ");
  return d + "\n";
}

// Normal equations after a solution: shifts and a diagonal covariance.
void set_solution(ModelStore& store, const std::vector<double>& shifts,
                  const std::vector<double>& sigmas) {
  NormalEquations& ne = store.job->normal;
  // The vectors are 0-based, while the equations are 1-based with shifts.size() parameters. Each
  // sigma is squared into the diagonal, and no covariance is set.
  ne.reset(static_cast<int>(shifts.size()));
  for (size_t i = 0; i < shifts.size(); ++i) {
    ne.vector[i + 1] = shifts[i];
    ne.at(int(i) + 1, int(i) + 1) = sigmas[i] * sigmas[i];
  }
}

// The NaCl job read from its control file, with `edit` applied to the text first.
struct NaClJob : lsq_test::StoreCase {
  // `edit` changes the control text before it is read. `stop` keeps the stop text, which is ""
  // after a clean read, and each test asserts that first.
  explicit NaClJob(const std::function<void(std::string&)>& edit = {}) {
    std::string text = fixture("nacl.pcr");
    if (edit) edit(text);
    stop = read_job(text, pattern_data());
  }
  std::string stop;
  Phase& ph() { return store().phase(1); }
  // Atoms are numbered from 1 within the phase, counted from the phase's FirstAtom.
  AtomSite& atom(int i) { return store().job->atoms[static_cast<size_t>(ph().FirstAtom + i - 1)]; }
  void solution(const std::vector<double>& shifts, const std::vector<double>& sigmas) {
    set_solution(store(), shifts, sigmas);
  }
};

// The results pass of cycle `c` of a job.
ResultsPass pass_of(lsq_test::StoreCase& job, int c) {
  return cycle_pass(c, job.store().settings().NCY);
}

// Only the first match is replaced. If the text is missing, the ASSERT fails the test and returns
// before any replace.
void replace(std::string& text, const std::string& from, const std::string& to) {
  const size_t p = text.find(from);
  ASSERT_NE(p, std::string::npos) << from;
  text.replace(p, from.size(), to);
}

// Six parameters drive eight quantities, because parameter 5 moves the three metric coefficients
// A, B and C. `first[p]` to `first[p+1] - 1` index `by_parameter`, so parameter 5 spans three
// entries, numbered 6, 7 and 8 in order. Phase 1's quantities begin at index 0, and the next
// boundary is at 7, where the global zero point sits.
TEST(ParameterMap, QuantitiesInTheOrderOfThePassAndByParameter) {
  NaClJob job;
  ASSERT_EQ(job.stop, "");
  const ParameterMap map = build_parameter_map(job.store());
  ASSERT_EQ(map.npar, 6);
  std::vector<int> order;
  for (const Quantity& q : map.quantities) order.push_back(q.ParNo);
  // Atoms (B of Na, B of Cl), then the profile slots in slot order (scale, U, the metric
  // coefficients A, B, C), then the zero point.
  EXPECT_EQ(order, (std::vector<int>{3, 4, 2, 6, 5, 5, 5, 1}));
  EXPECT_EQ(map.quantities[0].slot, &job.atom(1).slot[4]);
  EXPECT_EQ(map.quantities[0].group, ShiftGroup::Atom);
  EXPECT_EQ(map.quantities[4].slot, &job.ph().slot[6]);
  EXPECT_EQ(map.quantities[7].group, ShiftGroup::Global);
  // Parameter 5 carries the three coefficients.
  ASSERT_EQ(map.first[6] - map.first[5], 3);
  for (int k = map.first[5]; k < map.first[6]; ++k)
    EXPECT_EQ(map.quantities[size_t(map.by_parameter[size_t(k)])].number, 6 + (k - map.first[5]));
  EXPECT_EQ(map.phase_begin[1], 0);
  EXPECT_EQ(map.phase_begin[2], 7);
}

// `atom_slot_group` reports whether a slot can be refined in a phase of kind `jbt` with `n_t`. It
// writes a group only when it returns true, so the group is checked only for refined cases.
TEST(AtomSlotGroups, ByPhaseKind) {
  struct Case {
    int jbt, n_t, slot;
    bool refined;
    ShiftGroup group;
  };
  const Case cases[] = {
      {0, 0, 4, true, ShiftGroup::Atom},         {0, 2, 15, true, ShiftGroup::Anisotropic},
      {0, 4, 20, true, ShiftGroup::FormFactor},  {4, 0, 7, true, ShiftGroup::Atom},
      {4, 0, 12, true, ShiftGroup::Anisotropic}, {1, 1, 7, true, ShiftGroup::Moment},
      {-1, 1, 11, true, ShiftGroup::Moment},     {10, 2, 7, false, ShiftGroup::Atom},
      {10, 1, 12, true, ShiftGroup::Moment},     {5, 1, 14, true, ShiftGroup::Moment},
      {2, 0, 1, false, ShiftGroup::Atom},        {4, 0, 16, false, ShiftGroup::Atom},
  };
  for (const Case& c : cases) {
    ShiftGroup g = ShiftGroup::Global;
    EXPECT_EQ(atom_slot_group(c.jbt, c.n_t, c.slot, g), c.refined) << c.jbt << " " << c.slot;
    if (c.refined) {
      EXPECT_EQ(g, c.group) << c.jbt << " " << c.slot;
    }
  }
}

// The metric shift A2 - A takes A to 1/5.65^2, so a = A^(-1/2) = 5.65. Since da/dA = -a^3/2,
// sigma(a) = 0.5 * 5.65^3 * sigma_A. The cell is cubic, so b has the same sigma, and the angles
// stay 90 with sigma 0.
TEST(ApplyShifts, RelaxationLimitsRepairsAndTheCell) {
  NaClJob job;
  ASSERT_EQ(job.stop, "");
  job.open_rpa();
  const ParameterMap map = build_parameter_map(job.store());
  const double A = job.ph().slot[6].value;
  const double A2 = 1.0 / (5.65 * 5.65);
  const double sigma_A = 1e-5;
  // Zero, scale, B(Na), B(Cl), metric, U.
  job.solution({0.005, -0.002, 5.0, 0.2, A2 - A, 0.01}, {0.001, 1e-5, 0.05, 0.04, sigma_A, 0.002});
  // Cycle 5 is a shift-applying pass. The run returns the stop text, which must be empty here.
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 5)); }), "");

  EXPECT_FLOAT_EQ(job.store().settings().Global[1].value, 0.015f);
  EXPECT_FLOAT_EQ(job.atom(1).slot[4].value, 2.0f);   // 1 + 5 x 0.5 limited to 2
  EXPECT_FLOAT_EQ(job.atom(2).slot[4].value, 0.9f);   // 0.8 + 0.2 x R_at 0.5
  EXPECT_FLOAT_EQ(job.ph().slot[1].value, 1.0e-15f);  // negative scale repaired
  EXPECT_TRUE(job.shown(" => WARNING, Negative Scale factor for phase:       1"));
  EXPECT_TRUE(job.shown(" => Program is fixing SCALE to 1.E-15"));
  EXPECT_NEAR(job.ph().DirectCell[0], 5.65f, 2e-6);
  EXPECT_EQ(job.ph().DirectCell[3], 90.0f);
  const CellResult& cell = job.store().job->results.cell[1];
  EXPECT_NEAR(cell.sigma[0], 0.5 * std::pow(5.65, 3) * sigma_A, 1e-6);
  EXPECT_EQ(cell.sigma[0], cell.sigma[1]);
  EXPECT_EQ(cell.sigma[3], 0.0f);
  EXPECT_NEAR(cell.change[0], 0.01, 2e-6);
  EXPECT_NEAR(job.ph().CellVolume, std::pow(5.65, 3), 1e-3);
  // The stored shift of parameter 3 is the solved 5.0, not the relaxed and limited change that was
  // applied to B(Na).
  EXPECT_FLOAT_EQ(job.store().job->refined.Shift[3], 5.0f);

  const std::string out = job.listing();
  EXPECT_TRUE(job.has_line(out, std::string(120, '+')));
  EXPECT_TRUE(job.has_line(out, " => CYCLE No.:    5"));
  EXPECT_TRUE(job.has_line(out, " => Phase  1 Name: NaCl"));
  // B(Na) hit its limit, so the parameter is reported as fixed to 2.0000 in both the listing and
  // the summary.
  EXPECT_TRUE(job.has_line(out, "  -> Parameter no.:   3 Fixed to:     2.0000"));
  EXPECT_TRUE(job.has_line(out, "     (Biso  Na  phase 1)"));  // B of Na is parameter 3
  // Cl: value, shift (0.2 x 0.5) and sigma of B.
  EXPECT_NE(out.find(" Cl     0.50000 0.00000 0.00000  0.50000 0.00000 0.00000  0.50000 0.00000 "
                     "0.00000  0.90000 0.10000 0.04000  0.02083 0.00000 0.00000"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    " + text::fmt_f(job.ph().DirectCell[0], 11, 6) +
                     text::fmt_f(cell.change[0], 11, 6) + text::fmt_f(cell.sigma[0], 11, 6)),
            std::string::npos)
      << out;
  EXPECT_TRUE(job.has_line(out, " => Zero-point:   0.0150  0.0050  0.0010"));
  EXPECT_TRUE(job.has_line(out, " => Distance constraints:      Dobs     Dcalc  diff/sigma"));

  const std::string sum = job.summary();
  EXPECT_TRUE(job.has_line(sum, " ==> RESULTS OF REFINEMENT:"));
  EXPECT_TRUE(job.has_line(sum, " => No. of fitted parameters:    6"));
  // The summary puts each sigma in the last digits of its value: B(Na) 2.000 with sigma 0.05
  // prints as 2.000( 50).
  EXPECT_TRUE(
      job.has_line(sum, " Na    0.00000(   0) 0.00000(   0) 0.00000(   0) 2.000( 50) 0.021(  0)"))
      << sum;
  EXPECT_TRUE(job.has_line(sum, "  -> Parameter no.:   3 Fixed to:     2.0000"));
  EXPECT_TRUE(job.has_line(sum, "     (Biso  Na  phase 1)"));
  const std::string rpa = job.rpa();
  EXPECT_NE(rpa.find("PHAS1NaCl"), std::string::npos) << rpa;
  EXPECT_NE(rpa.find("ATOM Na     0.00000   0.00000   0.00000   2.00000   0.02083  0  0"),
            std::string::npos);
}

// The shifts of the last cycle are left in the equations. The final pass must leave every value
// unchanged, zero every stored shift and the cell change, and still list and summarise the
// results.
TEST(ApplyShifts, FinalPassMovesNothingAndListsZeroShifts) {
  NaClJob job;
  ASSERT_EQ(job.stop, "");
  const ParameterMap map = build_parameter_map(job.store());
  // The shifts of the last cycle are still in the equations; the final pass applies none.
  job.solution({0.005, -0.002, 5.0, 0.2, 1e-4, 0.01}, {0.001, 1e-5, 0.05, 0.04, 1e-5, 0.002});
  const float b = job.atom(2).slot[4].value, a = job.ph().DirectCell[0];
  const float zero = job.store().settings().Global[1].value;
  const int ncy = job.store().settings().NCY;
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, final_results_pass(ncy)); }), "");
  EXPECT_EQ(job.atom(2).slot[4].value, b);
  EXPECT_EQ(job.store().settings().Global[1].value, zero);
  EXPECT_EQ(job.ph().DirectCell[0], a);
  EXPECT_EQ(job.store().job->results.cell[1].change[0], 0.0f);
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(job.store().job->refined.Shift[size_t(n)], 0.0f) << n;
  EXPECT_TRUE(job.listed(" => CYCLE No.: " + text::fmt_i(ncy, 4)));
  // The zero-point line shows the value unchanged, a shift of 0.0000 and the sigma 0.0010 from the
  // equations.
  EXPECT_TRUE(job.listed(" => Zero-point: " + text::fmt_f(zero, 8, 4) + "  0.0000  0.0010"));
  EXPECT_TRUE(job.summarised(" ==> RESULTS OF REFINEMENT:"));
}

// A phase of integrated intensities (|Irf| 4) lists its six scale factors and seven extinction
// parameters from their slots: slot k holds k + 0.5 here (unrefined), so each value shows which
// slot was listed in which row.
TEST(ApplyShifts, IntegratedIntensitiesListScalesAndExtinction) {
  NaClJob job;
  ASSERT_EQ(job.stop, "");
  // An Irf of 4 is set after reading. Each scale and extinction slot is given k + 0.5 and
  // parameter 0, so the rows show the value with a zero shift and sigma.
  job.ph().Irf = 4;
  auto set = [&](int k) {
    ParamSlot& slot = job.ph().slot[static_cast<size_t>(k)];
    slot.value = static_cast<float>(k) + 0.5f;
    slot.ParNo = 0;
  };
  for (int k : phase_slot::INTEGRATED_SCALES) set(k);
  for (int k = 0; k < phase_slot::EXTINCTION_COUNT; ++k) set(phase_slot::EXTINCTION_FIRST + k);
  const ParameterMap map = build_parameter_map(job.store());
  job.solution({0, 0, 0, 0, 0, 0}, {0.001, 1e-5, 0.05, 0.04, 1e-5, 0.002});
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, final_results_pass(1)); }), "");
  const std::string out = job.listing();
  std::string scales, extinction;
  // The expected values show that the six listed scales come from slots 1 to 5 and 12. Scales
  // print with nine decimals in 14 columns, and extinction parameters with six decimals in 10
  // columns.
  for (const char* v : {"1.5", "2.5", "3.5", "4.5", "5.5", "12.5"})
    scales +=
        "\n     " + text::fmt_a(std::string(v) + "00000000", 14) + "   0.000000000   0.000000000";
  for (const char* v : {"13.5", "14.5", "15.5", "16.5", "17.5", "18.5", "19.5"})
    extinction += "\n     " + text::fmt_a(std::string(v) + "00000", 10) + "  0.000000  0.000000";
  EXPECT_NE(out.find(" => Scale factors:" + scales + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" => Extinction  parameters:" + extinction + "\n"), std::string::npos) << out;
}

TEST(ApplyShifts, ShortOutputListsOnlyTheLastCycle) {
  // Editing the flag line turns on short output, which the ASSERT on Sho confirms.
  NaClJob job([](std::string& t) {
    replace(t, "   0   0   1   1   0   0   0   0   0   1   0   1   0   0   0   0   0",
            "   0   0   1   1   0   0   0   0   0   1   0   1   0   0   0   1   0");
  });
  ASSERT_EQ(job.stop, "");
  ASSERT_EQ(job.store().settings().Sho, 1);
  const ParameterMap map = build_parameter_map(job.store());
  job.solution({0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1});
  // At cycle 2 no cycle header is written. At cycle 5 it is.
  job.run([&] { apply_shifts(job.store(), map, pass_of(job, 2)); });
  EXPECT_EQ(job.listing().find(" => CYCLE No.:"), std::string::npos);
  job.run([&] { apply_shifts(job.store(), map, pass_of(job, 5)); });
  EXPECT_NE(job.listing().find(" => CYCLE No.:    5"), std::string::npos);
}

// A metric shift of -1 makes A negative. The pass stops, and the run returns the stop text "Bad
// cell parameters!".
TEST(ApplyShifts, BadCellStops) {
  NaClJob job;
  ASSERT_EQ(job.stop, "");
  const ParameterMap map = build_parameter_map(job.store());
  // A shift that makes A negative.
  job.solution({0, 0, 0, 0, -1.0, 0}, {1, 1, 1, 1, 1, 1});
  EXPECT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 1)); }),
            "Bad cell parameters!");
}

TEST(AddRestraints, DistanceTermAndListing) {
  // The x of Cl refined as parameter 7; the restraint Na - Cl with the image (x, y-1/2, z-1/2)
  // of Cl, 2.82 A away, is asked to be 2.80(1). Cl sits on a centre of m-3m, whose site fixes
  // x, so the reader would refuse a codeword on it: the parameter is given to x after reading.
  NaClJob job([](std::string& t) {
    // The restraint's image of Cl becomes (x, y - 1/2, z - 1/2). With Cl at (0.5, 0.5, 0.5), that
    // image sits at (0.5, 0, 0), which is 0.5a from Na at the origin.
    replace(t, "Na   Cl     1   0.0 0.0 0.0   2.8   0.01",
            "Na   Cl     1   0.0 -0.5 -0.5   2.8   0.01");
  });
  ASSERT_EQ(job.stop, "");
  // Parameter 7 is given to Cl's x after reading. The equations are reset to seven parameters so
  // that index 7 exists.
  job.atom(2).slot[1].ParNo = 7;
  job.atom(2).slot[1].Mult = 1.0f;
  NormalEquations& ne = job.store().job->normal;
  ne.reset(7);
  add_restraints(job.store(), 2.0);
  const double a = job.ph().DirectCell[0];
  const double sigma = job.ph().Distance[1].Sigma, D = 0.5 * a;
  // The weight is the restraint argument 2.0 over sigma^2. The term adds w * delta * dD/dx to the
  // vector and w * a^2 to the diagonal.
  const double delta = double(job.ph().Distance[1].Dist) - D, w = 2.0 / (sigma * sigma);
  // dD/dx(Cl) = a (the image moves away from Na along a).
  EXPECT_NEAR(ne.vector[7], w * delta * a, 1e-6 * std::fabs(w * delta * a));
  EXPECT_NEAR(ne.at(7, 7), w * a * a, 1e-6 * w * a * a);
  const RestraintSummary& r = job.store().job->results.distance[1];
  ASSERT_EQ(r.count(), 1);
  EXPECT_NEAR(r.terms[0].calc, D, 1e-6);
  const std::vector<std::string> lines = restraint_lines(r, false, 1000.0, 2.0);
  // With 2.80 against 2.82, the difference over sigma is -0.02/0.01 = -2. Weighted by 2.0, the sum
  // is 2 * (-2)^2 = 8.0, and the rms is 0.02.
  EXPECT_EQ(lines[1], "    (Na   - Cl  ):          2.80000   2.82000    -2.00000");
  EXPECT_EQ(lines[2], " => Slack Constraints(dist):");
  EXPECT_EQ(lines[3], "         Sum{W(Dobs-Dcal)**2}/ 1 =   0.800E+01 SM/S2 =     0.01600");
  EXPECT_EQ(lines[6], "   Rms=Sqrt{Sum[Dobs-Dcal]**2/ 1}=    0.0200");
}

TEST(AddRestraints, MissingAtomIsSkippedWithAWarning) {
  // Renaming the restraint's second atom to Br names an atom that is not in the phase.
  NaClJob job([](std::string& t) { replace(t, "Na   Cl     1", "Na   Br     1"); });
  ASSERT_EQ(job.stop, "");
  job.store().job->normal.reset(6);
  add_restraints(job.store(), 1.0);
  EXPECT_TRUE(job.shown(" => Warning constraint:   1 not applied!"));
  EXPECT_EQ(job.store().job->results.distance[1].count(), 0);
  // An empty summary gives an rms of 0.
  EXPECT_EQ(job.store().job->results.distance[1].rms(), 0.0);
}

// The antiferromagnetic phase of MnO: Rx and -Ry tied to parameter 1, a moment restraint.
struct MnOJob : lsq_test::StoreCase {
  explicit MnOJob(const std::function<void(std::string&)>& edit = {}) {
    // From 10 to 90 by 0.1 that is 801 points: counts 500 + i % 7.
    std::string data = "MnO test pattern\n10.0 0.1 90.0\n";
    for (int i = 1; i <= 801; ++i) data += std::to_string(500 + i % 7) + (i % 10 == 0 ? "\n" : " ");
    std::string text = fixture("mno_refine.pcr");
    if (edit) edit(text);
    stop = read_job(text, data + "\n");
  }
  std::string stop;
  // Mn is the first atom of phase 1, at `atoms[FirstAtom]`.
  AtomSite& mn() { return store().job->atoms[static_cast<size_t>(store().phase(1).FirstAtom)]; }
};

TEST(AddRestraints, MomentOfTiedComponents) {
  MnOJob job;
  ASSERT_EQ(job.stop, "");
  NormalEquations& ne = job.store().job->normal;
  ne.reset(2);
  add_restraints(job.store(), 1.0);
  // Rx = 3.2 and Ry = -3.2 give M = 3.2 * sqrt(2). With the argument 1.0, the weight is 1/0.05^2.
  // Parameter 2 drives no moment component, so its vector entry stays 0.
  const double M = 3.2 * std::sqrt(2.0), w = 1.0 / (0.05 * 0.05);
  const double delta = double(job.store().phase(1).Moment[1].Moment) - M;
  // dM/dp = (Rx - (-1) Ry) / M = sqrt(2) for Rx = -Ry = p.
  EXPECT_NEAR(ne.vector[1], w * delta * std::sqrt(2.0), 1e-3);
  EXPECT_NEAR(ne.at(1, 1), w * 2.0, 1e-3);
  EXPECT_EQ(ne.vector[2], 0.0);
  ASSERT_EQ(job.store().job->results.moment[1].count(), 1);
  EXPECT_NEAR(job.store().job->results.moment[1].terms[0].calc, M, 1e-5);
}

TEST(ApplyShifts, CartesianMomentsWithMagnitudeAndSigma) {
  MnOJob job;
  ASSERT_EQ(job.stop, "");
  job.open_rpa();
  const ParameterMap map = build_parameter_map(job.store());
  ASSERT_EQ(map.quantities.size(), 3u);
  EXPECT_EQ(map.quantities[0].group, ShiftGroup::Moment);
  // Parameter 1 moves Rx up and Ry down; the covariance of Rx and Ry is -sigma^2.
  set_solution(job.store(), {0.1, 0.0}, {0.02, 0.01});
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 1)); }), "");
  // In cycle 1 the whole shift of 0.1 is applied: Rx goes 3.2 to 3.3 and Ry goes -3.2 to -3.3.
  EXPECT_FLOAT_EQ(job.mn().slot[6].value, 3.3f);
  EXPECT_FLOAT_EQ(job.mn().slot[7].value, -3.3f);
  const std::string out = job.listing();
  EXPECT_TRUE(job.has_line(out, " => Magnetic moment parameters, shifts, and standard deviations"));
  // M = 3.3 sqrt(2) = 4.6669, sigma(M) = 0.02 sqrt(2) = 0.0283.
  EXPECT_NE(out.find(" Mn      3.300  0.100  0.020  -3.300 -0.100  0.020   0.000  0.000  0.000   "
                     "4.6669   0.0283 "),
            std::string::npos)
      << out;
  EXPECT_TRUE(job.has_line(out, " => Moment constraints:        Mobs     Mcalc  diff/sigma"));
  const std::string sum = job.summary();
  EXPECT_TRUE(job.has_line(sum, " ==> MAGNETIC MOMENT PARAMETERS:"));
  EXPECT_NE(sum.find(" Mn     3.300( 20)  -3.300( 20)   0.000(  0)    4.6669( 282)"),
            std::string::npos)
      << sum;
  EXPECT_NE(job.rpa().find("MOMR Mn     3.30000  -3.30000   0.00000   4.66690"), std::string::npos);
}

// Spherical moments (job -1) with an imaginary part: the modulus, phi and theta of each part
// listed in their columns and turned into components along the axes. Hand-worked: Rm 4.0 moved
// by 0.1 with sigma 0.02 at phi 30, theta 90 in a cubic cell gives Mx = 4.1 cos 30 = 3.551
// (sigma 0.02 cos 30 = 0.017), My = 4.1 sin 30 = 2.050 (0.010), Mz = 0; Im 2, phi 0, theta 90
// gives Ix = 2.
TEST(ApplyShifts, SphericalMomentsWithImaginaryPartAndAxisComponents) {
  MnOJob job([](std::string& text) {
    // The first edit changes a job flag from 1 to -1, which selects spherical moments. The others
    // set Rm, phi and theta to 4, 30 and 90, and the imaginary part to 2, 0 and 90, together with
    // 0.25.
    replace(text, "   1   0   1 0.0 0.0 1.0   1   0  -1", "   1   0   1 0.0 0.0 1.0  -1   0  -1");
    replace(text, "   3.200  -3.200   0.000\n", "   4.000  30.000  90.000\n");
    replace(text, "11.00  -11.00    0.00\n", "11.00    0.00    0.00\n");
    replace(text, "   0.000   0.000   0.000   0.000   0.000   0.000 0.00000",
            "   2.000   0.000  90.000   0.000   0.000   0.000 0.25000");
  });
  ASSERT_EQ(job.stop, "");
  job.open_rpa();
  const ParameterMap map = build_parameter_map(job.store());
  set_solution(job.store(), {0.1, 0.0}, {0.02, 0.01});
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 1)); }), "");
  // Rm moves by the whole shift, 4.0 to 4.1, while phi stays at 30.
  EXPECT_FLOAT_EQ(job.mn().slot[atom_slot::RM].value, 4.1f);
  EXPECT_FLOAT_EQ(job.mn().slot[atom_slot::RPHI].value, 30.0f);
  const std::string sum = job.summary();
  EXPECT_TRUE(
      job.has_line(sum, " Mn      4.100( 0.020)   30.000( 0.000)   90.000( 0.000)    0.2500(   0)"))
      << sum;
  EXPECT_TRUE(job.has_line(sum, "         3.551( 0.017)    2.050( 0.010)    0.000( 0.000)")) << sum;
  // The imaginary part appears twice. The first line gives it as modulus, phi and theta (2, 0,
  // 90). The second gives its axis components (2, 0, 0).
  EXPECT_TRUE(job.has_line(
      sum, "         2.000( 0.000)    0.000( 0.000)   90.000( 0.000) -> Imag. components"))
      << sum;
  EXPECT_TRUE(job.has_line(
      sum, "         2.000( 0.000)    0.000( 0.000)    0.000( 0.000) -> Imag. components"))
      << sum;
  const std::string rpa = job.rpa();
  EXPECT_NE(rpa.find("SPHR Mn     4.10000  30.00000  90.00000   0.25000"), std::string::npos)
      << rpa;
  EXPECT_NE(rpa.find("SPHI Mn     2.00000   0.00000  90.00000"), std::string::npos) << rpa;
}

// The conical model (job 5) lists P6..P15 in order: slot k holds k + 0.5 here, so each value
// shows which slot was listed under which name; parameter 1 moves P6 by +0.1 and P7 by -0.1.
TEST(ApplyShifts, ConicalModelListsItsTenParametersInOrder) {
  MnOJob job;
  ASSERT_EQ(job.stop, "");
  // Setting Jbt to 5 after reading switches the phase to the conical model. The map is built
  // afterwards, so it reflects the new kind.
  job.store().phase(1).Jbt = 5;
  for (int k = atom_slot::CONE_MOMENT; k <= atom_slot::CONE_LAST; ++k)
    job.mn().slot[static_cast<size_t>(k)].value = static_cast<float>(k) + 0.5f;
  const ParameterMap map = build_parameter_map(job.store());
  set_solution(job.store(), {0.1, 0.0}, {0.02, 0.01});
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 1)); }), "");
  const std::string sum = job.summary();
  // The first two values are 6.5 + 0.1 and 7.5 - 0.1. Parameter 1 still moves slots 6 and 7 in
  // opposite directions, each with sigma 0.02, and the other slots keep their k + 0.5 with no
  // sigma.
  EXPECT_TRUE(
      job.has_line(sum, " Mn      6.6000    7.4000    8.5000    9.5000   10.5000   11.5000"))
      << sum;
  EXPECT_TRUE(
      job.has_line(sum, "         0.0200    0.0200    0.0000    0.0000    0.0000    0.0000"))
      << sum;
  EXPECT_TRUE(job.has_line(sum, "        12.5000   13.5000   14.5000   15.5000")) << sum;
  const std::string out = job.listing();
  EXPECT_TRUE(job.has_line(out,
                           " Mn    6.600000  0.100000  0.020000  7.400000 -0.100000  0.020000"
                           "  8.500000  0.000000  0.000000"))
      << out;
  EXPECT_TRUE(job.has_line(out, "      15.500000  0.000000  0.000000")) << out;
}

// Each case starts from a fresh job with zero shifts. It puts one value out of range, runs cycle 1
// and checks the repaired value and any window message.
TEST(ApplyShifts, RepairsOfOutOfRangeValues) {
  struct Case {
    const char* name;
    std::function<void(ModelStore&)> set;
    std::function<float(ModelStore&)> value;
    float want;
    const char* message;  // a text-window line, or ""
  };
  auto slot = [](int k) {
    return [k](ModelStore& st) { return st.phase(1).slot[static_cast<size_t>(k)].value; };
  };
  auto global = [](int k) {
    return [k](ModelStore& st) { return st.settings().Global[static_cast<size_t>(k)].value; };
  };
  const Case cases[] = {
      {"Pref2 above 1", [](ModelStore& st) { st.phase(1).slot[13].value = 1.5f; }, slot(13), 1.0f,
       ""},
      {"Pref2 below 0", [](ModelStore& st) { st.phase(1).slot[13].value = -0.2f; }, slot(13), 0.0f,
       ""},
      {"negative zero is not negative", [](ModelStore& st) { st.phase(1).slot[13].value = -0.0f; },
       slot(13), -0.0f, ""},
      {"March model: negative Pref1",
       [](ModelStore& st) {
         st.settings().Nor = 1;
         st.phase(1).slot[12].value = -0.5f;
       },
       slot(12), 1.0f, ""},
      {"time of flight: negative extinction",
       [](ModelStore& st) {
         st.settings().Uni = 1;
         st.phase(1).slot[17].value = -0.1f;
       },
       slot(17), 0.0001f, " => Program is fixing Extinction to 0.0001"},
      {"profile 7 without limits: negative X",
       [](ModelStore& st) {
         st.settings().Nre = 0;
         st.phase(1).PhaseNpr = 8;
         st.phase(1).slot[15].value = -0.1f;
       },
       slot(15), 0.0001f, " => WARNING, parameter X < 0, fixed to 0.0001"},
      {"profile 7 with limits: X left alone",
       [](ModelStore& st) {
         // This case leaves Nre as the fixture sets it, so X keeps its negative value.
         st.phase(1).PhaseNpr = 8;
         st.phase(1).slot[15].value = -0.1f;
       },
       slot(15), -0.1f, ""},
      {"integrated intensities: third scale factor",
       [](ModelStore& st) {
         st.phase(1).Irf = 4;
         st.phase(1).slot[3].value = -1.0f;
       },
       slot(3), 1.0e-15f, " => WARNING, Negative Scale factor number:       3"},
      {"background file: abscissa scale too large",
       [](ModelStore& st) {
         st.settings().Nba = 1;
         st.settings().Global[24].value = 0.2f;
       },
       global(24), 0.0f, ""},
      {"microabsorption P0 above 1",
       [](ModelStore& st) {
         st.settings().More = 1;
         st.settings().Global[27].value = 1.2f;
       },
       global(27), 0.5f, " => Warning! Microabsorption parameter P0 > 1 !"},
      {"microabsorption: negative Tau",
       [](ModelStore& st) {
         st.settings().More = 1;
         st.settings().Global[29].value = -1.0f;
       },
       global(29), 1.0e-5f, " => Warning! Some microabsorption parameter <0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NaClJob job;
    ASSERT_EQ(job.stop, "");
    const ParameterMap map = build_parameter_map(job.store());
    job.solution({0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1});
    c.set(job.store());
    ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 1)); }), "");
    const float v = c.value(job.store());
    EXPECT_EQ(v, c.want);
    // `EXPECT_EQ` treats -0.0 and 0.0 as equal, so the sign bit is checked separately to tell a
    // kept -0.0 from a repair to 0.
    EXPECT_EQ(std::signbit(v), std::signbit(c.want));
    // An empty message means the case checks no window line.
    if (*c.message) {
      EXPECT_TRUE(job.shown(c.message));
    }
  }
}

TEST(ApplyShifts, RepairedSigmasAreListed) {
  NaClJob job;
  ASSERT_EQ(job.stop, "");
  const ParameterMap map = build_parameter_map(job.store());
  // With Nre 0 and profile 8, the negative Y is repaired. The X and Y table then lists X at zero
  // with zero shift and sigma, and the repaired Y as 0.000100 with shift 0 and sigma 1.000000.
  job.solution({0, 0, 0, 0, 0, 0.0}, {1, 1, 1, 1, 1, 0.002});
  job.store().settings().Nre = 0;
  job.store().phase(1).PhaseNpr = 8;
  job.store().phase(1).slot[16].value = -0.3f;  // Y
  ASSERT_EQ(job.run([&] { apply_shifts(job.store(), map, pass_of(job, 2)); }), "");
  EXPECT_NE(job.listing().find(" => X and Y parameters:\n       0.000000  0.000000  0.000000\n"
                               "       0.000100  0.000000  1.000000\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kestovar
