// The drawing of the fit, read back from its SVG rendering, the axis scaling, and the prompt of
// the cycles.
#include "display/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "base/messages.h"
#include "model/model_store.h"
#include "support/job_harness.h"
#include "ui/console_ui.h"
#include "ui/svg.h"

namespace kestovar {
namespace {

// The elements of an SVG document: tag, attributes and text.
struct Element {
  std::string tag, text;
  std::map<std::string, std::string> attr;
  double num(const std::string& a) const { return std::stod(attr.at(a)); }
};

std::vector<Element> parse_svg(const std::string& svg) {
  std::vector<Element> out;
  const std::regex element(R"(<([a-z]+)((?:\s+[a-z0-9-]+="[^"]*")*)\s*(/>|>([^<]*)</[a-z]+>|>))");
  const std::regex attribute(R"re(([a-z0-9-]+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    Element e;
    e.tag = (*it)[1];
    e.text = (*it)[4];
    const std::string attrs = (*it)[2];
    for (auto a = std::sregex_iterator(attrs.begin(), attrs.end(), attribute);
         a != std::sregex_iterator(); ++a)
      e.attr[(*a)[1]] = (*a)[2];
    out.push_back(e);
  }
  return out;
}

std::vector<Element> of(const std::vector<Element>& all, const std::string& tag,
                        const std::string& colour = "") {
  std::vector<Element> r;
  for (const Element& e : all)
    if (e.tag == tag &&
        (colour.empty() || (e.attr.count("stroke") && e.attr.at("stroke") == colour) ||
         (e.attr.count("fill") && e.attr.at("fill") == colour)))
      r.push_back(e);
  return r;
}

const Element* text_element(const std::vector<Element>& all, const std::string& text) {
  for (const Element& e : all)
    if (e.tag == "text" && e.text == text) return &e;
  return nullptr;
}

TEST(ScaleAxis, SpacingStartAndIntervals) {
  struct Case {
    double min, max;
    double start, spacing, end;
    int intervals, decimals;
  };
  const Case cases[] = {
      {0, 100, 0, 10, 100, 10, 0},
      // A tenth of the range, 15, becomes 30: the rounded value is raised by one unit.
      {10, 160, 10, 30, 160, 5, 0},
      {0.5, 0.62, 0.5, 0.02, 0.62, 6, 2},
      {-350, 1200, -400, 300, 1400, 6, 0},
  };
  for (const Case& c : cases) {
    const AxisScale a = scale_axis(c.min, c.max);
    EXPECT_NEAR(a.start, c.start, 1e-9) << c.min;
    EXPECT_NEAR(a.spacing, c.spacing, 1e-12) << c.min;
    EXPECT_NEAR(a.end, c.end, 1e-9) << c.min;
    EXPECT_EQ(a.intervals, c.intervals) << c.min;
    EXPECT_EQ(a.decimals, c.decimals) << c.min;
    EXPECT_NEAR(a.scale, 0.7 / (c.end - c.start), 1e-12);
  }
}

// Ten points at 10..19 degrees; the point at 16 lies in an excluded region; two phases.
struct SmallFit {
  std::vector<float> x, yobs, ycalc;
  PlotInput in;
  SmallFit() {
    x.push_back(0);
    yobs.push_back(0);
    ycalc.push_back(0);
    const float obs[] = {100, 120, 400, 900, 300, 110, 105, 600, 250, 100};
    const float calc[] = {105, 118, 380, 950, 280, 108, 104, 560, 260, 103};
    for (int i = 0; i < 10; ++i) {
      x.push_back(10.0f + static_cast<float>(i));
      yobs.push_back(obs[i]);
      ycalc.push_back(calc[i]);
    }
    in.npts = 10;
    in.x = x.data();
    in.yobs = yobs.data();
    in.ycalc = ycalc.data();
    in.excluded = {{14.2f, 14.8f}, {15.5f, 16.5f}};
    in.reflections = {{12.5f, 13.0f, 16.0f, 17.5f}, {11.0f, 18.0f}};
    in.title = "  Test & pattern  ";
  }
};

TEST(DrawFit, ElementsAndCoordinatesOfASmallPattern) {
  SmallFit f;
  std::ostringstream svg;
  ui::write_svg(draw_fit(f.in), svg);
  const std::vector<Element> el = parse_svg(svg.str());
  const PlotRanges r = plot_ranges(f.in);
  // Point 7 (x = 16) is excluded.
  EXPECT_EQ(r.xmin, 10.0);
  EXPECT_EQ(r.xmax, 19.0);
  EXPECT_EQ(r.dmax, 40.0);
  EXPECT_EQ(r.dmin, -50.0);
  EXPECT_EQ(r.ybase, 100.0);
  // doff = -(dmax - dmin) - (2 x 0.15 + 1) (ymax - ymin) 0.2
  EXPECT_NEAR(r.doff, -90.0 - 1.3 * 850.0 * 0.2, 1e-9);
  const AxisScale ax = scale_axis(r.xmin, r.xmax), ay = scale_axis(r.ymin, r.ymax);
  auto X = [&](double v) { return (0.15 + (v - ax.start) * ax.scale) * ui::SVG_WIDTH; };
  auto Y = [&](double v) { return (0.85 - (v - ay.start) * ay.scale) * ui::SVG_HEIGHT; };

  // The frame.
  const std::vector<Element> rects = of(el, "rect", "rgb(0,0,0)");
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].num("x"), 150.0, 0.01);
  EXPECT_NEAR(rects[0].num("width"), 700.0, 0.01);
  EXPECT_NEAR(rects[0].num("height"), 0.7 * ui::SVG_HEIGHT, 0.01);
  EXPECT_EQ(rects[0].attr.at("fill"), "none");

  // Red open circles at the nine points outside the excluded regions.
  const std::vector<Element> circles = of(el, "circle");
  ASSERT_EQ(circles.size(), 9u);
  EXPECT_NEAR(circles[0].num("cx"), X(10.0), 0.01);
  EXPECT_NEAR(circles[0].num("cy"), Y(100.0), 0.01);
  EXPECT_NEAR(circles[8].num("cx"), X(19.0), 0.01);
  EXPECT_NEAR(circles[3].num("cy"), Y(900.0), 0.01);
  EXPECT_EQ(circles[0].attr.at("stroke"), "rgb(255,0,0)");
  EXPECT_EQ(circles[0].attr.at("fill"), "none");
  EXPECT_NEAR(circles[0].num("r"), 3.0, 0.01);

  // Calculated and difference curves, both black, through the same nine abscissas.
  const std::vector<Element> lines = of(el, "polyline");
  ASSERT_EQ(lines.size(), 2u);
  std::istringstream calc(lines[0].attr.at("points")), diff(lines[1].attr.at("points"));
  std::vector<std::string> cp{std::istream_iterator<std::string>(calc), {}};
  std::vector<std::string> dp{std::istream_iterator<std::string>(diff), {}};
  ASSERT_EQ(cp.size(), 9u);
  ASSERT_EQ(dp.size(), 9u);
  EXPECT_NEAR(std::stod(cp[3].substr(cp[3].find(',') + 1)), Y(950.0), 0.01);
  EXPECT_NEAR(std::stod(dp[3].substr(dp[3].find(',') + 1)), Y(900.0 - 950.0 + r.ybase + r.doff),
              0.01);

  // Green markers: phase 1 loses 16.0 (excluded), phase 2 keeps both; phase 2 one row lower.
  const std::vector<Element> green = of(el, "line", "rgb(0,128,0)");
  ASSERT_EQ(green.size(), 5u);
  const double row1 = Y(r.ybase - 1 * (r.ymax - r.ybase) * 0.05),
               row2 = Y(r.ybase - 2 * (r.ymax - r.ybase) * 0.05);
  EXPECT_NEAR(green[0].num("x1"), X(12.5), 0.01);
  EXPECT_NEAR(green[0].num("y1"), row1 - 0.01 * ui::SVG_HEIGHT, 0.01);
  EXPECT_NEAR(green[0].num("y2"), row1 + 0.01 * ui::SVG_HEIGHT, 0.01);
  EXPECT_NEAR(green[3].num("x1"), X(11.0), 0.01);
  EXPECT_NEAR(green[3].num("y1"), row2 - 0.01 * ui::SVG_HEIGHT, 0.01);
  EXPECT_NEAR(row2 - row1, (r.ymax - r.ybase) * 0.05 * ay.scale * ui::SVG_HEIGHT, 0.01);

  // Tick marks inside the frame at both edges, for the inner ticks only.
  const std::vector<Element> ticks = of(el, "line", "rgb(0,0,0)");
  EXPECT_EQ(ticks.size(), size_t(2 * (ax.intervals - 1) + 2 * (ay.intervals - 1)));

  // Labels: every x tick; y ticks only from 0 up.
  int x_labels = 0, y_labels = 0;
  for (int i = 0; i <= ax.intervals; ++i)
    if (text_element(el, std::to_string(int(std::lround(ax.start + i * ax.spacing))))) ++x_labels;
  EXPECT_EQ(x_labels, ax.intervals + 1);
  for (int i = 0; i <= ay.intervals; ++i) {
    const double v = ay.start + i * ay.spacing;
    if (text_element(el, std::to_string(int(std::lround(v))))) ++y_labels;
  }
  int non_negative = 0;
  for (int i = 0; i <= ay.intervals; ++i) non_negative += ay.start + i * ay.spacing >= 0.0;
  EXPECT_LT(ay.start, 0.0);
  EXPECT_EQ(y_labels, non_negative);

  // Titles and legend.
  const Element* title = text_element(el, "Test &amp; pattern");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->attr.at("text-anchor"), "middle");
  EXPECT_NEAR(title->num("x"), 500.0, 0.01);
  ASSERT_NE(text_element(el, "2 Theta (deg.)"), nullptr);
  ASSERT_NE(text_element(el, "Intensity (a.u.)"), nullptr);
  const Element* yobs = text_element(el, "Yobs");
  ASSERT_NE(yobs, nullptr);
  EXPECT_EQ(yobs->attr.at("fill"), "rgb(255,0,0)");
  EXPECT_EQ(yobs->attr.at("font-family"), "Times");
  EXPECT_NEAR(yobs->num("x"), 700.0, 0.01);
  const Element* bragg = text_element(el, "Bragg positions");
  ASSERT_NE(bragg, nullptr);
  EXPECT_EQ(bragg->attr.at("fill"), "rgb(0,128,0)");
  // Every legend text stands on a white rectangle.
  EXPECT_EQ(of(el, "rect", "rgb(255,255,255)").size(), 1u + 4u);
}

TEST(DrawFit, FlatPatternAndTimeOfFlight) {
  SmallFit f;
  for (size_t i = 1; i < f.yobs.size(); ++i) f.yobs[i] = f.ycalc[i] = 50.0f;
  f.in.excluded.clear();
  f.in.reflections = {{}};
  f.in.time_of_flight = true;
  const PlotRanges r = plot_ranges(f.in);
  EXPECT_EQ(r.ymin, 49.0);
  EXPECT_EQ(r.ymax, 51.0);
  std::ostringstream svg;
  ui::write_svg(draw_fit(f.in), svg);
  const std::vector<Element> el = parse_svg(svg.str());
  EXPECT_NE(text_element(el, "Time of flight (microsec.)"), nullptr);
  // No value can leave the frame.
  for (const Element& c : of(el, "circle")) {
    EXPECT_GE(c.num("cy"), 0.15 * ui::SVG_HEIGHT - 0.01);
    EXPECT_LE(c.num("cy"), 0.85 * ui::SVG_HEIGHT + 0.01);
  }
}

// A store with a small pattern of two phases for the prompt.
struct PlotStore {
  test::ReadJob job{test::JobOptions{.code = "fit"}};
  PlotStore() {
    RunSettings& s = job.settings();
    s.NCY = 10;
    s.Nph = 1;
    Pattern& p = job.pattern();
    p.NPTS = 20;
    for (int i = 1; i <= 20; ++i) {
      p.X[size_t(i)] = 10.0f + 0.5f * float(i);
      p.Yobs[size_t(i)] = 100.0f + float(i % 5) * 30.0f;
      p.Backg[size_t(i)] = 90.0f;
      p.Ycalc[size_t(i)] = float(i % 5) * 31.0f;
    }
  }
  std::string run(int cycle) {
    return job.run([&](ModelStore& store) { plot_cycle(store, cycle); });
  }
  ui::RecordingUi& window() { return job.window(); }
};

TEST(PlotCycle, PromptContinuesStopsOrFinishes) {
  {
    PlotStore p;  // no answer: the control file asked for the cycles, so they go on
    EXPECT_EQ(p.run(3), "");
    ASSERT_EQ(p.window().dialogs.size(), 1u);
    EXPECT_EQ(p.window().dialogs[0].substr(0, 33), "Cycle:  3|Continue refinement ?|R");
    ASSERT_EQ(p.window().plots.size(), 1u);
    EXPECT_EQ(p.window().plots[0].name, "fit");
    EXPECT_EQ(p.window().plots[0].title, "Kestovar Refinement");
  }
  {
    PlotStore p;
    p.window().dialog_answers = {BUTTON_NO};
    EXPECT_EQ(p.run(3), "Kestovar stopped!");
  }
  {
    PlotStore p;
    p.window().dialog_answers = {BUTTON_NO};  // the last cycle only offers OK
    EXPECT_EQ(p.run(10), "");
    EXPECT_EQ(p.window().dialogs[0].substr(0, 40), "Kestovar Refinement|Refinement finished!");
  }
}

TEST(ConsoleWindow, DialogDefaultsAndPlotFile) {
  test::ReadJob folder;  // the current directory while it lives
  std::istringstream in("n\n\n");
  std::ostringstream out;
  ui::ConsoleUi console(in, out);
  const std::vector<ui::DialogButton> yes_no = {{"Yes", BUTTON_YES}, {"No", BUTTON_NO}};
  EXPECT_EQ(console.dialog("Cycle:  1", {"Continue refinement ?"}, yes_no, BUTTON_YES), BUTTON_NO);
  EXPECT_EQ(console.dialog("Cycle:  2", {"Continue refinement ?"}, yes_no, BUTTON_YES), BUTTON_YES);
  EXPECT_EQ(console.dialog("Cycle:  3", {"Continue refinement ?"}, yes_no, BUTTON_YES), BUTTON_YES);
  EXPECT_NE(out.str().find("[Cycle:  1] Continue refinement ? (Yes/No) "), std::string::npos);

  SmallFit f;
  ui::Drawing d = draw_fit(f.in);
  d.name = "fit";
  console.show_plot(d);
  EXPECT_TRUE(std::filesystem::exists("fit.svg"));
  EXPECT_FALSE(std::filesystem::exists("fit.svg.tmp"));
  const std::string svg = folder.file("fit.svg");
  EXPECT_EQ(svg.substr(0, 5), "<?xml");
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // Markup and bytes of another encoding in a title stay a well-formed UTF-8 document.
  ui::Drawing t;
  t.font("Times", 10);
  t.text(0.5, 0.5, "a<b & \"c\" \xE9t\xC3\xA9\x01", ui::BLACK);
  std::ostringstream titled;
  ui::write_svg(t, titled);
  EXPECT_NE(titled.str().find(">a&lt;b &amp; &quot;c&quot; ?t\xC3\xA9</text>"), std::string::npos);

  // The rendering must be readable by an SVG renderer when one is installed.
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "rsvg-convert is not installed";
  EXPECT_EQ(std::system("rsvg-convert -o fit.png fit.svg"), 0);
  EXPECT_GT(std::filesystem::file_size("fit.png"), 1000u);
}

}  // namespace
}  // namespace kestovar
