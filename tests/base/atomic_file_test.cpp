// Replacement files: the target changes only when the new text is complete.
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "the user's control file\nwith two lines\n";

// Text longer than the buffer of the file, so that the writes reach the disk in several parts.
std::string long_text() {
  std::string t;
  for (int i = 0; t.size() < 200000; ++i) t += "line " + std::to_string(i) + " of the new file\n";
  return t;
}

std::vector<std::string> folder_entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A write that fails anywhere, at the first byte, part-way through, after the last buffer or
// at the rename, leaves the old file byte for byte and no temporary file.
TEST(AtomicTextFile, FailedWriteLeavesTheOldFile) {
  struct Case {
    const char* name;
    WriteFaults faults;
  };
  const std::vector<Case> cases = {
      {"full disk at the first byte", {0, false}},
      {"full disk in the first buffer", {1000, false}},
      {"full disk in a later buffer", {150000, false}},
      {"full disk at the last byte", {static_cast<long long>(long_text().size()) - 1, false}},
      {"rename refused", {-1, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write("job.pcr", kOld);
    AtomicTextFile file(dir.path() / "job.pcr", c.faults);
    ASSERT_TRUE(file.is_open());
    file.write(long_text());
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(file.error().empty());
    EXPECT_EQ(dir.read("job.pcr"), kOld);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"job.pcr"});
  }
}

TEST(AtomicTextFile, CommitReplacesTheFileAndKeepsItsPermissions) {
  test::TempDir dir;
  dir.write("job.pcr", kOld);
  fs::permissions(dir.path() / "job.pcr",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  AtomicTextFile file(dir.path() / "job.pcr");
  file.write_line("first");
  file.write(long_text());
  EXPECT_EQ(dir.read("job.pcr"), kOld);  // nothing visible before the commit
  ASSERT_TRUE(file.commit()) << file.error();
  EXPECT_EQ(dir.read("job.pcr"), "first\n" + long_text());
  EXPECT_EQ(fs::status(dir.path() / "job.pcr").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"job.pcr"});
}

TEST(AtomicTextFile, NewFileAndAbandonedFile) {
  test::TempDir dir;
  {
    AtomicTextFile made("new.txt");
    made.write_line("created");
    ASSERT_TRUE(made.commit()) << made.error();
  }
  EXPECT_EQ(dir.read("new.txt"), "created\n");
  {
    // A writer that stops before its commit (a stop of the job) leaves nothing behind.
    dir.write("job.pcr", kOld);
    AtomicTextFile abandoned("job.pcr");
    abandoned.write_line("half");
  }
  EXPECT_EQ(dir.read("job.pcr"), kOld);
  auto entries = folder_entries(dir.path());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"job.pcr", "new.txt"}));
  // A folder that does not exist: the file cannot be made, and says why.
  AtomicTextFile nowhere("no/such/folder/job.pcr");
  EXPECT_FALSE(nowhere.is_open());
  nowhere.write_line("lost");
  EXPECT_FALSE(nowhere.commit());
  EXPECT_NE(nowhere.error().find("no/such/folder"), std::string::npos) << nowhere.error();
}

}  // namespace
}  // namespace kestovar
