// The reflection files beside the listing: amplitudes, the Fourier-file variants with their
// suppression of repeated amplitudes, the regrouping of overlapped reflections and the merging of
// squared structure factors.
#include "output/reflection_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calc/synthetic_job.h"
#include "model/run_files.h"

namespace kestovar {
namespace {

// Reflection (1 1 0) of phase 1 at 30 degrees with |F|^2 = 25 (per asymmetric unit), F = 4 - 3i,
// phase angle -0.6435 rad, in a phase of scale 0.5 and intensity factor 4.
struct OneReflection {
  PhaseListingValues v;
  Reflection r;
  ReflectionIntensity in{300.0f, 240.0f, 20.0f};
  ApportionSums sums{0.98, 0.784, 0.0016};
  OneReflection() {
    v.Lambda1 = v.Lambda2 = 1.5406f;
    v.Scale = 0.5f;
    v.IntensityFactor = 4;
    r.Code = pack_reflection_code(1, 1, 1, 1, 0);
    r.Tk = 30.0f;
    r.LpMult = 20.0f;
    r.CorrK = 1.0f;
    r.FsqRaw = 25.0f;
    r.ReF = 4.0f;
    r.ImF = -3.0f;
    r.PhaseAngle = std::atan2(-3.0f, 4.0f);
  }
};

TEST(ReflectionAmplitudes, ObservedAndCalculatedAmplitudes) {
  OneReflection c;
  const ReflectionAmplitudes a = reflection_amplitudes(c.v, c.r, c.in, c.sums);
  EXPECT_NEAR(a.Fc, std::sqrt(300.0 / 10.0), 1e-5);
  EXPECT_NEAR(a.Fo, std::sqrt(240.0 / 10.0), 1e-5);
  EXPECT_NEAR(a.sFo, std::sqrt(30.0 + 2.0) - std::sqrt(30.0), 1e-5);
  EXPECT_NEAR(a.Fcell, 10.0, 1e-5);  // sqrt(25 x 4)
  // Fo' = F' sqrt(So/Sc) and its deviation 0.5 Fo' sqrt(Sv) / So.
  EXPECT_NEAR(a.FoCell, 10.0 * std::sqrt(0.8), 1e-5);
  EXPECT_NEAR(a.sFoCell, 0.5 * 10.0 * std::sqrt(0.8) * 0.04 / 0.784, 1e-6);
  // No observed intensity under the peak: F' itself, with F' sqrt(Sv).
  c.sums.So = 0.0;
  const ReflectionAmplitudes none = reflection_amplitudes(c.v, c.r, c.in, c.sums);
  EXPECT_FLOAT_EQ(none.FoCell, 10.0f);
  EXPECT_NEAR(none.sFoCell, 10.0 * 0.04, 1e-6);
}

TEST(FourierFile, LineOfEveryVariant) {
  OneReflection c;
  const ReflectionAmplitudes a = reflection_amplitudes(c.v, c.r, c.in, c.sums);
  struct Case {
    int fou;
    const char* line;
    float compared;
  };
  // Fc 5.4772, Fo 4.8990, sigma(Fo) 0.1796; F' 10, Fo' 8.9443, sigma' 0.2282; the real and
  // imaginary parts times sqrt(IF) = 2: 8 and -6; sin(theta)/lambda = sin(15 deg)/1.5406.
  const std::vector<Case> cases = {
      {1, "    1    1    0    5.4772   -0.6435    4.8990    0.1796", a.Fc},
      {-1, "    1    1    0   10.0000   -0.6435    8.9443    0.2282", a.Fcell},
      {2, "   1   1   0    4.90    0.18", a.Fo},
      {-2, "   1   1   0    8.94    0.23", a.FoCell},
      {3, "   1   1   0    8.0000   -6.0000    8.9443 0.16800", a.FoCell},
      {-3, "   1   1   0    8.0000   -6.0000    8.9443 0.16800", a.FoCell},
      {4, "   1   1   0    8.9443   10.0000  -36.8699", a.Fcell},
      {-4, "   1   1   0    8.9443   10.0000  -36.8699", a.Fcell},
      {0, "", 0.0f},
  };
  for (const Case& k : cases) {
    const FourierLine l = fourier_line(k.fou, c.r, a, c.v);
    EXPECT_EQ(l.text, k.line) << k.fou;
    EXPECT_EQ(l.compared, k.compared) << k.fou;
  }
}

// Consecutive reflections with the same amplitude give one line; the remembered amplitude starts
// anew for every phase, and second-wavelength reflections are left out.
TEST(FourierFile, RepeatedAmplitudesGiveOneLine) {
  calc_test::Job job;
  job.settings().Fou = 1;
  job.store().phase(1).slot[1].value = 1.0f;
  ReflectionList& list = job.reflections();
  calc_test::add_reflection(list, 1, 1, 0, 0, 20.0f, 0.1f);
  calc_test::add_reflection(list, 1, 0, 1, 0, 20.0f, 0.1f);
  calc_test::add_reflection(list, 1, 0, 1, 0, 20.05f, 0.1f, 2);
  calc_test::add_reflection(list, 1, 1, 1, 0, 28.0f, 0.1f);
  calc_test::add_reflection(list, 1, 0, 0, 1, 30.0f, 0.1f);
  std::vector<ReflectionIntensity> in(IRS + 1);
  for (int k = 1; k <= 5; ++k) in[static_cast<size_t>(k)] = {250.0f, 250.0f, 0.0f};
  in[5].Icalc = 250.05f;  // Fc 5.0005: within 0.001 of the line before
  std::vector<ApportionSums> sums(IRS + 1, ApportionSums{1.0, 1.0, 0.0});
  job.store().job->groups[1].IntensityFactor = 1;
  open_run_file(job.store(), 7);
  write_fourier_phase(job.store(), 1, in, sums);
  write_fourier_phase(job.store(), 1, in, sums);
  job.store().files.close(unit::FOU);
  // The phase has no name: 30 blanks.
  const std::string block = " Phase no.:   1" + std::string(30, ' ') +
                            "\n    1    0    0    5.0000    0.0000    5.0000    0.0000\n";
  EXPECT_EQ(job.file("synth.fou"), block + block);
}

TEST(RegroupIntensities, OverlapConditions) {
  struct Case {
    const char* name;
    std::vector<GroupEntry> in;
    float Cw, Ci;
    std::vector<std::pair<float, float>> out;  // Io, sigma
  };
  auto e = [](float position, float fwhm, float io, float sigma) {
    return GroupEntry{1, 0, 0, 0, position, fwhm, io, sigma};
  };
  const std::vector<Case> cases = {
      // 0.05 apart, widths 0.1 + 0.1: 0.05 < 0.2 x 1 / 2.
      {"a: closer than the widths",
       {e(20.0f, 0.1f, 100.0f, 3.0f), e(20.05f, 0.1f, 50.0f, 4.0f)},
       1.0f,
       0.2f,
       {{-1.0f, 3.0f}, {150.0f, 5.0f}}},
      // 0.08 apart with Cw 0.5: not by a; by b only when the second is weak.
      {"b: weak neighbour",
       {e(20.0f, 0.1f, 100.0f, 3.0f), e(20.08f, 0.1f, 10.0f, 4.0f)},
       0.5f,
       0.2f,
       {{-1.0f, 3.0f}, {110.0f, 5.0f}}},
      {"b: strong neighbour",
       {e(20.0f, 0.1f, 100.0f, 3.0f), e(20.08f, 0.1f, 30.0f, 4.0f)},
       0.5f,
       0.2f,
       {{100.0f, 3.0f}, {30.0f, 4.0f}}},
      {"apart",
       {e(20.0f, 0.1f, 100.0f, 3.0f), e(20.5f, 0.1f, 50.0f, 4.0f)},
       1.0f,
       0.2f,
       {{100.0f, 3.0f}, {50.0f, 4.0f}}},
      // A group of three, then one alone, then a pair closing the list.
      {"chain",
       {e(20.0f, 0.1f, 10.0f, 1.0f), e(20.05f, 0.1f, 20.0f, 2.0f), e(20.1f, 0.1f, 30.0f, 2.0f),
        e(21.0f, 0.1f, 5.0f, 1.0f), e(22.0f, 0.1f, 1.0f, 0.5f), e(22.01f, 0.1f, 2.0f, 0.5f)},
       1.0f,
       0.2f,
       {{-1.0f, 1.0f},
        {-1.0f, 2.0f},
        {60.0f, 3.0f},
        {5.0f, 1.0f},
        {-1.0f, 0.5f},
        {3.0f, std::sqrt(0.5f)}}},
      {"one reflection", {e(20.0f, 0.1f, 7.0f, 2.0f)}, 1.0f, 0.2f, {{7.0f, 2.0f}}},
  };
  for (const Case& c : cases) {
    std::vector<GroupEntry> v = c.in;
    regroup_intensities(v, c.Cw, c.Ci);
    ASSERT_EQ(v.size(), c.out.size()) << c.name;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_NEAR(v[i].Io, c.out[i].first, 1e-4) << c.name << " " << i;
      EXPECT_NEAR(v[i].sigma, c.out[i].second, 1e-5) << c.name << " " << i;
    }
  }
}

TEST(MergeSquaredFactors, EqualPositionsAndValues) {
  auto m = [](int h, int k, int l, float position, float calc, float obs) {
    return MergeInput{h, k, l, 0, 4, position, calc, obs};
  };
  // (2 1 0) and (1 2 0) coincide with equal values (a Laue class the operators split); (3 0 0)
  // coincides with them with another value; (2 2 0) lies 0.002 further on with the same value;
  // the two at 40 degrees differ by 0.05 percent, the two at 50 by 0.2 percent.
  const std::vector<MergeInput> in = {
      m(2, 1, 0, 30.0f, 50.0f, 48.0f),    m(1, 2, 0, 30.0f, 50.0f, 52.0f),
      m(3, 0, 0, 30.0005f, 80.0f, 75.0f), m(2, 2, 0, 30.0025f, 50.0f, 50.0f),
      m(3, 1, 0, 40.0f, 100.0f, 90.0f),   m(1, 3, 0, 40.0f, 100.05f, 95.0f),
      m(3, 2, 0, 50.0f, 100.0f, 90.0f),   m(2, 3, 0, 50.0f, 100.2f, 95.0f)};
  const std::vector<MergedEntry> out = merge_squared_factors(in);
  struct Expected {
    int h, k, mult;
    float calc, obs;
  };
  const std::vector<Expected> expected = {{3, 0, 4, 80.0f, 75.0f},  {2, 1, 8, 100.0f, 100.0f},
                                          {2, 2, 4, 50.0f, 50.0f},  {1, 3, 8, 200.05f, 185.0f},
                                          {2, 3, 4, 100.2f, 95.0f}, {3, 2, 4, 100.0f, 90.0f}};
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].h, expected[i].h) << i;
    EXPECT_EQ(out[i].k, expected[i].k) << i;
    EXPECT_EQ(out[i].mult, expected[i].mult) << i;
    EXPECT_FLOAT_EQ(out[i].calc, expected[i].calc) << i;
    EXPECT_FLOAT_EQ(out[i].obs, expected[i].obs) << i;
  }
}

}  // namespace
}  // namespace kestovar
