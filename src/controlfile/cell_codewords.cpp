/*
 * Makes the six cell codewords of a phase follow the metric ties of its Laue class.
 * follow_metric_ties works on a copy, so constrain_cell_codewords writes slots 6 to 11 of the
 * phase and warns only when something changed. Parameter numbers the codewords no longer carry go
 * to the reader's Released list.
 */
#include "controlfile/cell_codewords.h"

#include <string>

#include "base/messages.h"
#include "model/codeword.h"
#include "model/model_store.h"
#include "model/phase.h"
#include "symmetry/space_group.h"
#include "text/fortran_format.h"

namespace kestovar {

bool follow_metric_ties(const MetricTies& ties, std::array<float, 6>& codes,
                        std::vector<int>* released) {
  bool changed = false;
  // An equal code is no change. A parameter number is released only when the old code refined one
  // and the new code refines a different one or none.
  auto set = [&](size_t k, float code) {
    if (codes[k] == code) return;
    const int p = decode_codeword(codes[k]).ParNo;
    if (released && p != 0 && p != decode_codeword(code).ParNo) released->push_back(p);
    codes[k] = code;
    changed = true;
  };
  // Zeros are set first, and fixed members are skipped below, so a fixed value can never lend its
  // codeword to its tied set.
  for (size_t k = 0; k < 6; ++k)
    if (ties.zero[k]) set(k, 0.0f);
  for (size_t lead = 0; lead < 6; ++lead) {
    float code = 0.0f;
    bool refined = false;
    // For example, with a and b tied to lead 0, if a refines nothing but b carries parameter 5,
    // b's code is found and given to both.
    for (size_t k = 0; k < 6 && !refined; ++k)
      if (static_cast<size_t>(ties.tie[k]) == lead && !ties.zero[k] &&
          decode_codeword(codes[k]).ParNo != 0) {
        code = codes[k];
        refined = true;
      }
    if (!refined) continue;
    for (size_t k = 0; k < 6; ++k)
      if (static_cast<size_t>(ties.tie[k]) == lead && !ties.zero[k]) set(k, code);
  }
  return changed;
}

void constrain_cell_codewords(ModelStore& store, Phase& ph, int laue, int unique_axis,
                              bool laue_from_symbol, int line) {
  const MetricTies ties = laue_metric_ties(laue, unique_axis, laue_from_symbol);
  std::array<float, 6> codes{};
  for (size_t k = 0; k < 6; ++k) codes[k] = ph.slot[6 + k].code;
  if (!follow_metric_ties(ties, codes, &store.job->reader.Released)) return;
  std::string now;
  for (size_t k = 0; k < 6; ++k) {
    ph.slot[6 + k].code = codes[k];
    now += text::fmt_f(codes[k], 9, 2);
  }
  const std::string warning = " => Warning: the cell codewords (line " + std::to_string(line) +
                              ") do not follow the Laue class " +
                              text::trim(laue_class_name(laue)) + ": " + metric_ties_text(ties);
  const std::string result = "    the cell codewords are now:" + now;
  for (const std::string& t : {warning, result}) {
    show_message(store, t);
    write_listing(store, t);
  }
}

}  // namespace kestovar
