// Helpers for the tests: a model store with a recording window, a scratch directory, golden
// files and shell commands.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scratch/scratch_job.h"
#include "ui/console_ui.h"

namespace kestovar {
struct ModelStore;
}  // namespace kestovar

namespace kestovar::test {

// A model store whose window records every line, box and question (a test that uses the store
// includes model/model_store.h).
struct TestStore {
  TestStore();
  ~TestStore();
  ui::RecordingUi window;
  std::unique_ptr<ModelStore> store;
  ModelStore& operator*() { return *store; }
  ModelStore* operator->() { return store.get(); }
};

// A fresh scratch directory, the current directory for its lifetime (the scratch folder of
// the shared scratch-job library).
class TempDir : public scratch::ScratchFolder {
 public:
  TempDir() : ScratchFolder("kestovar-test") {}
};

// Directory of the public data set, or "" when it is absent.
std::string shared_data_dir();

// What a shell command printed on its standard output (its errors too when the command says
// 2>&1) and its exit status (-1 when it did not exit normally or could not start).
struct CommandRun {
  int status = -1;
  std::string output;
};
CommandRun run_command(const std::string& command);

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// Replaces the varying parts of a listing (dates, times, elapsed seconds) by fixed marks.
std::string mask_run_details(const std::string& listing);

// Compares `actual` with the golden file tests/<relative> (after masking run details).
// With KESTOVAR_REGENERATE=1 in the environment the golden file is rewritten instead.
void expect_golden(const std::string& actual, const std::string& relative);

}  // namespace kestovar::test
