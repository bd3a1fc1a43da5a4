/*
 * Runs a numbered series of refinement jobs with one control file, one data file after another,
 * and keeps a table, a drawing, a report and a checkpoint so that an interrupted series can
 * resume. run_cyclic_mode asks for the codes and the numbers, then reads CODE_series.ckp to offer
 * a resume. It opens the log and either puts the files back through restore_checkpoint or writes a
 * fresh checkpoint. It then calls run_one for each number whose .dat file exists. One Series value
 * carries the request, the checkpoint and the table from job to job. run_one writes the row before
 * it commits the checkpoint, so a row without a committed checkpoint is cut off on resume.
 */
#include "run/cyclic_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/messages.h"
#include "base/stop.h"
#include "calc/pattern_work.h"
#include "lsq/parameter_map.h"
#include "model/model_store.h"
#include "output/html_report.h"
#include "output/job_report.h"
#include "run/run_driver.h"
#include "run/series_checkpoint.h"
#include "run/series_plot.h"
#include "run/series_table.h"
#include "text/fortran_format.h"
#include "ui/svg.h"

namespace kestovar {

namespace {

namespace fs = std::filesystem;

// The longest data code kept from the answer; the number follows it.
constexpr size_t SERIES_CODE_LEN = 16;

// What the prompts asked for.
struct SeriesRequest {
  // series_code is the typed data code cut to SERIES_CODE_LEN characters, with trailing blanks
  // removed.
  std::string pcr_code, series_code;
  // first and last are 0 to 9999 (typed_number); step is -1 when last is below first and 1
  // otherwise.
  int first = 0, last = 0, step = 1;
};

// A trimmed typed line; at end of input it is empty, which the callers treat as an empty answer.
std::string typed_line(ModelStore& store) {
  const std::optional<std::string> line = store.ui->read_line();
  return line ? text::trim(*line) : std::string();
}

// A number of a data file, read free-format from a typed line.
int typed_number(ModelStore& store) {
  // The end of input stops the job, since a number has no default.
  const std::optional<std::string> line = store.ui->read_line();
  if (!line) stop_box(store, " => No number of a data file was given (end of input)");
  // Only the first token counts: "12 15" gives 12.
  long long v = 0;
  std::vector<std::string> tokens;
  try {
    tokens = text::list_tokens(*line);
  } catch (const std::exception&) {
    // A line that list_tokens cannot split counts as having no token and stops below with its
    // text.
    tokens.clear();
  }
  if (tokens.empty() || !text::parse_integer(tokens[0], v))
    stop_box(store, " => The number of a data file is not an integer: " + text::trim(*line));
  if (v < 0 || v > 9999)
    stop_box(store,
             " => The numbers of the data files go from 0 to 9999, not " + std::to_string(v));
  return static_cast<int>(v);
}

// Binary mode keeps the bytes as they are, so lengths match the byte counts stored in the
// checkpoint; false if the file cannot be opened or the read fails badly.
bool read_whole(const std::string& name, std::string& content) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  content = s.str();
  return !in.bad();
}

// -1 for a missing file, a folder or any error; the checkpoint stores this -1 as "the file did not
// exist".
long long size_of(const std::string& name) {
  std::error_code ec;
  if (!fs::is_regular_file(name, ec)) return -1;
  const auto n = fs::file_size(name, ec);
  return ec ? -1 : static_cast<long long>(n);
}

// A data file that the existence test finds: anything but a folder.
bool data_file_exists(const std::string& name) {
  std::error_code ec;
  return fs::exists(name, ec) && !fs::is_directory(name, ec);
}

// The file is written through an AtomicTextFile and only then committed.
void replace_whole(ModelStore& store, const std::string& name, std::string_view content) {
  AtomicTextFile file = open_replacement(store, name);
  file.write(content);
  commit_replacement(store, file);
}

// Adds text at the end of a file and waits until it is on the disk. A failure stops the job with
// the name of the file; the checkpoint then still holds the length before the addition.
void append_durably(ModelStore& store, const std::string& name, std::string_view text) {
  std::string error;
  // O_APPEND puts every write at the current end, so a partial write followed by another still
  // adds the text in order.
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
  } else {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      // An interrupted write is tried again.
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes would loop forever, so it is reported as an I/O error.
      if (n <= 0) {
        error = std::strerror(n < 0 ? errno : EIO);
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    // fsync runs before the checkpoint records the new length, so the recorded length never counts
    // bytes still in a cache.
    if (error.empty() && ::fsync(fd) != 0) error = std::strerror(errno);
    // A close error is reported only if nothing failed before.
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  }
  if (error.empty()) return;
  show_message(store, " => " + name + ": " + error);
  stop_box(store, " => Error writing file: " + name);
}

// The lengths of CODE.rpa and CODE.sav, or -1 for each that is missing; for code "ni" these are
// ni.rpa and ni.sav.
std::vector<std::pair<std::string, long long>> appended_sizes(const std::string& pcr_code) {
  std::vector<std::pair<std::string, long long>> out;
  for (const char* ext : {".rpa", ".sav"}) {
    const std::string name = pcr_code + ext;
    out.emplace_back(name, size_of(name));
  }
  return out;
}

// The series while it runs: the request, its checkpoint and the table so far.
struct Series {
  SeriesRequest request;
  SeriesCheckpoint checkpoint;
  SeriesTable table;
  std::vector<std::string> drawn;  // the columns asked for
  // Set once the unknown drawing columns have been reported, so each series reports them only
  // once.
  bool unknown_told = false;
};

void log_line(ModelStore& store, const std::string& line) {
  store.files.write_line(unit::LOG, line);
}

// A message for the window whatever the message unit.
void window_message(ModelStore& store, const std::string& line) {
  // During a series MessageUnit is the log (see run_cyclic_mode), so the unit is switched to the
  // window for this one message and then restored.
  const int unit_before = store.MessageUnit;
  store.MessageUnit = unit::SCREEN;
  show_message(store, line);
  store.MessageUnit = unit_before;
}

std::string done_text(const Series& s) {
  const SeriesCheckpoint& c = s.checkpoint;
  // Example: series code "yy", last_done 12, done 3 gives "the data file yy12 was the last of 3
  // data files done".
  if (c.done == 0) return "no data file was done yet";
  return "the data file " + series_data_code(s.request.series_code, c.last_done) +
         " was the last of " + std::to_string(c.done) +
         (c.done == 1 ? " data file done" : " data files done");
}

// Removes the replacements of the series' files that a kill left half-written: hidden files
// named after a file of the series with six more characters, as AtomicTextFile makes them.
void remove_stale_replacements(const std::string& code) {
  // The folder comes from the code's own path, or the current folder when the code has none.
  const fs::path base(code);
  const fs::path folder = base.has_parent_path() ? base.parent_path() : fs::path(".");
  const std::string stem = base.filename().string();
  std::vector<std::string> targets;
  for (const char* ext :
       {".pcr", ".html", "_series.csv", "_series.svg", "_series.ckp", "_interrupted.pcr"})
    targets.push_back("." + stem + ext + ".");
  std::error_code ec;
  // An iteration error leaves the loop empty, and failed removals are ignored, so this step never
  // stops the series.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    for (const std::string& t : targets)
      if (name.size() == t.size() + 6 && name.compare(0, t.size(), t) == 0) {
        std::error_code ignored;
        fs::remove(e.path(), ignored);
      }
  }
}

// Puts the files back as the checkpoint left them: the table and the appended files cut back to
// their lengths, the control file as the last complete job wrote it (a control file that differs
// from it is kept as CODE_interrupted.pcr), and no replacement left half-written. A table shorter
// than the checkpoint's stops the series before the files are changed.
void restore_checkpoint(ModelStore& store, Series& s) {
  const SeriesCheckpoint& c = s.checkpoint;
  remove_stale_replacements(s.request.pcr_code);
  const std::string& code = s.request.pcr_code;
  const std::string table = series_table_name(code);
  // A table_bytes of zero means no row was committed: the table is left alone, and the next
  // run_one replaces it whole with a new header.
  if (c.table_bytes > 0) {
    std::string text, error;
    if (!read_whole(table, text) || static_cast<long long>(text.size()) < c.table_bytes)
      stop_box(store, " => The series table " + table +
                          " is shorter than its checkpoint: the series cannot be resumed");
    // The text is cut to the committed length, which drops the rows of a job cut short.
    text.resize(static_cast<size_t>(c.table_bytes));
    std::vector<std::vector<std::string>> records;
    if (!parse_csv(text, records, error) || records.empty())
      stop_box(store, " => The series table " + table + " cannot be read: " + error);
    // The first record is the header and the rest are rows, which the next rows are matched
    // against.
    s.table.columns = records.front();
    s.table.rows.assign(records.begin() + 1, records.end());
    std::error_code ec;
    // The file on disk is cut too, so the next append follows the committed rows.
    fs::resize_file(table, static_cast<std::uintmax_t>(c.table_bytes), ec);
    if (ec) stop_box(store, " => Error writing file: " + table);
  }
  for (const auto& [name, bytes] : c.appended) {
    const long long now = size_of(name);
    std::error_code ec;
    // A negative length means the file did not exist at the checkpoint, so a file made since is
    // removed.
    if (bytes < 0 && now >= 0)
      fs::remove(name, ec);
    else if (bytes >= 0 && now > bytes)
      fs::resize_file(name, static_cast<std::uintmax_t>(bytes), ec);
    if (ec) stop_box(store, " => Error writing file: " + name);
  }
  const std::string pcr = code + ".pcr";
  std::string now;
  const bool exists = read_whole(pcr, now);
  // A control file equal to the checkpoint's needs nothing more.
  if (exists && now == c.control) return;
  if (exists) {
    const std::string kept = code + "_interrupted.pcr";
    replace_whole(store, kept, now);
    window_message(store, " => The control file as the interruption left it is kept as " + kept);
  }
  // The checkpoint's control file is written back here too when CODE.pcr is missing.
  replace_whole(store, pcr, c.control);
}

// The title of the drawing.
std::string drawing_title(const SeriesRequest& r) {
  return "Series " + r.pcr_code + ": data files " + series_data_code(r.series_code, r.first) +
         " to " + series_data_code(r.series_code, r.last);
}

void write_drawing(ModelStore& store, Series& s) {
  std::vector<std::string> unknown;
  // drawn_columns gives the table indices of the requested columns and lists the names it cannot
  // place in unknown.
  const std::vector<int> cols = drawn_columns(s.table.columns, s.drawn, unknown);
  if (!unknown.empty() && !s.unknown_told) {
    for (const std::string& u : unknown)
      window_message(store, " => The series table has no column " + u + " to draw");
    s.unknown_told = true;
  }
  std::ostringstream svg;
  ui::write_svg(draw_series(s.table, cols, drawing_title(s.request)), svg);
  replace_whole(store, series_drawing_name(s.request.pcr_code), svg.str());
}

// What the table keeps of the job just run.
SeriesResult series_result(ModelStore& store, const ReportData& d, int number,
                           const std::string& data_file) {
  SeriesResult r;
  r.number = number;
  r.data_file = data_file;
  // One entry of d.cycles per cycle run; converged only for a ReportEnd::Converged end.
  r.cycles = static_cast<int>(d.cycles.size());
  r.converged = d.end == ReportEnd::Converged;
  // The agreement factors come from the all set of the last cycle.
  const ReliabilityFactors& f = store.job->reliability.sets.all;
  r.Rp = f.Rp;
  r.Rwp = f.Rwp;
  r.Chi2 = f.Chi2;
  const ParameterMap map = build_parameter_map(store);
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    SeriesParameter p;
    p.name = d.parameters[i].name;
    p.value = static_cast<float>(d.parameters[i].value);
    p.sigma = static_cast<float>(d.parameters[i].sigma);
    // Parameter numbers in the map start at 1, so entry i of the report is parameter i + 1.
    const size_t n = i + 1;
    // map.first[n] < map.first[n + 1] means parameter n has at least one quantity, and the guard
    // keeps n + 1 inside the map; otherwise cell is not set here.
    if (n + 1 < map.first.size() && map.first[n] < map.first[n + 1]) {
      const Quantity& q =
          map.quantities[static_cast<size_t>(map.by_parameter[static_cast<size_t>(map.first[n])])];
      // A phase quantity numbered 6 to 11 sets cell, and run_one draws such parameters by default.
      p.cell = q.owner == SlotOwner::Phase && q.number >= 6 && q.number <= 11;
    }
    r.parameters.push_back(p);
  }
  return r;
}

void at_point(const SeriesOptions& options, SeriesPoint point, int number) {
  // The hook is optional; when it is empty the points cost nothing.
  if (options.at_point) options.at_point(point, number);
}

// One data file: the job, its row, the checkpoint, the window line, the drawing and the report.
void run_one(ModelStore& store, Series& s, int number, const SeriesOptions& options) {
  RunState& run = store.run;
  const std::string& code = s.request.pcr_code;
  PatternWork work;
  run_job(store, &work);
  // The job has rewritten the control file and may have grown the appended files, but the
  // checkpoint still describes the state before it.
  at_point(options, SeriesPoint::JobDone, number);

  const bool stopped = run.StopFlag != 0;
  ReportData report =
      job_report_data(store, work, stopped ? ReportStage::Cycle : ReportStage::Final);
  const SeriesResult r = series_result(store, report, number, text::trim(run.DatFile) + ".dat");
  SeriesCheckpoint& c = s.checkpoint;
  const std::string table = series_table_name(code);
  // The first committed row sets the table's columns from this result, and later rows must fit
  // them.
  if (c.table_bytes == 0) {
    s.table.columns = series_columns(r);
    s.table.rows.clear();
  }
  std::vector<std::string> unplaced;
  const std::vector<std::string> row = series_row(r, s.table.columns, unplaced);
  // Parameters with no column are reported in the log only, and their values are not in the table.
  for (const std::string& u : unplaced)
    log_line(store, " => The parameter " + u + " has no column in the series table " + table);
  // The first row replaces any older table whole together with its header; later rows are appended
  // and synced.
  if (c.table_bytes == 0)
    replace_whole(store, table, csv_record(s.table.columns) + csv_record(row));
  else
    append_durably(store, table, csv_record(row));
  // The in-memory copy feeds the drawing and the report without reading the file again.
  s.table.rows.push_back(row);
  at_point(options, SeriesPoint::RowWritten, number);

  // The checkpoint is updated only after the row is on disk, and table_bytes is measured now so it
  // includes this row; with number 12 and step -1, next is 11.
  c.next = number + s.request.step;
  ++c.done;
  c.last_done = number;
  c.table_bytes = size_of(table);
  c.appended = appended_sizes(code);
  // When no columns were asked for, the default is chosen once from the first result: Chi2 and the
  // cell parameters.
  if (s.drawn.empty()) {
    s.drawn.push_back("Chi2");
    for (const SeriesParameter& p : r.parameters)
      if (p.cell) s.drawn.push_back(p.name);
  }
  c.drawn = s.drawn;
  // The control file is copied after the job rewrote it, so a resume starts from this job's
  // refined values.
  if (!read_whole(code + ".pcr", c.control))
    stop_box(store, " => Error opening file: " + code + ".pcr Unit:" + text::fmt_i(unit::PCR, 2));
  // This replacement is the commit: an interruption before it leaves the previous checkpoint, and
  // a resume cuts this row off again.
  replace_whole(store, series_checkpoint_name(code), checkpoint_text(c));
  at_point(options, SeriesPoint::Committed, number);

  window_message(store, series_result_line(text::trim(run.DatFile), r.Chi2));
  log_line(store, std::string(80, '-'));

  write_drawing(store, s);
  // The HTML report is rewritten only when the report has pattern points.
  if (!report.x.empty()) {
    report.series = report_series(s.table);
    replace_whole(store, code + ".html", render_report(report));
  }
}

}  // namespace

std::string series_data_code(const std::string& series_code, int number) {
  // Example: ("yy ", 7) gives "yy7"; std::to_string writes no leading zeros.
  return text::trim(series_code) + std::to_string(number);
}

std::string series_default_line(const std::string& pcr_code) {
  const std::string code = text::trim(pcr_code);
  // The code is padded to 17 characters, or kept whole if it is longer: "ni" becomes "ni" plus 15
  // blanks.
  return std::string(31, ' ') + "(<cr> =" + text::pad(code, std::max<size_t>(17, code.size())) +
         "): ";
}

std::string series_result_line(const std::string& dat_file, double chi2) {
  return std::string(9, ' ') + " ##### " + text::trim(dat_file) +
         ": Chi2 = " + text::fmt_e(chi2, 12, 3) + "  #####";
}

std::vector<std::string> series_log_heading(const std::string& series_code, int first, int last,
                                            const std::string& pcr_code) {
  const std::vector<std::string> b = listing_banner();
  return {" ",
          "",
          b[2],
          b[3],
          b[4],
          "     " + std::string("      Rietveld, Profile Matching & Integrated Intensity"),
          "     " + std::string("           Refinement of X-ray and/or Neutron Data"),
          "     " + std::string("        (Single_Pattern: Windows-version - CYCLIC mode)"),
          "",
          "                     L O G   F I L E",
          "",
          "",
          " => Analysis of data files of code: " + text::trim(series_code),
          "    between  numbers " + text::fmt_i(first, 4) + " and " + text::fmt_i(last, 4),
          " => The code of the starting *.pcr file is:" + text::trim(pcr_code)};
}

std::string series_table_name(const std::string& pcr_code) {
  return text::trim(pcr_code) + "_series.csv";
}

std::string series_drawing_name(const std::string& pcr_code) {
  return text::trim(pcr_code) + "_series.svg";
}

std::string series_checkpoint_name(const std::string& pcr_code) {
  return text::trim(pcr_code) + "_series.ckp";
}

void run_cyclic_mode(ModelStore& store, const SeriesOptions& options) {
  RunState& run = store.run;
  // With CyclicMode set, run_job does not end the program on a divergence, and the series goes on.
  run.CyclicMode = 1;
  store.MessageUnit = unit::SCREEN;

  // The control file, the data code and the numbers.
  run.PcrCode.clear();
  show_message(store, "  ==> Code of the starting *.pcr file (xx for xx.pcr): ");
  run.PcrCode = typed_line(store);
  // A trailing ".pcr" in any case is removed only from a code longer than four characters, so
  // ".pcr" alone stays.
  if (run.PcrCode.size() > 4 && text::lower(run.PcrCode.substr(run.PcrCode.size() - 4)) == ".pcr")
    run.PcrCode.resize(run.PcrCode.size() - 4);
  if (run.PcrCode.empty()) stop_box(store, " => Cyclic mode: no control-file code was given");
  show_message(store, "  ==> Give the code of data files (yy for yynnn.dat,uxd,acq)  ");
  show_message(store, series_default_line(run.PcrCode));
  run.DatFile = typed_line(store);
  // An empty data code means the data files share the control-file code.
  if (run.DatFile.empty()) run.DatFile = run.PcrCode;
  Series s;
  SeriesRequest& q = s.request;
  q.pcr_code = run.PcrCode;
  q.series_code = text::trim_right(run.DatFile.substr(0, SERIES_CODE_LEN));
  show_message(store, "  ==> Number of the starting *.dat file: ");
  q.first = typed_number(store);
  show_message(store, "  ==> Number of the     last *.dat file: ");
  q.last = typed_number(store);
  q.step = q.last < q.first ? -1 : 1;
  // Empty options.drawn is filled from the checkpoint on resume or from the first result.
  s.drawn = options.drawn;

  // A checkpoint of the same series that still has files to run: resume it, unless the user
  // starts again (a dialog without an answer resumes).
  const std::string ckp_name = series_checkpoint_name(q.pcr_code);
  bool resume = false;
  std::string ckp_text;
  if (read_whole(ckp_name, ckp_text)) {
    std::string error;
    // An unreadable checkpoint is reported and then replaced by a fresh start.
    if (!parse_checkpoint(ckp_text, s.checkpoint, error)) {
      show_message(store, " => The checkpoint " + ckp_name + " cannot be read (" + error +
                              "): the series starts from its first data file");
    } else if (s.checkpoint.pcr_code == q.pcr_code &&
               can_resume(s.checkpoint, q.series_code, q.first, q.last)) {
      enum { RESUME = 1, START_AGAIN = 2 };
      const int pressed = store.ui->dialog(
          "Kestovar Series",
          {"The series of the data files " + series_data_code(q.series_code, q.first) + " to " +
               series_data_code(q.series_code, q.last) + " with " + q.pcr_code +
               ".pcr was interrupted: " + done_text(s) + ".",
           "Resume it, or start again from the first data file?"},
          {{"Resume", RESUME}, {"Start again", START_AGAIN}}, RESUME);
      // Any answer but "Start again", including none, resumes.
      resume = pressed != START_AGAIN;
    }
  }
  std::string pcr_text;
  // A missing control file stops the job only on a fresh start; on resume, restore_checkpoint
  // writes it back from the checkpoint.
  if (!read_whole(q.pcr_code + ".pcr", pcr_text) && !resume)
    stop_box(store,
             " => Error opening file: " + q.pcr_code + ".pcr Unit:" + text::fmt_i(unit::PCR, 2));

  // The log file.
  const std::string log_name = q.pcr_code + ".log";
  // From here on, the messages of the jobs go to the log.
  store.MessageUnit = unit::LOG;
  // A resume appends to the earlier log; a fresh start opens it with status Unknown.
  if (!store.files.open(unit::LOG, log_name, resume ? OpenStatus::Append : OpenStatus::Unknown)) {
    // The window unit is set back so the stop box's message does not go to the log that failed to
    // open.
    store.MessageUnit = unit::SCREEN;
    stop_box(store, " => Error opening file: " + log_name + " Unit:" + text::fmt_i(unit::LOG, 2));
  }
  for (const std::string& l : series_log_heading(q.series_code, q.first, q.last, q.pcr_code))
    log_line(store, l);

  if (resume) {
    // Columns given for this run take precedence over those stored in the checkpoint.
    if (s.drawn.empty()) s.drawn = s.checkpoint.drawn;
    const std::string note = " => The series resumes: " + done_text(s);
    log_line(store, note);
    window_message(store, note);
    // Files are restored only after the note, so the log records the resume before any file
    // changes.
    restore_checkpoint(store, s);
  } else {
    SeriesCheckpoint& c = s.checkpoint;
    // The checkpoint is reset to its defaults before the request is copied in, so nothing from a
    // rejected checkpoint survives.
    c = SeriesCheckpoint{};
    c.pcr_code = q.pcr_code;
    c.series_code = q.series_code;
    c.first = q.first;
    c.last = q.last;
    c.step = q.step;
    c.next = q.first;
    c.appended = appended_sizes(q.pcr_code);
    c.drawn = s.drawn;
    // The fresh checkpoint holds the starting control file, so a series interrupted in its first
    // job resumes from that file.
    c.control = pcr_text;
    // The checkpoint is written before the first job, so even that job's interruption can be
    // resumed.
    replace_whole(store, ckp_name, checkpoint_text(c));
  }
  window_message(store, "");
  window_message(store, "");

  bool ran = false;
  // The loop runs from the checkpoint's next number in the step's direction: first 12, last 10
  // gives 12, 11, 10; a checkpoint already past last runs nothing.
  for (int n = s.checkpoint.next; q.step > 0 ? n <= q.last : n >= q.last; n += q.step) {
    run.DatFile = series_data_code(q.series_code, n);
    // A missing data file is skipped, and the checkpoint is not advanced for it.
    if (!data_file_exists(run.DatFile + ".dat")) continue;
    try {
      run_one(store, s, n, options);
      ran = true;
    } catch (const StopError& stop) {
      // The log and the window say where the series stopped before the stop box.
      store.files.write_line(unit::LOG, " => The series stopped at the data file " +
                                            text::trim(run.DatFile) + ": " + stop.text());
      window_message(store, " => The series stopped at the data file " + text::trim(run.DatFile));
      throw;
    }
  }
  // A resumed series whose remaining files are missing still gets its drawing.
  if (!ran && resume && !s.table.rows.empty()) write_drawing(store, s);
  // The closing message goes back to the window.
  store.MessageUnit = unit::SCREEN;
  show_message(store, " => Normal end...");
}

}  // namespace kestovar
