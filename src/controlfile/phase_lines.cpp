#include "controlfile/phase_lines.h"

#include <cctype>
#include <vector>

#include "base/messages.h"
#include "controlfile/line_reader.h"
#include "model/model_store.h"

namespace kestovar {

bool read_text_line(ModelStore& store, std::string& line) {
  int& number = store.job->reader.PcrLine;
  for (;;) {
    ++number;
    if (!store.files.read_line(unit::PCR, line)) return false;
    if (!line.empty() && line[0] == '!') continue;
    return true;
  }
}

bool peek_significant_line(ModelStore& store, std::string& line, int& number) {
  int& current = store.job->reader.PcrLine;
  for (;;) {
    if (!store.files.read_line(unit::PCR, line)) return false;
    ++current;
    if ((!line.empty() && line[0] == '!') || line.find_first_not_of(" \t\r") == std::string::npos)
      continue;  // comments and blank lines are passed over as the line reader does
    // Step back over this line: the next read takes it again and counts it again.
    store.files.backspace(unit::PCR);
    number = current;
    --current;
    return true;
  }
}

bool looks_like_atom_line(std::string_view line) {
  std::vector<std::string> words;
  size_t k = 0;
  while (k < line.size() && words.size() < 2) {
    const size_t a = line.find_first_not_of(" \t,", k);
    if (a == std::string_view::npos) break;
    size_t b = line.find_first_of(" \t,", a);
    if (b == std::string_view::npos) b = line.size();
    words.emplace_back(line.substr(a, b - a));
    k = b;
  }
  if (words.size() < 2) return false;
  const unsigned char type = static_cast<unsigned char>(words[1][0]);
  return std::isalpha(type) != 0;
}

std::string reals_spec(size_t n) {
  return std::string(n, 'F');
}

void read_slot_values(ModelStore& store, ParamSlot* slots, std::initializer_list<int> which) {
  LineValues v = read_line_values(store, reals_spec(which.size()));
  size_t k = 0;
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
