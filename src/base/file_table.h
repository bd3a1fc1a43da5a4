// Open text files by unit number. Reading is by records (lines, with LF or CRLF ends)
// and can step back by one record.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace kestovar {

enum class OpenStatus {
  Old,        // must exist; opened for reading
  Unknown,    // created when missing, opened at its start; the first write replaces the
              // content from the current record on (records read before it stay)
  Append,     // created when missing, positioned at its end
  ReadWrite,  // created when missing, opened for reading and writing at its start
  Replace     // written to a temporary file beside it and renamed over it by close(); a unit
              // that is not closed (a stop while writing) leaves the previous file as it was
};

class FileTable {
 public:
  FileTable();
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Opens `name` on `unit` (closing what the unit had). False when it cannot be opened;
  // last_error() then gives the system's reason.
  bool open(int unit, const std::string& name, OpenStatus status);
  bool is_open(int unit) const;
  // True when the unit writes a replacement of its file (status Replace).
  bool replaces(int unit) const;
  // Closes the unit; a Replace unit is committed first. False when the last records could not
  // be written or the commit failed (a Replace file is then unchanged); last_error() says why.
  bool close(int unit);
  // Closes every unit; Replace units that were not closed are discarded.
  void close_all();
  // The system's reason of the last failed open, write or close ("No space left on device").
  const std::string& last_error() const { return last_error_; }
  // The whole account of the last failed commit of a replacement, with the temporary file.
  const std::string& last_detail() const { return last_detail_; }
  // The last failed commit had already put the new file in place (its folder's sync failed).
  bool last_commit_renamed() const { return last_commit_renamed_; }
  const std::string& name(int unit) const;

  // Writes one record. A unit that is not open ignores the line. False when the record could
  // not be written (a full disk, a file-size limit): last_error() says why, and the unit
  // takes no further records.
  bool write_line(int unit, std::string_view line);
  // Reads the next record into `line` (line end removed). False at end of file or when the
  // unit is not open for reading.
  bool read_line(int unit, std::string& line);
  // Steps back over the record read last.
  void backspace(int unit);
  // Goes back to the first record.
  void rewind(int unit);
  // Replaces the whole content of a file opened for reading and writing.
  void truncate_and_rewind(int unit);

  // Faults injected into every replacement file made for this table (tests of the writers).
  WriteFaults write_faults;

 private:
  struct File;
  bool close_file(File& f, bool commit);
  std::map<int, std::unique_ptr<File>> files_;
  std::string last_error_, last_detail_;
  bool last_commit_renamed_ = false;
};

}  // namespace kestovar
