// Small helpers of the output writers: formatted records to a unit, value conversions of the
// integer columns, and opening an output file whose name the file kinds do not cover.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/fortran_format.h"

namespace kestovar {

struct ModelStore;

namespace records {

// Writes the records of a formatted list to a unit.
void write(ModelStore& store, int unit, std::string_view format,
           const std::vector<text::Item>& items);

inline text::Item num(int v) {
  return static_cast<long long>(v);
}
inline text::Item num(long long v) {
  return v;
}
inline text::Item num(float v) {
  return static_cast<double>(v);
}
inline text::Item num(double v) {
  return v;
}
inline text::Item str(std::string s) {
  return s;
}

// A real truncated toward zero, held inside +-1e15 (far beyond any printed field).
long long truncated(double v);
// The nearest integer, halves away from zero (0.5 added with the sign, then truncated).
long long nearest(double v);

// Opens `name` on `unit` with status "unknown", as the file kinds do; stops the run with the
// opening message when it cannot be opened.
void open_unknown(ModelStore& store, int unit, const std::string& name);

}  // namespace records
}  // namespace kestovar
