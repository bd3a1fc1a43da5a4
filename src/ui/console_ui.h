// Console backend of the windowing layer: the text window is standard output,
// questions and dialogs read standard input. At end of input every question
// answers "no", every file dialog is cancelled, a dialog with push buttons returns its default
// button and message boxes return at once, so batch runs never wait. Plot windows are rendered
// as SVG files named after the drawing (NAME.svg), replaced whole at every redraw. On a terminal
// the status line of a long computation is redrawn in place; elsewhere it is a line of text.
#pragma once

#include <iosfwd>
#include <string>

#include "ui/svg.h"
#include "ui/ui.h"

namespace kestovar::ui {

class ConsoleUi : public Ui {
 public:
  // `terminal`: the output is a terminal, where a line can be redrawn in place.
  ConsoleUi(std::istream& in, std::ostream& out, std::string plot_file = "kestovar_plot.svg",
            bool terminal = false);
  void text_line(const std::string& line) override;
  std::optional<std::string> read_line() override;
  bool question(const std::string& title, const std::string& text) override;
  // Shows the texts and the buttons and reads a line: a button is chosen by the first letter
  // of its label; an empty line or the end of input chooses `default_id`.
  int dialog(const std::string& title, const std::vector<std::string>& texts,
             const std::vector<DialogButton>& buttons, int default_id) override;
  void message_box(const std::string& title, const std::string& text) override;
  std::optional<std::string> open_file(const std::string& title, const std::string& filter_name,
                                       const std::string& pattern,
                                       const std::string& start_dir) override;
  // Writes NAME.svg (the drawing's name; the constructor's file when it has none) through a
  // temporary file renamed over it, so that a viewer never sees half a drawing.
  std::string show_plot(const Drawing& drawing) override;
  void status_line(const std::string& text) override;
  bool live_status() const override { return terminal_; }
  void end_status() override;

 private:
  // Erases a status line shown in place, before other output.
  void clear_status();

  std::istream& in_;
  std::ostream& out_;
  std::string plot_file_;
  bool at_end_ = false;
  bool terminal_ = false;
  bool status_shown_ = false;
};

// A backend that records everything and answers from a script; used by tests.
class RecordingUi : public Ui {
 public:
  std::vector<std::string> lines;           // text-window lines
  std::vector<std::string> boxes;           // "title|text" of every message box
  std::vector<std::string> questions;       // "title|text" of every question
  std::vector<bool> answers;                // answers given to questions, in order
  std::vector<std::string> dialog_results;  // paths returned by open_file, in order ("" cancels)
  std::vector<std::string> typed;           // lines returned by read_line
  std::vector<std::string> dialogs;         // "title|text|text..." of every dialog
  std::vector<int> dialog_answers;          // buttons pressed, in order (then the default)
  std::vector<Drawing> plots;
  std::vector<std::string> status;  // status lines, apart from the text window
  std::string main_title;           // title of the main window

  void open_main_window(const std::string& title) override { main_title = title; }
  void text_line(const std::string& line) override { lines.push_back(line); }
  std::optional<std::string> read_line() override;
  bool question(const std::string& title, const std::string& text) override;
  int dialog(const std::string& title, const std::vector<std::string>& texts,
             const std::vector<DialogButton>& buttons, int default_id) override;
  void message_box(const std::string& title, const std::string& text) override {
    boxes.push_back(title + "|" + text);
  }
  std::optional<std::string> open_file(const std::string& title, const std::string& filter_name,
                                       const std::string& pattern,
                                       const std::string& start_dir) override;
  std::string show_plot(const Drawing& drawing) override {
    plots.push_back(drawing);
    return {};
  }
  void status_line(const std::string& text) override { status.push_back(text); }

 private:
  size_t next_answer_ = 0, next_dialog_ = 0, next_typed_ = 0, next_dialog_answer_ = 0;
};

}  // namespace kestovar::ui
