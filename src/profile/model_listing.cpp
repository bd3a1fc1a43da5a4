/*
 * Maps a model number to the fixed text lines that the listing prints under that model's
 * announcement. Each function is a switch that returns a new vector, with no shared state and no
 * required call order. Each element becomes one listing line, so a formula spread over several
 * elements must keep its order. For strain and size, a number without text gives an empty vector
 * and nothing is printed. For shift and asymmetry, an unrecognised non-zero number gives a line
 * saying that no model is available.
 */
#include "profile/model_listing.h"

namespace kestovar {

// Only strain models 1 to 11 have text. Model 0, negative numbers and numbers above 11 fall to the
// default and print nothing. Models 9 to 11 return a heading line followed by formula lines.
std::vector<std::string> strain_model_description(int model) {
  switch (model) {
    case 1:
      return {"=> Orth. strain in a tetragonal lattice"};
    case 2:
      return {"=> Strain along a-axis"};
    case 3:
      return {"=> Strain along [110] in a monoclinic P112/m lattice"};
    case 4:
      return {"=> Strain along [1,1,0] and [1,-1,0] in a P112/m lattice"};
    case 5:
      return {"=> Strain along a and/or b in an orthorrombic lattice"};
    case 6:
      return {"=> Strain along a, b and c in an orthorrombic lattice"};
    case 7:
      return {"=> Uniaxial strain along a direction [S1,S2,S3]"};
    case 8:
      return {"=> Strain adapted for hexagonal lattices"};
    case 9:
      // Five elements make five lines: the model line, the four S(j) terms, and the line that
      // combines them into the Gaussian width.
      return {"=> Strain adapted for compounds LaNi5-like. Formula by:",
              "   S(1) = Par(1)",
              "   S(2) = l^4/(h^2+k^2+l^2)^2 x Par(2)",
              "   S(3) = (h^2 k^2+k^2 l^2)/(h^2+k^2+l^2)^2 x Par(3)",
              "   S(4) = h^2 k^2/(h^2+k^2+l^2)^2 x Par(4)",
              "   Gaussian FWHM=Sqrt(Sumj[S(j)]) tan(theta)"};
    case 10:
      return {"=> Strain adapted for Orthogonal lattices", "->     SQ = A h^2+ B k^2 + C l^2",
              "->     Var(SQ) = S1^2 h^4 + S2^2 k^4 + S3^2 l^4 + 2 S1 S2 S4 h^2 k^2",
              "               + 2 S1 S3 S5 h^2 l^2 + 2 S2 S3 S6 k^2 l^2"};
    case 11:
      return {"=> Strain in Monoclinic lattices (001-> 2-fold axis)",
              "->     SQ = A h^2+ B k^2 + C l^2",
              "->     Var(SQ) = S1^2 h^4 + S2^2 k^4 + S3^2 l^4 + S4^2 h^2 k^2 + 2 S1 S2 S5 h^2 k^2",
              "               + 2 S1 S3 S6 h^2 l^2 + 2 S2 S3 S7 k^2 l^2 + 2 S3 S4 S8 h k l^2"};
    default:
      return {};
  }
}

// Size numbers run from -1 to 16, where -1 is the needle-like model. The value 0 and every number
// without a case return an empty vector.
std::vector<std::string> size_model_description(int model) {
  switch (model) {
    case 1:
      return {"=> Platelet-like size effect: Lorentzian FWHM"};
    case -1:
      // Adjacent string literals join into one element, so this model prints a single long line,
      // unlike the multi-line cases.
      return {
          "=> Needle-like size effect: Lorentzian FWHM    modeled as HL*cos(theta)=Y + e "
          "sin(Phi), Y is the isotropic part    e is the anisotropic component AND "
          "phi=[hkl]^[uvw]"};
    case 2:
      return {"=> Only 00L reflections are broadened by size"};
    case 3:
      return {"=> Only 0K0 reflections are broadened by size"};
    case 4:
      return {"=> Only H00 reflections are broadened by size"};
    case 5:
      return {"=> Only HK0 reflections are broadened by size"};
    case 6:
      return {"=> Only H0L reflections are broadened by size"};
    case 7:
      return {"=> Only 0KL reflections are broadened by size"};
    case 8:
      return {"=> Only satellites are broadened by size effects"};
    case 9:
      return {"=> Only h=2n+1,k=2m+1 are broadened by size effects"};
    case 10:
      return {"=> Only (H0L) wiht H+L=2n are broadened by size effects"};
    case 11:
      return {"=> Only (HKL) with H<>K are broadened by size effects"};
    case 12:
      return {"=> Only (HKL) with h=2n+1 are broadened by size effects"};
    case 13:
      return {"=> Only (HKL) with h=2n, k=2n+1 are broadened by size effects"};
    case 14:
      return {"=> Only (HKL) with h=2n+1 or k=2m+1 and l=2n+1 are broadened by size effects"};
    case 15:
      return {"=> Lorentzian broadening for Monoclinic with b-axis up to",
              "4th-order Ylm's: Y00,Y22+,Y22-,Y20,Y44+,Y44-,Y42+,Y42-,Y40"};
    case 16:
      return {"=> Trigonal Anisotropic Broadening using Spherical Harmonics up",
              "to 6-th order (hexagonal setting, only lorentzian comp.)",
              "Ylm s up to 6th order:  Y00,Y20,Y40,Y43-,Y60,Y63-,Y66+"};
    default:
      return {};
  }
}

// 0 means no hkl-dependent shift and prints nothing. The values 1 and -1 share text because the
// sign of Ishif only switches cos(Phi) for sin(Phi). Any other value, for example 3 or -2, prints
// the "Sorry" line instead of nothing.
std::vector<std::string> shift_model_description(int model) {
  switch (model) {
    case 0:
      return {};
    case 1:
    case -1:
      return {"=> Uniaxial shifts along a direction [S1,S2,S3]",
              "Shv = Shift1 * cos(Phi)    (Ishif= 1)", "or Shv = Shift1 * sin(Phi)    (Ishif=-1)"};
    case 2:
      return {"=>  Shift of Bragg reflections of the form (Ishif= 2):",
              "Shv = Shift1 * C(hkl) * tan(theta),  C(hkl) read from the reflection file"};
    default:
      return {"==> Sorry, no shift model available!"};
  }
}

// Only 0 is silent. Every other value, positive or negative, prints the same single notice.
std::vector<std::string> asymmetry_model_description(int model) {
  if (model == 0) return {};
  return {"==> Sorry, no hkl-dependent asymmetry model is available!"};
}

}  // namespace kestovar
