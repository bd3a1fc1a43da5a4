// One isolated reflection, the (111) of silicon alone in a range of 20 degrees, calculated with
// every two-theta profile function: the calculated intensity summed over the points times the
// step is the reflection's integrated intensity Scale x LpMult x CorrK x |F|^2. The peak range is
// wide (1000 widths), so that even the Lorentzian tails are inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "calc/pattern_job.h"

namespace kestovar {
namespace {

struct ProfileCase {
  const char* name;
  int npr;  // the control file's Npr (profile code - 1)
};

std::ostream& operator<<(std::ostream& os, const ProfileCase& c) {
  return os << c.name;
}

// Si from 18.5 to 38.5 degrees in steps of 0.001 (only the (111) of Cu K-alpha1), a width of
// about 0.01 degrees.
std::string isolated_peak_pcr(int npr) {
  const std::string n = std::to_string(npr);
  // Shape1: eta of the pseudo-Voigt kinds, m0 of Pearson VII. X: the low-angle side weight of the
  // tripled pseudo-Voigt, a term of m for Pearson VII, the Lorentzian width of TCH; for the
  // pseudo-Voigt kinds it would make eta grow with the angle.
  const std::string shape1 = npr == 6 ? "1.5000" : "0.4000";
  const std::string x = npr == 4 || npr == 6 ? "0.10000" : npr == 7 ? "0.02000" : "0.00000";
  std::string pcr =
      "COMM Si (111) alone\n"
      "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
      "   2  " +
      n +
      "   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
      "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "! lambda1 Lambda2    Ratio   Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz\n"
      " 1.540560 1.540560  0.0000 40.0000 1000.00  0.8000  0.0000   40.00    0.0000\n"
      "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n"
      "  1  0.10  1.00  1.00  1.00  1.00    18.5000     0.0010    38.5000   0.000   0.000\n"
      "       0    !Number of refined parameters\n"
      "  0.0000    0.00  0.0000    0.00  0.0000    0.00 0.000000    0.00   0\n"
      "   10.00       0.000       0.000       0.000       0.000       0.000\n"
      "      0.00        0.00        0.00        0.00        0.00        0.00\n"
      "Si\n"
      "   1   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0  " +
      n +
      "   0\n"
      "F d 3 m\n"
      "Si   SI     0.12500  0.12500  0.12500  0.50000  0.04167   0   0   0\n"
      "                0.00     0.00     0.00     0.00     0.00\n"
      "  0.20000E-02   " +
      shape1 +
      "   0.0000   0.0000   0.0000   0.0000       0\n"
      "      0.00000     0.00     0.00     0.00     0.00     0.00\n"
      // U V W X Y: X and Y are the tripled pseudo-Voigt's side weights, the Pearson VII terms,
      // or the Lorentzian width (TCH).
      "   0.00000   0.00000   0.00010   " +
      x +
      "   0.00800   0.00000   0.00000   0\n"
      "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n";
  if (npr == 11)
    pcr +=
        "   0.00000   0.00000   0.00020   0.60000   0.00000\n"
        "      0.00      0.00      0.00      0.00      0.00\n";
  pcr +=
      "   5.431000   5.431000   5.431000  90.000000  90.000000  90.000000\n"
      "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
      "  0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
      "     0.00    0.00    0.00    0.00    0.00    0.00\n";
  // SHP1, SHP2: side-peak distance and weight slope (tripled), S_L and D_L (axial divergence).
  if (npr == 4) pcr += "   0.00100    0.00   0.05000    0.00\n";
  if (npr == 12) pcr += "   0.02000    0.00   0.01500    0.00\n";
  if (npr == 8 || npr == 11) pcr += "   0.00000    0.00   0.00000    0.00\n";
  return pcr;
}

// The unit-area Gaussian tabulated in units of its width, for the numerical profile.
std::string gaussian_shape_file() {
  std::string text = "Gaussian of unit width\n 121   1\n  28.0\n";
  for (int i = 0; i <= 120; ++i) {
    const double u = -3.0 + 0.05 * i;
    const double g = 0.9394373 * std::exp(-2.7725887 * u * u);
    text += text::fmt_f(static_cast<float>(u), 10, 4) + text::fmt_e(static_cast<float>(g), 16, 8) +
            text::fmt_e(static_cast<float>(-2.0 * 2.7725887 * u * g), 16, 8) + "\n";
  }
  return text;
}

class IsolatedPeak : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(IsolatedPeak, IntegratesToTheReflectionIntensity) {
  const ProfileCase& c = GetParam();
  test::JobOptions options;
  if (c.npr == 8) options.files.push_back({"job.shp", gaussian_shape_file()});
  test::ReadJob job = test::read_job(isolated_peak_pcr(c.npr), "", options);
  ASSERT_EQ(job.stop(), "");
  ASSERT_EQ(job.calculate(), "");
  const ReflectionList& list = job.reflections();
  ASSERT_EQ(list.profile_total(), 1);
  const Reflection& r = list.refl[1];
  const Pattern& p = job.pattern();
  double sum = 0;
  for (int i = 1; i <= p.NPTS; ++i) sum += p.Ycalc[i];
  sum *= p.Step;
  const double expected =
      static_cast<double>(job.phase(1).slot[1].value) * r.LpMult * r.CorrK * r.FsqRaw;
  EXPECT_GT(r.FsqRaw, 0.0f);
  EXPECT_NEAR(sum, expected, 1e-3 * expected) << c.name << ": width " << r.Hfwhm;
  std::printf("%s: integral %.1e relative from the intensity\n", c.name,
              std::fabs(sum - expected) / expected);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, IsolatedPeak,
    ::testing::Values(ProfileCase{"gaussian", 0}, ProfileCase{"lorentzian", 1},
                      ProfileCase{"modified_lorentzian", 2},
                      ProfileCase{"intermediate_lorentzian", 3}, ProfileCase{"tripled_pv", 4},
                      ProfileCase{"pseudo_voigt", 5}, ProfileCase{"pearson7", 6},
                      ProfileCase{"tch", 7}, ProfileCase{"numerical", 8},
                      ProfileCase{"split_pv", 11}, ProfileCase{"axial_divergence", 12}),
    [](const ::testing::TestParamInfo<ProfileCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kestovar
