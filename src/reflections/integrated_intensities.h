// Integrated intensities of a phase (Irf 4 or -4) read from its reflection file, as observations
// instead of, or beside, a powder profile. Layout:
//   line 1   title
//   line 2   the format of the reflection lines, a format in parentheses ("(3I4,2F10.2,I4,3F10.4)")
//   line 3   wavelength, F flag (0: F^2 and sigma(F^2); 1: F and sigma(F)), data type (0 or 1
//            single-crystal data, 2 integrated intensities of powder peak clusters), free format
//   line 4   only for powder clusters of an X-ray phase: cos^2(2theta) of the monochromator and a
//            polarisation constant K
//   then     only with propagation vectors: their number, then per vector its number and three
//            components
//   then     one reflection a line with the format of line 2: h, k, l, the vector number (with
//            propagation vectors), F2obs, SigF2, the scale group, three further values E1 E2 E3;
//            the list ends at the end of the file or at h = k = l = 0.
// A negative F2obs marks a member of a peak cluster: its intensity is included in the observed
// value of the next line that is not negative.
//
// The reflections are stored from record IRS downwards (reflection.h), the first phase of
// integrated intensities first. Pure core (read_intensity_file, store_integrated) and the thin
// reader of the store (read_integrated_intensities).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "model/reflection.h"
#include "symmetry/cell.h"

namespace kestovar {

struct ModelStore;

// What the reader needs of the phase and of the run.
struct IntensityFileInput {
  int phase = 1;
  int Irf = 4;
  int Jtyp = 0;  // radiation of the phase: 0 X-rays
  int Laue = 1, UniqueAxis = 0;
  int IntensityFactor = 1;  // of the space group
  ReciprocalMetric metric;
  std::vector<std::array<float, 3>> kvec;  // the phase's propagation vectors 1..n
  float RMub = 0.0f;                       // observation threshold in sigmas
  float RMuc = 0.0f;
  int Iwg = 0;
  int stored_before = 0;   // integrated-intensity records of the phases before
  int profile_before = 0;  // profile records of the phases before
};

enum class IntensityFileFailure {
  None,
  Read,         // a line that cannot be read (error_line)
  VectorCount,  // the number of propagation vectors differs from the phase's
  TooMany,      // more than IRS reflections in all
  BeyondLimit,  // powder cluster with sin(theta) above 1 at the file's wavelength (error_line)
};

struct IntensityFileResult {
  IntensityFileFailure failure = IntensityFileFailure::None;
  int error_line = 0;
  int header_lines = 0;  // header lines read (3 once the wavelength line is read)
  std::string title, format;
  IntegratedPhase summary;
  std::vector<int> vector_differences;  // numbers of the vectors read that differ by 1e-4 or more
  std::vector<Reflection> records;      // in reading order
};

// Reads the file line by line from `next_line` (false at its end) and prepares the records and
// the sums of the phase; stops at the first failure, with what was read until then.
IntensityFileResult read_intensity_file(const IntensityFileInput& in,
                                        const std::function<bool(std::string&)>& next_line);

// Stores the records of a result for `phase` from record IRS - stored_before downwards, with
// the counts and the summary of the phase.
void store_integrated(ReflectionList& list, int phase, const IntensityFileResult& r);

// The thin reader: opens the phase's reflection file (the kind-6 names), reads it, writes the
// listing lines and stores the reflections; stops the job on the failures above.
void read_integrated_intensities(ModelStore& store, int phase);

}  // namespace kestovar
