/*
 * Turns the observed and calculated intensities of an integrated-intensity phase into rows, groups
 * them into peak clusters and writes them as a listing and as a column file. integrated_groups
 * alone decides which rows close a group and what each group sums to. Both line builders call it,
 * so the listing and the file agree on the groups and on which of them are excluded.
 * write_integrated_listing builds the rows from the store and feeds both builders.
 */
#include "output/integrated_listing.h"

#include <cmath>
#include <cstdlib>

#include "base/atomic_file.h"
#include "base/messages.h"
#include "calc/integrated_stage.h"
#include "model/model_store.h"
#include "structure/structure_model.h"
#include "text/fortran_format.h"

namespace kestovar {

using text::fmt_f;
using text::fmt_i;

namespace {

// The difference of a group in sigmas (0 when the sigma is not positive).
double in_sigmas(const IntegratedRow& r, double Ic) {
  return r.SigF2 > 0.0f ? (r.F2obs - Ic) / r.SigF2 : 0.0;
}

}  // namespace

// A row with a negative F2obs adds its Icalc to the running sum and leaves the group open. The
// next row with F2obs >= 0 adds its own Icalc, closes the group and resets the sum. Rows with
// Icalc 10, 20, 5, F2obs -1, -1, 40, SigF2 4 and RMub 3 give one group closed by row 2 with Ic 35.
// It is observed, since 12 <= 40. Rows after the last closing row belong to no group.
std::vector<IntegratedGroup> integrated_groups(std::span<const IntegratedRow> rows, float RMub) {
  std::vector<IntegratedGroup> groups;
  double ic = 0.0;
  for (size_t j = 0; j < rows.size(); ++j) {
    ic += rows[j].Icalc;
    if (rows[j].F2obs < 0.0f) continue;
    groups.push_back({j, ic, rows[j].SigF2 * RMub <= rows[j].F2obs});
    ic = 0.0;
  }
  return groups;
}

std::vector<std::string> integrated_listing_lines(std::span<const IntegratedRow> rows, float RMub,
                                                  bool vectors) {
  std::vector<std::string> out;
  out.push_back(std::string("  No.   H   K   L") + (vectors ? " IVK" : "") +
                " Grp       F2obs       SigF2      F2calc   F2obs-F2calc  (Fo-Fc)/Sig");
  const std::vector<IntegratedGroup> groups = integrated_groups(rows, RMub);
  size_t g = 0;
  for (size_t j = 0; j < rows.size(); ++j) {
    const IntegratedRow& r = rows[j];
    std::string l = fmt_i(static_cast<long long>(j + 1), 5) + fmt_i(r.h, 4) + fmt_i(r.k, 4) +
                    fmt_i(r.l, 4) + (vectors ? fmt_i(r.ivk, 4) : "") + fmt_i(r.group, 4);
    // The groups come in increasing order of their closing rows, so one index g advances with j
    // and no search is needed.
    if (g < groups.size() && groups[g].last == j) {
      const IntegratedGroup& grp = groups[g++];
      l += fmt_f(r.F2obs, 12, 3) + fmt_f(r.SigF2, 12, 3) + fmt_f(grp.Ic, 12, 3) +
           fmt_f(r.F2obs - grp.Ic, 15, 3) + fmt_f(in_sigmas(r, grp.Ic), 13, 2);
      if (!grp.observed) l += " Excl";
    } else {
      // A member of a peak cluster closed by a later line: its own calculated intensity.
      l += std::string(24, ' ') + fmt_f(r.Icalc, 12, 3);
    }
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> integrated_file_lines(std::span<const IntegratedRow> rows, float RMub,
                                               const std::string& title) {
  std::vector<std::string> out;
  out.push_back("# " + title);
  out.push_back("#   H   K   L IVK        F2obs        SigF2       F2calc  (Fo-Fc)/Sig Excl");
  for (const IntegratedGroup& grp : integrated_groups(rows, RMub)) {
    // The closing row supplies the indices and the observed values; the members of the cluster get
    // no line of their own here.
    const IntegratedRow& r = rows[grp.last];
    out.push_back("  " + fmt_i(r.h, 4) + fmt_i(r.k, 4) + fmt_i(r.l, 4) + fmt_i(r.ivk, 4) +
                  fmt_f(r.F2obs, 13, 4) + fmt_f(r.SigF2, 13, 4) + fmt_f(grp.Ic, 13, 4) +
                  fmt_f(in_sigmas(r, grp.Ic), 13, 3) + fmt_i(grp.observed ? 0 : 1, 5));
  }
  return out;
}

void write_integrated_listing(ModelStore& store, int phase, bool file) {
  ReflectionList& list = store.job->reflections;
  const Phase& ph = store.job->phases[static_cast<size_t>(phase)];
  StructureModels models;
  read_structure_models(store, *store.job, models);
  IntegratedTerms t;
  integrated_terms(store, models, phase, 0, t);
  std::vector<IntegratedRow> rows(t.terms.size());
  const int first = list.first_integrated(phase);
  for (size_t j = 0; j < rows.size(); ++j) {
    // The rows run downward through the reflection list from the phase's first integrated index,
    // one row per term, so row j pairs with term j.
    const Reflection& r = list.refl[static_cast<size_t>(first) - j];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    rows[j] = {
        c.h, c.k, c.l, r.Ivk, r.ScaleGroup, t.terms[j].F2obs, t.terms[j].SigF2, t.terms[j].Icalc};
  }
  write_unit(store, unit::OUT, "");
  write_unit(store, unit::OUT,
             " => Observed and calculated integrated intensities of phase" + fmt_i(phase, 3) +
                 ": " + text::trim(ph.PhaseName));
  for (const std::string& l : integrated_listing_lines(rows, ph.RMub, ph.Nvk != 0))
    write_unit(store, unit::OUT, l);
  if (!file) return;
  const std::string name = text::trim(store.run.PcrCode) + std::to_string(phase) + ".foc";
  AtomicTextFile out = open_replacement(store, name);
  for (const std::string& l : integrated_file_lines(rows, ph.RMub, text::trim(ph.PhaseName)))
    out.write_line(l);
  commit_replacement(store, out);
}

}  // namespace kestovar
