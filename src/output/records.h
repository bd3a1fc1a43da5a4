// Small helpers of the output writers: value conversions of the integer columns, and opening
// an output file whose name the file kinds do not cover.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/fortran_format.h"

namespace kestovar {

struct Report;

namespace records {

using text::num;
using text::str;

// The largest intensity an integer column of a pattern file takes. Beyond it a single-precision
// count has lost its units (its spacing is 1e8), and check_counts stops the job.
inline constexpr double MAX_COUNT = 1.0e15;

// A real truncated toward zero, held inside +-MAX_COUNT.
long long truncated(double v);
// The nearest integer, halves away from zero (0.5 added with the sign, then truncated).
long long nearest(double v);

// Stops the job when one of `values` is beyond +-MAX_COUNT (or not finite): the integer columns
// of the file `file` could not hold it. `what` names the values ("Ycalc").
void check_counts(Report& report, std::span<const float> values, const std::string& file,
                  const std::string& what);

// Opens the output file `name` on `unit` as a replacement (close it with close_run_file), as the
// file kinds of the output files do; stops the run with the opening message when it cannot be
// opened.
void open_output(Report& report, int unit, const std::string& name);

}  // namespace records
}  // namespace kestovar
