/*
 * Implements the console and the scripted test backends of the windowing layer. ConsoleUi writes
 * each prompt as "[title] text" and reads the answer as one line of input; once input has ended,
 * every later prompt takes its no, cancel or default outcome without reading again. On a terminal,
 * status_line redraws one line in place, and status_shown_ makes every other output erase that
 * line first (clear_status) or end_status close it with a newline. RecordingUi logs calls into its
 * public vectors and answers from scripted vectors, each consumed in order through its own private
 * counter, falling back to false, no path or the default when a script runs out.
 */
#include "ui/console_ui.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

namespace kestovar::ui {

ConsoleUi::ConsoleUi(std::istream& in, std::ostream& out, std::string plot_file, bool terminal)
    : in_(in), out_(out), plot_file_(std::move(plot_file)), terminal_(terminal) {}

void ConsoleUi::clear_status() {
  if (!status_shown_) return;
  // Without this erase, the following text would overwrite only the start of the status line and
  // leave its tail visible.
  out_ << "\r\033[K";  // back to the start of the line, erased to its end
  status_shown_ = false;
}

void ConsoleUi::status_line(const std::string& text) {
  // Off a terminal the status becomes an ordinary line, and status_shown_ stays false, so
  // clear_status and end_status do nothing.
  if (!terminal_) return text_line(text);
  // The erase after the text removes what is left of a longer previous status line.
  out_ << "\r" << text << "\033[K" << std::flush;
  status_shown_ = true;
}

void ConsoleUi::end_status() {
  if (!status_shown_) return;
  // Keeps the last status visible by moving to a new line instead of erasing it.
  out_ << '\n' << std::flush;
  status_shown_ = false;
}

void ConsoleUi::text_line(const std::string& line) {
  clear_status();
  out_ << line << '\n' << std::flush;
}

std::optional<std::string> ConsoleUi::read_line() {
  // Makes end of input sticky, so later prompts do not read the stream again.
  if (at_end_) return std::nullopt;
  std::string line;
  if (!std::getline(in_, line)) {
    at_end_ = true;
    return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool ConsoleUi::question(const std::string& title, const std::string& text) {
  clear_status();
  out_ << "[" << title << "] " << text << " (y/n) " << std::flush;
  auto answer = read_line();
  if (!answer) {
    // Echoes the implied answer so the transcript shows what was chosen when input ended.
    out_ << "n\n";
    return false;
  }
  size_t i = answer->find_first_not_of(" \t");
  // Only the first non-blank character counts: " yes" gives true, while "" or "no" gives false.
  return i != std::string::npos && ((*answer)[i] == 'y' || (*answer)[i] == 'Y');
}

void ConsoleUi::message_box(const std::string& title, const std::string& text) {
  clear_status();
  out_ << "[" << title << "] " << text << '\n' << std::flush;
}

std::optional<std::string> ConsoleUi::open_file(const std::string& title,
                                                const std::string& filter_name,
                                                const std::string& pattern,
                                                const std::string& start_dir) {
  clear_status();
  out_ << "[" << title << "] " << filter_name << " (" << pattern << ") in "
       << (start_dir.empty() ? std::string("./") : start_dir) << ": " << std::flush;
  auto path = read_line();
  if (!path) out_ << '\n';
  // An empty or blank-only answer cancels; otherwise the path is trimmed, so "  a.txt \t" gives
  // "a.txt".
  if (!path || path->find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  size_t a = path->find_first_not_of(" \t"), b = path->find_last_not_of(" \t");
  return path->substr(a, b - a + 1);
}

int ConsoleUi::dialog(const std::string& title, const std::vector<std::string>& texts,
                      const std::vector<DialogButton>& buttons, int default_id) {
  clear_status();
  out_ << "[" << title << "]";
  for (const std::string& t : texts)
    if (!t.empty()) out_ << " " << t;
  out_ << " (";
  // Buttons are joined by "/", for example "(Yes/No/Cancel)".
  for (size_t i = 0; i < buttons.size(); ++i) out_ << (i ? "/" : "") << buttons[i].label;
  out_ << ") " << std::flush;
  auto answer = read_line();
  if (!answer) {
    out_ << '\n';
    return default_id;
  }
  const size_t i = answer->find_first_not_of(" \t");
  if (i == std::string::npos) return default_id;
  const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*answer)[i])));
  for (const DialogButton& b : buttons)
    if (!b.label.empty() && std::tolower(static_cast<unsigned char>(b.label[0])) == c) return b.id;
  return default_id;
}

std::string ConsoleUi::show_plot(const Drawing& drawing) {
  // A drawing named "map" goes to "map.svg"; an unnamed one goes to the constructor's file.
  return write_svg_file(drawing, drawing.name.empty() ? plot_file_ : drawing.name + ".svg");
}

std::optional<std::string> RecordingUi::read_line() {
  // Returns the scripted lines in order, then acts as end of input.
  if (next_typed_ >= typed.size()) return std::nullopt;
  return typed[next_typed_++];
}

bool RecordingUi::question(const std::string& title, const std::string& text) {
  questions.push_back(title + "|" + text);
  // Each question is logged, then answered from the script; once the script runs out, the answer
  // is "no".
  return next_answer_ < answers.size() ? answers[next_answer_++] : false;
}

int RecordingUi::dialog(const std::string& title, const std::vector<std::string>& texts,
                        const std::vector<DialogButton>&, int default_id) {
  std::string d = title;
  for (const std::string& t : texts) d += "|" + t;
  dialogs.push_back(d);
  return next_dialog_answer_ < dialog_answers.size() ? dialog_answers[next_dialog_answer_++]
                                                     : default_id;
}

std::optional<std::string> RecordingUi::open_file(const std::string& title, const std::string&,
                                                  const std::string&, const std::string&) {
  // Logged in `boxes` with a "dialog|" prefix, not in `dialogs`. An empty scripted result still
  // uses up its entry and cancels.
  boxes.push_back("dialog|" + title);
  if (next_dialog_ >= dialog_results.size()) return std::nullopt;
  const std::string& r = dialog_results[next_dialog_++];
  if (r.empty()) return std::nullopt;
  return r;
}

}  // namespace kestovar::ui
