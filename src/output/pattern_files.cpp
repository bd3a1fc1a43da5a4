#include "output/pattern_files.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "calc/background.h"
#include "controlfile/instrument_values.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "output/counting_noise.h"
#include "output/records.h"

namespace kestovar {

namespace {

using records::nearest;
using records::num;
using records::str;
using records::truncated;

// The column of a value on the line-printer plot: (v truncated) div s + offset, within 2..120.
int plot_column(float v, long long s, int offset) {
  const long long c = truncated(v) / s + offset;
  return static_cast<int>(std::clamp<long long>(c, 2, 120));
}

}  // namespace

void write_background_file(ModelStore& store, int ppl) {
  if (ppl < 2 || ppl > 4) return;
  const Pattern& p = store.pattern();
  auto value = [&](int i) {
    if (ppl == 2) return p.Backg[i];
    if (ppl == 3) return p.Yobs[i] - p.Ycalc[i];
    return p.Yobs[i] - (p.Ycalc[i] - p.Backg[i]);
  };
  const std::string name = text::trim(ppl == 2 ? store.run.DatFile : store.run.PcrCode);
  // The background file the job read stays as it is: the output goes beside it.
  const bool keep_input = reads_background_file(store.settings());
  if (keep_input) {
    const std::string dat = text::trim(store.run.DatFile);
    const std::string line = " => The background file " + dat +
                             ".bac read by this job is kept: " + "the output background goes to " +
                             dat + "_out.bac";
    write_unit(store, unit::OUT, line);
    show_message(store, line);
  }
  std::vector<float> v(static_cast<size_t>(p.NPTS) + 1, 0.0f);
  for (int i = 1; i <= p.NPTS; ++i) v[static_cast<size_t>(i)] = value(i);
  open_run_file(store, 12, keep_input ? 3 : 2);
  if (p.ConstantStep) {
    const char* label = ppl == 2   ? "  Background of: "
                        : ppl == 3 ? "  Difference of: "
                                   : "  Diff+Back of: ";
    records::check_counts(store, v, store.files.name(unit::BAC),
                          ppl == 2 ? "The background" : "The difference");
    write_records(store, unit::BAC, "(3F12.4,A,A)",
                  {num(p.Thmin), num(p.Step), num(p.Thmax), str(label), str(name)});
    std::vector<text::Item> values;
    values.reserve(static_cast<size_t>(p.NPTS));
    for (int i = 1; i <= p.NPTS; ++i) values.push_back(num(nearest(value(i))));
    // Ten I8 fields a line; a value of eight digits or more keeps a blank before it, for the
    // free-format reading of the file.
    write_records(store, unit::BAC, "(10(1X,I7))", values);
  } else {
    write_unit(store, unit::BAC,
               std::string(ppl == 2 ? "  Background of: " : "  Difference of: ") + name);
    // The background reader takes the value from fixed columns.
    for (int i = 1; i <= p.NPTS; ++i)
      write_column_records(store, unit::BAC, "(2F14.4)", {num(p.X[i]), num(value(i))});
  }
  close_run_file(store, unit::BAC);
}

void write_line_printer_plot(ModelStore& store) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const long long s1 = s.Iscale == 0 ? 50 : s.Iscale;
  const long long s2 = s.Idif == 0 ? 50 : s.Idif;
  write_records(store, unit::OUT, "(A,30X,A70)", {str("1"), str(s.Title)});
  write_unit(store, unit::OUT, "");
  std::vector<text::Item> scale1, scale2;
  for (int j = 1; j <= 12; ++j) {
    scale1.push_back(num(s1 * 10 * j));
    scale2.push_back(num(s2 * (10 * j - 60)));
  }
  write_records(store, unit::OUT, "(1X,12I10)", scale1);
  write_records(store, unit::OUT, "(1X,12I10)", scale2);
  std::string col(121, ' ');  // columns 1..120
  for (int i = 1; i <= p.NPTS; ++i) {
    std::fill(col.begin(), col.end(), ' ');
    col[1] = col[61] = col[120] = '.';
    const int c = plot_column(p.Yobs[i], s1, 2);
    col[static_cast<size_t>(c - 1)] = '0';
    col[static_cast<size_t>(c)] = '+';
    if (c < 120) col[static_cast<size_t>(c + 1)] = '0';
    col[static_cast<size_t>(plot_column(p.Ycalc[i], s1, 2))] = '-';
    col[static_cast<size_t>(plot_column(p.Yobs[i] - p.Ycalc[i], s2, 61))] = '*';
    std::string line(1, ' ');
    if ((i - 1) % 10 == 0) {
      line.append(col, 1, 113);
      line += text::fmt_f(p.X[i], 6, 2);
      line += col[120];
    } else {
      line.append(col, 1, 120);
    }
    write_unit(store, unit::OUT, line);
  }
}

void write_point_listing(ModelStore& store) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const char* group = s.Uni == 1   ? "T.O.F.   YOBS    YCALC VARIANCE "
                      : s.Uni == 2 ? "Energy   YOBS    YCALC VARIANCE "
                                   : "2THETA   YOBS    YCALC VARIANCE ";
  std::string heading = "1 ";
  for (int c = 0; c < 4; ++c) heading += group;
  const char* point = s.Uni == 1 || s.Uni == 2 ? "(1X,F7.0,3F8.0)" : "(1X,F7.3,3F8.0)";
  // A page holds 240 points, down the first column of 60 lines, then the second, ...
  for (int page = 1; page <= p.NPTS; page += 240) {
    write_unit(store, unit::OUT, heading);
    for (int row = 0; row < 60 && page + row <= p.NPTS; ++row) {
      std::string line;
      for (int c = 0; c < 4; ++c) {
        const int i = page + row + 60 * c;
        if (i > p.NPTS) break;
        line +=
            text::format(point, {num(p.X[i]), num(p.Yobs[i]), num(p.Ycalc[i]), num(p.Variance[i])},
                         text::Overflow::Widen);
      }
      write_unit(store, unit::OUT, line);
    }
  }
}

void write_simulated_pattern(ModelStore& store, std::uint64_t seed) {
  const RunSettings& s = store.settings();
  Pattern& p = store.pattern();
  records::check_counts(store,
                        std::span<const float>(p.Yobs.data(), static_cast<size_t>(p.NPTS) + 1),
                        text::trim(store.run.PcrCode) + ".sim", "The calculated intensity");
  PoissonGenerator noise(seed);
  for (int i = 1; i <= p.NPTS; ++i) p.Yobs[i] = static_cast<float>(noise.draw(p.Yobs[i]));
  open_run_file(store, 14);
  // The range is written with four decimals. A start or step that four decimals would round
  // (a step of 0.00125) gets six in the same columns: read back, the rounded step would give
  // other abscissas and another number of points than the counts that follow.
  auto four_decimals = [](float v) {
    const double t = static_cast<double>(v) * 1.0e4;
    return std::fabs(t - std::round(t)) <= 1.0e-3 + 1.0e-6 * std::fabs(t);  // float rounding
  };
  const bool exact = four_decimals(p.Thmin) && four_decimals(p.Step);
  write_records(store, unit::SIM, exact ? "(3F14.4,2X,A40)" : "(3F14.6,2X,A40)",
                {num(p.Thmin), num(p.Step), num(p.Thmax), str(s.Title)});
  std::vector<text::Item> counts;
  counts.reserve(static_cast<size_t>(p.NPTS));
  for (int i = 1; i <= p.NPTS; ++i) counts.push_back(num(nearest(p.Yobs[i])));
  // Eight I10 fields a line; a count of ten digits or more keeps a blank before it, so that the
  // file reads back as data (Ins 0 reads it in free format).
  write_records(store, unit::SIM, "(8(1X,I9))", counts);
  close_run_file(store, unit::SIM);
}

void write_phase_contribution(ModelStore& store, int phase, std::span<const float> contribution) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const float zero = instrument_values(s).Zero;
  const std::string name = store.phase(phase).PhaseName;
  open_run_file(store, 19, 1, phase);
  show_value(store, " Contribution to Yi for phase: ", phase, 0.0f, 1);
  const bool alone = s.Ipr == 2;
  auto value = [&](int i) {
    const float c = contribution[static_cast<size_t>(i)];
    return alone ? c : c + p.Backg[i];
  };
  if (p.ConstantStep) {
    write_records(store, unit::SUB, "(3F10.4,A,I3,1X,A30)",
                  {num(p.Thmin - zero), num(p.Step), num(p.Thmax - zero), str(" Phase No: "),
                   num(phase), str(name)});
    std::vector<float> v(static_cast<size_t>(p.NPTS) + 1, 0.0f);
    for (int i = 1; i <= p.NPTS; ++i) v[static_cast<size_t>(i)] = value(i);
    records::check_counts(store, v, store.files.name(unit::SUB), "The phase contribution");
    std::vector<text::Item> values;
    values.reserve(static_cast<size_t>(p.NPTS));
    for (int i = 1; i <= p.NPTS; ++i) values.push_back(num(nearest(value(i))));
    // Ten I8 fields, a blank kept before a value of eight digits or more.
    write_records(store, unit::SUB, "(10(1X,I7))", values);
  } else {
    write_records(store, unit::SUB, "(A,I3,1X,A30)", {str(" Phase No: "), num(phase), str(name)});
    const char* line = alone ? "(2F14.3)" : "(2F14.4)";
    for (int i = 1; i <= p.NPTS; ++i)
      write_records(store, unit::SUB, line, {num(p.X[i]), num(value(i))});
  }
  close_run_file(store, unit::SUB);
}

}  // namespace kestovar
