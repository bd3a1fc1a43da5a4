// The ranges of time-of-flight and energy-dispersive reflections in the contribution index
// against the 30-digit values of profile/fixtures/tof_energy_reference.py: the time-of-flight
// range widens by 2 ln 2 / alpha on the rise and 2 ln 2 / beta on the decay.
#include <gtest/gtest.h>

#include "calc/contribution_index.h"
#include "support/reference_table.h"

namespace kestovar {
namespace {

float f(double x) {
  return static_cast<float>(x);
}

TEST(TofEnergyWindow, ReferenceRanges) {
  for (const test::ReferenceLine& r :
       test::reference_lines("profile/fixtures/tof_energy_reference.txt", "window")) {
    InstrumentValues place;
    place.Uni = static_cast<int>(r.in[0]);
    place.Dtt1 = f(r.in[1]);
    place.Dtt2 = f(r.in[2]);
    place.Zero = f(r.in[3]);
    const PhasePeakShape shape{false, f(r.in[7]), f(r.in[8]), f(r.in[9]), f(r.in[10])};
    const float Tk = f(r.out[0]), H = f(r.in[5]);
    const PeakInterval w = peak_interval(place, shape, f(r.in[6]), Tk, H, H);
    EXPECT_NEAR(w.low, r.out[1], 3e-7 * r.out[1]) << place.Uni;
    EXPECT_NEAR(w.high, r.out[2], 3e-7 * r.out[2]) << place.Uni;
  }
}

}  // namespace
}  // namespace kestovar
