// The observed and calculated intensities of a phase of integrated intensities (Irf 4 or -4)
// after the last cycle: a listing in the output file and, with Prf set, a column file
// CODE<n>.foc that a plotting program can read (h, k, l, the vector number, F2obs, sigma,
// F2calc, their difference in sigmas and 0 for an observation, 1 for a group left out).
//
// One row a reflection in reading order. The members of a peak cluster (F2obs < 0) show their
// own calculated intensity; the line that closes a group shows the observed value, its sigma,
// the sum of the calculated intensities of the group and the difference, " Excl" when the group
// is below RMub sigma and takes no part in the refinement.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kestovar {

struct ModelStore;

struct IntegratedRow {
  int h = 0, k = 0, l = 0, ivk = 0, group = 1;
  float F2obs = 0, SigF2 = 0, Icalc = 0;
};

// A closed group: the sum of the calculated intensities of its members and whether it is an
// observation (F2obs >= RMub SigF2).
struct IntegratedGroup {
  size_t last = 0;  // the row that closes it
  double Ic = 0.0;
  bool observed = false;
};
std::vector<IntegratedGroup> integrated_groups(std::span<const IntegratedRow> rows, float RMub);

// The listing lines (heading first); `vectors`: the phase has propagation vectors (IVK column).
std::vector<std::string> integrated_listing_lines(std::span<const IntegratedRow> rows, float RMub,
                                                  bool vectors);
// The lines of the column file: a comment heading, then one line per closed group.
std::vector<std::string> integrated_file_lines(std::span<const IntegratedRow> rows, float RMub,
                                               const std::string& title);

// The thin writer: the rows of `phase` from the store (intensities of the current structure),
// the listing to the output file and, when `file`, CODE<phase>.foc written as a replacement.
void write_integrated_listing(ModelStore& store, int phase, bool file);

}  // namespace kestovar
