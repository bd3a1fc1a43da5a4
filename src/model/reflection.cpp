/*
 * Keeps the reflection counts of each phase, packs and unpacks the reflection code, and orders
 * records by position. Profile reflections sit in records 1 upwards in phase order, so first_of
 * and Nref give sort_by_position its range directly. Integrated reflections are counted downwards
 * from IRS.
 */
#include "model/reflection.h"

#include <algorithm>
#include <numeric>

namespace kestovar {

int ReflectionList::profile_total() const {
  int n = 0;
  for (int p = 1; p <= NPHT; ++p) n += Nref[p];
  return n;
}

int ReflectionList::first_of(int phase) const {
  int n = 0;
  for (int p = 1; p < phase && p <= NPHT; ++p) n += Nref[p];
  return n;
}

int ReflectionList::total() const {
  int n = profile_total();
  for (int p = 1; p <= NPHT; ++p) n += NrefInt[p];
  return n;
}

int ReflectionList::first_integrated(int phase) const {
  int n = IRS;
  for (int p = 1; p < phase && p <= NPHT; ++p) n -= NrefInt[p];
  return n;
}

int pack_reflection_code(int phase, int wavelength, int h, int k, int l) {
  // Each of h, k and l takes one byte offset by 128. Phase 1, wavelength 1, h=1, k=0, l=-1 gives
  // ((9*256+129)*256+128)*256+127 = 159481983.
  return ((((8 * phase + wavelength) * 256 + h + 128) * 256 + k + 128) * 256) + l + 128;
}

ReflectionCode unpack_reflection_code(int code) {
  ReflectionCode c;
  c.l = code % 256 - 128;
  code /= 256;
  c.k = code % 256 - 128;
  code /= 256;
  c.h = code % 256 - 128;
  code /= 256;
  c.wavelength = code % 8;
  c.phase = code / 8;
  return c;
}

void sort_by_position(ReflectionList& list, int first, int count) {
  if (count < 2) return;
  std::vector<int> index(static_cast<size_t>(count));
  // Indices start at first+1 because record 0 is unused. stable_sort keeps reflections at equal
  // positions in their earlier order.
  std::iota(index.begin(), index.end(), first + 1);
  std::stable_sort(index.begin(), index.end(),
                   [&](int a, int b) { return list.refl[a].Tk < list.refl[b].Tk; });
  std::vector<Reflection> sorted;
  sorted.reserve(index.size());
  for (int i : index) sorted.push_back(list.refl[i]);
  std::copy(sorted.begin(), sorted.end(), list.refl.begin() + first + 1);
}

void sort_phase_reflections(ReflectionList& list, int phase) {
  sort_by_position(list, list.first_of(phase), list.Nref[phase]);
}

void sort_all_reflections(ReflectionList& list) {
  sort_by_position(list, 0, list.profile_total());
}

}  // namespace kestovar
