// The report of a job as one self-contained HTML page (CODE.html): the pattern with observed
// points, calculated curve, background, difference and the reflection ticks of every phase, to
// zoom, pan and hover; the agreement factors and the end state; the refined parameters with
// their standard deviations and last shifts; the agreement of every cycle; the correlation
// matrix as a heat map; and, for a series of patterns, the series table. The page carries its
// data as JSON and its own script and style: it opens from the disk with no network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestovar {

// One reflection tick: position on the abscissa, indices (with the propagation vector of a
// magnetic satellite, 0 for none), d-spacing (A) and calculated integrated intensity.
struct ReportTick {
  float position = 0.0f;
  int h = 0, k = 0, l = 0;
  int vector = 0;
  float d = 0.0f;
  float Icalc = 0.0f;
};

struct ReportPhase {
  std::string name;
  std::vector<ReportTick> ticks;  // in order of position
  std::optional<double> RBragg, RF;
};

struct ReportFactors {
  double Rp = 0.0, Rwp = 0.0, Rexp = 0.0, Chi2 = 0.0;  // profile factors in percent
};

// How the job ended.
enum class ReportEnd { Converged, NotConverged, Calculation, InProgress };

struct ReportParameter {
  std::string name;
  double value = 0.0, sigma = 0.0, shift = 0.0;  // the last shift applied
};

struct ReportCycle {
  int cycle = 0;
  double Rp = 0.0, Rwp = 0.0, Chi2 = 0.0;
};

// A series of patterns: one row per data file, the first column its number.
struct ReportSeries {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
};

struct ReportData {
  std::string code;   // the job's code
  std::string title;  // the job's title
  std::string date;   // when the job ran
  // The abscissa: its symbol and unit ("2θ" and "deg", "TOF" and "µs", "E" and "keV").
  std::string abscissa = "2\xCE\xB8", unit = "deg";
  // The points: abscissa, observed, calculated (background included) and background.
  std::vector<float> x, yobs, ycalc, background;
  std::vector<std::pair<float, float>> excluded;  // regions low..high
  std::vector<ReportPhase> phases;
  std::optional<ReportFactors> factors;
  ReportEnd end = ReportEnd::InProgress;
  std::string end_text;  // one line on the end state
  std::vector<ReportParameter> parameters;
  std::vector<ReportCycle> cycles;
  // Correlations of the refined parameters (names.size() squared, row by row), or none.
  std::vector<std::string> correlation_names;
  std::vector<float> correlation;
  std::optional<ReportSeries> series;
};

// The page.
std::string render_report(const ReportData& data);

// The data of the page as compact JSON: single-precision values in their shortest exact
// decimal form, a value that is not finite as null, text escaped so that it can stand inside a
// script element of the page.
std::string report_json(const ReportData& data);

// A JSON string literal of `text`: quotes, backslashes and control characters escaped, and
// "<", ">", "&", U+2028 and U+2029 as \u escapes; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// Text for an HTML element or attribute: & < > " ' as character references; bytes that are not
// UTF-8 become U+FFFD, control characters other than tab and line ends are dropped.
std::string html_text(std::string_view text);

}  // namespace kestovar
