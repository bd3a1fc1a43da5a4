// The reflection listing of the output file and the .hkl variants.
#include "output/reflection_listing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "calc/synthetic_job.h"
#include "model/run_files.h"
#include "support/printed_number.h"

namespace kestovar {
namespace {

using calc_test::Job;

using test::lines_of;

// The synthetic two-phase calculation with observed intensities 10 % off the calculated ones.
struct ListingJob : Job {
  std::vector<ReflectionIntensity> in = std::vector<ReflectionIntensity>(IRS + 1);
  ListingJob() {
    calc_test::make_synthetic_calculation(*this, nullptr);
    settings().Ioc = 1;
    store().job->groups[1].IntensityFactor = 4;
    store().job->groups[2].IntensityFactor = 1;
    const ReflectionList& list = reflections();
    for (int k = 1; k <= list.profile_total(); ++k) {
      const Reflection& r = list.refl[k];
      const float scale = store().phase(unpack_reflection_code(r.Code).phase).slot[1].value;
      ReflectionIntensity& x = in[static_cast<size_t>(k)];
      x.Icalc = scale * r.LpMult * r.FsqRaw * r.CorrK;
      x.Iobs = x.Icalc * (k % 2 ? 1.1f : 0.9f);
      x.Sigma = std::sqrt(x.Iobs);
      x.Eta = 0.3f + 0.01f * r.Tk;
    }
  }
  std::string hkl(int variant, int phase) {
    settings().Hkl = variant;
    open_run_file(store(), 8);
    write_hkl_phase(store(), phase, in);
    store().files.close(unit::HKL_OUT);
    return file("synth.hkl");
  }
};

TEST(ReflectionListing, DerivedQuantities) {
  PhaseListingValues v;
  v.Lambda1 = 1.5406f;
  v.Lambda2 = 1.5444f;
  v.Scale = 0.5f;
  v.IntensityFactor = 4;
  Reflection r;
  r.Code = pack_reflection_code(1, 2, 1, 1, 0);
  r.Tk = 40.0f;
  r.LpMult = 20.0f;
  r.CorrK = 0.8f;
  r.FsqRaw = 25.0f;
  ReflectionIntensity in{300.0f, 280.0f, 16.0f};
  ReflectionQuantities q = reflection_quantities(v, r, in);
  const double d = 1.5444 / (2.0 * std::sin(20.0 * M_PI / 180.0));  // second wavelength
  EXPECT_NEAR(q.d, d, 1e-5);
  EXPECT_NEAR(q.stl, 0.5 / d, 1e-6);
  EXPECT_NEAR(q.Qabs, 2.0 * M_PI / d, 1e-5);
  EXPECT_NEAR(q.F2, 280.0 * 4 / (0.5 * 20.0 * 0.8), 1e-4);
  EXPECT_NEAR(q.sF2, 16.0 * 4 / (0.5 * 20.0 * 0.8), 1e-5);
  EXPECT_NEAR(q.Fcell, 5.0 * 2.0, 1e-6);
  EXPECT_NEAR(q.Fc, std::sqrt(300.0 / 10.0), 1e-6);
  EXPECT_NEAR(q.Fo, std::sqrt(280.0 / 10.0), 1e-6);
  v.Uni = 1;  // time of flight: d = TOF / Dtt1
  v.Dtt1 = 10.0f;
  r.Tk = 20000.0f;
  EXPECT_NEAR(reflection_quantities(v, r, in).d, 2000.0, 1e-3);
  v.Uni = 2;  // energy: d = Dtt1 / E
  r.Tk = 4.0f;
  EXPECT_NEAR(reflection_quantities(v, r, in).d, 2.5, 1e-6);
}

// The reflections of phase 1 of the synthetic job (scale 0.5, intensity factor 4, lambda 1.5406)
// with what the tests expect of them, worked by hand from the job's table: LpMult = 40 / Tk,
// Icalc = scale LpMult FsqRaw, Iobs 10 % above Icalc for odd running numbers of the whole list
// and 10 % below for even ones, Sigma = sqrt(Iobs).
struct HandReflection {
  int h, k, l, mult;
  double tk, hw, fsq, icalc, iobs, sigma;
};
const std::vector<HandReflection> kPhase1 = {
    {1, 0, 0, 5, 22.3, 0.8, 120.0, 107.6233, 118.3857, 10.8805},
    {1, 1, 0, 5, 28.6, 0.9, 45.5, 31.8182, 35.0000, 5.91608},
    {1, 1, 1, 5, 33.0, 1.0, 80.0, 48.4848, 43.6364, 6.60578},
    {2, 0, 0, 6, 38.4, 1.1, 15.25, 7.94271, 7.14844, 2.67366},
};
// Phase 2: scale 0.25, intensity factor 1.
const std::vector<HandReflection> kPhase2 = {
    {1, 1, 0, 5, 25.1, 0.6, 300.0, 119.5219, 107.5697, 10.3716},
    {2, 0, 0, 6, 35.8, 0.7, 210.0, 58.6592, 64.5251, 8.03275},
};

// Bragg's law for the first wavelength: d = lambda / (2 sin(Tk / 2)).
double spacing(double tk) {
  return 1.5406 / (2.0 * std::sin(tk / 2.0 * M_PI / 180.0));
}

// Checked by hand: phase 1 (intensity factor 4) lists its four reflections with running numbers
// 1 to 4 under one heading, Hw, ETA/M = 0.3 + 0.01 Tk, Icalc = scale LpMult FsqRaw, Iobs 10 %
// above or below, Sigma = sqrt(Iobs) and |F|^2 of the full cell = 4 FsqRaw; phase 2 likewise with
// factor 1. The golden file is a regression on our own output.
TEST(ReflectionListing, OutputListingOfTwoPhases) {
  ListingJob job;
  for (int phase = 1; phase <= 2; ++phase) {
    write_phase_heading(job.store(), phase);
    write_reflection_listing(job.store(), phase, job.in);
  }
  const std::string listing = job.listing();
  const std::vector<std::string> l = lines_of(listing);
  const std::string heading =
      " No.  Code     H   K   L  Mult    Hw     ETA/M   2theta/TOF     Icalc       Iobs      "
      "Sigma   Square-StrFactor";
  // Each field ends at its column: I5, I4, 3X 3I4, I6, F8.3, F8.3, F12.3, F11.1, F11.1, F11.3,
  // F14.4.
  const size_t ends[] = {5, 9, 16, 20, 24, 30, 38, 46, 58, 69, 80, 91, 105};
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].rfind("1=> Phase no.:", 0) == 0) {
      ASSERT_LT(i + 3, l.size());
      EXPECT_EQ(l[i + 2], heading);
    }
    const std::vector<std::string> f = test::fields_of(l[i]);
    if (f.size() != 13 || !test::is_number(f[0])) continue;
    EXPECT_EQ(l[i].size(), ends[12]) << l[i];
    for (size_t c = 0; c < 13; ++c) {
      EXPECT_NE(l[i][ends[c] - 1], ' ') << l[i] << " field " << c + 1;
      if (c + 1 < 13) {
        EXPECT_EQ(l[i][ends[c]], ' ') << l[i] << " field " << c + 1;
      }
    }
    rows.push_back(f);
  }
  EXPECT_NE(listing.find("1=> Phase no.:   1     Phase name Alpha phase"), std::string::npos);
  EXPECT_NE(listing.find("1=> Phase no.:   2     Phase name Beta phase"), std::string::npos);
  ASSERT_EQ(rows.size(), 6u);
  int n = 0;
  for (int phase = 1; phase <= 2; ++phase) {
    const double factor = phase == 1 ? 4.0 : 1.0;
    int number = 0;
    for (const HandReflection& r : phase == 1 ? kPhase1 : kPhase2) {
      test::expect_row(rows[static_cast<size_t>(n++)],
                       {double(++number), 1, double(r.h), double(r.k), double(r.l), double(r.mult),
                        r.hw, 0.3 + 0.01 * r.tk, r.tk, r.icalc, r.iobs, r.sigma, factor * r.fsq},
                       "phase " + std::to_string(phase) + " reflection " + std::to_string(number));
    }
  }
  calc_test::expect_golden(listing, "output/golden/synth_reflections.out");
}

// Checked by hand against d = lambda / (2 sin(Tk/2)), sin(theta)/lambda = 1/(2d), Q = 2 pi/d,
// F2 = Iobs IF/(scale LpMult CorrK), sF2 likewise from Sigma and F' = sqrt(FsqRaw IF). The
// golden file is a regression on our own output.
TEST(ReflectionListing, ReflectionFileVariants) {
  // The columns of each variant for a reflection of phase 1 (intensity factor 4, scale 0.5,
  // F = sqrt(FsqRaw) - 0.5 i).
  auto columns = [](int variant, const HandReflection& r) -> std::vector<double> {
    const double lp = 40.0 / r.tk, h = r.h, k = r.k, l = r.l, m = r.mult, d = spacing(r.tk);
    const double f2 = r.iobs * 4.0 / (0.5 * lp), sf2 = r.sigma * 4.0 / (0.5 * lp);
    const double stl = 0.5 / d, q = 2.0 * M_PI / d, f = std::sqrt(r.fsq);
    switch (variant) {
      case 1:
        return {1, h, k, l, m, d, r.tk, r.hw, r.iobs, r.icalc, r.iobs - r.icalc};
      case 2:
        return {h, k, l, m, stl, r.tk, r.hw, f2, sf2};
      case -2:
        return {h, k, l, m, q, r.tk, r.hw, f2, sf2};
      case 3:
        return {h, k, l, m, f, -0.5, r.tk, r.icalc};
      case -3:
        return {h, k, l, m, 2.0 * f, -1.0, r.tk, r.icalc};
      case 4:
        return {h, k, l, f2, sf2, 1};
      case 5:
        return {h, k, l, m, 2.0 * f, r.tk, d, q};
      default:
        return {h, k, l, m, r.icalc, 2.0 * f, r.tk, d, q};  // a simulation
    }
  };
  // Hand-worked values of reflection 1 0 0.
  EXPECT_NEAR(spacing(22.3), 3.98339, 1e-5);
  EXPECT_NEAR(0.5 / spacing(22.3), 0.125521, 1e-6);
  EXPECT_NEAR(2.0 * M_PI / spacing(22.3), 1.577348, 1e-6);
  EXPECT_NEAR(kPhase1[0].iobs * 4.0 / (0.5 * 40.0 / 22.3), 1.1 * 4.0 * 120.0, 1e-3);

  std::string all;
  for (int variant : {1, 2, -2, 3, -3, 4, 5, 0}) {
    ListingJob job;
    if (variant == 0) job.settings().Job = 2;
    const std::string text = job.hkl(variant == 0 ? 1 : variant, 1);
    all += (variant == 0 ? std::string("==== Hkl 1, simulation\n")
                         : "==== Hkl " + std::to_string(variant) + "\n") +
           text;
    SCOPED_TRACE("Hkl " + std::to_string(variant));
    EXPECT_EQ(lines_of(text).at(0),
              " Phase no.:   1Alpha phase         4 reflections, N&T:     4711  295.50");
    const auto rows = test::numeric_rows(text, 4);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
      test::expect_row(rows[i], columns(variant, kPhase1[i]),
                       "reflection " + std::to_string(i + 1));
    if (variant == 4) {
      // The layout of an integrated-intensity file: its format, then the wavelength.
      EXPECT_EQ(lines_of(text).at(1), "(3i4,2f12.4,i4,3f8.4)");
      EXPECT_EQ(lines_of(text).at(2), "  1.5406   0   0");
    }
  }
  calc_test::expect_golden(all, "output/golden/synth_hkl_variants.txt");
}

TEST(ReflectionListing, HeadingEvery60ReflectionsAndSecondWavelength) {
  for (int ioc : {1, 2}) {
    Job job;
    job.settings().Ioc = ioc;
    job.store().phase(1).PhaseNpr = 1;
    for (int k = 1; k <= 130; ++k)
      calc_test::add_reflection(job.reflections(), 1, k % 7, 1, 0, 10.0f + 0.5f * k, 0.1f,
                                k % 5 == 0 ? 2 : 1);
    std::vector<ReflectionIntensity> in(IRS + 1);
    write_reflection_listing(job.store(), 1, in);
    const std::vector<std::string> l = lines_of(job.listing());
    const size_t listed = ioc == 2 ? 130 : 104;
    int headings = 0;
    for (const std::string& line : l) headings += line.rfind(" No.  Code", 0) == 0;
    EXPECT_EQ(headings, ioc == 2 ? 3 : 2) << ioc;
    EXPECT_EQ(l.size(), listed + 2u * static_cast<size_t>(headings)) << ioc;
    // Running numbers count every reflection of the phase.
    EXPECT_EQ(l.back().substr(0, 9), ioc == 2 ? "  130   2" : "  129   1") << ioc;
  }
}

TEST(ReflectionListing, ColumnsOfTheProfileAndPhaseKinds) {
  struct Case {
    const char* name;
    int file_npr, jbt, nvk;
    const char* heading;
    const char* line;
  };
  const Case cases[] = {
      {"two widths", 7, 0, 0,
       " No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma    HwG"
       "     HwL     ETA",
       "    1   1      1   0   0     5   0.800      22.300      107.6      118.4     10.881   0.700"
       "   0.200   0.400"},
      {"two widths, magnetic", 7, 10, 0,
       " No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Imag       Iobs      "
       "Sigma    HwG     HwL     ETA",
       "    1   1      1   0   0     5   0.800      22.300      107.6       12.5      118.4     "
       "10.881   0.700   0.200   0.400"},
      {"split", 11, 0, 0,
       " No.  Code     H   K   L  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma    HwL"
       "     HwR     ETAL    ETAR ",
       "    1   1      1   0   0     5   0.800      22.300      107.6      118.4     10.881   0.800"
       "   0.200   0.523   0.600"},
      {"default, magnetic", 5, -10, 0,
       " No.  Code     H   K   L  Mult    Hw     ETA/M   2theta/TOF     Icalc       Imag       Iobs"
       "      Sigma",
       "    1   1      1   0   0     5   0.800   0.523      22.300      107.6       12.5      118.4"
       "     10.881"},
      {"default, propagation vector", 5, 1, 1,
       " No.  Code     H   K   L  IVK  Mult    Hw     ETA/M   2theta/TOF     Icalc       Iobs      "
       "Sigma     H1     H2    H3",
       "    1   1      1   0   0    1     5   0.800   0.523      22.300      107.6      118.4     "
       "10.881  1.5000  0.0000  0.2500"},
      {"split, propagation vector", 11, 1, 1,
       " No.  Code     H   K   L  IVK  Mult    Hw    2theta/TOF      Icalc       Iobs      Sigma   "
       " "
       "HwL     HwR     ETAL    ETAR      H1      H2      H3",
       "    1   1      1   0   0    1     5   0.800      22.300      107.6      118.4     10.881"
       "   0.800   0.200   0.523   0.600  1.5000  0.0000  0.2500"},
  };
  for (const Case& c : cases) {
    ListingJob job;
    Phase& ph = job.store().phase(1);
    ph.PhaseNpr = c.file_npr + 1;
    ph.Jbt = c.jbt;
    ph.Nvk = c.nvk;
    ph.kvec[1][0].value = 0.5f;
    ph.kvec[1][2].value = 0.25f;
    Reflection& r = job.reflections().refl[1];
    r.Ivk = c.nvk;
    r.HGk = 0.7f;
    r.HLk = 0.2f;
    r.EtaK = 0.4f;
    job.in[1].EtaR = 0.6f;
    job.in[1].Imag = 12.5f;
    write_reflection_listing(job.store(), 1, job.in);
    const std::vector<std::string> l = lines_of(job.listing());
    ASSERT_GE(l.size(), 3u) << c.name;
    EXPECT_EQ(l[1], c.heading) << c.name;
    EXPECT_EQ(l[2], c.line) << c.name;
  }
}

TEST(ReflectionListing, SimulationIntensitiesAndAgreementSums) {
  ListingJob job;
  std::vector<ReflectionIntensity> in(IRS + 1);
  fill_simulated_intensities(job.store(), 2, in);
  EXPECT_FLOAT_EQ(in[2].Icalc, 0.25f * (40.0f / 25.1f) * 300.0f);
  EXPECT_EQ(in[2].Iobs, in[2].Icalc);
  EXPECT_EQ(in[1].Icalc, 0.0f);  // phase 1 untouched
  PhaseIntensitySums perfect = phase_intensity_sums(job.store(), 2, in);
  EXPECT_EQ(perfect.RBragg(), 0.0f);
  EXPECT_EQ(perfect.RF(), 0.0f);
  EXPECT_EQ(perfect.Nchi, 0);

  // Phase 1 of the refinement: Iobs = 1.1, 0.9, 1.1 ... times Icalc.
  const PhaseIntensitySums s = phase_intensity_sums(job.store(), 1, job.in);
  double sum_obs = 0.0, sum_diff = 0.0, sum_fo = 0.0, sum_fdiff = 0.0, chi2 = 0.0;
  for (int k : {1, 3, 4, 6}) {
    const ReflectionIntensity& x = job.in[static_cast<size_t>(k)];
    const Reflection& r = job.reflections().refl[k];
    sum_obs += x.Iobs;
    sum_diff += std::abs(x.Iobs - x.Icalc);
    const double fo = std::sqrt(x.Iobs / (0.5 * r.LpMult)),
                 fc = std::sqrt(x.Icalc / (0.5 * r.LpMult));
    sum_fo += fo;
    sum_fdiff += std::abs(fo - fc);
    chi2 += std::pow((x.Iobs - x.Icalc) / x.Sigma, 2);
  }
  EXPECT_NEAR(s.RBragg(), 100.0 * sum_diff / sum_obs, 1e-4);
  EXPECT_NEAR(s.RF(), 100.0 * sum_fdiff / sum_fo, 1e-4);
  EXPECT_NEAR(s.Chi2, chi2, 1e-3);
  EXPECT_EQ(s.Nchi, 4);
}

}  // namespace
}  // namespace kestovar
