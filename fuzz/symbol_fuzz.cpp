// Fuzzing target: the space-group symbol interpreter, the expansion of the generators into
// the general position and the listing of the symmetry, as the phase reader runs them.
#include "base/messages.h"
#include "fuzz_support.h"
#include "model/model_store.h"
#include "symmetry/expansion.h"
#include "symmetry/symbol_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestovar;
  if (size > 40) return 0;  // the symbol field is 20 characters
  const std::string symbol(fuzz::text_of(data, size));
  interpret_symbol(symbol);
  SpaceGroup g;
  if (space_group_from_symbol(symbol, g)) {
    general_positions(g);
    symmetry_listing(g);
  }
  scratch::ScratchJob job = fuzz::scratch_job({});
  job.run([&](ModelStore& store) {
    interpret_symbol(store, symbol, 0);
    read_lattice_letter(store, symbol);
  });
  return 0;
}
