// Jobs of the pattern-calculation tests: control files of tests/calc/fixtures read through the
// job harness with a flat data file, the refined slots of a parameter, and the calculated
// intensity and point derivative vector of a point.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calc/contribution_index.h"
#include "calc/pattern_calculation.h"
#include "calc/pattern_work.h"
#include "calc/point_stage.h"
#include "model/model_store.h"
#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar::calc_test {

inline std::string fixture(const std::string& name) {
  return test::test_file("calc/fixtures/" + name);
}

// A data file of layout Ins 0: the range line, then the same count at every point.
inline std::string flat_data(double thmin, double step, double thmax, double count) {
  std::string text = text::fmt_f(static_cast<float>(thmin), 10, 4) + " " +
                     text::fmt_f(static_cast<float>(step), 10, 4) + " " +
                     text::fmt_f(static_cast<float>(thmax), 10, 4) + "\n";
  const int n = static_cast<int>(std::lround((thmax - thmin) / step)) + 1;
  for (int i = 1; i <= n; ++i)
    text += text::fmt_f(static_cast<float>(count), 9, 1) + (i % 10 ? "" : "\n");
  return text + "\n";
}

// PbSO4 with Cu K-alpha1/2 from 10 to 160 degrees in steps of 0.025 (6001 points, a flat data
// file), with the cell, x, z and B of Pb and the B of O3 refined as well as the profile: their
// derivatives go through the structure factor and its dependence on the cell.
inline test::ReadJob pbso4_structure_job() {
  std::string pcr = fixture("pbso4_xray.pcr");
  pcr = test::replaced(pcr, "      16    !Number", "      20    !Number");
  pcr = test::replaced(pcr, "   3  12   0", "   3   0   0");  // a flat data file of layout 0
  pcr = test::replaced(pcr,
                       "Pb   PB     0.18820  0.25000  0.16700  0.78957  0.50000   0   0   0\n"
                       "                0.00     0.00     0.00     0.00     0.00",
                       "Pb   PB     0.18820  0.25000  0.16700  0.78957  0.50000   0   0   0\n"
                       "              171.00     0.00   181.00   191.00     0.00");
  pcr = test::replaced(pcr,
                       "O3   O      0.08500  0.02600  0.80600  0.78957  1.00000   0   0   0\n"
                       "                0.00     0.00     0.00     0.00     0.00",
                       "O3   O      0.08500  0.02600  0.80600  0.78957  1.00000   0   0   0\n"
                       "                0.00     0.00     0.00   201.00     0.00");
  return test::read_job(pcr, flat_data(10.0, 0.025, 160.0, 1000.0), {});
}

// Every value in the store that follows parameter `par`, with its factor.
struct ParameterSlot {
  float* value = nullptr;
  float Mult = 0.0f;
};
inline std::vector<ParameterSlot> parameter_slots(ModelStore& store, int par) {
  std::vector<ParameterSlot> out;
  auto add = [&](ParamSlot& s) {
    if (s.ParNo == par) out.push_back({&s.value, s.Mult});
  };
  for (ParamSlot& s : store.settings().Global) add(s);
  for (int ph = 1; ph <= store.settings().Nph; ++ph) {
    Phase& phase = store.phase(ph);
    for (ParamSlot& s : phase.slot) add(s);
    for (auto& v : phase.kvec)
      for (ParamSlot& s : v) add(s);
  }
  for (AtomSite& a : store.job->atoms)
    for (ParamSlot& s : a.slot) add(s);
  return out;
}

// Moves every value of parameter `par` by Mult * delta.
inline void shift_parameter(const std::vector<ParameterSlot>& slots,
                            const std::vector<float>& start, double delta) {
  for (size_t j = 0; j < slots.size(); ++j)
    *slots[j].value = static_cast<float>(start[j] + slots[j].Mult * delta);
}

// The calculated intensity (Bragg part + background) and the point derivative vector of point i
// from the last pass (which must have formed derivatives); D[p] for p = 1..NPAR.
struct PointDerivatives {
  double y = 0;
  std::vector<double> D;
};
inline PointDerivatives point_derivatives(ModelStore& store, PatternWork& w, int i) {
  const Pattern& p = store.pattern();
  const ContribRange r = unpack_contrib(p.Contrib[static_cast<size_t>(i)]);
  PointScratch& part = w.parts.front();
  const PointOutcome o = calculate_point(store, w, part, i, r.first, r.last, false);
  PointDerivatives out;
  out.y = static_cast<double>(o.ycalc) + p.Backg[static_cast<size_t>(i)];
  out.D.assign(static_cast<size_t>(w.NPAR) + 1, 0.0);
  for (int t = 0; t < o.touched; ++t) {
    const int par = part.touched[static_cast<size_t>(t)];
    out.D[static_cast<size_t>(par)] = part.D[static_cast<size_t>(par)];
  }
  return out;
}

// Ycalc + Backg of point i after a pass without derivatives (the contribution index kept).
inline double recalculated(ModelStore& store, PatternWork& work, int i) {
  calculate_pattern(store, work, {.cycle = 2, .normal_equations = false});
  const Pattern& p = store.pattern();
  return static_cast<double>(p.Ycalc[static_cast<size_t>(i)]) + p.Backg[static_cast<size_t>(i)];
}

}  // namespace kestovar::calc_test
