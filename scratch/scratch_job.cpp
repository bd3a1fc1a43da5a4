/*
 * Runs a job of the program in a throwaway folder. ScratchFolder makes the folder with mkdtemp,
 * makes it the current directory, and on destruction restores the previous directory and removes
 * the folder. ScratchJob keeps all its state in a private State. fresh_store closes and drops the
 * old store, deletes the listings, then builds a new window, store and codes, opening the listings
 * when the options ask. run passes the steps through run_steps and keeps the returned stop until
 * the next run.
 */
#include "scratch/scratch_job.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/stop.h"
#include "calc/pattern_work.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "run/run_driver.h"

namespace kestovar::scratch {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) {
  previous_ = fs::current_path();
  // mkdtemp replaces the trailing XXXXXX of the writable buffer in place, so pattern then holds
  // the real folder name.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make the folder " + pattern);
  path_ = pattern;
  // From here on, relative file names opened by the store resolve inside the scratch folder.
  fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  // The error_code overloads keep the destructor from throwing. The old directory is restored
  // before the folder is removed, so the process is not left in a deleted directory.
  fs::current_path(previous_, ec);
  fs::remove_all(path_, ec);
}

void ScratchFolder::write(const std::string& name, const std::string& content) const {
  // The stream truncates an existing file, so a write replaces the whole content.
  std::ofstream f(path_ / name, std::ios::binary);
  f << content;
}

std::string ScratchFolder::read(const std::string& name) const {
  return read_file(path_ / name);
}

void ScratchFolder::clear() const {
  // Each entry is removed recursively, and the folder itself stays in place.
  for (const fs::directory_entry& e : fs::directory_iterator(path_)) fs::remove_all(e.path());
}

std::string ScratchFolder::read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Only StopError is caught. Any other exception leaves run_steps, and steps that return normally
// give stopped false and status 0.
JobStop run_steps(ModelStore& store, const std::function<void(ModelStore&)>& steps) {
  JobStop r;
  try {
    steps(store);
  } catch (const StopError& e) {
    r.stopped = true;
    r.text = e.text();
    r.status = e.exit_status();
  }
  return r;
}

namespace {

// A recording window that drops the lines of the text window.
class QuietUi final : public ui::RecordingUi {
 public:
  // Only text-window lines are dropped. The rest of the RecordingUi behaviour is inherited
  // unchanged.
  void text_line(const std::string&) override {}
};

}  // namespace

struct ScratchJob::State {
  const ScratchFolder* folder = nullptr;
  ScratchJobOptions options;
  std::unique_ptr<ui::RecordingUi> window;
  std::unique_ptr<ModelStore> store;
  std::unique_ptr<PatternWork> work;
  bool has_control_file = false;
  JobStop stop;

  void close_store() {
    // Files are closed while the store still exists. The window is reset last, after the store
    // that was built on it.
    if (store) store->files.close_all();
    work.reset();
    store.reset();
    window.reset();
  }
  // A fresh window, store and working records with the codes of the job (and its listings,
  // emptied, open when the options say so).
  void fresh_store() {
    close_store();
    std::error_code ec;
    // Deleting the old listings makes the listings of the new store start empty. The error_code
    // ignores files that do not exist.
    fs::remove(folder->path() / (options.code + ".out"), ec);
    fs::remove(folder->path() / (options.code + ".sum"), ec);
    window = options.keep_lines ? std::make_unique<ui::RecordingUi>() : std::make_unique<QuietUi>();
    store = std::make_unique<ModelStore>(*window);
    store->run.PcrCode = options.code;
    store->run.DatFile = options.data_code.empty() ? options.code : options.data_code;
    if (options.open_listings) {
      open_run_file(*store, 2);
      // The control file is opened only once control_file has written it, so a store made before
      // that has unit 1 closed.
      if (has_control_file) open_run_file(*store, 1);
    }
    // prepare runs last, so it sees the codes and any open listings.
    if (options.prepare) options.prepare(*store);
  }
};

ScratchJob::ScratchJob(const ScratchFolder& folder, ScratchJobOptions options)
    : s_(std::make_unique<State>()) {
  // Only a pointer to the folder is kept, so the folder must outlive the job.
  s_->folder = &folder;
  s_->options = std::move(options);
  s_->fresh_store();
}

// A moved-from job has a null s_, which the destructor checks for.
ScratchJob::ScratchJob(ScratchJob&&) noexcept = default;

ScratchJob::~ScratchJob() {
  if (s_) s_->close_store();
}

const ScratchJobOptions& ScratchJob::options() const {
  return s_->options;
}
const ScratchFolder& ScratchJob::folder() const {
  return *s_->folder;
}
std::string ScratchJob::data_code() const {
  return s_->options.data_code.empty() ? s_->options.code : s_->options.data_code;
}
std::string ScratchJob::data_name() const {
  return s_->options.data_name.empty() ? data_code() + ".dat" : s_->options.data_name;
}

void ScratchJob::write(const std::string& name, const std::string& content) const {
  s_->folder->write(name, content);
}
std::string ScratchJob::file(const std::string& name) const {
  return s_->folder->read(name);
}

void ScratchJob::control_file(const std::string& text) {
  write(s_->options.code + ".pcr", text);
  s_->has_control_file = true;
  if (s_->options.open_listings) open_run_file(store(), 1);
}

void ScratchJob::data_file(const std::string& text) const {
  write(data_name(), text);
}

std::string ScratchJob::listing() const {
  return file(s_->options.code + ".out");
}
std::string ScratchJob::summary() const {
  return file(s_->options.code + ".sum");
}

const JobStop& ScratchJob::run(const std::function<void(ModelStore&)>& steps) {
  // Each run overwrites the stop of the previous run.
  s_->stop = run_steps(store(), steps);
  return s_->stop;
}

const JobStop& ScratchJob::calculate(const PatternOptions& options) {
  return run([&](ModelStore& store) { calculate_pattern(store, work(), options); });
}

const JobStop& ScratchJob::run_whole_job() {
  run([this](ModelStore& store) { kestovar::run_job(store, &work()); });
  // Files are closed even when the job stopped, so the listings can be read whole afterwards.
  close_files();
  return s_->stop;
}

const JobStop& ScratchJob::stop() const {
  return s_->stop;
}

void ScratchJob::renew() {
  s_->fresh_store();
}

void ScratchJob::close_files() {
  s_->store->files.close_all();
}

ModelStore& ScratchJob::store() {
  return *s_->store;
}
ui::RecordingUi& ScratchJob::window() {
  return *s_->window;
}
PatternWork& ScratchJob::work() {
  // The working records are reset by every fresh store, so after renew a new PatternWork is made
  // on first use.
  if (!s_->work) s_->work = std::make_unique<PatternWork>();
  return *s_->work;
}

}  // namespace kestovar::scratch
