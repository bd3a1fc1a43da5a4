// The file table under faults: every failed open, write and close says why, and a unit whose
// write failed takes no further records.
#include "base/file_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/messages.h"
#include "base/stop.h"
#include "model/model_store.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

TEST(FileTable, FailedOpensGiveTheReason) {
  test::TempDir dir;
  fs::create_directory("folder");
  FileTable files;
  EXPECT_FALSE(files.open(7, "folder", OpenStatus::Unknown));
  EXPECT_EQ(files.last_error(), "Is a directory");
  EXPECT_FALSE(files.open(4, "missing.dat", OpenStatus::Old));
  EXPECT_EQ(files.last_error(), "No such file or directory");
  EXPECT_FALSE(files.open(17, "no/such/folder/job.prf", OpenStatus::Replace));
  EXPECT_EQ(files.last_error(), "No such file or directory");
  EXPECT_TRUE(files.open(7, "job.out", OpenStatus::Unknown));
  EXPECT_EQ(files.last_error(), "");
}

// A listing written in place on a full disk (/dev/full refuses every write with ENOSPC).
TEST(FileTable, WriteOnAFullDiskFailsAndSaysWhy) {
  test::TempDir dir;
  fs::create_symlink("/dev/full", "job.out");
  FileTable files;
  ASSERT_TRUE(files.open(7, "job.out", OpenStatus::Unknown));
  EXPECT_FALSE(files.write_line(7, "banner"));
  EXPECT_EQ(files.last_error(), "No space left on device");
  EXPECT_FALSE(files.write_line(7, "next"));  // refused without trying again
  EXPECT_FALSE(files.close(7));
  EXPECT_EQ(files.last_error(), "No space left on device");
  EXPECT_EQ(files.last_detail(), "cannot write job.out: No space left on device");
  // A unit that is not open takes records without a word, as before.
  EXPECT_TRUE(files.write_line(9, "nowhere"));
}

TEST(FileTable, ReplacementFaultsSurfaceAtTheWriteOrTheClose) {
  test::TempDir dir;
  dir.write("job.prf", "old plot\n");
  const std::string line(1000, 'x');
  {
    // The disk fills while the buffer is flushed: the write that flushes fails.
    FileTable files;
    files.write_faults.fail_after_bytes = 5000;
    ASSERT_TRUE(files.open(17, "job.prf", OpenStatus::Replace));
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) failed = !files.write_line(17, line);
    EXPECT_TRUE(failed);
    EXPECT_EQ(files.last_error(), "No space left on device");
    EXPECT_FALSE(files.close(17));
    EXPECT_FALSE(files.last_commit_renamed());
  }
  EXPECT_EQ(dir.read("job.prf"), "old plot\n");
  {
    // The new file is in place, but the folder could not be synced: the close says so.
    FileTable files;
    files.write_faults.fail_folder_sync = true;
    ASSERT_TRUE(files.open(17, "job.prf", OpenStatus::Replace));
    EXPECT_TRUE(files.write_line(17, "new plot"));
    EXPECT_FALSE(files.close(17));
    EXPECT_TRUE(files.last_commit_renamed());
    EXPECT_EQ(files.last_error(), "Input/output error");
    EXPECT_NE(files.last_detail().find("cannot flush the folder of job.prf"), std::string::npos);
  }
  EXPECT_EQ(dir.read("job.prf"), "new plot\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// The writers of the job stop at the first failed record with the file and the reason.
TEST(FileTable, WritersStopWithTheFileAndTheReason) {
  test::TempDir dir;
  fs::create_symlink("/dev/full", "job.sum");
  test::TestStore store;
  ASSERT_TRUE(store->files.open(unit::OUT, "job.out", OpenStatus::Unknown));
  ASSERT_TRUE(store->files.open(unit::SUM, "job.sum", OpenStatus::Unknown));
  try {
    write_out_sum(*store, "banner");
    FAIL() << "no stop";
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), " => Error writing file: job.sum (No space left on device)");
    EXPECT_NE(e.exit_status(), 0);
  }
  EXPECT_EQ(store.window.lines.back(), " => Cannot write job.sum: No space left on device");
  EXPECT_EQ(dir.read("job.out"), "banner\n");
}

}  // namespace
}  // namespace kestovar
