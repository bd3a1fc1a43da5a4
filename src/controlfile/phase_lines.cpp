/*
 * Reads control-file lines into parameter slots and formats slots back for the echo; value and
 * codeword lines use the same 1-based slot lists.
 */
#include "controlfile/phase_lines.h"

#include "base/messages.h"
#include "controlfile/line_reader.h"
#include "model/model_store.h"

namespace kestovar {

bool read_text_line(ModelStore& store, std::string& line) {
  int& number = store.job->reader.PcrLine;
  for (;;) {
    // The counter rises before each read, so comment lines are counted too, and at end of file
    // PcrLine names the line that was expected.
    ++number;
    if (!store.files.read_line(unit::PCR, line)) return false;
    if (!line.empty() && line[0] == '!') continue;
    return true;
  }
}

std::string reals_spec(size_t n) {
  return std::string(n, 'F');
}

void read_slot_values(ModelStore& store, ParamSlot* slots, std::initializer_list<int> which) {
  LineValues v = read_line_values(store, reals_spec(which.size()));
  size_t k = 0;
  // Field k of the line goes to the k-th listed slot: with {1, 17, 2} the first real lands in slot
  // 1 and the second in slot 17.
  for (int s : which) slots[s].value = v.r(k++);
}

void read_slot_codes(ModelStore& store, ParamSlot* slots, std::initializer_list<int> which) {
  LineValues v = read_line_values(store, reals_spec(which.size()));
  size_t k = 0;
  for (int s : which) slots[s].code = v.r(k++);
}

void read_slots_with_codes(ModelStore& store, ParamSlot* slots, std::initializer_list<int> which) {
  read_slot_values(store, slots, which);
  read_slot_codes(store, slots, which);
}

std::string slot_values(const ParamSlot* slots, std::initializer_list<int> which, int w, int d) {
  std::string r;
  for (int s : which) r += text::fmt_f(slots[s].value, w, d);
  return r;
}

std::string slot_codes(const ParamSlot* slots, std::initializer_list<int> which, int w, int d) {
  std::string r;
  for (int s : which) r += text::fmt_f(slots[s].code, w, d);
  return r;
}

}  // namespace kestovar
