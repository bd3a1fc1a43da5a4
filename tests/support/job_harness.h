// The job harness of the tests: a job of the program in a scratch folder, made from
// control-file text and data text, with what the user sees afterwards (the listings .out and
// .sum, the lines of the text window, the boxes, the stop text and the exit status) and, for
// jobs that are only read, the model store to call engine functions on. It is the scratch job
// of scratch/scratch_job.h (shared with the benchmarks and the fuzzing targets) with the checks
// and the fixtures of the tests.
//
// A whole job, as the program runs it:
//
//   test::JobRun run = test::run_job(test::example("pbso4_calc.pcr"));
//   EXPECT_EQ(run.status, 0) << run.stop;
//   EXPECT_TRUE(run.listed(" => End of preliminary calculations !"));
//   test::expect_golden(run.out, "calc/golden/pbso4.out");
//
// A job read up to a stage (the whole control file by default); the store stays alive:
//
//   test::ReadJob job = test::read_job(pcr_text, test::public_data("PBSO4.XRA"));
//   ASSERT_EQ(job.stop(), "");
//   EXPECT_EQ(job.run([](ModelStore& s) { engine_stage(s); }), "");
//   EXPECT_FLOAT_EQ(job.pattern().X[1], 10.0f);
//   EXPECT_TRUE(job.listed(" => ..."));
//
// Step by step: an empty job, settings preset, a control file, then the steps under test:
//
//   test::ReadJob job;
//   job.settings().Job = 2;
//   job.control_file(phase_text);
//   EXPECT_EQ(job.run([](ModelStore& s) { read_phase_header(s, 1); }), " Too many atoms");
//   EXPECT_TRUE(job.at_end());
//
// The records after a whole job: a JobRun keeps the output only; run the job on a ReadJob to
// keep its store (job.run(kestovar::run_job)).
//
// The files: the scratch folder is the current directory while the job lives and is removed
// with it. The control file is <code>.pcr (code "job" unless the options say otherwise), the
// data file <data code>.dat, the listings <code>.out and <code>.sum. A ReadJob opens the
// listings when it starts and keeps them open; every line is flushed as it is written, so
// listing() and summary() can be read at any time. A job is moved, never assigned; jobs alive
// at the same time must end in the reverse order of their creation (nested scopes do that).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calc/pattern_calculation.h"
#include "model/model_store.h"
#include "support/test_support.h"
#include "ui/console_ui.h"

namespace kestovar::test {

// How far read_job and ReadJob::read go.
enum class ReadStage {
  Header,       // title, flags, instrument and pattern section, the data, the background file
  Phases,       // the whole control file without preparing the reflections of the phases (for
                // phases of integrated intensities whose files a test does not make)
  ControlFile,  // the whole control file: the phases with their reflections, the codewords,
                // the hard limits and the checks at its end
};

struct JobOptions {
  std::string code = "job";  // control-file code: <code>.pcr, <code>.out, <code>.sum
  std::string data_code{};   // data-file code; empty: the control-file code
  std::string data_name{};   // the file data_text is written to; empty: <data code>.dat
  std::vector<std::pair<std::string, std::string>> files{};  // more files: name, content
  ReadStage stage = ReadStage::ControlFile;                  // for read_job
  // Called on the fresh store before reading or running, e.g. to set the cyclic mode.
  std::function<void(ModelStore&)> prepare{};
};

// What a whole job left: the stop, the listings, the text window and every file.
struct JobRun {
  std::string stop;  // text of the stop box; "" after the normal end
  int status = 0;    // exit status: 0 after the normal end, that of the stop otherwise
  std::string out, sum;
  std::vector<std::string> screen;           // lines of the text window
  std::vector<std::string> boxes;            // "title|text" of the message boxes
  std::map<std::string, std::string> files;  // every file of the scratch folder, by name

  bool listed(const std::string& line) const;      // a whole line of the .out
  bool summarised(const std::string& line) const;  // a whole line of the .sum
  bool shown(const std::string& line) const;       // a line of the text window
  std::string screen_text() const;                 // the window lines, each ending in "\n"
};

// Runs one whole job (the program's run_job: banner, reading, refinement stage, final
// output, listings closed) on the control file pcr_text and, when data_text is not empty,
// the data file. Other exceptions than the stop are not caught: they fail the test.
JobRun run_job(const std::string& pcr_text, const std::string& data_text = "",
               const JobOptions& options = {});

// A job whose store stays alive for the steps of a test.
class ReadJob {
 public:
  // An empty job: the scratch folder, a fresh store with the codes set, the listings open.
  explicit ReadJob(const JobOptions& options = {});
  // The same with the control file (open on unit 1 at its first line) and the data file.
  explicit ReadJob(const std::string& pcr_text, const std::string& data_text = "",
                   const JobOptions& options = {});
  ReadJob(ReadJob&&) noexcept;
  ReadJob& operator=(ReadJob&&) = delete;
  ~ReadJob();

  // Files of the scratch folder.
  const std::filesystem::path& folder() const;
  void write(const std::string& name, const std::string& content) const;
  std::string file(const std::string& name) const;  // "" when it does not exist
  // Writes <code>.pcr and opens it on unit 1 at its first line.
  void control_file(const std::string& text);
  // Writes the data file (<data code>.dat, or the data_name of the options).
  void data_file(const std::string& text) const;

  // Runs the steps on the store and catches the stop; returns its text, "" when none.
  std::string run(const std::function<void(ModelStore&)>& steps);
  // Reads the control file up to the stage; returns the stop text, "" when none.
  std::string read(ReadStage stage = ReadStage::ControlFile);
  // A fresh store and window in the same folder, with empty listings (the other files
  // stay); the control file, when there is one, is opened again at its first line.
  void renew();
  // True when every line of the control file has been read (reads the next one if any).
  bool at_end();

  // Results so far.
  bool stopped() const;             // the last run ended in a stop
  const std::string& stop() const;  // its text; "" when it went through
  int status() const;               // exit status of the last run's stop; 0 when none
  std::string listing() const;      // the .out as written so far
  std::string summary() const;      // the .sum as written so far
  const std::vector<std::string>& screen() const;
  std::string screen_text() const;
  const std::vector<std::string>& boxes() const;
  bool listed(const std::string& line) const;
  bool summarised(const std::string& line) const;
  bool shown(const std::string& line) const;

  // The store and the window.
  ModelStore& store();
  ModelStore& operator*() { return store(); }
  ModelStore* operator->() { return &store(); }
  ui::RecordingUi& window();
  // The working records of the pattern calculation of the job (fresh with every store).
  PatternWork& work();
  // One pass of the pattern calculation with the job's work; returns the stop text.
  std::string calculate(const PatternOptions& options = {});
  RunSettings& settings() { return store().settings(); }
  Pattern& pattern() { return store().pattern(); }
  Phase& phase(int n) { return store().phase(n); }
  AtomSite& atom(int i) { return store().job->atoms[static_cast<size_t>(i)]; }
  SpaceGroup& group(int n) { return store().job->groups[static_cast<size_t>(n)]; }
  ReflectionList& reflections() { return store().job->reflections; }

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A ReadJob read up to options.stage (the whole control file unless the options say
// otherwise). job.stop() tells whether the reading stopped.
ReadJob read_job(const std::string& pcr_text, const std::string& data_text = "",
                 const JobOptions& options = {});

// Reads CODE.pcr of the current directory as a job does, into the freshly initialised `store`
// (its listings CODE.out and CODE.sum are opened and closed again), with the data code `data`
// (the code when empty), up to `stage`. Returns "" or the text of the stop. For the tests that
// read and write control files in a folder of their own.
std::string read_pcr(ModelStore& store, const std::string& code,
                     ReadStage stage = ReadStage::ControlFile, const std::string& data = "");

// Texts of the files that tests start from.
std::string test_file(const std::string& relative);  // tests/<relative>
std::string example(const std::string& name);        // examples/<name>
std::string public_data(const std::string& name);    // ../shared/data/<name>; "" when absent
// `text` with its first `from` replaced by `to`; a `from` that is not there fails the test.
std::string replaced(std::string text, const std::string& from, const std::string& to);
// True when `line` is a whole line of `text`.
bool has_line(const std::string& text, const std::string& line);

}  // namespace kestovar::test
