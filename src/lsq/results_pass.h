// Which results pass follows a solution: the pass of an ordinary cycle, which applies the shifts,
// or the final pass of a converged refinement, which applies none and writes the results once
// more as those of the last cycle.
#pragma once

#include <cstdint>

namespace kestovar {

enum class PassKind : std::uint8_t { Cycle, Final };

struct ResultsPass {
  int cycle = 0;
  PassKind kind = PassKind::Cycle;
  bool last = false;  // the last cycle or the final pass: the summary is written

  bool final_pass() const { return kind == PassKind::Final; }
};

// The pass of cycle `cycle` of at most `ncy`.
inline ResultsPass cycle_pass(int cycle, int ncy) {
  return {cycle, PassKind::Cycle, cycle == ncy};
}

// The final pass after convergence, written as cycle `ncy`.
inline ResultsPass final_results_pass(int ncy) {
  return {ncy, PassKind::Final, true};
}

}  // namespace kestovar
