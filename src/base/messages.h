// Messages for the user, stop boxes, the records of the listings, and the replacement files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "text/fortran_format.h"

namespace kestovar {

struct Report;

inline constexpr const char* STOP_BOX_TITLE = "Stop/Warning Box";

// Writes one message line to the text window (or to MessageUnit): an empty text becomes two
// blanks; a text whose first or second character is not "=" gets " =>" in front.
void show_message(Report& report, std::string_view text);
// Builds the message line of show_value: a prefix, the trimmed text and the values
// (kind 1: ival as I8; 2: rval as E12.4; 3: ival as I8, "and ", rval as E12.4).
std::string value_line(std::string_view text, int ival, float rval, int kind);
void show_value(Report& report, std::string_view text, int ival, float rval, int kind);
// The fatal stop: ends the job with the trimmed text in the stop box (throws StopError, which
// only the run driver catches; it shows the box and ends the program with a failure status).
[[noreturn]] void stop_box(Report& report, std::string_view text);
// Shows the modal box with the trimmed text and returns when the user closes it.
void warning_box(Report& report, std::string_view text);
// Blanks every character of text.
void blank_text(std::string& text);

// Writes a record to a unit: 6 is the text window, other units are files. A record that cannot
// be written stops the job with " => Error writing file: " and the name and the system's reason
// (so do the writers below).
void write_unit(Report& report, int unit, std::string_view line);
// Writes every record of a formatted list to a unit. A number too large for its field gets the
// columns it needs after a blank (listings, files read in free format): never asterisks.
void write_records(Report& report, int unit, std::string_view format,
                   const std::vector<text::Item>& items);
// The same for a file that other programs read by columns, which cannot grow: a number too
// large for its field stops the job with the file's name and the record.
void write_column_records(Report& report, int unit, std::string_view format,
                          const std::vector<text::Item>& items);
// A record of such a file, formatted already: asterisks in it stop the job in the same way.
void write_column_record(Report& report, int unit, std::string_view record);
// Writes a record to the output listing (7), to the summary (8), or to both.
void write_listing(Report& report, std::string_view line);
void write_summary(Report& report, std::string_view line);
void write_out_sum(Report& report, std::string_view line);

// Closes a unit; a replacement that cannot be completed leaves the previous file, and a file
// whose last records cannot be written or flushed stops the job too, with " => Error writing
// file: " and the name and the system's reason.
void close_run_file(Report& report, int unit);

// A replacement of the file `name`: written beside it and renamed over it, complete, by
// commit_replacement (the write faults of the file table apply).
AtomicTextFile open_replacement(Report& report, const std::string& name);
// Commits a replacement. When it cannot be completed the previous file stays as it was and the
// job stops with " => Error writing file: " and the name and the system's reason.
void commit_replacement(Report& report, AtomicTextFile& file);

// Unit numbers of the files that the program opens by kind.
namespace unit {
inline constexpr int PCR = 1, RPA = 2, SYM = 3, DAT = 4, OUT = 7, SUM = 8, FOU = 9, HKL_OUT = 10,
                     SAV = 11, BAC = 12, RES = 13, SIM = 14, HKL_IN = 15, HKL_PHASE = 16, PRF = 17,
                     SCH = 18, NEW = 19, INP = 21, ATM = 22, SUB = 23, SHP = 24, COR = 25, INT = 26,
                     SOL = 50, DIR = 33, LOG = 34, SCREEN = 6;
}

}  // namespace kestovar
