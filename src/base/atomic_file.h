// A text file that replaces its target only when it is complete: the text goes to a temporary
// file in the target's folder, which is flushed to the disk and renamed over the target by
// commit(). A write that fails part-way (a full disk, a crash, a stop of the job) leaves the
// previous file byte for byte; the temporary file is removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestovar {

// Faults injected into a replacement file, for the tests of the writers.
struct WriteFaults {
  long long fail_after_bytes = -1;  // the writes fail once this many bytes reached the disk
  bool fail_rename = false;         // the final rename fails
  bool fail_folder_sync = false;    // the sync of the folder after the rename fails
};

class AtomicTextFile {
 public:
  AtomicTextFile() = default;
  // Creates the temporary file beside `target`; is_open() tells whether that worked.
  explicit AtomicTextFile(std::filesystem::path target, WriteFaults faults = {});
  AtomicTextFile(AtomicTextFile&& other) noexcept;
  AtomicTextFile& operator=(AtomicTextFile&& other) noexcept;
  AtomicTextFile(const AtomicTextFile&) = delete;
  AtomicTextFile& operator=(const AtomicTextFile&) = delete;
  // An uncommitted file is discarded.
  ~AtomicTextFile();

  bool is_open() const { return fd_ >= 0; }
  // Appends text; after a failure further writes are ignored and commit() fails.
  void write(std::string_view text);
  // Appends one record and its line end.
  void write_line(std::string_view line);
  // Flushes, syncs and renames the temporary file over the target, then syncs the folder. False
  // when any step failed: the target is then unchanged, except after a failed sync of the folder
  // (the new file is in place but may not survive a crash); error() says why.
  bool commit();
  // Removes the temporary file; the target is unchanged.
  void discard();

  const std::filesystem::path& target() const { return target_; }
  // What failed, with the system's reason; error_number() is that reason (an errno value).
  const std::string& error() const { return error_; }
  int error_number() const { return errno_; }
  // A write has failed: commit() will fail.
  bool failed() const { return failed_; }
  // The new text has replaced the target (commit() may still fail at the sync of the folder).
  bool renamed() const { return renamed_; }

 private:
  bool flush_buffer();
  void fail(const std::string& what, int err);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  WriteFaults faults_;
  int fd_ = -1;
  std::string buffer_;
  long long written_ = 0;  // bytes that reached the temporary file
  bool failed_ = false;
  bool renamed_ = false;
  int errno_ = 0;
  std::string error_;
};

}  // namespace kestovar
