// The observed pattern of a job as the control file asks for it: the intensity data read and
// corrected, or the abscissas of a pattern calculation; and the repair of points without counts.
#pragma once

namespace kestovar {

struct ModelStore;

// The intensity data and what follows them: corrections, unit weights, step-reduction note,
// the range echo; for a pattern calculation the abscissas are built instead.
void read_pattern_data(ModelStore& store);
void apply_intensity_corrections(ModelStore& store);
// Replaces zero variances (intensity 1, variance 1E6) and reports them.
void repair_zero_counts(ModelStore& store);

}  // namespace kestovar
