// A job of the program in a scratch folder, for the tests, the benchmarks and the fuzzing
// targets: the folder (the current directory while it lives), the control file and the data
// file written into it, a fresh store with the codes of the job and its listings open, the
// working records of the pattern calculation, and steps run on the store with the stop of the
// job caught and kept.
//
//   scratch::ScratchFolder folder;                      // current directory until it ends
//   scratch::ScratchJob job(folder);                    // store, codes "job", listings open
//   job.data_file(data_text);                           // job.dat
//   job.control_file(pcr_text);                         // job.pcr, open at its first line
//   job.run([](ModelStore& s) { read_control_file(s); });
//   if (job.stopped()) ... job.stop().text ...
//   job.calculate();                                    // one pass with the job's PatternWork
//
// A whole job as the program runs it (banner, reading, cycles, final output) takes a job made
// with `open_listings = false`: job.run_whole_job().
//
// Nothing here depends on a test framework: the benchmarks and the fuzzing targets use it as
// the tests do.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "calc/pattern_calculation.h"
#include "ui/console_ui.h"

namespace kestovar {
struct ModelStore;
}  // namespace kestovar

namespace kestovar::scratch {

// A fresh folder under the temporary folder, made the current directory for its lifetime and
// removed with everything in it at its end (the previous current directory is restored).
// Folders alive at the same time must end in the reverse order of their creation.
class ScratchFolder {
 public:
  // The folder is named <prefix>-XXXXXX.
  explicit ScratchFolder(const std::string& prefix = "kestovar-scratch");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file of the folder (relative name), bytes as given.
  void write(const std::string& name, const std::string& content) const;
  // A whole file of the folder; "" when it does not exist.
  std::string read(const std::string& name) const;
  // Removes everything in the folder.
  void clear() const;
  // A whole file anywhere; "" when it does not exist.
  static std::string read_file(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The end of the last steps run on a job.
struct JobStop {
  bool stopped = false;  // the steps ended in the stop of the job
  std::string text;      // its text ("" when none, or a stop without text)
  int status = 0;        // its exit status; 0 when the steps went through
};

// Runs `steps` on the store; the stop of the job is caught and returned, any other exception
// goes through.
JobStop run_steps(ModelStore& store, const std::function<void(ModelStore&)>& steps);

struct ScratchJobOptions {
  std::string code = "job";  // control-file code: <code>.pcr, <code>.out, <code>.sum
  std::string data_code{};   // data-file code; empty: the control-file code
  std::string data_name{};   // name of the data file; empty: <data code>.dat
  // Open <code>.out and <code>.sum with every fresh store (a whole job opens them itself).
  bool open_listings = true;
  // Keep the lines of the text window (the benchmarks drop them: they run many cycles).
  bool keep_lines = true;
  // Called on every fresh store after its codes are set, e.g. to set the cyclic mode.
  std::function<void(ModelStore&)> prepare{};
};

// A job in a scratch folder that must outlive it. The job is moved, never copied.
class ScratchJob {
 public:
  explicit ScratchJob(const ScratchFolder& folder, ScratchJobOptions options = {});
  ScratchJob(ScratchJob&&) noexcept;
  ScratchJob& operator=(ScratchJob&&) = delete;
  ~ScratchJob();  // closes the files of the store

  const ScratchJobOptions& options() const;
  const ScratchFolder& folder() const;
  std::string data_code() const;
  std::string data_name() const;

  // Files of the folder.
  void write(const std::string& name, const std::string& content) const;
  std::string file(const std::string& name) const;  // "" when it does not exist
  // Writes <code>.pcr; with the listings open it is opened on unit 1 at its first line.
  void control_file(const std::string& text);
  // Writes the data file (data_name()).
  void data_file(const std::string& text) const;
  std::string listing() const;  // <code>.out as written so far
  std::string summary() const;  // <code>.sum as written so far

  // Runs the steps on the store, catching the stop of the job; returns it (also kept as
  // stop()).
  const JobStop& run(const std::function<void(ModelStore&)>& steps);
  // One pass of the pattern calculation with the job's working records.
  const JobStop& calculate(const PatternOptions& options = {});
  // The program's whole job on the store (the listings opened and closed by it) with the
  // job's working records, then every file of the store closed.
  const JobStop& run_whole_job();
  const JobStop& stop() const;

  // A fresh store, window and working records in the same folder with empty listings (the
  // other files stay); the control file, when written, is opened again at its first line.
  void renew();
  // Closes every file of the store (the listings can then be read whole).
  void close_files();

  ModelStore& store();
  ui::RecordingUi& window();
  PatternWork& work();  // made when first asked for

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kestovar::scratch
