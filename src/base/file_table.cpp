#include "base/file_table.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The system's text for an errno value; a failure that left none is an input/output error.
std::string reason(int err) {
  return std::strerror(err != 0 ? err : EIO);
}

}  // namespace

struct FileTable::File {
  std::fstream stream;
  std::string name;
  OpenStatus status = OpenStatus::Old;
  std::streampos last_record = -1;
  bool replace_on_write = false;  // "unknown": the first write cuts the file at its position
  bool read_any = false;          // a record has been read since the file was opened
  bool written = false;           // a record has been written since the file was opened
  int write_error = 0;            // errno of the first failed write; later writes are refused
  std::unique_ptr<AtomicTextFile> replacement;  // status Replace
};

// An "unknown" file that was neither read nor written is left empty, as an output file
// opened for writing would be. A replacement is committed, or discarded when `commit` is off.
// A file that was written reports a failed write or a failed flush at its close.
bool FileTable::close_file(File& f, bool commit) {
  if (f.replacement) {
    bool ok = true;
    if (commit) {
      ok = f.replacement->commit();
      if (!ok) {
        last_error_ = reason(f.replacement->error_number());
        last_detail_ = f.replacement->error();
        last_commit_renamed_ = f.replacement->renamed();
      }
    } else {
      f.replacement->discard();
    }
    f.replacement.reset();
    return ok;
  }
  int err = f.write_error;
  f.stream.clear();
  errno = 0;
  f.stream.close();
  if (f.stream.fail() && f.written && err == 0) err = errno != 0 ? errno : EIO;
  if (f.status == OpenStatus::Unknown && f.replace_on_write && !f.read_any) {
    std::error_code ec;
    std::filesystem::resize_file(f.name, 0, ec);
  }
  if (err != 0 && commit) {
    last_error_ = reason(err);
    last_detail_ = "cannot write " + f.name + ": " + last_error_;
    return false;
  }
  return true;
}

FileTable::FileTable() = default;
FileTable::~FileTable() {
  close_all();
}

bool FileTable::open(int unit, const std::string& name, OpenStatus status) {
  close(unit);
  last_error_.clear();
  auto f = std::make_unique<File>();
  f->name = name;
  f->status = status;
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    last_error_ = reason(EISDIR);
    return false;
  }
  if (status == OpenStatus::Replace) {
    f->replacement = std::make_unique<AtomicTextFile>(name, write_faults);
    if (!f->replacement->is_open()) {
      last_error_ = reason(f->replacement->error_number());
      return false;
    }
    files_[unit] = std::move(f);
    return true;
  }
  errno = 0;
  switch (status) {
    case OpenStatus::Old:
      f->stream.open(name, std::ios::in | std::ios::binary);
      break;
    case OpenStatus::Unknown:
      // Opened without losing the content, so that an existing file can still be read;
      // writing replaces it (write_line).
      if (!std::filesystem::exists(name, ec)) {
        std::ofstream create(name, std::ios::binary);
      }
      f->stream.open(name, std::ios::in | std::ios::out | std::ios::binary);
      f->replace_on_write = true;
      break;
    case OpenStatus::Append:
      f->stream.open(name, std::ios::out | std::ios::app | std::ios::binary);
      break;
    case OpenStatus::ReadWrite:
      if (!std::filesystem::exists(name, ec)) {
        std::ofstream create(name, std::ios::binary);
      }
      f->stream.open(name, std::ios::in | std::ios::out | std::ios::binary);
      break;
    case OpenStatus::Replace:
      break;
  }
  if (!f->stream.is_open()) {
    last_error_ = reason(errno);
    return false;
  }
  files_[unit] = std::move(f);
  return true;
}

bool FileTable::is_open(int unit) const {
  return files_.count(unit) != 0;
}

bool FileTable::replaces(int unit) const {
  auto it = files_.find(unit);
  return it != files_.end() && it->second->replacement != nullptr;
}

bool FileTable::close(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end()) return true;
  last_error_.clear();
  last_detail_.clear();
  last_commit_renamed_ = false;
  const bool ok = close_file(*it->second, true);
  files_.erase(it);
  return ok;
}

void FileTable::close_all() {
  for (auto& [unit, f] : files_) close_file(*f, false);
  files_.clear();
}

const std::string& FileTable::name(int unit) const {
  static const std::string none;
  auto it = files_.find(unit);
  return it == files_.end() ? none : it->second->name;
}

bool FileTable::write_line(int unit, std::string_view line) {
  auto it = files_.find(unit);
  if (it == files_.end()) return true;
  File& f = *it->second;
  if (f.replacement) {
    f.replacement->write_line(line);
    if (!f.replacement->failed()) return true;
    last_error_ = reason(f.replacement->error_number());
    return false;
  }
  if (f.write_error != 0) {
    last_error_ = reason(f.write_error);
    return false;
  }
  auto& s = f.stream;
  s.clear();
  if (f.replace_on_write) {
    // The records after the current position are dropped, as a sequential write does.
    f.replace_on_write = false;
    std::streampos here = s.tellg();
    if (here < 0) here = 0;
    s.close();
    std::error_code ec;
    std::filesystem::resize_file(f.name, static_cast<std::uintmax_t>(here), ec);
    s.open(f.name, std::ios::in | std::ios::out | std::ios::binary);
    s.seekp(here);
    s.seekg(here);
    f.last_record = -1;
  }
  errno = 0;
  s.write(line.data(), static_cast<std::streamsize>(line.size()));
  s.put('\n');
  s.flush();
  f.written = true;
  if (s) return true;
  f.write_error = errno != 0 ? errno : EIO;
  last_error_ = reason(f.write_error);
  return false;
}

bool FileTable::read_line(int unit, std::string& line) {
  auto it = files_.find(unit);
  if (it == files_.end() || it->second->replacement) return false;
  auto& s = it->second->stream;
  std::streampos here = s.tellg();
  if (!text::get_line(s, line)) return false;
  it->second->last_record = here;
  it->second->read_any = true;
  return true;
}

void FileTable::backspace(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end() || it->second->last_record < 0) return;
  auto& s = it->second->stream;
  s.clear();
  s.seekg(it->second->last_record);
  it->second->last_record = -1;
}

void FileTable::rewind(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end() || it->second->replacement) return;
  auto& s = it->second->stream;
  s.clear();
  s.seekg(0);
  s.seekp(0);
  it->second->last_record = -1;
  if (it->second->status == OpenStatus::Unknown) it->second->replace_on_write = true;
}

void FileTable::truncate_and_rewind(int unit) {
  auto it = files_.find(unit);
  if (it == files_.end() || it->second->replacement) return;
  File& f = *it->second;
  f.stream.close();
  f.stream.open(f.name, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  f.last_record = -1;
  f.replace_on_write = false;
}

}  // namespace kestovar
