// The instrumental resolution read from the resolution file: analytic coefficients of the
// Gaussian and Lorentzian instrumental widths per wavelength, or a table of both widths against
// 2theta.
#pragma once

#include <array>
#include <string>

namespace kestovar {

inline constexpr int MAX_RESOLUTION_POINTS = 30;

struct ResolutionData {
  std::string Title;  // 40 characters
  // U V W X Y Z (index 1..6) of wavelength 1 and 2 (index 1..2).
  std::array<std::array<float, 7>, 3> Coef{};
  int NPoints = 0;  // tabulated function (Res 4)
  std::array<float, MAX_RESOLUTION_POINTS + 1> TwoTheta{}, HG{}, HL{};  // 1-based
};

}  // namespace kestovar
