/*
 * Loads the instrumental resolution into the job's ResolutionData and evaluates widths from it.
 * ResolutionReader wraps the record reader on unit RES. Every read fault reports the file and
 * line, closes the unit and stops the run. resolution_read resets the data and reads a title. It
 * then reads either a table of (2theta, Gaussian HW, Lorentzian HW) points when Res is 4, or two
 * rows of six coefficients, echoing them to the listing. resolution_terms turns the loaded data
 * into Gaussian and Lorentzian terms at a given angle.
 */
#include "data/resolution_file.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/messages.h"
#include "base/record_reader.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Reads the file line by line, counting lines, for the error reports.
struct ResolutionReader {
  ModelStore& store;
  // This initializer reads store, so store must stay declared before records.
  RecordReader records{store.files, unit::RES};

  // A fault of the line read last.
  [[noreturn]] void read_error(const std::string& why) {
    read_error_at(why, records.line_number());
  }
  [[noreturn]] void read_error_at(const std::string& why, int line) {
    show_message(store, " => Error reading the resolution file: " +
                            text::trim(store.settings().ResolutionFile));
    show_message(store, " => " + why + " at line: " + std::to_string(line));
    store.files.close(unit::RES);
    stop_box(store, " Error reading the resolution file at line: " + std::to_string(line));
  }

  std::string next() {
    std::string line;
    // At end of file the reported line is the one after the last line read.
    if (!records.next(line)) read_error_at("End of file", records.line_number() + 1);
    return line;
  }

  // List-directed read of `count` reals starting on a new line; continues on the following
  // lines while values are missing.
  std::vector<float> numbers(size_t count) {
    std::vector<float> out;
    while (out.size() < count) {
      const std::string line = next();
      std::vector<double> v;
      try {
        // Only the values still missing are asked for, so each pass reads one new line until count
        // values are gathered.
        v = text::list_numbers(line, count - out.size());
      } catch (const text::FormatError&) {
        read_error("A number cannot be read");
      }
      // A value that a single-precision number cannot hold is refused, as the other
      // auxiliary files refuse it.
      for (double x : v) {
        // The negated comparison also rejects NaN.
        if (!(std::fabs(x) <= FLT_MAX)) read_error("A number is out of range");
        out.push_back(static_cast<float>(x));
      }
    }
    return out;
  }
};

}  // namespace

void resolution_read(ModelStore& store) {
  const RunSettings& s = store.settings();
  ResolutionData& r = store.job->resolution;
  // The reset stops values from an earlier read from surviving into this one.
  r = ResolutionData{};
  open_run_file(store, 13);
  ResolutionReader in{store};
  r.Title = text::pad(in.next(), 40);

  write_listing(store,
                " => Instrumental Resolution read from file: " + text::trim(s.ResolutionFile));
  write_listing(store, " => Title of data: " + r.Title);
  write_listing(store, "");
  write_listing(store, " => The resolution function is IRESOL:" + text::fmt_i(s.Res, 4));
  write_listing(store, "    Input resolution parameters:");

  if (s.Res == 4) {
    // A free-format read of n passes over blank lines.
    std::vector<std::string> tokens;
    // A blank line yields no tokens and another line is read. End of file stops the run through
    // next().
    while (tokens.empty()) {
      try {
        tokens = text::list_tokens(in.next());
      } catch (const text::FormatError&) {
        in.read_error("The number of points cannot be read");
      }
    }
    long long n = 0;
    // Only the first token has to be an integer, and any further tokens on the line are ignored.
    if (tokens.empty() || !text::parse_integer(tokens[0], n))
      in.read_error("The number of points cannot be read");
    if (n < 1) in.read_error("The number of points must be at least 1");
    if (n > MAX_RESOLUTION_POINTS) {
      show_value(store,
                 " => Maximum number of points in the resolution file:", MAX_RESOLUTION_POINTS,
                 0.0f, 1);
      in.read_error("Too many points (" + std::to_string(n) + ")");
    }
    r.NPoints = static_cast<int>(n);
    // Triplets over as many lines as needed.
    std::vector<float> v;
    // Monotonicity is checked as triplets complete. "before" is the index of the first triplet not
    // yet checked, and a partial triplet is checked once a later batch completes it. Two triplets
    // on the first line check i=1, and two more check i=2 and 3. Equal angles pass, because only a
    // decrease fails.
    while (v.size() < 3 * static_cast<size_t>(n)) {
      const size_t before = v.size() / 3;
      std::vector<float> more = in.numbers(3 * n - v.size());
      v.insert(v.end(), more.begin(), more.end());
      for (size_t i = std::max<size_t>(before, 1); i < v.size() / 3; ++i)
        if (v[3 * i] < v[3 * (i - 1)]) in.read_error("2theta decreases");
    }
    for (int i = 1; i <= r.NPoints; ++i) {
      r.TwoTheta[i] = v[3 * (i - 1)];
      r.HG[i] = v[3 * (i - 1) + 1];
      r.HL[i] = v[3 * (i - 1) + 2];
    }
    write_listing(store, "");
    write_listing(store, "    2-Theta    Gaussian-HW   Lorentzian-HW");
    write_listing(store, "");
    for (int i = 1; i <= r.NPoints; ++i)
      write_listing(store,
                    text::format("(F12.4,'  ',F12.6,'   ',F12.6)",
                                 {static_cast<double>(r.TwoTheta[i]), static_cast<double>(r.HG[i]),
                                  static_cast<double>(r.HL[i])}));
    write_listing(store, " ");
  } else {
    // There is one row per wavelength, each holding U, V, W, X and Y.
    for (int w = 1; w <= 2; ++w) {
      const std::vector<float> v = in.numbers(6);
      for (int k = 1; k <= 6; ++k) r.Coef[w][k] = v[k - 1];
    }
    write_listing(store, "");
    write_listing(store, "   U-inst    V-inst     W-inst     X-inst     Y-inst     Z-inst");
    for (int w = 1; w <= 2; ++w) {
      std::vector<text::Item> items;
      for (int k = 1; k <= 6; ++k) items.emplace_back(static_cast<double>(r.Coef[w][k]));
      write_listing(store, text::format("(6(F10.5,1X))", items));
    }
  }
  store.files.close(unit::RES);
}

// The wavelength is clamped to row 1 or 2. Res 1 and 2 make G quadratic in tan, and Res 3 makes it
// quadratic in 2theta. L is linear in tan for Res 1, with Y unused, and quadratic in 2theta for
// Res 2 and 3. Res 4 interpolates the table, and any other Res returns t as constructed.
ResolutionTerms resolution_terms(const ResolutionData& r, int Res, int wavelength, float two_theta,
                                 float tan2, float tan) {
  const auto& c = r.Coef[std::clamp(wavelength, 1, 2)];
  const float U = c[1], V = c[2], W = c[3], X = c[4], Y = c[5], Z = c[6];
  const float x = two_theta;
  ResolutionTerms t;
  switch (Res) {
    case 1:
      t.G = U * tan2 + V * tan + W;
      t.L = X * tan + Z;
      break;
    case 2:
      t.G = U * tan2 + V * tan + W;
      t.L = X * x * x + Y * x + Z;
      break;
    case 3:
      t.G = U * x * x + V * x + W;
      t.L = X * x * x + Y * x + Z;
      break;
    case 4: {
      const int n = r.NPoints;
      // An empty table leaves t as constructed.
      if (n < 1) break;
      float hg = r.HG[n], hl = r.HL[n];
      // Below the first angle the first entry is used. At or above the last angle, the last-entry
      // values set above remain.
      if (x < r.TwoTheta[1]) {
        hg = r.HG[1];
        hl = r.HL[1];
      } else {
        for (int i = 1; i < n; ++i) {
          // The half-open interval skips pairs of equal angles, so the divisor is never zero. With
          // angles 10 and 20, HG 0.1 and 0.3, and x 15: f = 0.5, hg = 0.2, and G = 0.04.
          if (r.TwoTheta[i] <= x && x < r.TwoTheta[i + 1]) {
            const float f = (x - r.TwoTheta[i]) / (r.TwoTheta[i + 1] - r.TwoTheta[i]);
            hg = r.HG[i] + f * (r.HG[i + 1] - r.HG[i]);
            hl = r.HL[i] + f * (r.HL[i + 1] - r.HL[i]);
            break;
          }
        }
      }
      t.G = hg * hg;
      t.L = hl;
      break;
    }
    default:
      break;
  }
  return t;
}

}  // namespace kestovar
