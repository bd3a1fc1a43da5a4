// Fuzzing target: the symmetry-operator text parser (SYMM and MSYM lines), the rotation
// look-up and the writer of operators. An operator of a crystal (rotation entries -1, 0, 1,
// determinant +-1) that parses is written as text with its translation reduced into the cell,
// as the listings write it, and read back: the rotation must come back unchanged.
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "symmetry/operator_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestovar;
  if (size > 200) return 0;  // control-file lines are at most 132 characters
  const std::string line(fuzz::text_of(data, size));
  int column = 6;
  SymmetryOperator op;
  if (try_parse_operator(line, column, op).error == OperatorError::None) {
    find_rotation(op.R, 1, 48);
    bool crystal = std::abs(determinant(op.R)) == 1;
    for (const auto& row : op.R)
      for (int v : row) crystal = crystal && std::abs(v) <= 1;
    if (crystal) {
      for (auto& t : op.t) t -= std::floor(t);
      const std::string written = "SYMM " + operator_to_text(op);
      int again_column = 6;
      SymmetryOperator again;
      if (try_parse_operator(written, again_column, again).error != OperatorError::None ||
          again.R != op.R)
        std::abort();
    }
  }
  MagneticOperator mop;
  if (try_parse_magnetic_operator(line, mop).error == OperatorError::None)
    find_rotation(mop.M, 1, 48);
  return 0;
}
