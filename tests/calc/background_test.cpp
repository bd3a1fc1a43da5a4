// The background models: values against a direct evaluation, derivatives against central finite
// differences, interpolation between background points and the filling of a job's background.
#include "calc/background.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "calc/synthetic_job.h"

namespace kestovar {
namespace {

using calc_test::Job;
namespace slot = global_slot;

// The model value that a global slot drives.
float& slot_value(BackgroundModel& m, int k) {
  // Maps a global slot to the model field it drives: from B0 to B[0..5], from B6 to B[6..11], from
  // AMPLITUDE to A and from DISTANCE to R, each range six wide. Returning a reference lets the
  // derivative test perturb a copy of the model in place.
  if (k >= slot::B0 && k < slot::B0 + 6) return m.B[static_cast<size_t>(k - slot::B0)];
  if (k >= slot::B6 && k < slot::B6 + 6) return m.B[static_cast<size_t>(6 + k - slot::B6)];
  if (k >= slot::AMPLITUDE && k < slot::AMPLITUDE + 6)
    return m.A[static_cast<size_t>(k - slot::AMPLITUDE)];
  if (k >= slot::DISTANCE && k < slot::DISTANCE + 6)
    return m.R[static_cast<size_t>(k - slot::DISTANCE)];
  if (k == slot::FILE_SCALE) return m.FileScale;
  if (k == slot::FILE_ADD) return m.FileAdd;
  if (k == slot::FILE_XSCALE) return m.FileXScale;
  // Every other slot lands here, including numbers outside all of these ranges, so callers must
  // pass only the ranges above or the four file slots.
  return m.FileXShift;
}

// Bkpos 60 makes t = x/60 - 1 the polynomial variable. For kinds other than Polynomial12 the upper
// six coefficients are zeroed, so the direct twelve-term sum in the value test still matches a
// six-term model. A and R are set for every kind, and the value test adds their terms only for
// PolynomialDebye.
BackgroundModel polynomial_model(BackgroundKind kind) {
  BackgroundModel m;
  m.kind = kind;
  m.Bkpos = 60.0f;
  m.B = {210.0f, -40.0f, 30.0f, 12.0f, -8.0f, 5.0f, 3.0f, -2.5f, 1.5f, 0.8f, -0.6f, 0.3f};
  if (kind != BackgroundKind::Polynomial12)
    for (size_t k = 6; k < 12; ++k) m.B[k] = 0.0f;
  m.A = {40.0f, -25.0f, 12.0f, 8.0f, -5.0f, 3.0f};
  m.R = {2.1f, 2.9f, 3.6f, 4.4f, 5.2f, 6.3f};
  m.Lambda1 = 1.5406f;
  return m;
}

// A pattern of 61 points from 10 to 160 degrees (constant step 2.5), or the same points with
// irregular steps, with a smooth file background in BackRead.
struct Points {
  Pattern p;
  explicit Points(bool constant) {
    calc_test::set_grid(p, 10.0f, 2.5f, 61);
    // X[1] stays at 10 and each later point moves by at most 0.7. Neighbours therefore stay at
    // least 2.5 - 1.4 = 1.1 apart and the abscissas keep increasing. Clearing ConstantStep sends
    // the model to its irregular branch.
    if (!constant) {
      p.ConstantStep = 0;
      for (int i = 2; i <= 61; ++i) p.X[i] = 10.0f + 2.5f * (i - 1) + 0.7f * std::sin(1.3f * i);
    }
    for (int i = 1; i <= 62; ++i)
      p.BackRead[i] = 300.0f + 80.0f * std::cos(0.11f * i) + 0.02f * i * i;
  }
};

// FileXScale 0.003 and FileXShift 1.0 move point 30 of the constant grid (x = 82.5) to 83.7475.
// That is fractional point 30.499, between file points 30 and 31.
BackgroundModel file_model() {
  BackgroundModel m;
  m.kind = BackgroundKind::File;
  m.FileScale = 0.93f;
  m.FileAdd = 12.0f;
  m.FileXScale = 0.003f;
  m.FileXShift = 1.0f;  // the transformed abscissas fall mid-way between file points
  return m;
}

// The file background interpolated as the model defines it, in double precision.
double file_direct(const BackgroundModel& m, const Pattern& p, int i) {
  // Turns the transformed abscissa xp into a fractional point number r and interpolates BackRead
  // linearly between points j and j+1. With a constant step, r comes from Thmin and Step. With
  // irregular steps it uses the mean step up to x, (x - Thmin)/(i - 1). Point 1 keeps r = 1
  // because that mean is 0/0 there.
  const double x = p.X[i];
  const double xp = x * (1.0 + m.FileXScale) + m.FileXShift;
  double r = 1.0;
  if (p.ConstantStep)
    r = (xp - p.Thmin) / p.Step + 1.0;
  else if (i > 1)
    r = 1.0 + (xp - p.Thmin) * (i - 1) / (x - p.Thmin);
  // The clamp keeps j + 1 inside the pattern, and beyond it r - j exceeds 1, so the line is
  // extrapolated. At point 61 (x = 160), xp = 161.48, r = 61.592, j = 60 and the weight is 1.592.
  const int j = std::clamp(static_cast<int>(r), 1, p.NPTS - 1);
  const double b = p.BackRead[j] + (p.BackRead[j + 1] - p.BackRead[j]) * (r - j);
  return m.FileScale * b + m.FileAdd;
}

TEST(Background, ValuesAgainstDirectEvaluation) {
  Points pts(true);
  for (BackgroundKind kind : {BackgroundKind::Polynomial, BackgroundKind::Polynomial12,
                              BackgroundKind::PolynomialDebye}) {
    const BackgroundModel m = polynomial_model(kind);
    for (int i : {1, 17, 33, 61}) {
      const double x = pts.p.X[i];
      // At point 17, x = 50, so t = -1/6. At point 61, t = 5/3, where the highest powers dominate
      // the sum.
      const double t = x / 60.0 - 1.0;
      double expected = 0.0;
      for (int k = 0; k < 12; ++k) expected += m.B[static_cast<size_t>(k)] * std::pow(t, k);
      if (kind == BackgroundKind::PolynomialDebye) {
        // q = 4 pi sin(theta)/lambda, where theta is half the 2theta abscissa in degrees and
        // lambda is the model's Lambda1. Each of the six terms adds A sin(qR)/(qR).
        const double q = 4.0 * M_PI * std::sin(x / 2.0 * M_PI / 180.0) / 1.5406;
        for (size_t n = 0; n < 6; ++n) expected += m.A[n] * std::sin(q * m.R[n]) / (q * m.R[n]);
      }
      // The tolerance is 2e-4 of the value plus 1e-3, which allows for single-precision evaluation
      // against this double-precision sum.
      EXPECT_NEAR(background_value(m, pts.p, i), expected, 2e-4 * std::abs(expected) + 1e-3)
          << static_cast<int>(kind) << " point " << i;
    }
  }
  // The file model is checked on both grids. Points 1 and 2 cover the irregular branch's special
  // first point and its first ordinary one, and point 61 covers the clamp.
  for (bool constant : {true, false}) {
    Points f(constant);
    const BackgroundModel m = file_model();
    for (int i : {1, 2, 30, 60, 61})
      EXPECT_NEAR(background_value(m, f.p, i), file_direct(m, f.p, i), 1e-3)
          << "file, constant step " << constant << " point " << i;
  }
}

TEST(Background, DerivativesAgainstCentralDifferences) {
  struct Case {
    const char* name;
    BackgroundModel model;
    bool constant;
    std::vector<int> slots;
  };
  // These slot numbers are used directly as indices into d, so they must agree with the constants
  // slot_value uses. They are 2 to 7 and 30 to 35 for the two coefficient groups, 10 to 21 for
  // amplitudes and distances, and 22 to 25 for the file slots.
  std::vector<int> poly6 = {2, 3, 4, 5, 6, 7};
  std::vector<int> poly12 = poly6;
  for (int k = 30; k <= 35; ++k) poly12.push_back(k);
  std::vector<int> debye = poly6;
  for (int k = 10; k <= 21; ++k) debye.push_back(k);
  const std::vector<Case> cases = {
      {"polynomial", polynomial_model(BackgroundKind::Polynomial), true, poly6},
      {"twelve terms", polynomial_model(BackgroundKind::Polynomial12), true, poly12},
      {"Debye-like", polynomial_model(BackgroundKind::PolynomialDebye), true, debye},
      {"file, constant step", file_model(), true, {22, 23, 24, 25}},
      {"file, irregular steps", file_model(), false, {22, 23, 24, 25}},
  };
  double worst = 0.0;
  for (const Case& c : cases) {
    Points pts(c.constant);
    for (int i : {2, 9, 24, 40, 57}) {
      // d starts zeroed and is indexed by slot number, so a slot the function leaves unwritten
      // compares as 0 against the differences.
      std::array<float, NGL + 1> d{};
      background_slot_derivatives(c.model, pts.p, i, d);
      for (int k : c.slots) {
        // Each slot gets a fresh copy of the model, so one perturbation never leaks into the next
        // slot's differences.
        BackgroundModel m = c.model;
        const float v0 = slot_value(m, k);
        // Steps that keep the transformed abscissa of the file models inside its interval (a
        // fifth of a step) and resolve the Debye-like distances.
        const float x = pts.p.X[i];
        float h = 0.01f * std::max(1.0f, std::abs(v0));
        // For FILE_XSCALE the abscissa moves by h times x, so h = 0.2/x shifts it by 0.2 at every
        // point.
        if (k == slot::FILE_XSCALE) h = 0.2f / x;
        if (k == slot::FILE_XSHIFT) h = 0.2f;
        const bool debye_slot = k >= slot::AMPLITUDE && k < slot::DISTANCE + 6;
        // Distances get a fixed 5e-3 step instead of the 0.021 to 0.063 that the 1% rule would
        // give for R from 2.1 to 6.3.
        if (k >= slot::DISTANCE && k < slot::DISTANCE + 6) h = 5e-3f;
        // The Debye-like slots drive only their own part, which the differences resolve
        // better in single precision than the whole background.
        auto value = [&] {
          return debye_slot ? debye_background(m, x) : background_value(m, pts.p, i);
        };
        slot_value(m, k) = v0 + h;
        const double up = value();
        slot_value(m, k) = v0 - h;
        const double down = value();
        // Central difference: (f(v+h) - f(v-h)) / 2h.
        const double fd = (up - down) / (2.0 * h);
        // Dividing by 1 + |fd| makes the check relative for large derivatives and absolute near
        // zero, with 2e-3 as the limit for both.
        const double err = std::abs(fd - d[static_cast<size_t>(k)]) / (1.0 + std::abs(fd));
        worst = std::max(worst, err);
        EXPECT_LT(err, 2e-3) << c.name << " point " << i << " slot " << k << ": analytic "
                             << d[static_cast<size_t>(k)] << " numeric " << fd;
      }
    }
  }
  // The largest error over all cases and points is written to the test report as a property.
  RecordProperty("largest_relative_error", std::to_string(worst));
}

TEST(Background, DerivativesAddUpThroughParameterNumbersAndFactors) {
  RunSettings s;
  s.Nba = 0;
  s.Bkpos = 60.0f;
  // Each Global entry gives the value first, then a parameter number and a factor in the third and
  // fourth fields. The test expects each slot's derivative, times its factor, to be added to D at
  // its parameter number, on top of what D already holds.
  s.Global[2] = {200.0f, 0.0f, 1, 1.0f};
  s.Global[3] = {-40.0f, 0.0f, 1, -0.5f};  // tied to parameter 1 with factor -0.5
  s.Global[4] = {30.0f, 0.0f, 2, 2.0f};
  const BackgroundModel m = background_model(s);
  EXPECT_EQ(m.Nterms, 3);
  Points pts(true);
  std::array<float, 4> D{0.0f, 0.25f, 0.0f, 0.0f};
  // Point 41 lies at x = 110, so t = 0.8333. D[1] = 0.25 + 1 - 0.4167 = 0.8333, made up of the
  // starting 0.25, B0, and B1 with factor -0.5. D[2] = 2t² = 1.389, from B2. No slot refers to
  // parameter 3, so D[3] stays 0.
  add_background_derivatives(m, pts.p, 41, D);  // x = 110, t = 110/60 - 1
  const float t = 110.0f / 60.0f - 1.0f;
  EXPECT_NEAR(D[1], 0.25f + 1.0f - 0.5f * t, 1e-5);
  EXPECT_NEAR(D[2], 2.0f * t * t, 1e-5);
  EXPECT_EQ(D[3], 0.0f);
}

TEST(Background, EdgeCases) {
  Pattern p;
  calc_test::set_grid(p, 0.0f, 60.0f, 3);  // 0, 60, 120
  BackgroundModel m = polynomial_model(BackgroundKind::PolynomialDebye);
  // At the origin of the polynomial only B0 remains.
  EXPECT_FLOAT_EQ(polynomial_background(m, 60.0f), 210.0f);
  // At 2theta = 0 the Debye-like terms are skipped, their derivatives are 0.
  EXPECT_EQ(debye_background(m, 0.0f), 0.0f);
  std::array<float, NGL + 1> d;
  // Filling d with -1 exposes any derivative left unwritten. At point 1, where 2theta is 0, every
  // Debye-like slot must still be set to 0.
  d.fill(-1.0f);
  background_slot_derivatives(m, p, 1, d);
  for (int k = 10; k <= 21; ++k) EXPECT_EQ(d[static_cast<size_t>(k)], 0.0f) << k;
  // d[2] is the derivative with respect to B0, which is 1. d[3] is t = 0/60 - 1 = -1.
  EXPECT_EQ(d[2], 1.0f);
  EXPECT_FLOAT_EQ(d[3], -1.0f);
}

TEST(Background, ModelsSelectedByNbaAndItsSign) {
  struct Case {
    int nba, sign;
    BackgroundKind kind;
  };
  const Case cases[] = {
      {0, 1, BackgroundKind::Polynomial}, {1, -1, BackgroundKind::PolynomialDebye},
      {2, -1, BackgroundKind::Fourier},   {3, -1, BackgroundKind::Polynomial12},
      {4, -1, BackgroundKind::Spline},    {1, 1, BackgroundKind::File},
      {2, 1, BackgroundKind::Linear},     {100, 1, BackgroundKind::Linear}};
  // Nba 0 selects the polynomial. With sign -1, Nba 1 to 4 select the Debye-like, Fourier,
  // twelve-term and spline models. With sign +1, Nba 1 is the file and 2 or more (100 included) is
  // linear interpolation.
  for (const Case& c : cases)
    EXPECT_EQ(background_kind(c.nba, c.sign), c.kind) << c.nba << " " << c.sign;
  EXPECT_TRUE(is_polynomial_background(BackgroundKind::PolynomialDebye));
  EXPECT_FALSE(is_polynomial_background(BackgroundKind::File));
}

struct PointsJob : Job {
  PointsJob() {
    RunSettings& s = settings();
    // Sets up 41 points 0.5 apart from 20 to 40, with background points at 25, 30 and 35. Nba
    // gives their count.
    calc_test::set_grid(pattern(), 20.0f, 0.5f, 41);  // 20..40
    s.BackPos[1] = 25.0f;
    s.BackInt[1] = 100.0f;
    s.BackPos[2] = 30.0f;
    s.BackInt[2] = 200.0f;
    s.BackPos[3] = 35.0f;
    s.BackInt[3] = 150.0f;
    s.Nba = 3;
  }
  // Finds the nearest point number: (x - 20)/0.5 + 1, plus 0.5 for rounding. For example, 27.5
  // gives 16.5, which truncates to point 16.
  float at(float x) { return pattern().Backg[static_cast<size_t>((x - 20.0f) / 0.5f + 1.5f)]; }
};

TEST(Background, LinearInterpolationBetweenBackgroundPoints) {
  PointsJob job;
  initialise_background(job.store());
  EXPECT_EQ(job.at(20.0f), 100.0f);  // flat below the first point
  EXPECT_EQ(job.at(24.5f), 100.0f);
  EXPECT_EQ(job.at(25.0f), 100.0f);
  // 27.5 is halfway between (25, 100) and (30, 200), giving 150. 32.5 is halfway down to (35,
  // 150), giving 175.
  EXPECT_FLOAT_EQ(job.at(27.5f), 150.0f);
  EXPECT_EQ(job.at(30.0f), 200.0f);
  EXPECT_FLOAT_EQ(job.at(32.5f), 175.0f);
  EXPECT_EQ(job.at(37.0f), 150.0f);    // flat segment to Thmax
  EXPECT_EQ(job.at(40.0f), 150.0f);    // the last point copies the one before it
  // With the third point moved to (45, 250), beyond Thmax, the line from (30, 200) rises 50 over
  // 15. So 39.5 gives 231.67, and the last point copies that instead of reaching 233.33.
  job.settings().BackInt[3] = 250.0f;  // the copy shows when the line still rises
  job.settings().BackPos[3] = 45.0f;
  initialise_background(job.store());
  EXPECT_FLOAT_EQ(job.at(39.5f), 200.0f + 50.0f * 9.5f / 15.0f);
  EXPECT_EQ(job.at(40.0f), job.at(39.5f));
}

TEST(Background, SplineThroughBackgroundPoints) {
  PointsJob job;
  // Sign -1 with Nba 4 selects the spline, through four points once (40, 180) is added.
  job.settings().NbaSign = -1;
  job.settings().Nba = 4;
  job.settings().BackPos[4] = 40.0f;
  job.settings().BackInt[4] = 180.0f;
  initialise_background(job.store());
  // Below the first point, the value stays at that point's 100.
  EXPECT_EQ(job.at(22.0f), 100.0f);
  for (int k = 1; k <= 4; ++k)
    EXPECT_NEAR(job.at(job.settings().BackPos[k]), job.settings().BackInt[k], 1e-3) << k;
  // Collinear points give their straight line.
  for (int k = 1; k <= 4; ++k) job.settings().BackInt[k] = 2.0f * job.settings().BackPos[k];
  // Every intensity is now twice its position, so the spline must be that straight line: 31.5
  // gives 63.
  initialise_background(job.store());
  EXPECT_NEAR(job.at(31.5f), 63.0f, 1e-3);
  // Two points at the same position stop the run.
  job.settings().BackPos[3] = 30.0f;
  // Points 2 and 3 now both sit at 30. The expected stop text is compared with its trailing blank
  // trimmed.
  EXPECT_EQ(job.stop_text([&] { initialise_background(job.store()); }),
            text::trim_right(" => Problem with interpolation!, check your background points! "));
}

TEST(Background, StartingValuesOfTheOtherModels) {
  Job job;
  RunSettings& s = job.settings();
  Pattern& p = job.pattern();
  calc_test::set_grid(p, 20.0f, 0.5f, 41);
  // BackRead[i] = 50 + i gives each model a known source, so point 7 reads 57.
  for (int i = 1; i <= 41; ++i) p.BackRead[i] = 50.0f + i;
  // The Fourier-filtered background starts from the background read.
  s.Nba = 2;
  s.NbaSign = -1;
  initialise_background(job.store());
  EXPECT_EQ(p.Backg[7], 57.0f);
  // The file background is transformed.
  s.Nba = 1;
  s.NbaSign = 1;
  // Slots 22, 23 and 25 set the file scale 2, the addition 5 and the shift 1. On a 0.5 step, a
  // shift of 1 takes point 7 (x = 23) to x = 24, which is point 9 with 59, giving 2 × 59 + 5 =
  // 123.
  s.Global[22].value = 2.0f;
  s.Global[23].value = 5.0f;
  s.Global[25].value = 1.0f;  // two points further on
  initialise_background(job.store());
  EXPECT_FLOAT_EQ(p.Backg[7], 2.0f * 59.0f + 5.0f);
  // A polynomial is evaluated, and recomputed with new coefficients before a cycle.
  s.Nba = 0;
  // With Bkpos 30, point 21 (x = 30) has t = 0 and takes B0 = 80. Point 41 (x = 40) has t = 1/3
  // and adds 10/3 from the next coefficient.
  s.Bkpos = 30.0f;
  s.Global[2].value = 80.0f;
  s.Global[3].value = 10.0f;
  initialise_background(job.store());
  EXPECT_FLOAT_EQ(p.Backg[21], 80.0f);
  EXPECT_FLOAT_EQ(p.Backg[41], 80.0f + 10.0f / 3.0f);
  s.Global[2].value = 90.0f;
  // prepare_background rebuilds Backg from the changed slot before returning the model, so point
  // 21 now reads 90.
  const BackgroundModel m = prepare_background(job.store());
  EXPECT_FLOAT_EQ(p.Backg[21], 90.0f);
  EXPECT_EQ(m.kind, BackgroundKind::Polynomial);
}

TEST(Background, ControlFileReaderFillsTheBackground) {
  const std::string head =
      "COMM Background of a pattern calculation\n"
      "   2   5   1   NBA   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "   0   0   1   0   1   0   0   0   0   1   0   0   0   0   0   0   0\n"
      " 1.540560 1.544390 0.5000 40.000 8.0000 0.7998 0.0000 40.00 0.0000\n"
      "   1 0.20 1.00 1.00 1.00 1.00 10.0000 0.0500 20.0000 0.000 0.000\n";
  const std::string tail = "   0\n  0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0\n";
  struct Case {
    const char* nba;
    std::string lines;  // background points before the tail, coefficients after it
    bool before;
    float at10, at15;
  };
  // The polynomial values imply t = x/40 - 1. At 10, t = -0.75 and 100 + 40t = 70; at 15, t =
  // -0.625. The points (12, 300) and (16, 500) give 300 below the first point and 300 + 200 × 3/4
  // = 450 at 15.
  const Case cases[] = {
      {"   0", "  100 40 0 0 0 0\n 0 0 0 0 0 0\n", false, 100.0f - 40.0f * 0.75f,
       100.0f - 40.0f * 0.625f},
      {"   2", "12.0 300\n16.0 500\n", true, 300.0f, 450.0f},
  };
  for (const Case& c : cases) {
    Job job;
    std::string pcr = head;
    // The letters NBA are replaced by the case's value minus its leading blank, which keeps the
    // three-character column intact.
    pcr.replace(pcr.find("NBA"), 3, std::string(c.nba).substr(1));
    // Background points must come before the tail, and polynomial coefficients after it.
    pcr += c.before ? c.lines + tail : tail + c.lines;
    ASSERT_EQ(calc_test::read_header_text(job, pcr), "") << c.nba;
    // Backg[1] and Backg[101] are the points at 10 and 15 on the 0.05 grid.
    EXPECT_FLOAT_EQ(job.pattern().Backg[1], c.at10) << c.nba;
    EXPECT_FLOAT_EQ(job.pattern().Backg[101], c.at15) << c.nba;
  }
}

}  // namespace
}  // namespace kestovar
