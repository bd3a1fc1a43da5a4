// Guards of the pattern calculation against numbers that are not numbers. A model far from
// sense (a preferred-orientation parameter of 100, a large negative displacement parameter, a
// scale of 1e38) makes an exponential or a product overflow; the calculation would go on with
// Infinity or NaN and end with listings and files full of them. These checks stop the job at
// the reflection or the point where it happens, with the quantity, the reflection and phase (or
// the point) and the value, in the output listing and in the stop box:
//
//    => Preferred orientation factor P of reflection (  0  0  4) of phase 1 at 2theta =  35.120
//       is not a finite number: Infinity (Pref1 = 100.0000, Pref2 = 0.0000, Nor 0)
//
// A finite value is never changed: the checks only look.
#pragma once

#include <span>

namespace kestovar {

struct ModelStore;
struct PhaseProfile;
struct ReflectionGeometry;
struct IntensityTerms;
struct PeakData;

// Stops the job when a value of reflection k prepared by the reflection stage is not finite:
// position, width and shape, squared structure factor, each intensity correction and their
// product, intensity factor, integrated intensity and, when given, its derivatives with
// respect to the refined parameters.
// `derivatives` are those of the squared structure factor by parameter number (index 0 unused).
void check_reflection_values(ModelStore& store, int k, const PhaseProfile& p,
                             const ReflectionGeometry& g, const IntensityTerms& it,
                             const PeakData& pd, std::span<const float> derivatives = {});

// Stops the job when the background or the calculated intensity of point i is not finite.
void check_point_value(ModelStore& store, int i);

}  // namespace kestovar
