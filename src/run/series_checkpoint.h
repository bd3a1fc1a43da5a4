// The checkpoint of a series of patterns (CODE_series.ckp): what a series interrupted by a stop,
// a crash or a full disk needs to go on exactly where its last complete file left it. It is
// replaced whole (written beside and renamed over) after every file, and that rename is the
// moment a file of the series counts as done: the control file as that job left it, the length
// of the series table and of the files the jobs append to at that moment, and the next number.
// A resumed series cuts the table and the appended files back to those lengths and puts the
// control file back, so that nothing of a job cut short survives and no file is refined twice.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestovar {

struct SeriesCheckpoint {
  std::string pcr_code;     // the control-file code of the series
  std::string series_code;  // the common beginning of the data-file codes
  int first = 0, last = 0, step = 1;
  int next = 0;               // the number to look for next
  int done = 0;               // data files refined so far
  int last_done = -1;         // number of the last data file refined; -1 before the first
  long long table_bytes = 0;  // length of CODE_series.csv; 0 before its header
  // Files that every job appends to (CODE.rpa, CODE.sav) and their lengths; -1 for a file that
  // did not exist.
  std::vector<std::pair<std::string, long long>> appended;
  std::vector<std::string> drawn;  // the columns of the drawing CODE_series.svg
  std::string control;             // the control file, byte for byte
};

// The text of the checkpoint file.
std::string checkpoint_text(const SeriesCheckpoint& c);

// Reads the text of a checkpoint file. False with the line of the fault in `error` when the
// text is not a whole checkpoint.
bool parse_checkpoint(std::string_view text, SeriesCheckpoint& c, std::string& error);

// True when the checkpoint belongs to the series asked for (same data code, same first number
// and direction) and that series still has numbers to run: then it can be resumed.
bool can_resume(const SeriesCheckpoint& c, const std::string& series_code, int first, int last);

}  // namespace kestovar
