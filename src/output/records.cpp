/*
 * Converts real intensities for the integer columns, checks that they fit, and opens output files
 * by name. truncated clamps every value to plus or minus MAX_COUNT, and nearest rounds through it.
 * check_counts stops the job on any value beyond that bound. open_output records the file and unit
 * in the report before opening.
 */
#include "output/records.h"

#include <cmath>

#include "base/messages.h"
#include "base/report.h"

namespace kestovar::records {

long long truncated(double v) {
  constexpr double bound = MAX_COUNT;
  // Written as a negated test so that NaN also lands here and gives -MAX_COUNT.
  if (!(v > -bound)) return -static_cast<long long>(bound);
  if (v > bound) return static_cast<long long>(bound);
  // The cast drops the fraction toward zero: -2.7 becomes -2.
  return static_cast<long long>(v);
}

long long nearest(double v) {
  // Example: 2.5 gives 3, -2.5 gives -3, and 0 gives 0.5 truncated to 0.
  return truncated(v + std::copysign(0.5, v));
}

void check_counts(Report& report, std::span<const float> values, const std::string& file,
                  const std::string& what) {
  for (size_t i = 0; i < values.size(); ++i) {
    // A NaN fails this comparison, so it is reported like an overflow.
    if (std::fabs(values[i]) <= MAX_COUNT) continue;
    show_message(report, " => " + what + " of point" + text::fmt_i(static_cast<long long>(i), 6) +
                             " is " + text::trim(text::fmt_e(values[i], 12, 4)) +
                             ": beyond the integer columns of " + file);
    stop_box(report, " => Intensity too large for the integer columns of " + file);
  }
}

void open_output(Report& report, int unit, const std::string& name) {
  report.CurrentFileName = name;
  report.CurrentUnit = unit;
  if (!report.files.open(unit, name, OpenStatus::Replace)) {
    show_message(report, " => Cannot open " + name + ": " + report.files.last_error());
    stop_box(report, " => Error opening file: " + name + " Unit:" + text::fmt_i(unit, 2));
  }
}

}  // namespace kestovar::records
