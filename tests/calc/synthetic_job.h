// A small synthetic job for the pattern-calculation and output tests: a store in a scratch
// folder with the listing files open (codes "synth" and "synthd"), and a two-phase calculation
// made of Gaussian peaks. This is the one place where these tests use the shared job harness.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "model/model_store.h"
#include "model/reflection.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "text/fortran_format.h"

namespace kestovar::calc_test {

struct Job {
  test::ReadJob job{test::JobOptions{.code = "synth", .data_code = "synthd"}};

  ModelStore& store() { return job.store(); }
  RunSettings& settings() { return job.settings(); }
  Pattern& pattern() { return job.pattern(); }
  ReflectionList& reflections() { return job.reflections(); }

  // Files of the scratch folder; the listing as written so far; the text-window lines, each
  // ending in a newline.
  void write(const std::string& name, const std::string& content) const {
    job.write(name, content);
  }
  std::string file(const std::string& name) const { return job.file(name); }
  std::string listing() const { return job.listing(); }
  std::string screen() const { return job.screen_text(); }
  // Runs f on the store and returns the stop text ("" when it did not stop).
  template <typename F>
  std::string stop_text(F&& f) {
    return job.run([&](ModelStore&) { f(); });
  }
};

// Reads the header and pattern section of a control file given as text (synth.pcr); returns
// the stop text, "" when it was read.
inline std::string read_header_text(Job& job, const std::string& pcr) {
  job.job.control_file(pcr);
  return job.job.read(test::ReadStage::Header);
}

// Compares a text with a golden file beside the tests (KESTOVAR_REGENERATE=1 rewrites it).
inline void expect_golden(const std::string& text, const std::string& relative) {
  test::expect_golden(text, relative);
}

// A pattern of constant step: Thmin, Step and NPTS points.
inline void set_grid(Pattern& p, float thmin, float step, int npts) {
  p.NPTS = npts;
  p.Thmin = thmin;
  p.Step = step;
  p.ConstantStep = 1;
  for (int i = 1; i <= npts + 1; ++i) p.X[i] = thmin + static_cast<float>(i - 1) * step;
  p.Thmax = p.X[npts];
}

// Adds a reflection at the end of the list.
inline Reflection& add_reflection(ReflectionList& list, int phase, int h, int k, int l, float tk,
                                  float hw, int wavelength = 1) {
  const int n = list.profile_total() + 1;
  ++list.Nref[phase];
  Reflection& r = list.refl[n];
  r = Reflection{};
  r.Code = pack_reflection_code(phase, wavelength, h, k, l);
  r.Tk = tk;
  r.Hfwhm = hw;
  r.HGk = hw;
  r.Mult = 2;
  r.LpMult = 10.0f;
  r.FsqRaw = 50.0f;
  r.CorrK = 1.0f;
  return r;
}

// The two-phase X-ray calculation of the output tests: 41 points from 20 to 40 degrees, a linear
// background, six reflections of Gaussian shape (width Hfwhm), an excluded region 35.2..36.3.
// Ycalc holds the Bragg part, as after the cycles; Yobs = Bragg + background + a fixed ripple.
// The Gaussian of each reflection is returned per point in `phase_part` (index phase, point).
inline void make_synthetic_calculation(Job& job, std::vector<std::vector<float>>* phase_part) {
  RunSettings& s = job.settings();
  s.Title = text::pad("Synthetic two-phase pattern", TITLE_LEN);
  s.Job = 0;
  s.Nph = 2;
  s.Uni = 0;
  s.Lambda1 = 1.5406f;
  s.Lambda2 = 1.5444f;
  s.Wdt = 4.0f;
  s.Nex = 1;
  s.ExclLow[1] = 35.2f;
  s.ExclHigh[1] = 36.3f;
  s.Global[1].value = 0.02f;  // zero shift
  s.Global[8].value = 0.01f;  // Sycos
  s.Global[9].value = 0.0f;
  ModelStore& store = job.store();
  store.phase(1).PhaseName = text::pad("Alpha phase", PHASE_NAME_LEN);
  store.phase(2).PhaseName = text::pad("Beta phase", PHASE_NAME_LEN);
  store.phase(1).slot[1].value = 0.5f;
  store.phase(2).slot[1].value = 0.25f;
  store.phase(1).PhaseNpr = 1;
  store.phase(2).PhaseNpr = 1;
  Pattern& p = job.pattern();
  set_grid(p, 20.0f, 0.5f, 41);
  p.Numor = 4711;
  p.Tsample = 295.5f;
  ReflectionList& list = job.reflections();
  struct R {
    int phase, h, k, l;
    float tk, hw, fsq;
  };
  const R refl[] = {{1, 1, 0, 0, 22.3f, 0.8f, 120.0f}, {2, 1, 1, 0, 25.1f, 0.6f, 300.0f},
                    {1, 1, 1, 0, 28.6f, 0.9f, 45.5f},  {1, 1, 1, 1, 33.0f, 1.0f, 80.0f},
                    {2, 2, 0, 0, 35.8f, 0.7f, 210.0f}, {1, 2, 0, 0, 38.4f, 1.1f, 15.25f}};
  for (const R& r : refl) {
    Reflection& x = add_reflection(list, r.phase, r.h, r.k, r.l, r.tk, r.hw);
    x.FsqRaw = r.fsq;
    x.LpMult = 40.0f / r.tk;
    x.Mult = 4 + r.h;
    x.ReF = std::sqrt(r.fsq);
    x.ImF = -0.5f;
  }
  if (phase_part) phase_part->assign(3, std::vector<float>(static_cast<size_t>(p.NPTS) + 1, 0.0f));
  const float ln2x4 = 2.7725887f;
  for (int i = 1; i <= p.NPTS; ++i) {
    const float x = p.X[i];
    p.Backg[i] = 100.0f - 0.5f * (x - 20.0f);
    float bragg = 0.0f;
    for (int k = 1; k <= list.profile_total(); ++k) {
      const Reflection& r = list.refl[k];
      const int ph = unpack_reflection_code(r.Code).phase;
      const float dx = x - r.Tk;
      const float omega = std::sqrt(ln2x4 / 3.14159265f) / r.Hfwhm *
                          std::exp(-ln2x4 * dx * dx / (r.Hfwhm * r.Hfwhm));
      const float y = store.phase(ph).slot[1].value * r.LpMult * r.FsqRaw * r.CorrK * omega;
      bragg += y;
      if (phase_part) (*phase_part)[static_cast<size_t>(ph)][static_cast<size_t>(i)] += y;
    }
    p.Ycalc[i] = bragg;
    p.Yobs[i] = bragg + p.Backg[i] + 3.0f * std::sin(1.7f * static_cast<float>(i));
    p.Variance[i] = std::max(p.Yobs[i], 1.0f);
  }
}

}  // namespace kestovar::calc_test
