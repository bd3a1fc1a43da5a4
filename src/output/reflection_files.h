// The reflection files of the final output beside the listing: the Fourier file (.fou), the
// extracted intensities of a profile-matching phase (CODE<n>.hkl) with their regrouping into
// overlap groups (CODE<n>.int), the lines of the run summary (.sav) and the merged squared
// structure factors of a phase given by explicit operators (CODE<n>.hkl).
//
// Every writer takes the intensities of the listings (reflection_listing.h) and the sums of the
// apportioning (calc/apportion.h), indexed by reflection number.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "calc/apportion.h"
#include "output/reflection_listing.h"

namespace kestovar {

struct ModelStore;
struct Reflection;

// The amplitudes of one reflection.
//   Fc, Fo: sqrt(|Icalc or Iobs| / (scale LpMult));
//   sFo = sqrt(|Fc^2 + Sigma / (scale LpMult)|) - Fc;
//   Fcell = F' = sqrt(|FsqRaw| IF), the calculated |F| of the full cell;
//   FoCell = F' sqrt(So / Sc) and sFoCell = 0.5 FoCell sqrt(Sv) / So (the standard deviation of
//   So is sqrt(Sv)) when So is above 1e-8, otherwise F' and F' sqrt(Sv).
struct ReflectionAmplitudes {
  float Fc = 0.0f, Fo = 0.0f, sFo = 0.0f;
  float Fcell = 0.0f, FoCell = 0.0f, sFoCell = 0.0f;
};
ReflectionAmplitudes reflection_amplitudes(const PhaseListingValues& v, const Reflection& r,
                                           const ReflectionIntensity& in, const ApportionSums& s);

// The Fourier-file line of a reflection for the flag Fou (1, -1, 2, -2, 3, -3, 4, -4) and the
// value compared with the last line written: a line is written only when it differs from that
// value by more than 0.001. An empty text for Fou 0.
struct FourierLine {
  std::string text;
  float compared = 0.0f;
};
FourierLine fourier_line(int fou, const Reflection& r, const ReflectionAmplitudes& a,
                         const PhaseListingValues& v);

// The phase's block of the .fou file (open on its unit): the phase line, then the lines of its
// first-wavelength reflections, consecutive equal amplitudes giving one line.
void write_fourier_phase(ModelStore& store, int phase,
                         std::span<const ReflectionIntensity> intensities,
                         std::span<const ApportionSums> sums);

// One reflection of a profile-matching phase kept for the regrouping: indices, propagation
// vector, position, width, observed intensity and its standard deviation.
struct GroupEntry {
  int h = 0, k = 0, l = 0, ivk = 0;
  float position = 0.0f, fwhm = 0.0f;
  float Io = 0.0f, sigma = 0.0f;
};

// The extracted intensities of a profile-matching phase (|Jbt| 2) in CODE<n>.hkl, opened,
// written and closed here: Jbt 2 writes intensities, Jbt -2 amplitudes. Returns the
// first-wavelength reflections with Io = max(Iobs, 1e-4) for the regrouping.
std::vector<GroupEntry> write_matching_phase(ModelStore& store, int phase,
                                             std::span<const ReflectionIntensity> intensities,
                                             std::span<const ApportionSums> sums);

// Regrouping of overlapped reflections, in position order: reflection i+1 joins the group of i
// when 2theta(i+1) - 2theta(i) < (H(i) + H(i+1)) Cw / 2, or when that difference is below
// (H(i) + H(i+1)) / 2 and Io(i+1) < Ci Isum (Isum the intensity of the group so far). A member
// followed by another of its group gets Io = -1; the last member of a group carries the summed
// intensity and the root of the summed variances.
void regroup_intensities(std::vector<GroupEntry>& entries, float Cw, float Ci);

// CODE<n>.int with the regrouped intensities of the phase, and the conditions of the grouping in
// the output listing.
void write_regrouped_intensities(ModelStore& store, int phase, std::vector<GroupEntry> entries);

// The .sav lines of the phase's reflections inside the abscissa window Th1..Th2 (.sav open on its
// unit).
void write_sav_phase(ModelStore& store, int phase,
                     std::span<const ReflectionIntensity> intensities);

// One reflection for the merged squared structure factors: indices, propagation vector,
// multiplicity, position, calculated (FsqRaw) and observed squared structure factors.
struct MergeInput {
  int h = 0, k = 0, l = 0, ivk = 0, mult = 0;
  float position = 0.0f, calc = 0.0f, obs = 0.0f;
};
struct MergedEntry {
  int h = 0, k = 0, l = 0, ivk = 0, mult = 0;
  float calc = 0.0f, obs = 0.0f;
};
// Reflections in position order whose positions differ by at most 0.001 form a group, ordered by
// decreasing calculated value; inside a group consecutive entries are merged while the next one
// is closer than 0.001 in position and its value differs from that of the entry before it by
// less than 0.1 in 200 |difference| / sum. A merged entry carries the indices of its first
// reflection, the multiplicity times the number merged and the sums of both values.
std::vector<MergedEntry> merge_squared_factors(const std::vector<MergeInput>& reflections);

// CODE<n>.hkl with the merged squared structure factors of the phase (calculated values above
// 0.001, first wavelength) and RF2 = 100 sum |obs - calc| / sum obs. Reads the observed squared
// structure factors kept in the reflections (F2obs).
void write_merged_factors(ModelStore& store, int phase);

}  // namespace kestovar
