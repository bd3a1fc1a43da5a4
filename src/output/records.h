// Small helpers of the output writers: value conversions of the integer columns, and opening
// an output file whose name the file kinds do not cover.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/fortran_format.h"

namespace kestovar {

struct Report;

namespace records {

using text::num;
using text::str;

// A real truncated toward zero, held inside +-1e15 (far beyond any printed field).
long long truncated(double v);
// The nearest integer, halves away from zero (0.5 added with the sign, then truncated).
long long nearest(double v);

// Opens the output file `name` on `unit` as a replacement (close it with close_run_file), as the
// file kinds of the output files do; stops the run with the opening message when it cannot be
// opened.
void open_output(Report& report, int unit, const std::string& name);

}  // namespace records
}  // namespace kestovar
