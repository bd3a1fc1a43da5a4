#include "support/job_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/messages.h"
#include "base/stop.h"
#include "calc/pattern_work.h"
#include "controlfile/header_reader.h"
#include "model/run_files.h"
#include "run/control_file.h"
#include "run/run_driver.h"
#include "support/test_support.h"

namespace kestovar::test {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

bool has_element(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The reading stages of a job up to `stage`.
void read_stages(ModelStore& store, ReadStage stage) {
  if (stage == ReadStage::Header) {
    read_header_section(store);
  } else if (stage == ReadStage::ControlFile) {
    read_control_file(store);
  } else {
    read_control_file(store, {.prepare_reflections = false});
  }
}

}  // namespace

std::string read_pcr(ModelStore& store, const std::string& code, ReadStage stage,
                     const std::string& data) {
  store.run.PcrCode = code;
  store.run.DatFile = data.empty() ? code : data;
  initialise_model(store);
  std::string stop;
  try {
    open_run_file(store, 1);
    open_run_file(store, 2);
    read_stages(store, stage);
  } catch (const StopError& e) {
    stop = e.text().empty() ? "(stop)" : e.text();
  }
  for (int u : {unit::PCR, unit::OUT, unit::SUM}) store.files.close(u);
  return stop;
}

bool has_line(const std::string& text, const std::string& line) {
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

struct ReadJob::State {
  TempDir dir;
  JobOptions options;
  std::unique_ptr<TestStore> ts;
  std::unique_ptr<PatternWork> work;
  bool has_control_file = false;
  bool stopped = false;
  std::string stop;
  int status = 0;

  std::string data_code() const {
    return options.data_code.empty() ? options.code : options.data_code;
  }
  std::string data_name() const {
    return options.data_name.empty() ? data_code() + ".dat" : options.data_name;
  }
  // A fresh store with the codes of the job and empty listings open.
  void fresh_store() {
    ts.reset();
    std::filesystem::remove(dir.path() / (options.code + ".out"));
    std::filesystem::remove(dir.path() / (options.code + ".sum"));
    ts = std::make_unique<TestStore>();
    work = std::make_unique<PatternWork>();
    ModelStore& store = **ts;
    store.run.PcrCode = options.code;
    store.run.DatFile = data_code();
    open_run_file(store, 2);
    if (has_control_file) open_run_file(store, 1);
    if (options.prepare) options.prepare(store);
  }
};

ReadJob::ReadJob(const JobOptions& options) : s_(std::make_unique<State>()) {
  s_->options = options;
  for (const auto& [name, content] : options.files) s_->dir.write(name, content);
  s_->fresh_store();
}

ReadJob::ReadJob(const std::string& pcr_text, const std::string& data_text,
                 const JobOptions& options)
    : ReadJob(options) {
  if (!data_text.empty()) data_file(data_text);
  control_file(pcr_text);
}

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
  s_->dir.write(s_->options.code + ".pcr", text);
  s_->has_control_file = true;
  open_run_file(store(), 1);
}

void ReadJob::data_file(const std::string& text) const {
  s_->dir.write(s_->data_name(), text);
}

std::string ReadJob::run(const std::function<void(ModelStore&)>& steps) {
  s_->stopped = false;
  s_->stop.clear();
  s_->status = 0;
  try {
    steps(store());
  } catch (const StopError& e) {
    s_->stopped = true;
    s_->stop = e.text();
    s_->status = e.exit_status();
  }
  return s_->stop;
}

PatternWork& ReadJob::work() {
  return *s_->work;
}

std::string ReadJob::calculate(const PatternOptions& options) {
  return run([&](ModelStore& store) { calculate_pattern(store, work(), options); });
}

std::string ReadJob::read(ReadStage stage) {
  return run([stage](ModelStore& store) { read_stages(store, stage); });
}

void ReadJob::renew() {
  s_->fresh_store();
}

bool ReadJob::at_end() {
  std::string line;
  return !store().files.read_line(unit::PCR, line);
}

bool ReadJob::stopped() const {
  return s_->stopped;
}
const std::string& ReadJob::stop() const {
  return s_->stop;
}
int ReadJob::status() const {
  return s_->status;
}
std::string ReadJob::listing() const {
  return file(s_->options.code + ".out");
}
std::string ReadJob::summary() const {
  return file(s_->options.code + ".sum");
}
const std::vector<std::string>& ReadJob::screen() const {
  return s_->ts->window.lines;
}
std::string ReadJob::screen_text() const {
  return joined(screen());
}
const std::vector<std::string>& ReadJob::boxes() const {
  return s_->ts->window.boxes;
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
  return **s_->ts;
}
ui::RecordingUi& ReadJob::window() {
  return s_->ts->window;
}

ReadJob read_job(const std::string& pcr_text, const std::string& data_text,
                 const JobOptions& options) {
  ReadJob job(pcr_text, data_text, options);
  job.read(options.stage);
  return job;
}

JobRun run_job(const std::string& pcr_text, const std::string& data_text,
               const JobOptions& options) {
  JobRun r;
  TempDir dir;
  for (const auto& [name, content] : options.files) dir.write(name, content);
  dir.write(options.code + ".pcr", pcr_text);
  const std::string data_code = options.data_code.empty() ? options.code : options.data_code;
  if (!data_text.empty())
    dir.write(options.data_name.empty() ? data_code + ".dat" : options.data_name, data_text);
  TestStore ts;
  ts->run.PcrCode = options.code;
  ts->run.DatFile = data_code;
  if (options.prepare) options.prepare(*ts);
  try {
    kestovar::run_job(*ts);
  } catch (const StopError& e) {
    r.stop = e.text();
    r.status = e.exit_status();
  }
  ts->files.close_all();
  r.out = dir.read(options.code + ".out");
  r.sum = dir.read(options.code + ".sum");
  r.screen = ts.window.lines;
  r.boxes = ts.window.boxes;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.is_regular_file())
      r.files[entry.path().filename().string()] = TempDir::read_file(entry.path());
  return r;
}

std::string test_file(const std::string& relative) {
  const std::filesystem::path path = std::filesystem::path(KESTOVAR_TEST_DIR) / relative;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "missing test file " << path;
  return TempDir::read_file(path);
}

std::string example(const std::string& name) {
  return test_file("../examples/" + name);
}

std::string public_data(const std::string& name) {
  const std::string dir = shared_data_dir();
  return dir.empty() ? "" : TempDir::read_file(std::filesystem::path(dir) / name);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not in the text: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace kestovar::test
