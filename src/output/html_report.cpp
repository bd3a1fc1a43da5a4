/*
 * Turns a ReportData into one HTML page: render_report wraps the page's style and script around a
 * JSON data block that report_json builds. All text from the data passes through json_string
 * (inside the JSON) or html_text (in the title). Both walk the bytes with utf8_length: they copy
 * valid multi-byte sequences whole and replace each invalid byte with the replacement character.
 * Numbers go through the append_number overloads, which write finite floats in std::to_chars
 * shortest round-trip form and anything else as null. Doubles are narrowed to float first.
 */
#include "output/html_report.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "output/report_assets.h"

namespace kestovar {

namespace {

// Length of the valid UTF-8 sequence at s[i] (shortest form, no surrogates), or 0.
size_t utf8_length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  // The lead byte fixes the length. 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4,
  // keeping the low bits as the start of the code point; for example 0xC3 >> 5 is 6, so n is 2. A
  // stray continuation byte (10xxxxxx) or 0xF8 and above falls to the else branch and yields 0.
  if ((c >> 5) == 6) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c >> 4) == 14) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c >> 3) == 30) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid. The caller then replaces only the lead
  // byte and resumes at the next one.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) >> 6) != 2) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // The table is indexed by n and holds the smallest code point each length may encode. An
  // overlong form is rejected: for example 0xC0 0x80 decodes to 0, which is below 0x80, so the
  // result is 0.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// JSON has no literal for NaN or infinity, so they become null. Plain std::to_chars gives the
// shortest text that reads back to the same float, which fits easily in 32 characters.
void append_number(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A double that the page shows: single precision is enough for every figure of the report.
void append_number(std::string& out, double v) {
  append_number(out, static_cast<float>(v));
}

void append_number(std::string& out, int v) {
  out += std::to_string(v);
}

// The element type picks the append_number overload, so float, double and int vectors all
// serialise through the same loop.
template <typename T>
void append_array(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    append_number(out, v[i]);
  }
  out += ']';
}

void append_optional(std::string& out, const std::optional<double>& v) {
  if (v) {
    append_number(out, *v);
  } else {
    out += "null";
  }
}

// InProgress breaks out to the shared return, and any value outside the enum also ends up as
// "in-progress".
const char* end_name(ReportEnd e) {
  switch (e) {
    case ReportEnd::Converged:
      return "converged";
    case ReportEnd::NotConverged:
      return "not-converged";
    case ReportEnd::Calculation:
      return "calculation";
    case ReportEnd::InProgress:
      break;
  }
  return "in-progress";
}

// The correlations above the diagonal, row by row, in whole percent.
void append_correlations(std::string& out, const ReportData& d) {
  const size_t n = d.correlation_names.size();
  // With no names, or a matrix whose size is not exactly n*n, the whole entry is null rather than
  // a partial table.
  if (n == 0 || d.correlation.size() != n * n) {
    out += "null";
    return;
  }
  out += "{\"names\":[";
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += json_string(d.correlation_names[i]);
  }
  out += "],\"r\":[";
  bool first = true;
  // Only the strict upper triangle is written, as a flat list of n(n-1)/2 values. For n = 3 the
  // order is (0,1), (0,2), (1,2).
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (!first) out += ',';
      first = false;
      const float r = d.correlation[i * n + j];
      // Rounded to whole percent, so 0.876 gives 88 and -0.004 gives 0. A non-finite coefficient
      // is written as 0.
      append_number(out, std::isfinite(r) ? static_cast<int>(std::lround(100.0f * r)) : 0);
    }
  out += "]}";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string r = "\"";
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_length(text, i);
    // Each byte that does not start a valid sequence costs exactly one replacement character, and
    // the scan moves on by one byte.
    if (n == 0) {
      r += REPLACEMENT;
      ++i;
      continue;
    }
    if (n > 1) {
      const std::string_view seq = text.substr(i, n);
      if (seq == "\xE2\x80\xA8") {
        r += "\\u2028";
      } else if (seq == "\xE2\x80\xA9") {
        r += "\\u2029";
      } else {
        r += seq;
      }
      i += n;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '"':
        r += "\\\"";
        break;
      case '\\':
        r += "\\\\";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\t':
        r += "\\t";
        break;
      // Escaping <, > and & means the text "</script>" can never appear inside the JSON, so the
      // data cannot end its script element early.
      case '<':
        r += "\\u003c";
        break;
      case '>':
        r += "\\u003e";
        break;
      case '&':
        r += "\\u0026";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          static const char hex[] = "0123456789abcdef";
          r += "\\u00";
          r += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
          r += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
          r += c;
        }
    }
  }
  r += '"';
  return r;
}

std::string html_text(std::string_view text) {
  std::string r;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_length(text, i);
    if (n == 0) {
      r += REPLACEMENT;
      ++i;
      continue;
    }
    if (n > 1) {
      r += text.substr(i, n);
      i += n;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        // Printable ASCII passes through. Tab, newline and carriage return become one space, and
        // every other control byte or 0x7F is dropped without a trace.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
          r += c;
        } else if (c == '\t' || c == '\n' || c == '\r') {
          r += ' ';
        }
    }
  }
  return r;
}

std::string report_json(const ReportData& d) {
  std::string o;
  // The reservation is only a size estimate of about 32 bytes per point; the string still grows if
  // it is short.
  o.reserve(32 * d.x.size() + 4096);
  o += "{\"code\":" + json_string(d.code);
  o += ",\"title\":" + json_string(d.title);
  o += ",\"date\":" + json_string(d.date);
  o += ",\"abscissa\":" + json_string(d.abscissa);
  o += ",\"unit\":" + json_string(d.unit);
  o += ",\"x\":";
  append_array(o, d.x);
  o += ",\"yobs\":";
  append_array(o, d.yobs);
  o += ",\"ycalc\":";
  append_array(o, d.ycalc);
  o += ",\"bkg\":";
  append_array(o, d.background);
  // Each excluded region is a two-element array [low, high].
  o += ",\"excluded\":[";
  for (size_t i = 0; i < d.excluded.size(); ++i) {
    if (i) o += ',';
    o += '[';
    append_number(o, d.excluded[i].first);
    o += ',';
    append_number(o, d.excluded[i].second);
    o += ']';
  }
  o += "],\"phases\":[";
  for (size_t p = 0; p < d.phases.size(); ++p) {
    const ReportPhase& ph = d.phases[p];
    if (p) o += ',';
    o += "{\"name\":" + json_string(ph.name) + ",\"RBragg\":";
    append_optional(o, ph.RBragg);
    o += ",\"RF\":";
    append_optional(o, ph.RF);
    // Seven numbers a tick: position, h, k, l, propagation vector, d, Icalc.
    o += ",\"ticks\":[";
    // The ticks of a phase are one flat array with seven numbers per tick, not an array of arrays,
    // so its length is seven times the tick count.
    for (size_t t = 0; t < ph.ticks.size(); ++t) {
      const ReportTick& k = ph.ticks[t];
      if (t) o += ',';
      append_number(o, k.position);
      o += ',';
      append_number(o, k.h);
      o += ',';
      append_number(o, k.k);
      o += ',';
      append_number(o, k.l);
      o += ',';
      append_number(o, k.vector);
      o += ',';
      append_number(o, k.d);
      o += ',';
      append_number(o, k.Icalc);
    }
    o += "]}";
  }
  o += "],\"factors\":";
  if (d.factors) {
    o += "{\"Rp\":";
    append_number(o, d.factors->Rp);
    o += ",\"Rwp\":";
    append_number(o, d.factors->Rwp);
    o += ",\"Rexp\":";
    append_number(o, d.factors->Rexp);
    o += ",\"Chi2\":";
    append_number(o, d.factors->Chi2);
    o += '}';
  } else {
    o += "null";
  }
  // end_name returns fixed ASCII words, so they are put between quotes without going through
  // json_string.
  o += ",\"end\":\"";
  o += end_name(d.end);
  o += "\",\"endText\":" + json_string(d.end_text);
  o += ",\"params\":[";
  // Each parameter is a positional array [name, value, sigma, shift], and each cycle below is
  // [cycle, Rp, Rwp, Chi2].
  for (size_t i = 0; i < d.parameters.size(); ++i) {
    const ReportParameter& p = d.parameters[i];
    if (i) o += ',';
    o += '[' + json_string(p.name) + ',';
    append_number(o, p.value);
    o += ',';
    append_number(o, p.sigma);
    o += ',';
    append_number(o, p.shift);
    o += ']';
  }
  o += "],\"cycles\":[";
  for (size_t i = 0; i < d.cycles.size(); ++i) {
    const ReportCycle& c = d.cycles[i];
    if (i) o += ',';
    o += '[';
    append_number(o, c.cycle);
    o += ',';
    append_number(o, c.Rp);
    o += ',';
    append_number(o, c.Rwp);
    o += ',';
    append_number(o, c.Chi2);
    o += ']';
  }
  o += "],\"corr\":";
  append_correlations(o, d);
  o += ",\"series\":";
  if (d.series) {
    o += "{\"columns\":[";
    for (size_t i = 0; i < d.series->columns.size(); ++i) {
      if (i) o += ',';
      o += json_string(d.series->columns[i]);
    }
    o += "],\"rows\":[";
    for (size_t i = 0; i < d.series->rows.size(); ++i) {
      if (i) o += ',';
      append_array(o, d.series->rows[i]);
    }
    o += "]}";
  } else {
    o += "null";
  }
  o += '}';
  return o;
}

std::string render_report(const ReportData& d) {
  std::string page;
  // The reservation is an estimate: the fixed script and style plus about 40 bytes per point.
  page.reserve(report_page::SCRIPT.size() + report_page::STYLE.size() + 40 * d.x.size() + 8192);
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Nothing of the page may be fetched: the report stands alone.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"generator\" content=\"Kestovar\">\n<title>";
  // The title is the code, followed by ": " and the job title only when that title is not empty.
  page += html_text(d.code);
  if (!d.title.empty()) page += ": " + html_text(d.title);
  page += "</title>\n<style>\n";
  page += report_page::STYLE;
  page +=
      "</style>\n</head>\n<body>\n"
      "<noscript><p>This report draws its plots with JavaScript: allow scripts for this file to "
      "see them.</p></noscript>\n<div id=\"report\"></div>\n"
      "<script type=\"application/json\" id=\"report-data\">";
  // The data sits in a script of type application/json, which the browser does not run.
  // json_string's escapes keep the closing tag unique.
  page += report_json(d);
  page += "</script>\n<script>\n";
  page += report_page::SCRIPT;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace kestovar
