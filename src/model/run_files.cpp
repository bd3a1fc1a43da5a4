/*
 * Maps a file kind (1..22) to its unit, its opening status and the names it tries, then opens it
 * on the store's file table. The names come from the trimmed control-file and data-file codes and
 * the phase number. Before each attempt, both openers set CurrentFileName and CurrentUnit to the
 * name and unit being tried, and they call stop_box when no name opens. open_run_file adds rules
 * for some kinds: two files for kind 2, upper-case extensions for data files, a record of which
 * hkl name matched, and fallback names for kinds 20 and 21. remove_stale_temporaries deletes files
 * in the code folders whose names is_replacement_temporary accepts.
 */
#include "model/run_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "base/messages.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The unit a kind opens on and the status it opens with.
struct KindInfo {
  int unit;
  OpenStatus status;
};

// Unit and status of every kind; index = kind.
KindInfo kind_info(int kind, int selector, const std::string& pcr_code) {
  // The kind numbers match run_file_names. An unknown kind yields unit 0 with status Old.
  switch (kind) {
    case 1:
      // Only the template code itself may create its control file; every other code reads
      // an existing one.
      return {unit::PCR, pcr_code == "starting" ? OpenStatus::ReadWrite : OpenStatus::Old};
    case 2:
      return {unit::OUT, OpenStatus::Unknown};
    case 3:
      return {unit::SYM, OpenStatus::Unknown};
    case 4:
      return {unit::RPA, OpenStatus::Append};
    case 5:
      return {unit::DAT, OpenStatus::Old};
    case 6:
      return {unit::HKL_IN, OpenStatus::Old};
    case 7:
      return {unit::FOU, OpenStatus::Replace};
    case 8:
      return {unit::HKL_OUT, OpenStatus::Replace};
    case 9:
      return {unit::SAV, OpenStatus::Append};
    case 10:
      return {unit::HKL_PHASE, OpenStatus::Replace};
    case 11:
      return {unit::PRF, OpenStatus::Replace};
    case 12:
      // Selector 1 is the background the job reads: it is never created.
      return {unit::BAC, selector >= 2 ? OpenStatus::Replace : OpenStatus::Old};
    case 13:
      return {unit::RES, OpenStatus::Old};
    case 14:
      return {unit::SIM, OpenStatus::Replace};
    case 15:
      return {unit::SCH, OpenStatus::Replace};
    case 16:
      return {unit::NEW, OpenStatus::Unknown};
    case 17:
      return {unit::INP, OpenStatus::Replace};
    case 18:
      return {unit::ATM, OpenStatus::Unknown};
    case 19:
      return {unit::SUB, OpenStatus::Replace};
    case 20:
      return {unit::SHP, OpenStatus::Old};
    case 21:
      return {unit::COR, OpenStatus::Old};
    case 22:
      return {unit::INT, OpenStatus::Replace};
    default:
      return {0, OpenStatus::Old};
  }
}

// The line beside an opening error: why the file could not be opened.
void show_reason(ModelStore& store, const std::string& name) {
  // Adds a line only when the file table kept an error text.
  if (!store.files.last_error().empty())
    show_message(store, " => Cannot open " + name + ": " + store.files.last_error());
}

// Upper-cases everything after the last dot, so "job.dat" gives "job.DAT". With no dot, rfind
// returns npos, dot + 1 wraps to 0, and the whole name is upper-cased.
std::string upper_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return name.substr(0, dot + 1) + text::upper(name.substr(dot + 1));
}

}  // namespace

std::vector<std::string> run_file_names(const ModelStore& store, int kind, int selector,
                                        int phase) {
  // Trimmed so that padding in the stored codes never reaches a file name.
  const std::string pcr = text::trim(store.run.PcrCode);
  const std::string dat = text::trim(store.run.DatFile);
  // For phase 2, kind 6 tries "job2.hkl" first.
  const std::string n = std::to_string(phase);
  switch (kind) {
    case 1:
      return {pcr + ".pcr"};
    case 2:
      return {pcr + ".out", pcr + ".sum"};
    case 3:
      return {pcr + ".sym"};
    case 4:
      return {pcr + ".rpa"};
    case 5:
      return {dat + ".dat", dat + ".uxd", dat + ".acq"};
    case 6:
      // The order matters: open_run_file sets HklSource to 0 when the first name opens and to 1
      // for either other. Kind 10 then writes under the matching name.
      return {pcr + n + ".hkl", dat + ".int", "hkl" + n + ".hkl"};
    case 7:
      return {pcr + ".fou"};
    case 8:
      return {pcr + ".hkl"};
    case 9:
      return {pcr + ".sav"};
    case 10:
      return {store.HklSource == 0 ? pcr + n + ".hkl" : "hkl" + n + ".hkl"};
    case 11:
      return {pcr + ".prf"};
    case 12:
      // Selector 3 gives DATACODE_out.bac; every other selector gives DATACODE.bac.
      return {dat + (selector == 3 ? "_out.bac" : ".bac")};
    case 13:
      return {text::trim(store.job->settings.ResolutionFile)};
    case 14:
      return {pcr + ".sim"};
    case 15:
      return {pcr + n + ".sch"};
    case 16:
      return {pcr + ".new"};
    case 17:
      // Selector 0 gives .ins and any other value gives .inp.
      return {pcr + (selector != 0 ? ".inp" : ".ins")};
    case 18:
      return {pcr + n + ".atm"};
    case 19:
      return {pcr + n + ".sub"};
    case 20:
      return {pcr + ".shp", "global.shp"};
    case 21:
      return {pcr + ".cor", "cor.cor"};
    case 22:
      return {pcr + n + ".int"};
    default:
      return {};
  }
}

namespace {

bool letters_or_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

// With code "job", ".job.prf.Xa12bC" has length 15 >= 13. The suffix ".Xa12bC" passes, the tail is
// ".prf", and the result is true.
bool is_replacement_temporary(const std::string& file_name, const std::string& code) {
  if (code.empty()) return false;
  std::string_view n = file_name;
  if (n == code + ".svg.tmp") return true;
  // "." + code + tail + "." + six characters, the tail being [digit | "_out"] "." extension.
  if (n.size() < code.size() + 10 || n[0] != '.' || n.substr(1, code.size()) != code) return false;
  const std::string_view suffix = n.substr(n.size() - 7);
  if (suffix[0] != '.' || !letters_or_digits(suffix.substr(1))) return false;
  // The tail is what lies between the code and the final seven characters.
  std::string_view tail = n.substr(1 + code.size(), n.size() - 8 - code.size());
  if (tail.starts_with("_out"))
    tail.remove_prefix(4);
  else if (!tail.empty() && std::isdigit(static_cast<unsigned char>(tail[0])))
    tail.remove_prefix(1);
  // After the optional "_out" or digit, the tail must be "." plus one to four letters or digits.
  if (tail.size() < 2 || tail.size() > 5 || tail[0] != '.') return false;
  return letters_or_digits(tail.substr(1));
}

void remove_stale_temporaries(ModelStore& store) {
  namespace fs = std::filesystem;
  // The control-file code is always scanned. The data-file code is scanned only when it differs,
  // so the same code is not scanned twice.
  std::vector<fs::path> codes = {fs::path(text::trim(store.run.PcrCode))};
  const fs::path data = text::trim(store.run.DatFile);
  if (data != codes[0]) codes.push_back(data);
  for (const fs::path& code : codes) {
    const std::string name = code.filename().string();
    if (name.empty()) continue;
    // A code without a folder is looked up in the current directory.
    const fs::path folder = code.has_parent_path() ? code.parent_path() : fs::path(".");
    std::error_code ec;
    std::vector<fs::path> stale;
    // Errors go to ec and end the scan without throwing. Matches are collected first and removed
    // afterwards, so the directory is not changed while it is being iterated.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file(ec) && is_replacement_temporary(it->path().filename().string(), name))
        stale.push_back(it->path());
    for (const fs::path& p : stale) {
      // A file that cannot be removed is skipped without a message.
      if (!fs::remove(p, ec)) continue;
      show_message(store, " => Removed " + p.filename().string() +
                              ", a temporary file left by an interrupted job");
    }
  }
}

void open_run_file_to_read(ModelStore& store, int kind, int selector, int phase) {
  const std::vector<std::string> names = run_file_names(store, kind, selector, phase);
  if (names.empty()) stop_box(store, " => Illegal option nopf:" + text::fmt_i(kind, 4));
  // The kind's status is ignored: every name is opened with Old, so nothing is created.
  const int u = kind_info(kind, selector, text::trim(store.run.PcrCode)).unit;
  for (const std::string& name : names) {
    store.CurrentFileName = name;
    store.CurrentUnit = u;
    // The first name that opens wins.
    if (!name.empty() && store.files.open(u, name, OpenStatus::Old)) return;
  }
  std::error_code ec;
  // Only the first name is reported, even when later ones were tried; whether it exists decides
  // between "missing" and the stored reason.
  if (!std::filesystem::exists(names[0], ec))
    show_message(store, " => Missing file: " + names[0]);
  else
    show_reason(store, names[0]);
  stop_box(store, " => Error opening file: " + names[0] + " Unit:" + text::fmt_i(u, 2));
}

void open_run_file(ModelStore& store, int kind, int selector, int phase) {
  std::vector<std::string> names = run_file_names(store, kind, selector, phase);
  if (names.empty()) stop_box(store, " => Illegal option nopf:" + text::fmt_i(kind, 4));
  KindInfo info = kind_info(kind, selector, text::trim(store.run.PcrCode));
  // Reports the reason if there is one, then stops the job for this name and unit.
  auto fail_open = [&](const std::string& name, int u) {
    show_reason(store, name);
    stop_box(store, " => Error opening file: " + name + " Unit:" + text::fmt_i(u, 2));
  };
  auto try_open = [&](const std::string& name, int u, OpenStatus status) {
    store.CurrentFileName = name;
    store.CurrentUnit = u;
    return !name.empty() && store.files.open(u, name, status);
  };
  // An alternative that exists but cannot be opened says why before the next one is tried.
  auto try_alternative = [&](const std::string& name, int u, OpenStatus status) {
    if (try_open(name, u, status)) return true;
    std::error_code ec;
    if (!name.empty() && std::filesystem::exists(name, ec)) show_reason(store, name);
    return false;
  };

  switch (kind) {
    case 2:
      // Kind 2 opens .out and .sum on separate units; a failure of either stops the job.
      if (!try_open(names[0], unit::OUT, OpenStatus::Unknown)) fail_open(names[0], unit::OUT);
      if (!try_open(names[1], unit::SUM, OpenStatus::Unknown)) fail_open(names[1], unit::SUM);
      return;
    case 5: {
      // Data files: .dat, .uxd, .acq; on a case-sensitive file system the same names with
      // upper-case extensions are accepted too.
      for (const std::string& name : names) {
        if (try_alternative(name, info.unit, info.status)) return;
        std::string upper = upper_extension(name);
        std::error_code ec;
        // The upper-case variant is tried only when it differs from the name and exists, so a
        // missing variant adds no reason line.
        if (upper != name && std::filesystem::exists(upper, ec) &&
            try_alternative(upper, info.unit, info.status))
          return;
      }
      stop_box(store, " ==> Error opening file CODEFIL.DAT(UXD,ACQ) with CODEFIL=" +
                          text::trim(store.run.DatFile) + " Unit:" + text::fmt_i(info.unit, 2));
      return;
    }
    case 6:
      for (size_t i = 0; i < names.size(); ++i) {
        if (try_alternative(names[i], info.unit, info.status)) {
          // Records which name opened: 0 for the code-plus-phase .hkl, 1 for the .int or hklN.hkl.
          // run_file_names reads this value for kind 10.
          store.HklSource = i == 0 ? 0 : 1;
          return;
        }
      }
      stop_box(store, " => Error opening a (hkl)-file: " + names[0] + "," + names[2] + "," +
                          names[1] + " Unit:" + text::fmt_i(info.unit, 2));
      return;
    case 20:
    case 21:
      for (const std::string& name : names)
        if (try_alternative(name, info.unit, info.status)) return;
      // The message names the global fallback, global.shp or cor.cor.
      stop_box(store, " => Error opening file: " + names[1] + " Unit:" + text::fmt_i(info.unit, 2));
      return;
    default:
      // Every other kind has a single name opened with the kind's own status.
      if (!try_open(names[0], info.unit, info.status)) fail_open(names[0], info.unit);
      return;
  }
}

}  // namespace kestovar
