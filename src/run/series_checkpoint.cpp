/*
 * Writes and reads the text form of a series checkpoint and decides whether one can be resumed.
 * checkpoint_text writes the fixed first line and then one "key values" line per field. It adds an
 * "appended" line per file and a "drawn" line per column, and finishes with the control file
 * between its byte count and "end". parse_checkpoint accepts the keyed lines in any order until
 * "control-bytes". That key must come last, after the numbers, next, done and table-bytes lines.
 * The control file is then taken by its length, so newlines inside it are never read as keys.
 */
#include "run/series_checkpoint.h"

#include <charconv>
#include <sstream>

namespace kestovar {

namespace {

constexpr std::string_view kFirstLine = "Kestovar series checkpoint 1";

// Succeeds only when the whole field is an integer: from_chars stops at the first other character,
// so "12x" fails, and a value past long long fails with an error code.
bool to_number(std::string_view s, long long& v) {
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  return !s.empty() && ec == std::errc() && ptr == end;
}

// Reads the checkpoint line by line; the control file is taken by its length.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  int line() const { return line_; }
  // Gives the next line without its '\n'; a last line with no '\n' is never returned, so text cut
  // inside a line reads as ending early.
  bool next(std::string_view& l) {
    if (pos_ >= text_.size()) return false;
    const size_t nl = text_.find('\n', pos_);
    if (nl == std::string_view::npos) return false;
    l = text_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    ++line_;
    return true;
  }
  // Takes exactly n bytes whatever they hold, counting the newlines among them so that line()
  // stays right for the lines after. When fewer than n bytes remain it returns false and consumes
  // nothing.
  bool bytes(size_t n, std::string& out) {
    if (text_.size() - pos_ < n) return false;
    out.assign(text_.substr(pos_, n));
    for (char c : out)
      if (c == '\n') ++line_;
    pos_ += n;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 0;
};

// Splits "key rest".
void key_rest(std::string_view l, std::string_view& key, std::string_view& rest) {
  // Only the first blank splits, so a rest holding blanks stays whole; with no blank the whole
  // line is the key and the rest is empty.
  const size_t blank = l.find(' ');
  key = l.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : l.substr(blank + 1);
}

// Succeeds only with exactly `count` integers; two blanks in a row make an empty field, which
// to_number rejects.
bool numbers(std::string_view rest, std::vector<long long>& out, size_t count) {
  out.clear();
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    long long v = 0;
    if (!to_number(rest.substr(0, blank), v)) return false;
    out.push_back(v);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return out.size() == count;
}

}  // namespace

// Example: a control file "a\nb" is written as "control-bytes 3", the three bytes, then "\nend\n".
std::string checkpoint_text(const SeriesCheckpoint& c) {
  std::ostringstream o;
  o << kFirstLine << '\n'
    << "pcr-code " << c.pcr_code << '\n'
    << "series-code " << c.series_code << '\n'
    << "numbers " << c.first << ' ' << c.last << ' ' << c.step << '\n'
    << "next " << c.next << '\n'
    << "done " << c.done << ' ' << c.last_done << '\n'
    << "table-bytes " << c.table_bytes << '\n';
  // The length comes before the name, so a name with blanks survives key_rest on reading.
  for (const auto& [name, bytes] : c.appended) o << "appended " << bytes << ' ' << name << '\n';
  for (const std::string& d : c.drawn) o << "drawn " << d << '\n';
  o << "control-bytes " << c.control.size() << '\n' << c.control << "\nend\n";
  return o.str();
}

bool parse_checkpoint(std::string_view text, SeriesCheckpoint& c, std::string& error) {
  // Fields that the text lacks keep their defaults, and nothing of an earlier parse stays in c.
  c = SeriesCheckpoint{};
  Reader r(text);
  // A fault of the line just read, or of the line that should have come next.
  auto fault_at = [&](int line, const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  };
  auto fault = [&](const std::string& what) { return fault_at(r.line(), what); };
  auto fault_next = [&](const std::string& what) { return fault_at(r.line() + 1, what); };
  std::string_view l, key, rest;
  if (!r.next(l) || l != kFirstLine) return fault_at(1, "not a checkpoint of a series");
  std::vector<long long> v;
  bool have_numbers = false, have_next = false, have_done = false, have_table = false;
  for (;;) {
    if (!r.next(l)) return fault_next("the checkpoint ends before the control file");
    key_rest(l, key, rest);
    if (key == "pcr-code") {
      c.pcr_code = rest;
    } else if (key == "series-code") {
      c.series_code = rest;
    } else if (key == "numbers" && numbers(rest, v, 3)) {
      c.first = static_cast<int>(v[0]);
      c.last = static_cast<int>(v[1]);
      c.step = static_cast<int>(v[2]);
      have_numbers = true;
    } else if (key == "next" && numbers(rest, v, 1)) {
      c.next = static_cast<int>(v[0]);
      have_next = true;
    } else if (key == "done" && numbers(rest, v, 2)) {
      c.done = static_cast<int>(v[0]);
      c.last_done = static_cast<int>(v[1]);
      have_done = true;
    } else if (key == "table-bytes" && numbers(rest, v, 1)) {
      c.table_bytes = v[0];
      have_table = true;
    } else if (key == "appended") {
      std::string_view size, name;
      key_rest(rest, size, name);
      long long bytes = 0;
      if (!to_number(size, bytes) || name.empty()) return fault("unreadable appended file");
      c.appended.emplace_back(std::string(name), bytes);
    } else if (key == "drawn") {
      c.drawn.emplace_back(rest);
    } else if (key == "control-bytes" && numbers(rest, v, 1) && v[0] >= 0) {
      if (!have_numbers || !have_next || !have_done || !have_table)
        return fault("the checkpoint lacks its numbers");
      if (c.step != 1 && c.step != -1) return fault("the step of the numbers is not 1 or -1");
      if (!r.bytes(static_cast<size_t>(v[0]), c.control))
        return fault_next("the control file is cut short");
      // The writer puts '\n' after the control bytes, so the next line must be empty and the one
      // after it "end".
      if (!r.next(l) || !l.empty() || !r.next(l) || l != "end")
        return fault_next("the checkpoint does not end after the control file");
      return true;
    } else {
      return fault("unreadable line: " + std::string(l));
    }
  }
}

bool can_resume(const SeriesCheckpoint& c, const std::string& series_code, int first, int last) {
  // Example: first 5 and last 1 give step -1, so a checkpoint with next 3 can resume but one with
  // next 0 cannot. The checkpoint's own last number is not compared.
  const int step = last < first ? -1 : 1;
  if (c.series_code != series_code || c.first != first || c.step != step) return false;
  return step > 0 ? c.next >= first && c.next <= last : c.next <= first && c.next >= last;
}

}  // namespace kestovar
