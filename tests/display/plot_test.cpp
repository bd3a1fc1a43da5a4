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
  double cy() const { return num("cy"); }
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

TEST(ScaleAxis, OneTwoFiveTicksInsideTheDataRange) {
  struct Case {
    double min, max;
    double first, spacing;
    int ticks, decimals;
  };
  const Case cases[] = {
      {0, 100, 0, 10, 11, 0},
      // A tenth of the range, 15, goes up to 20; the ticks stay inside 10..160.
      {10, 160, 20, 20, 8, 0},
      // The pattern of the example: 10 to 120 degrees, ticks 20, 40, ..., 120.
      {10, 120, 20, 20, 6, 0},
      {0.5, 0.62, 0.5, 0.02, 7, 2},
      {-350, 1200, -200, 200, 8, 0},
      {0, 0.35, 0, 0.05, 8, 2},
      {-1837.5, 15800, 0, 2000, 8, 0},
  };
  for (const Case& c : cases) {
    const AxisScale a = scale_axis(c.min, c.max);
    EXPECT_EQ(a.start, c.min);
    EXPECT_EQ(a.end, c.max);
    EXPECT_NEAR(a.first, c.first, 1e-9) << c.min;
    EXPECT_NEAR(a.spacing, c.spacing, 1e-12) << c.min;
    EXPECT_EQ(a.ticks, c.ticks) << c.min;
    EXPECT_EQ(a.decimals, c.decimals) << c.min;
    EXPECT_NEAR(a.scale, 0.7 / (c.max - c.min), 1e-12);
    // At most ten intervals, every tick inside the range, the spacing 1, 2 or 5 x 10^n.
    EXPECT_LE(a.ticks, 11);
    EXPECT_GE(a.tick(0), c.min - 1e-9);
    EXPECT_LE(a.tick(a.ticks - 1), c.max + 1e-9);
    const double mantissa = a.spacing / std::pow(10.0, std::floor(std::log10(a.spacing) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << mantissa;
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
    in.factors = PlotFactors{4.123, 5.678, 1.234};
  }
};

// The y coordinate (pixels) of every point of a polyline.
std::vector<double> polyline_y(const Element& e) {
  std::istringstream in(e.attr.at("points"));
  std::vector<double> y;
  for (std::string p; in >> p;) y.push_back(std::stod(p.substr(p.find(',') + 1)));
  return y;
}

size_t position_of(const std::vector<Element>& all, const Element& e) {
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].tag == e.tag && all[i].attr == e.attr && all[i].text == e.text) return i;
  return all.size();
}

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
  EXPECT_EQ(r.ymax, 950.0);
  const AxisScale ax = scale_axis(r.xmin, r.xmax), ay = scale_axis(r.ymin, r.ytop);
  auto X = [&](double v) { return (0.15 + (v - ax.start) * ax.scale) * ui::SVG_WIDTH; };
  auto Y = [&](double v) { return (0.85 - (v - ay.start) * ay.scale) * ui::SVG_HEIGHT; };
  const double H = ui::SVG_HEIGHT;

  // The frame, and the legend box on white.
  const std::vector<Element> rects = of(el, "rect", "rgb(0,0,0)");
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].num("x"), 150.0, 0.01);
  EXPECT_NEAR(rects[0].num("width"), 700.0, 0.01);
  EXPECT_NEAR(rects[0].num("height"), 0.7 * H, 0.01);
  EXPECT_EQ(rects[0].attr.at("fill"), "none");
  const Element& legend = rects[1];
  EXPECT_EQ(legend.attr.at("fill"), "rgb(255,255,255)");
  auto in_legend = [&](double x, double y) {
    return x > legend.num("x") && x < legend.num("x") + legend.num("width") &&
           y > legend.num("y") && y < legend.num("y") + legend.num("height");
  };
  // The excluded regions are shaded inside the frame.
  EXPECT_EQ(of(el, "rect", "rgb(232,232,232)").size(), 2u);

  // Red open circles at the nine points outside the excluded regions (and the legend's sample):
  // the x axis spans the data, first and last points on the frame's edges.
  std::vector<Element> circles;
  for (const Element& c : of(el, "circle"))
    if (!in_legend(c.num("cx"), c.num("cy"))) circles.push_back(c);
  ASSERT_EQ(circles.size(), 9u);
  EXPECT_NEAR(circles[0].num("cx"), 150.0, 0.01);
  EXPECT_NEAR(circles[8].num("cx"), 850.0, 0.01);
  EXPECT_NEAR(circles[0].cy(), Y(100.0), 0.01);
  EXPECT_NEAR(circles[3].cy(), Y(900.0), 0.01);
  EXPECT_EQ(circles[0].attr.at("stroke"), "rgb(255,0,0)");
  EXPECT_EQ(circles[0].attr.at("fill"), "none");

  // The calculated curve, black, drawn after (over) the points; the difference in blue.
  const std::vector<Element> lines = of(el, "polyline");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].attr.at("stroke"), "rgb(0,0,0)");
  EXPECT_EQ(lines[1].attr.at("stroke"), "rgb(0,0,255)");
  EXPECT_GT(position_of(el, lines[0]), position_of(el, circles.back()));
  const std::vector<double> calc = polyline_y(lines[0]), diff = polyline_y(lines[1]);
  ASSERT_EQ(calc.size(), 9u);
  ASSERT_EQ(diff.size(), 9u);
  EXPECT_NEAR(calc[3], Y(950.0), 0.01);

  // Green markers: phase 1 loses 16.0 (excluded), phase 2 keeps both; one row per phase below
  // the lowest point of the pattern.
  std::vector<Element> green;
  for (const Element& g : of(el, "line", "rgb(0,128,0)"))
    if (!in_legend(g.num("x1"), g.num("y1"))) green.push_back(g);
  ASSERT_EQ(green.size(), 5u);
  const double row1 = Y(r.ybase - 1 * (r.ymax - r.ybase) * 0.05),
               row2 = Y(r.ybase - 2 * (r.ymax - r.ybase) * 0.05);
  EXPECT_NEAR(green[0].num("x1"), X(12.5), 0.01);
  EXPECT_NEAR(green[0].num("y1"), row1 - 0.01 * H, 0.01);
  EXPECT_NEAR(green[0].num("y2"), row1 + 0.01 * H, 0.01);
  EXPECT_NEAR(green[3].num("x1"), X(11.0), 0.01);
  EXPECT_NEAR(green[3].num("y1"), row2 - 0.01 * H, 0.01);
  EXPECT_GT(row1 - 0.01 * H, Y(r.ybase));  // the first row clears the pattern

  // The difference: on its grey zero line (a point with yobs = ycalc would lie on it), wholly
  // below the last marker row and above the bottom of the frame.
  const std::vector<Element> zero = of(el, "line", "rgb(150,150,150)");
  ASSERT_EQ(zero.size(), 1u);
  const double zero_y = zero[0].num("y1");
  EXPECT_NEAR(zero[0].num("y2"), zero_y, 1e-9);
  EXPECT_NEAR(zero[0].num("x1"), 150.0, 0.01);
  EXPECT_NEAR(zero[0].num("x2"), 850.0, 0.01);
  EXPECT_NEAR(zero_y, Y(r.ybase + r.doff), 0.01);
  const float obs[] = {100, 120, 400, 900, 300, 110, 600, 250, 100};
  const float cal[] = {105, 118, 380, 950, 280, 108, 560, 260, 103};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(diff[i], zero_y - (obs[i] - cal[i]) * ay.scale * H, 0.02) << i;
    EXPECT_GT(diff[i], row2 + 0.01 * H + 0.02 * H) << i;  // clear of the markers
    EXPECT_LT(diff[i], 0.85 * H - 0.01 * H) << i;         // clear of the axis
  }

  // Tick marks at both edges: every x tick, and the y ticks of the pattern only.
  int x_marks = 0, y_marks = 0;
  for (const Element& t : of(el, "line", "rgb(0,0,0)")) {
    if (in_legend(t.num("x1"), t.num("y1"))) continue;
    if (t.num("x1") == t.num("x2")) ++x_marks;
    if (t.num("y1") == t.num("y2")) {
      ++y_marks;
      EXPECT_LT(t.num("y1"), row1);
    }
  }
  EXPECT_EQ(x_marks, 2 * ax.ticks);
  EXPECT_GT(y_marks, 0);

  // Labels of the x ticks, 1-2-5: here every degree.
  EXPECT_NEAR(ax.spacing, 1.0, 1e-12);
  for (int v = 10; v <= 19; ++v) {
    const Element* t = text_element(el, std::to_string(v));
    ASSERT_NE(t, nullptr) << v;
    EXPECT_EQ(t->attr.at("text-anchor"), "middle");
    EXPECT_NEAR(t->num("x"), X(v), 0.01);
  }
  // The y labels are those of the ticks drawn, on a 1-2-5 spacing.
  int y_labels = 0;
  for (int i = 0; i < ay.ticks; ++i)
    if (text_element(el, std::to_string(int(std::lround(ay.tick(i)))))) ++y_labels;
  EXPECT_EQ(2 * y_labels, y_marks);
  EXPECT_NEAR(ay.spacing, 200.0, 1e-9);

  // Titles, agreement factors and legend, each curve in its own colour.
  const Element* title = text_element(el, "Test &amp; pattern");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->attr.at("text-anchor"), "middle");
  EXPECT_NEAR(title->num("x"), 500.0, 0.01);
  ASSERT_NE(text_element(el, "2 Theta (deg.)"), nullptr);
  ASSERT_NE(text_element(el, "Intensity (a.u.)"), nullptr);
  const Element* factors = text_element(el, "Rp = 4.12 %,  Rwp = 5.68 %,  \xCF\x87\xC2\xB2 = 1.23");
  ASSERT_NE(factors, nullptr);
  EXPECT_LT(factors->num("y"), 0.15 * H);  // above the frame
  const struct {
    const char* text;
    const char* colour;
  } entries[] = {{"Yobs", "rgb(255,0,0)"},
                 {"Ycalc", "rgb(0,0,0)"},
                 {"Yobs-Ycalc", "rgb(0,0,255)"},
                 {"Bragg positions", "rgb(0,128,0)"}};
  for (const auto& e : entries) {
    const Element* t = text_element(el, e.text);
    ASSERT_NE(t, nullptr) << e.text;
    EXPECT_EQ(t->attr.at("fill"), e.colour) << e.text;
    EXPECT_EQ(t->attr.at("font-family"), "Times");
    EXPECT_NEAR(t->num("x"), 700.0, 0.01);
    // A sample of the curve in the same colour on the text's line, left of it.
    bool sample = false;
    for (const Element& s : el)
      if ((s.tag == "line" || s.tag == "circle") && s.attr.count("stroke") &&
          s.attr.at("stroke") == e.colour) {
        const double sx = s.tag == "line" ? s.num("x1") : s.num("cx");
        const double sy = s.tag == "line" ? 0.5 * (s.num("y1") + s.num("y2")) : s.cy();
        sample |= in_legend(sx, sy) && sx < 700.0 && std::fabs(sy - (t->num("y") - 4.0)) < 8.0;
      }
    EXPECT_TRUE(sample) << e.text;
  }
}

TEST(DrawFit, LegendAndLongTitleStayClearOfThePattern) {
  // The highest peak under the legend: the frame is raised so that it stays below the box.
  SmallFit f;
  f.in.excluded.clear();
  f.yobs[9] = f.ycalc[9] = 2000.0f;  // x = 18, under the legend
  // 70 characters, the longest title, of the widest letter.
  const std::string long_title(70, 'W');
  f.in.title = long_title;
  std::ostringstream svg;
  ui::write_svg(draw_fit(f.in), svg);
  const std::vector<Element> el = parse_svg(svg.str());
  const std::vector<Element> rects = of(el, "rect", "rgb(0,0,0)");
  ASSERT_EQ(rects.size(), 2u);
  const double legend_bottom = rects[1].num("y") + rects[1].num("height");
  const std::vector<double> calc = polyline_y(of(el, "polyline")[0]);
  EXPECT_GT(calc[8], legend_bottom);
  // The long title is set smaller so that it fits the window.
  const Element* title = text_element(el, long_title);
  ASSERT_NE(title, nullptr);
  EXPECT_LT(title->num("font-size"), 14.0 * 96.0 / 72.0);
  // W is 0.942 em wide in the serif font that renders "Times New Roman" here (measured on a
  // rendering of 70 of them by rsvg-convert: 1231 pixels at 18.67 pixels).
  EXPECT_LT(0.942 * title->num("font-size") * 70.0, ui::SVG_WIDTH);
}

TEST(DrawFit, FlatPatternAndTimeOfFlight) {
  SmallFit f;
  for (size_t i = 1; i < f.yobs.size(); ++i) f.yobs[i] = f.ycalc[i] = 50.0f;
  f.in.excluded.clear();
  f.in.reflections = {{}};
  f.in.time_of_flight = true;
  f.in.factors.reset();
  const PlotRanges r = plot_ranges(f.in);
  EXPECT_EQ(r.ybase, 49.0);
  EXPECT_EQ(r.ymax, 51.0);
  std::ostringstream svg;
  ui::write_svg(draw_fit(f.in), svg);
  const std::vector<Element> el = parse_svg(svg.str());
  EXPECT_NE(text_element(el, "Time of flight (microsec.)"), nullptr);
  // Energy-dispersive data are drawn against keV.
  f.in.time_of_flight = false;
  f.in.energy = true;
  std::ostringstream energy;
  ui::write_svg(draw_fit(f.in), energy);
  EXPECT_NE(text_element(parse_svg(energy.str()), "Energy (keV)"), nullptr);
  for (const Element& e : el) EXPECT_EQ(e.text.find("Rwp"), std::string::npos);
  // No value can leave the frame.
  for (const Element& c : of(el, "circle")) {
    EXPECT_GE(c.cy(), 0.15 * ui::SVG_HEIGHT - 0.01);
    EXPECT_LE(c.cy(), 0.85 * ui::SVG_HEIGHT + 0.01);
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
  EXPECT_EQ(console.show_plot(d), "");
  EXPECT_TRUE(std::filesystem::exists("fit.svg"));
  // Nothing else in the folder: the drawing went through a hidden file renamed over it.
  for (const auto& e : std::filesystem::directory_iterator(folder.folder())) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "fit.svg" || n == "job.out" || n == "job.sum") << n;
  }
  // A drawing that cannot be written says why, and nothing is left of it.
  d.name = "no/such/folder/fit";
  EXPECT_EQ(console.show_plot(d),
            "cannot create a file in no/such/folder: No such file or directory");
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
