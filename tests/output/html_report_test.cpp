// The HTML report page as a pure writer: text escaped for JSON inside a script element and for
// HTML, numbers in their shortest exact form, the page standing alone, and its data read back
// by Python's json module (skipped when /usr/bin/python3 is absent).
#include "output/html_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ReportText, JsonStringsStandInsideAScriptElement) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"PbSO4", "\"PbSO4\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      // A title cannot close the script element that holds the data, nor open a comment.
      {"</script><!--", "\"\\u003c/script\\u003e\\u003c!--\""},
      {"x & y", "\"x \\u0026 y\""},
      {"line\nnext\ttab\x01", "\"line\\nnext\\ttab\\u0001\""},
      // UTF-8 passes; the two line separators that old scripts refuse are escaped.
      {"2\xCE\xB8 \xC3\x85", "\"2\xCE\xB8 \xC3\x85\""},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "\"a\\u2028b\\u2029\""},
      // Bytes of another encoding, an overlong form and a lone surrogate become U+FFFD.
      {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.in), c.out) << c.in;
}

TEST(ReportText, HtmlText) {
  EXPECT_EQ(html_text("<b>\"Fe\" & 'Co'</b>"),
            "&lt;b&gt;&quot;Fe&quot; &amp; &#39;Co&#39;&lt;/b&gt;");
  EXPECT_EQ(html_text("a\tb\x01"
                      "c\xFF"),
            "a bc\xEF\xBF\xBD");
}

// A small report: three points, one phase with two ticks, two parameters.
ReportData small_report() {
  ReportData d;
  d.code = "fe";
  d.title = "Fe </script><script>alert(\"x\")</script> & 'q'";
  d.date = "Date: 01/02/2025  Time: 10:11:12.000";
  d.x = {10.0f, 10.02f, 10.04f};
  d.yobs = {100.0f, 0.1f, std::numeric_limits<float>::quiet_NaN()};
  d.ycalc = {99.5f, 1e-7f, std::numeric_limits<float>::infinity()};
  d.background = {50.0f, 50.0f, 50.0f};
  d.excluded = {{0.0f, 10.01f}};
  ReportPhase p;
  p.name = "Fe";
  p.RBragg = 2.5;
  p.ticks = {{44.67f, 1, 1, 0, 0, 2.0269f, 1234.5f}, {65.02f, 2, 0, 0, 1, 1.4332f, 321.0f}};
  d.phases.push_back(p);
  d.factors = ReportFactors{3.1, 4.2, 4.0, 1.1};
  d.end = ReportEnd::Converged;
  d.end_text = "After 3 cycles";
  d.parameters = {{"Scale", 0.0004001, 7e-7, 1e-9}, {"a", 2.8665, 0.0001, -2e-6}};
  d.cycles = {{1, 9.0, 12.0, 8.0}, {2, 4.1, 4.3, 1.2}};
  d.correlation_names = {"Scale", "a", "Zero"};
  d.correlation = {1.0f, 0.125f, -0.876f, 0.125f, 1.0f, 0.5f, -0.876f, 0.5f, 1.0f};
  d.series = ReportSeries{{"File", "a"}, {{1, 2.8665}, {2, 2.8671}}};
  return d;
}

TEST(ReportJson, ShortestNumbersNullsAndTheUpperTriangle) {
  const std::string json = report_json(small_report());
  // Single precision in its shortest exact form; what is not finite is null.
  EXPECT_NE(json.find("\"x\":[10,10.02,10.04]"), std::string::npos) << json.substr(0, 200);
  EXPECT_NE(json.find("\"yobs\":[100,0.1,null]"), std::string::npos);
  EXPECT_NE(json.find("\"ycalc\":[99.5,1e-07,null]"), std::string::npos);
  EXPECT_NE(json.find("\"ticks\":[44.67,1,1,0,0,2.0269,1234.5,65.02,2,0,0,1,1.4332,321]"),
            std::string::npos);
  // The correlations above the diagonal, row by row, in whole percent.
  EXPECT_NE(json.find("\"r\":[13,-88,50]"), std::string::npos);
  EXPECT_NE(json.find("\"RBragg\":2.5,\"RF\":null"), std::string::npos);
  EXPECT_NE(json.find("\"end\":\"converged\""), std::string::npos);
  EXPECT_EQ(json.find('<'), std::string::npos);
  // A matrix that does not match its names is left out.
  ReportData d = small_report();
  d.correlation.pop_back();
  EXPECT_NE(report_json(d).find("\"corr\":null"), std::string::npos);
}

TEST(ReportPage, StandsAloneWhateverTheTitle) {
  const ReportData d = small_report();
  const std::string page = render_report(d);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  // The data script and the page's own script are the only script elements closed: the title
  // cannot end either of them.
  EXPECT_EQ(count_of(page, "</script>"), 2u);
  EXPECT_EQ(count_of(page, "<script"), 2u);
  EXPECT_NE(page.find("<title>fe: Fe &lt;/script&gt;&lt;script&gt;alert(&quot;x&quot;)"
                      "&lt;/script&gt; &amp; &#39;q&#39;</title>"),
            std::string::npos);
  // Nothing is fetched: no address, no source attribute, and a policy that forbids it.
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_EQ(page.find(" src="), std::string::npos);
  EXPECT_EQ(page.find("@import"), std::string::npos);
  EXPECT_NE(page.find("content=\"default-src 'none';"), std::string::npos);

  // The data read back by an independent JSON reader: the title as it was, the arrays whole.
  if (std::system("/usr/bin/python3 -c 'import json' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "/usr/bin/python3 is not installed";
  test::ReadJob folder;
  folder.write("page.html", page);
  folder.write("read.py",
               "import json, re\n"
               "page = open('page.html', encoding='utf-8').read()\n"
               "m = re.search(r'<script type=\"application/json\" id=\"report-data\">(.*?)"
               "</script>', page, re.S)\n"
               "d = json.loads(m.group(1))\n"
               "print(d['title'])\n"
               "print(len(d['x']), d['yobs'], d['ycalc'][1])\n"
               "print(d['phases'][0]['ticks'][7:12], d['corr']['r'])\n"
               "print(d['params'][1], d['cycles'][1], d['series']['rows'][1])\n");
  const test::CommandRun run = test::run_command("/usr/bin/python3 read.py 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, d.title + "\n" +
                            "3 [100, 0.1, None] 1e-07\n"
                            "[65.02, 2, 0, 0, 1] [13, -88, 50]\n"
                            "['a', 2.8665, 0.0001, -2e-06] [2, 4.1, 4.3, 1.2] [2, 2.8671]\n");
}

}  // namespace
}  // namespace kestovar
