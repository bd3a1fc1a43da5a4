/*
 * Replaces a text file atomically. Text goes to a hidden temporary file made with mkstemp next to
 * the target, and is buffered in memory until 64 KiB. commit flushes, fsyncs and closes the
 * temporary, renames it over the target and then fsyncs the folder. The first failure is recorded,
 * and later writes are ignored. WriteFaults injects a full disk, a failed rename or a failed
 * folder sync. discard, called on destruction and before move assignment, closes and unlinks any
 * uncommitted temporary.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace kestovar {

namespace {

// 65536 bytes are buffered before a write to the file descriptor.
constexpr size_t kFlushSize = 1 << 16;

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent, so "." is used for the mkstemp pattern and for opening
  // the folder.
  return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

AtomicTextFile::AtomicTextFile(std::filesystem::path target, WriteFaults faults)
    : target_(std::move(target)), faults_(faults) {
  // A hidden name in the same folder, so that the rename stays within one file system.
  std::string hidden = ".";
  hidden += target_.filename().string();
  hidden += ".XXXXXX";
  const std::string pattern = (folder_of(target_) / hidden).string();
  // mkstemp needs a writable, NUL-terminated buffer, and it fills in the XXXXXX there.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) {
    // With fd_ still negative, write drops everything and commit returns false.
    fail("cannot create a file in " + folder_of(target_).string(), errno);
    return;
  }
  temp_ = name.data();
  // The replacement keeps the permissions of the file it replaces; a new file gets those of a
  // newly created file.
  struct stat st;
  mode_t mode;
  if (::stat(target_.c_str(), &st) == 0) {
    // The mask keeps the permission bits, including setuid, setgid and sticky, and drops the
    // file-type bits.
    mode = st.st_mode & 07777;
  } else {
    // umask cannot be read without setting it, so it is set to 0 and put back at once. A mask of
    // 022 gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd_, mode);
}

AtomicTextFile::AtomicTextFile(AtomicTextFile&& other) noexcept {
  *this = std::move(other);
}

AtomicTextFile& AtomicTextFile::operator=(AtomicTextFile&& other) noexcept {
  if (this != &other) {
    // Any temporary of this object is removed before the other's is taken over. exchange leaves
    // other.fd_ at -1, so the other object's destructor does not close the descriptor.
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    faults_ = other.faults_;
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    written_ = other.written_;
    failed_ = other.failed_;
    renamed_ = other.renamed_;
    errno_ = other.errno_;
    error_ = std::move(other.error_);
  }
  return *this;
}

AtomicTextFile::~AtomicTextFile() {
  discard();
}

void AtomicTextFile::fail(const std::string& what, int err) {
  // Only the first failure is kept, and a later error does not overwrite its message or errno.
  if (failed_) return;
  failed_ = true;
  errno_ = err;
  error_ = what + (err != 0 ? std::string(": ") + std::strerror(err) : std::string());
}

void AtomicTextFile::write(std::string_view text) {
  // After a failure, text is dropped without notice, and the failure shows only at commit.
  if (failed_ || fd_ < 0) return;
  buffer_.append(text);
  if (buffer_.size() >= kFlushSize) flush_buffer();
}

void AtomicTextFile::write_line(std::string_view line) {
  write(line);
  write("\n");
}

bool AtomicTextFile::flush_buffer() {
  size_t done = 0;
  while (done < buffer_.size() && !failed_) {
    size_t chunk = buffer_.size() - done;
    bool inject = false;
    // A negative fail_after_bytes turns injection off. With a limit of 100, 80 bytes written and a
    // chunk of 50, room is 20: 20 bytes are written, and then ENOSPC is recorded.
    if (faults_.fail_after_bytes >= 0) {
      const long long room = faults_.fail_after_bytes - written_;
      if (room <= 0) {
        fail("cannot write " + temp_.string(), ENOSPC);
        break;
      }
      if (static_cast<long long>(chunk) > room) {
        chunk = static_cast<size_t>(room);
        inject = true;
      }
    }
    const ssize_t n = ::write(fd_, buffer_.data() + done, chunk);
    if (n < 0) {
      // A write interrupted by a signal is retried with the same chunk.
      if (errno == EINTR) continue;
      fail("cannot write " + temp_.string(), errno);
      break;
    }
    done += static_cast<size_t>(n);
    written_ += n;
    // A short real write loops again. Only a full write of the shortened chunk triggers the
    // injected failure.
    if (inject && static_cast<size_t>(n) == chunk) {
      fail("cannot write " + temp_.string(), ENOSPC);
      break;
    }
  }
  // The buffer is emptied even on failure, so unwritten text is lost.
  buffer_.clear();
  return !failed_;
}

bool AtomicTextFile::commit() {
  // This also covers a second commit, since the first sets fd_ to -1. A second call after a
  // successful commit records "not opened".
  if (fd_ < 0) {
    if (!failed_) fail("the file was not opened", 0);
    return false;
  }
  bool ok = flush_buffer();
  if (ok && ::fsync(fd_) != 0) {
    fail("cannot flush " + temp_.string(), errno);
    ok = false;
  }
  // The descriptor is closed even when an earlier step failed. A close error is recorded only if
  // nothing failed before it.
  if (::close(fd_) != 0 && ok) {
    fail("cannot close " + temp_.string(), errno);
    ok = false;
  }
  fd_ = -1;
  if (ok && faults_.fail_rename) {
    fail("cannot rename " + temp_.string() + " to " + target_.string(), EIO);
    ok = false;
  }
  if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
    fail("cannot rename " + temp_.string() + " to " + target_.string(), errno);
    ok = false;
  }
  // On any failure before the rename, the temporary is removed and the target is left as it was.
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  // The temporary name no longer exists after the rename, so discard is left nothing to unlink.
  temp_.clear();
  renamed_ = true;
  // The new directory entry reaches the disk too. A file system that cannot sync a folder
  // (EINVAL) keeps its entries by other means.
  const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) {
    const int err = errno;
    fail("cannot open the folder of " + target_.string(), err);
    return false;
  }
  // errno is taken before close can change it. From here on a failure returns false, although the
  // target has already been replaced and renamed_ is true.
  int synced = ::fsync(dir) == 0 ? 0 : errno;
  if (faults_.fail_folder_sync) synced = EIO;
  ::close(dir);
  if (synced != 0 && synced != EINVAL) {
    fail("cannot flush the folder of " + target_.string(), synced);
    return false;
  }
  return true;
}

void AtomicTextFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  buffer_.clear();
}

}  // namespace kestovar
