// Where the messages, listings and stops of a job go: the windowing layer, the open files by
// unit and the unit that takes the messages. The computing cores that need to say something or
// to stop take this narrow view instead of the whole model store; the store is one (it derives
// from it), so a stage holding the store passes it as it is.
#pragma once

#include <string>

#include "base/file_table.h"
#include "ui/ui.h"

namespace kestovar {

struct Report {
  explicit Report(ui::Ui& window) : ui(&window) {}

  ui::Ui* ui;                   // the windowing layer (not owned)
  FileTable files;              // open files by unit
  int MessageUnit = 6;          // 6: the text window; otherwise a unit number
  std::string CurrentFileName;  // the file opened or replaced last (for the messages)
  int CurrentUnit = 0;
};

}  // namespace kestovar
