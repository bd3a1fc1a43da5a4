#include "output/records.h"

#include <cmath>

#include "run/messages.h"
#include "run/model_store.h"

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

void open_output(ModelStore& store, int unit, const std::string& name) {
  store.CurrentFileName = name;
  store.CurrentUnit = unit;
  if (!store.files.open(unit, name, OpenStatus::Replace))
    stop_box(store, " => Error opening file: " + name + " Unit:" + text::fmt_i(unit, 2));
}

}  // namespace kestovar::records
