// Numeric constants and conversions shared by the engine, in the single precision of the model
// values (and the few double-precision ones that double computations need).
#pragma once

#include <numbers>

namespace kestovar {

inline constexpr float PI = 3.14159265f;
inline constexpr float TWO_PI = 6.2831855f;
inline constexpr float DEG_TO_RAD = 0.017453292f;  // pi/180
inline constexpr float RAD_TO_DEG = 57.29578f;     // 180/pi
// 2theta in degrees from theta in radians: 360/pi.
inline constexpr float TWO_THETA_DEG_PER_RAD = 114.59156f;
// 8 ln 2 and 4 ln 2 of the Gaussian width laws.
inline constexpr float EIGHT_LN2 = 5.5451774f;
inline constexpr float FOUR_LN2 = 2.7725887f;

// INT() of a real (an index or a point number), with values far outside any table (or not
// numbers) held at +-1e9 so that the conversion is defined.
inline int clamped_int(float r) {
  constexpr float bound = 1.0e9f;
  if (!(r > -bound)) return -static_cast<int>(bound);
  if (r > bound) return static_cast<int>(bound);
  return static_cast<int>(r);
}

// pi, 180/pi and pi/180 in double precision, for the computations done in double.
inline constexpr double PI_DOUBLE = std::numbers::pi;
inline constexpr double RAD_TO_DEG_DOUBLE = 180.0 / std::numbers::pi;
inline constexpr double DEG_TO_RAD_DOUBLE = std::numbers::pi / 180.0;

}  // namespace kestovar
