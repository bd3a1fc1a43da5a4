// The reflections of a phase in the final output: the listing of the output file (position,
// widths, calculated and observed intensities, squared structure factor) and the reflection file
// .hkl in the variant selected by Hkl. The observed intensities and their sigmas, apportioned from
// the profile, are supplied by the caller per reflection.
#pragma once

#include <span>

namespace kestovar {

struct ModelStore;
struct Reflection;

// Per reflection (indexed by reflection number, 1..profile total): what the caller computed.
struct ReflectionIntensity {
  float Icalc = 0.0f, Iobs = 0.0f, Sigma = 0.0f;
  float Eta = 0.0f;   // ETA/M: the shape parameter of the profile (left side of a split profile)
  float EtaR = 0.0f;  // right-side mixing of the split pseudo-Voigt
  float Imag = 0.0f;  // magnetic share of Icalc (phases with absolute Jbt 10)
};

// Values of one phase that the derived quantities need.
struct PhaseListingValues {
  int Uni = 0;
  float Lambda1 = 1.0f, Lambda2 = 1.0f;
  float Dtt1 = 1.0f;   // time-of-flight and energy conversion constant
  float Scale = 1.0f;  // the phase's scale factor
  int IntensityFactor = 1;
};
PhaseListingValues phase_listing_values(const ModelStore& store, int phase);

// The quantities of the listings derived from a reflection and its intensities.
struct ReflectionQuantities {
  float d = 0.0f;              // d-spacing (A)
  float stl = 0.0f;            // sin(theta)/lambda = 1/(2d)
  float Qabs = 0.0f;           // 2 pi / d
  float F2 = 0.0f;             // observed squared structure factor on the scale of the full cell
  float sF2 = 0.0f;            // its sigma
  float Fcell = 0.0f;          // calculated |F| of the full cell, sqrt(|FsqRaw| IF)
  float Fc = 0.0f, Fo = 0.0f;  // sqrt(|Icalc or Iobs| / (scale LpMult))
};
ReflectionQuantities reflection_quantities(const PhaseListingValues& v, const Reflection& r,
                                           const ReflectionIntensity& in);

// A simulation job does not apportion: Iobs = Icalc = |scale LpMult FsqRaw CorrK|, Sigma = 0,
// for every reflection of the phase.
void fill_simulated_intensities(const ModelStore& store, int phase,
                                std::span<ReflectionIntensity> intensities);

// The sums of a phase for its agreement factors.
struct PhaseIntensitySums {
  double SumIobs = 0.0, SumIdiff = 0.0;  // sum Iobs, sum |Iobs - Icalc|
  double SumFo = 0.0, SumFdiff = 0.0;    // sum Fo, sum |Fo - Fc|
  double Chi2 = 0.0;                     // sum ((Iobs - Icalc)/Sigma)^2 over Sigma > 1e-6
  int Nchi = 0;                          // reflections in Chi2
  float RBragg() const;                  // 100 sum |Iobs - Icalc| / max(sum Iobs, 1)
  float RF() const;                      // 100 sum |Fo - Fc| / max(sum Fo, 1)
};
PhaseIntensitySums phase_intensity_sums(const ModelStore& store, int phase,
                                        std::span<const ReflectionIntensity> intensities);

// "1=> Phase no.: " heading of the phase in the output file.
void write_phase_heading(ModelStore& store, int phase);

// The reflection listing of the phase in the output file (Ioc not 0; second-wavelength
// reflections only with Ioc above 1), with its column heading every 60 reflections.
void write_reflection_listing(ModelStore& store, int phase,
                              std::span<const ReflectionIntensity> intensities);

// The phase's block of the .hkl file (open on its unit): the phase line, the heading of the Hkl
// variant and one line per reflection; with Hkl 1 the closing line.
void write_hkl_phase(ModelStore& store, int phase,
                     std::span<const ReflectionIntensity> intensities);

}  // namespace kestovar
