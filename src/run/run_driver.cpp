#include "run/run_driver.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/interrupt.h"
#include "base/messages.h"
#include "base/stop.h"
#include "calc/pattern_work.h"
#include "controlfile/starting_template.h"
#include "lsq/cycle_control.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "run/control_file.h"
#include "run/cyclic_mode.h"
#include "run/job_stages.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

const std::string kStars(56, '*');

std::string program_line() {
  const std::string inner = "PROGRAM KESTOVAR.99 : Version 0.3 (Apr99)";
  const size_t room = 56 - 4 - inner.size();
  return "**" + std::string(room / 2, ' ') + inner + std::string(room - room / 2, ' ') + "**";
}

// A whole number of at most `largest` written in decimal digits only; nothing otherwise.
std::optional<std::uint64_t> whole_number(const std::string& text, std::uint64_t largest) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (largest - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool file_exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

std::string with_slash(std::string dir) {
  dir = text::trim(dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Finds the settings file: the current directory, else the directory in KESTOVAR.
void open_settings(ModelStore& store) {
  RunState& run = store.run;
  std::string path;
  bool read_first = false;
  if (file_exists("kestovar.dir")) {
    path = "kestovar.dir";
    read_first = true;
  } else {
    const char* env = std::getenv("KESTOVAR");
    std::string dir = env ? text::trim(env) : "";
    if (dir.empty()) return;
    path = with_slash(dir) + "kestovar.dir";
    read_first = file_exists(path);
    if (!read_first) {
      if (!store.files.open(unit::DIR, path, OpenStatus::ReadWrite)) return;
      store.files.close(unit::DIR);
    }
  }
  run.DirFileOpen = true;
  // Kept as an absolute path: choosing a file later changes the current directory.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  run.DirFilePath = ec ? path : absolute.string();
  if (read_first && store.files.open(unit::DIR, path, OpenStatus::Old)) {
    std::string line;
    if (store.files.read_line(unit::DIR, line)) run.WorkDir = with_slash(line);
    store.files.close(unit::DIR);
  }
}

// The settings file is replaced whole; it is optional, so a failure is shown and the program
// goes on.
void rewrite_settings(ModelStore& store) {
  if (!store.run.DirFileOpen) return;
  const std::string& path = store.run.DirFilePath;
  const bool ok = store.files.open(unit::DIR, path, OpenStatus::Replace) &&
                  store.files.write_line(unit::DIR, text::trim(store.run.WorkDir)) &&
                  store.files.write_line(unit::DIR, text::trim(store.run.PcrCode)) &&
                  store.files.close(unit::DIR);
  if (ok) return;
  const std::string reason = store.files.last_error();
  store.files.close(unit::DIR);  // a replacement whose write failed is discarded
  show_message(store, " => Cannot write the settings file " + path + ": " + reason);
}

std::string code_of(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Chooses the files through the dialogs; a cancelled dialog leaves the code unchanged.
void choose_by_dialog(ModelStore& store) {
  RunState& run = store.run;
  auto pcr = store.ui->open_file("Select input PCR file:", "PCR files", "*.PCR", run.WorkDir);
  if (!pcr) return;
  std::string name, dir;
  split_path(*pcr, name, dir);
  run.WorkDir = dir;
  run.PcrCode = code_of(name);
  std::error_code ec;
  // Every file of the job is named from the code: work in the chosen directory, and keep
  // it as an absolute directory for the next dialog and the settings file.
  if (!dir.empty()) {
    std::filesystem::current_path(dir, ec);
    if (!ec) run.WorkDir = with_slash(std::filesystem::current_path(ec).string());
  }
  for (const char* ext : {".dat", ".uxd", ".int"}) {
    if (file_exists(run.PcrCode + ext)) {
      run.DatFile = run.PcrCode;
      return;
    }
  }
  auto dat = store.ui->open_file("Select data file:", "Data files", "*.dat; *.uxd; *.int; *.acq",
                                 run.WorkDir);
  if (!dat) return;
  split_path(*dat, name, dir);
  run.DatFile = code_of(name);
  if (dir.empty()) return;
  // A data file outside the working directory keeps its directory in the code.
  const std::filesystem::path data_dir = std::filesystem::absolute(dir, ec);
  if (ec) return;
  run.WorkDir = with_slash(data_dir.string());
  if (!std::filesystem::equivalent(data_dir, std::filesystem::current_path(ec), ec))
    run.DatFile = run.WorkDir + run.DatFile;
}

}  // namespace

void split_path(const std::string& path, std::string& name, std::string& directory) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory.clear();
    name = text::trim_right(path);
  } else {
    directory = path.substr(0, slash + 1);
    name = text::trim_right(path.substr(slash + 1));
  }
}

void codes_from_command_line(const std::string& command_line, std::string& pcr_code,
                             std::string& dat_file) {
  std::string line = text::trim(command_line);
  size_t blank = line.find(' ');
  pcr_code = blank == std::string::npos ? line : line.substr(0, blank);
  dat_file = blank == std::string::npos ? "" : text::trim(line.substr(blank + 1));
  // A code given with the extension of the control file names the same job.
  auto strip = [](std::string& code, const char* ext) {
    if (code.size() > 4) {
      if (text::lower(code.substr(code.size() - 4)) == ext) code.resize(code.size() - 4);
    }
  };
  strip(pcr_code, ".pcr");
}

std::vector<std::string> window_banner() {
  return {"   " + kStars,
          "   " + program_line(),
          "   " + kStars,
          "      Rietveld, Profile Matching & Integrated Intensity",
          "           Refinement of X-ray and/or Neutron Data",
          "             (Single_Pattern: Windows-version)",
          ""};
}

std::vector<std::string> listing_banner() {
  return {"",
          "",
          "        " + kStars,
          "        " + program_line(),
          "        " + kStars,
          "           Rietveld, Profile Matching & Integrated Intensity",
          "                Refinement of X-ray and/or Neutron Data",
          "",
          ""};
}

void ask_continue(ModelStore& store) {
  const std::string title = "Kestovar Refinement";
  if (store.ui->question(title, "Continue with the same data?")) {
    store.run.ContinueAnswer = 's';
    return;
  }
  store.run.ContinueAnswer = store.ui->question(title, "Continue with other data?") ? 'a' : 'k';
}

void run_job(ModelStore& store, PatternWork* work) {
  RunState& run = store.run;
  cpu_clock(store, store.run, 1);
  const std::string code = text::trim(run.PcrCode);
  // The template replaces CODE.pcr whole; the code "starting" needs no file before it, any
  // other template code an existing one.
  if (code != "starting") open_run_file(store, 1);
  if (code.size() > 7 && code.compare(code.size() - 8, 8, "starting") == 0) {
    initialise_model(store);
    write_template(store);
    throw StopError(" Template File: 'starting.pcr' has been created", 0);
  }
  open_run_file(store, 2);
  remove_stale_temporaries(store);
  for (const std::string& line : listing_banner()) write_out_sum(store, line);
  const DateTime start = date_time(store.run);
  write_out_sum(store, run.DateTimeText);
  write_out_sum(store, "");
  show_message(store, "");
  show_message(store, " => START Date:" + date_ddmmyyyy(start) + "  Time => " + time_hhmmss(start));
  write_out_sum(store, " => PCR file code: " + code);
  run.StopFlag = 0;
  initialise_model(store);
  read_control_file(store);
  // The working records of the pattern calculation, sized by its first pass and reused by the
  // later passes of the job.
  std::unique_ptr<PatternWork> own;
  if (!work) work = (own = std::make_unique<PatternWork>()).get();
  check_interrupt(store);
  run_refinement_stage(store, *work);
  check_interrupt(store);
  if (run.StopFlag == 0) write_final_output(store, *work);
  cpu_clock(store, store.run, 2);
  const DateTime end = date_time(store.run);
  write_out_sum(store, "");
  write_out_sum(store, " => Run finished at: " + run.DateTimeText);
  show_message(store, "");
  show_message(store, " => END   Date:" + date_ddmmyyyy(end) + "  Time => " + time_hhmmss(end));
  close_run_file(store, unit::OUT);
  close_run_file(store, unit::SUM);
  close_run_file(store, unit::SYM);
  close_run_file(store, unit::RPA);
  // A job stopped by the cycles has reported its time and end date; now it ends the program,
  // except in a series, which goes on with its next data file.
  if (run.StopFlag != 0 && run.CyclicMode == 0) stop_box(store, DIVERGENCE_STOP_TEXT);
}

int run_program(ui::Ui& window, const std::vector<std::string>& args) {
  auto store_ptr = std::make_unique<ModelStore>(window);
  ModelStore& store = *store_ptr;
  RunState& run = store.run;
  store.MessageUnit = unit::SCREEN;
  // Options stand before or among the codes; the rest is the command line of the codes.
  SeriesOptions series;
  if (const char* env = std::getenv("KESTOVAR_THREADS")) {
    const auto n = whole_number(env, 1024);
    if (n && *n > 0)
      run.Threads = static_cast<int>(*n);
    else
      window.text_line(" => KESTOVAR_THREADS ignored (threads 1 to 1024): " + std::string(env));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--cif") {
      run.WriteCif = true;
      continue;
    }
    if (arg == "--series-plot" && i + 1 < args.size()) {
      series.drawn.push_back(args[++i]);
      continue;
    }
    if (arg.rfind("--series-plot=", 0) == 0) {
      series.drawn.push_back(arg.substr(14));
      continue;
    }
    if (arg == "--seed" || arg == "--threads" || arg.starts_with("--seed=") ||
        arg.starts_with("--threads=")) {
      const bool seed = arg.starts_with("--seed");
      const size_t eq = arg.find('=');
      std::string value;
      if (eq != std::string::npos)
        value = arg.substr(eq + 1);
      else if (i + 1 < args.size())
        value = args[++i];
      const auto n = whole_number(value, seed ? UINT64_MAX : 1024);
      if (!n || (!seed && *n == 0)) {
        window.message_box(STOP_BOX_TITLE, " => Invalid value of " + arg.substr(0, eq) + ": " +
                                               value + (seed ? "" : " (1 to 1024 threads)"));
        return 2;
      }
      if (seed)
        run.Seed = *n;
      else
        run.Threads = static_cast<int>(*n);
      continue;
    }
    run.CommandLine += (run.CommandLine.empty() ? "" : " ") + arg;
  }
  try {
    open_settings(store);
    window.open_main_window("Kestovar.99_Single_Pattern");
    bool first = true;
    for (;;) {
      if (first && !text::trim(run.CommandLine).empty())
        codes_from_command_line(run.CommandLine, run.PcrCode, run.DatFile);
      else
        choose_by_dialog(store);
      first = false;
      for (const std::string& line : window_banner()) show_message(store, line);
      const std::string code = text::trim(run.PcrCode);
      if (code == "cyc" || code == "CYC" || code == "Cyc") {
        run.CyclicMode = 1;
        run_cyclic_mode(store, series);
        break;
      }
      run.CyclicMode = 0;
      if (text::trim(run.DatFile).empty()) run.DatFile = run.PcrCode;
      while (run.ContinueAnswer == 's' || run.ContinueAnswer == 'S') {
        run_job(store);
        show_message(store, "");
        show_message(store, " => Files : " + run.PcrCode + text::trim(run.DatFile));
        check_interrupt(store);
        ask_continue(store);
        check_interrupt(store);
      }
      rewrite_settings(store);
      if (run.ContinueAnswer == 'a' || run.ContinueAnswer == 'A') {
        run.ContinueAnswer = 's';
        run.CommandLine.clear();
        continue;
      }
      break;
    }
    rewrite_settings(store);
    window.message_box(STOP_BOX_TITLE, " END");
    store.files.close_all();
    return 0;
  } catch (const StopError& stop) {
    if (stop.show_box()) window.message_box(STOP_BOX_TITLE, stop.text());
    store.files.close_all();
    // A failure that a signal caused (an open or a read that it broke off) ends as the
    // interruption it is.
    const int signal = pending_interrupt();
    if (signal != 0 && stop.exit_status() != 0) return 128 + signal;
    return stop.exit_status();
  } catch (const std::exception& e) {
    // A failure of the run-time layer (memory, file system, a read the readers did not
    // guard) still ends with a box and a failure status rather than an abort.
    window.message_box(STOP_BOX_TITLE, std::string(" => Run-time error: ") + e.what());
    store.files.close_all();
    return 1;
  }
}

}  // namespace kestovar
