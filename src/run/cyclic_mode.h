// The cyclic mode: a numbered series of intensity data files (yy1.dat, yy2.dat, ... or yy12.dat,
// yy11.dat, ...) refined one after the other with one control file, each job starting from the
// values the previous one refined (the control file is rewritten after every job). The messages
// of the jobs go to the log file CODE.log; the text window shows one line per data file with its
// chi-square.
//
// Beside the log, the series keeps:
//   - CODE_series.csv, the table of the series (run/series_table.h), one row added as each data
//     file finishes (its first row, with the header, replaces an older table whole);
//   - CODE_series.svg, chosen columns of the table against the file number, and the series table
//     in the report CODE.html, both replaced whole after every data file;
//   - CODE_series.ckp, the checkpoint (run/series_checkpoint.h), replaced whole after every data
//     file: a series interrupted by a stop, a crash or a full disk resumes from it.
//
// Appending the rows keeps the cost of a file independent of the length of the series; the
// checkpoint records the length of the table that belongs to the files done, so the rows of a
// job cut short are cut off again when the series resumes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kestovar {

struct ModelStore;

// The points of the bookkeeping of one data file, in order: its job has ended (the control file
// rewritten, the appended files grown), its row is in the table, its checkpoint is committed.
enum class SeriesPoint { JobDone, RowWritten, Committed };

struct SeriesOptions {
  // Columns of the table to draw (names or numbers); empty: Chi2 and the refined cell parameters.
  std::vector<std::string> drawn;
  // Called at every point of every data file with its number (the tests interrupt a series
  // there).
  std::function<void(SeriesPoint, int)> at_point;
};

// Runs the mode: asks for the control-file code, the data code and the first and last numbers
// in the text window, offers to resume an interrupted series of the same files, runs the jobs
// and ends with " => Normal end...".
void run_cyclic_mode(ModelStore& store, const SeriesOptions& options = {});

// The data code of a number: the series code and the number without leading zeros.
std::string series_data_code(const std::string& series_code, int number);

// The second line of the data-code prompt, before " =>" is put in front of it: 31 blanks,
// "(<cr> =", the control-file code in a field of at least 17 characters, and "): ".
std::string series_default_line(const std::string& pcr_code);

// The window line of a data file (before " =>"): nine blanks, " ##### ", the data code,
// ": Chi2 = ", the chi-square as E12.3 and "  #####".
std::string series_result_line(const std::string& dat_file, double chi2);

// The banner and the heading of the log file.
std::vector<std::string> series_log_heading(const std::string& series_code, int first, int last,
                                            const std::string& pcr_code);

// The names of the series files of a control-file code.
std::string series_table_name(const std::string& pcr_code);       // CODE_series.csv
std::string series_drawing_name(const std::string& pcr_code);     // CODE_series.svg
std::string series_checkpoint_name(const std::string& pcr_code);  // CODE_series.ckp

}  // namespace kestovar
