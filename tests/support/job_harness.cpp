/*
 * Builds test jobs on the shared scratch job. A ReadJob holds a private State made of a temporary
 * folder and a scratch job, and it passes file writing, running, reading and result queries on to
 * that scratch job. run_job makes a folder and scratch job of its own, runs the whole job, and
 * copies the listings, window lines, boxes and every regular file into a JobRun. ReadJob::read and
 * read_pcr both pick their reading stages through read_stages; read_pcr works on a caller's store
 * in the current directory instead of a scratch job.
 */
#include "support/job_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/messages.h"
#include "base/stop.h"
#include "controlfile/header_reader.h"
#include "model/run_files.h"
#include "run/control_file.h"
#include "support/test_support.h"

namespace kestovar::test {

namespace {

// Each line gets its own "\n", so an empty list gives "" and {"a", "b"} gives "a\nb\n".
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The window line must equal `line` exactly, while has_line searches whole lines inside one text.
bool has_element(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The reading stages of a job up to `stage`.
void read_stages(ModelStore& store, ReadStage stage) {
  // Phases is the only other stage, so the else branch reads the whole control file with
  // prepare_reflections off, and any stage added to ReadStage later would land there too.
  if (stage == ReadStage::Header) {
    read_header_section(store);
  } else if (stage == ReadStage::ControlFile) {
    read_control_file(store);
  } else {
    read_control_file(store, {.prepare_reflections = false});
  }
}

// The options of the shared scratch job for the options of a test job.
scratch::ScratchJobOptions scratch_options(const JobOptions& options, bool open_listings) {
  // Both kinds of job keep the written lines. Only open_listings differs: ReadJob passes true so
  // that listing() can be read in mid-job, and run_job passes false, leaving the listings to the
  // whole job's run.
  return {.code = options.code,
          .data_code = options.data_code,
          .data_name = options.data_name,
          .open_listings = open_listings,
          .keep_lines = true,
          .prepare = options.prepare};
}

}  // namespace

std::string read_pcr(ModelStore& store, const std::string& code, ReadStage stage,
                     const std::string& data) {
  store.run.PcrCode = code;
  // With an empty `data` the data code is the control-file code itself.
  store.run.DatFile = data.empty() ? code : data;
  initialise_model(store);
  std::string stop;
  try {
    // Opening units 1 and 2 happens inside the try, so a stop raised while opening is returned
    // like a reading stop and the units are still closed below.
    open_run_file(store, 1);
    open_run_file(store, 2);
    read_stages(store, stage);
  } catch (const StopError& e) {
    // A stop with empty text still yields "(stop)", so the caller can tell it apart from the ""
    // returned when the reading went through.
    stop = e.text().empty() ? "(stop)" : e.text();
  }
  // PCR, OUT and SUM are closed whether the reading stopped or not; any exception other than
  // StopError skips this and propagates.
  for (int u : {unit::PCR, unit::OUT, unit::SUM}) store.files.close(u);
  return stop;
}

bool has_line(const std::string& text, const std::string& line) {
  // The leading "\n" lets the first line match and the trailing one demands a whole line:
  // has_line("ab\ncd\n", "cd") is true, has_line("abcd\n", "cd") is false, and a last line without
  // a final newline never matches.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

bool JobRun::listed(const std::string& line) const {
  return has_line(out, line);
}
bool JobRun::summarised(const std::string& line) const {
  return has_line(sum, line);
}
bool JobRun::shown(const std::string& line) const {
  return has_element(screen, line);
}
std::string JobRun::screen_text() const {
  return joined(screen);
}

// dir is declared before job, so it is built first and destroyed last: the scratch job starts in
// an existing folder and ends before the folder goes.
struct ReadJob::State {
  TempDir dir;
  scratch::ScratchJob job;
  explicit State(const JobOptions& options)
      : job(write_files(dir, options), scratch_options(options, true)) {}
  static const TempDir& write_files(const TempDir& dir, const JobOptions& options) {
    for (const auto& [name, content] : options.files) dir.write(name, content);
    return dir;
  }
};

ReadJob::ReadJob(const JobOptions& options) : s_(std::make_unique<State>(options)) {}

ReadJob::ReadJob(const std::string& pcr_text, const std::string& data_text,
                 const JobOptions& options)
    : ReadJob(options) {
  // The data file is written first, and the control file, which is opened on unit 1, last.
  if (!data_text.empty()) data_file(data_text);
  control_file(pcr_text);
}

// Defined here because State is incomplete in the header; after a move the source's s_ is null, so
// only its destructor may still run.
ReadJob::ReadJob(ReadJob&&) noexcept = default;
ReadJob::~ReadJob() = default;

const std::filesystem::path& ReadJob::folder() const {
  return s_->dir.path();
}

void ReadJob::write(const std::string& name, const std::string& content) const {
  s_->dir.write(name, content);
}

std::string ReadJob::file(const std::string& name) const {
  return s_->dir.read(name);
}

void ReadJob::control_file(const std::string& text) {
  s_->job.control_file(text);
}

void ReadJob::data_file(const std::string& text) const {
  s_->job.data_file(text);
}

std::string ReadJob::run(const std::function<void(ModelStore&)>& steps) {
  return s_->job.run(steps).text;
}

PatternWork& ReadJob::work() {
  return s_->job.work();
}

std::string ReadJob::calculate(const PatternOptions& options) {
  return s_->job.calculate(options).text;
}

std::string ReadJob::read(ReadStage stage) {
  // The stage is captured by value, and the reading goes through run, so a stop is caught and its
  // text returned.
  return run([stage](ModelStore& store) { read_stages(store, stage); });
}

void ReadJob::renew() {
  s_->job.renew();
}

bool ReadJob::at_end() {
  std::string line;
  // Consumes the next line of unit PCR when there is one, so two calls in a row skip a line of the
  // control file.
  return !store().files.read_line(unit::PCR, line);
}

bool ReadJob::stopped() const {
  return s_->job.stop().stopped;
}
const std::string& ReadJob::stop() const {
  return s_->job.stop().text;
}
int ReadJob::status() const {
  return s_->job.stop().status;
}
std::string ReadJob::listing() const {
  return s_->job.listing();
}
std::string ReadJob::summary() const {
  return s_->job.summary();
}
const std::vector<std::string>& ReadJob::screen() const {
  return s_->job.window().lines;
}
std::string ReadJob::screen_text() const {
  return joined(screen());
}
const std::vector<std::string>& ReadJob::boxes() const {
  return s_->job.window().boxes;
}
bool ReadJob::listed(const std::string& line) const {
  return has_line(listing(), line);
}
bool ReadJob::summarised(const std::string& line) const {
  return has_line(summary(), line);
}
bool ReadJob::shown(const std::string& line) const {
  return has_element(screen(), line);
}

ModelStore& ReadJob::store() {
  return s_->job.store();
}
ui::RecordingUi& ReadJob::window() {
  return s_->job.window();
}

ReadJob read_job(const std::string& pcr_text, const std::string& data_text,
                 const JobOptions& options) {
  ReadJob job(pcr_text, data_text, options);
  // The stop text returned by read is dropped here; callers get it from job.stop().
  job.read(options.stage);
  return job;
}

JobRun run_job(const std::string& pcr_text, const std::string& data_text,
               const JobOptions& options) {
  JobRun r;
  TempDir dir;
  for (const auto& [name, content] : options.files) dir.write(name, content);
  // Unlike the ReadJob constructor, this writes the control file before the data file.
  scratch::ScratchJob job(dir, scratch_options(options, false));
  job.control_file(pcr_text);
  if (!data_text.empty()) job.data_file(data_text);
  const scratch::JobStop& stop = job.run_whole_job();
  r.stop = stop.text;
  r.status = stop.status;
  r.out = job.listing();
  r.sum = job.summary();
  r.screen = job.window().lines;
  r.boxes = job.window().boxes;
  // Only regular files at the top of the folder are kept, and they are copied before dir is
  // removed on return.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.is_regular_file())
      r.files[entry.path().filename().string()] = TempDir::read_file(entry.path());
  return r;
}

std::string test_file(const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(KESTOVAR_TEST_DIR) / relative;
  // EXPECT rather than ASSERT, so a missing file fails the test but the read still goes on.
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "missing test file " << path;
  return TempDir::read_file(path);
}

std::string example(const std::string& name) {
  return test_file("../examples/" + name);
}

std::string public_data(const std::string& name) {
  const std::string dir = shared_data_dir();
  // When the shared data folder is absent, "" is returned without touching the file system.
  return dir.empty() ? "" : TempDir::read_file(std::filesystem::path(dir) / name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  // Only the first occurrence is replaced; a missing `from` records a failure and returns the text
  // unchanged.
  EXPECT_NE(at, std::string::npos) << "not in the text: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace kestovar::test
