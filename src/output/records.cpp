#include "output/records.h"

#include <cmath>

#include "base/messages.h"
#include "base/report.h"

namespace kestovar::records {

long long truncated(double v) {
  constexpr double bound = 1.0e15;
  if (!(v > -bound)) return -static_cast<long long>(bound);
  if (v > bound) return static_cast<long long>(bound);
  return static_cast<long long>(v);
}

long long nearest(double v) {
  return truncated(v + std::copysign(0.5, v));
}

void open_output(Report& report, int unit, const std::string& name) {
  report.CurrentFileName = name;
  report.CurrentUnit = unit;
  if (!report.files.open(unit, name, OpenStatus::Replace))
    stop_box(report, " => Error opening file: " + name + " Unit:" + text::fmt_i(unit, 2));
}

}  // namespace kestovar::records
