/*
 * Records drawing operations into a Drawing and renders them as an SVG document, which can be
 * written to disk by replacing a file in one step. Each Drawing method appends one DrawOp.
 * write_svg walks the ops in order, keeping a current pen, brush and font that Pen, Brush and Font
 * ops change and later shapes read, and scales window units by SVG_WIDTH and SVG_HEIGHT.
 * write_svg_file renders into memory first, then writes a temporary file beside the target, syncs
 * it, renames it over the target and syncs the folder.
 */
#include "ui/svg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace kestovar::ui {

// The width is in window units; write_svg multiplies it by SVG_WIDTH and draws at least 0.5 px, so
// 0.002 becomes 2 px.
void Drawing::pen(Colour c, double pen_width) {
  DrawOp op;
  op.kind = DrawOp::Kind::Pen;
  op.colour = c;
  op.size = pen_width;
  ops.push_back(op);
}

void Drawing::brush(Colour c) {
  DrawOp op;
  op.kind = DrawOp::Kind::Brush;
  op.colour = c;
  ops.push_back(op);
}

// The colour stays at its default, so the brush colour becomes black, but fill() prints "none"
// while hollow is set; a later brush() clears hollow because its op.hollow is false.
void Drawing::hollow_brush() {
  DrawOp op;
  op.kind = DrawOp::Kind::Brush;
  op.hollow = true;
  ops.push_back(op);
}

void Drawing::font(const std::string& face, double points) {
  DrawOp op;
  op.kind = DrawOp::Kind::Font;
  op.text = face;
  op.size = points;
  ops.push_back(op);
}

void Drawing::line(double x0, double y0, double x1, double y1) {
  DrawOp op;
  op.kind = DrawOp::Kind::Line;
  op.xy = {x0, y0, x1, y1};
  ops.push_back(op);
}

// The values are flat x,y pairs. The renderer ignores an unpaired last value and draws nothing for
// fewer than four values.
void Drawing::polyline(std::vector<double> xy) {
  DrawOp op;
  op.kind = DrawOp::Kind::Polyline;
  op.xy = std::move(xy);
  ops.push_back(op);
}

// The radius is in window widths in both directions, so 0.1 is 100 px and the circle stays round.
void Drawing::circle(double x, double y, double r) {
  DrawOp op;
  op.kind = DrawOp::Kind::Circle;
  op.xy = {x, y, r};
  ops.push_back(op);
}

void Drawing::rectangle(double x0, double y0, double x1, double y1) {
  DrawOp op;
  op.kind = DrawOp::Kind::Rectangle;
  op.xy = {x0, y0, x1, y1};
  ops.push_back(op);
}

// The background is copied into the op, so the pointer need only be valid during this call.
void Drawing::text(double x, double y, const std::string& s, Colour c, Align align,
                   const Colour* background, double angle) {
  DrawOp op;
  op.kind = DrawOp::Kind::Text;
  op.xy = {x, y};
  op.text = s;
  op.colour = c;
  op.align = align;
  op.angle = angle;
  if (background) {
    op.background = *background;
    op.has_background = true;
  }
  ops.push_back(op);
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8_length(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. Continuation bytes and 0xF8 or above give 0. For example, 0xC3 >> 5 is 6, so
  // the length is 2.
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the string counts as invalid.
  if (n == 0 || i + n > s.size()) return 0;
  // Each following byte must be of the form 10xxxxxx.
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  return n;
}

// Text for an XML document in UTF-8: markup characters escaped, control characters dropped and
// bytes that are not UTF-8 (a title typed in another encoding) shown as "?".
std::string xml_escape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_length(s, i);
    // Only one byte is replaced and skipped, so a valid character right after a bad byte is still
    // kept.
    if (n == 0) {
      r += '?';
      ++i;
      continue;
    }
    // Multibyte characters hold no markup characters and are copied unchanged.
    if (n > 1) {
      r.append(s, i, n);
      i += n;
      continue;
    }
    const char c = s[i++];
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
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') r += c;
    }
  }
  return r;
}

std::string rgb(Colour c) {
  char buf[32];
  // Clamping keeps out-of-range components valid: 300 becomes 255 and -5 becomes 0.
  std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d)", std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255),
                std::clamp(c.b, 0, 255));
  return buf;
}

// A coordinate in pixels with two decimals (NaN and infinities drawn at 0).
std::string px(double v) {
  // v == v fails only for NaN, and infinities exceed the bound. The bound also keeps the "%.2f"
  // text well inside buf.
  if (!(v == v) || v > 1e9 || v < -1e9) v = 0.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Font size in pixels of a size in points (96 pixels per inch).
double font_px(double points) {
  // Example: 12 points becomes 16 pixels.
  return points * 96.0 / 72.0;
}

}  // namespace

void write_svg(const Drawing& d, std::ostream& out) {
  const double W = SVG_WIDTH, H = SVG_HEIGHT;
  // Example: x = 0.5 becomes "500.00" and y = 0.5 becomes "380.00".
  auto X = [&](double x) { return px(x * W); };
  auto Y = [&](double y) { return px(y * H); };
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << W << "\" height=\""
      << H << "\" viewBox=\"0 0 " << W << ' ' << H << "\">\n";
  out << "<title>" << xml_escape(d.title) << "</title>\n";
  // A white background is painted before any op, so shapes are drawn over it.
  out << "<rect x=\"0\" y=\"0\" width=\"" << W << "\" height=\"" << H
      << "\" fill=\"rgb(255,255,255)\"/>\n";
  // These defaults apply until the first Pen, Brush or Font op: a black pen 0.001 wide (1 px), a
  // white brush, and 12 pt Times New Roman.
  Colour pen = BLACK, brush = WHITE;
  bool hollow = false;
  double pen_width = 0.001, font_size = 12;
  std::string font = "Times New Roman";
  // The lambdas read the current state each time they are called, so each shape takes the pen and
  // brush in force when it is reached.
  auto stroke = [&] {
    return "stroke=\"" + rgb(pen) + "\" stroke-width=\"" + px(std::max(pen_width * W, 0.5)) + "\"";
  };
  auto fill = [&] { return std::string("fill=\"") + (hollow ? "none" : rgb(brush)) + "\""; };
  for (const DrawOp& op : d.ops) {
    switch (op.kind) {
      case DrawOp::Kind::Pen:
        pen = op.colour;
        pen_width = op.size;
        break;
      case DrawOp::Kind::Brush:
        brush = op.colour;
        hollow = op.hollow;
        break;
      case DrawOp::Kind::Font:
        font = op.text;
        // A size of zero or less changes only the face and keeps the previous size.
        if (op.size > 0) font_size = op.size;
        break;
      case DrawOp::Kind::Line:
        // In each shape case, an op with too few coordinates is skipped without any output.
        if (op.xy.size() >= 4)
          out << "<line x1=\"" << X(op.xy[0]) << "\" y1=\"" << Y(op.xy[1]) << "\" x2=\""
              << X(op.xy[2]) << "\" y2=\"" << Y(op.xy[3]) << "\" " << stroke() << "/>\n";
        break;
      case DrawOp::Kind::Polyline:
        if (op.xy.size() >= 4) {
          out << "<polyline fill=\"none\" " << stroke() << " points=\"";
          // The condition i + 1 < size stops before an unpaired value, so five values give two
          // points.
          for (size_t i = 0; i + 1 < op.xy.size(); i += 2)
            out << (i ? " " : "") << X(op.xy[i]) << ',' << Y(op.xy[i + 1]);
          out << "\"/>\n";
        }
        break;
      case DrawOp::Kind::Circle:
        if (op.xy.size() >= 3)
          out << "<circle cx=\"" << X(op.xy[0]) << "\" cy=\"" << Y(op.xy[1]) << "\" r=\""
              << px(op.xy[2] * W) << "\" " << stroke() << ' ' << fill() << "/>\n";
        break;
      case DrawOp::Kind::Rectangle:
        if (op.xy.size() >= 4) {
          // Sorting the corners keeps width and height non-negative. Corners (0.8,0.2) and
          // (0.3,0.6) give x 300 px, y 152 px, width 500 and height 304.
          const double x0 = std::min(op.xy[0], op.xy[2]), x1 = std::max(op.xy[0], op.xy[2]);
          const double y0 = std::min(op.xy[1], op.xy[3]), y1 = std::max(op.xy[1], op.xy[3]);
          out << "<rect x=\"" << X(x0) << "\" y=\"" << Y(y0) << "\" width=\"" << px((x1 - x0) * W)
              << "\" height=\"" << px((y1 - y0) * H) << "\" " << stroke() << ' ' << fill()
              << "/>\n";
        }
        break;
      case DrawOp::Kind::Text: {
        if (op.xy.size() < 2) break;
        const double size = font_px(font_size);
        const double x = op.xy[0] * W, top = op.xy[1] * H;
        // The top of the text is given; the baseline lies about 0.8 of the size below it.
        const double base = top + 0.8 * size;
        const char* anchor = op.align == Align::Centre  ? "middle"
                             : op.align == Align::Right ? "end"
                                                        : "start";
        std::string rotate;
        if (op.angle != 0.0)
          rotate = " transform=\"rotate(" + px(-op.angle) + " " + px(x) + " " + px(top) + ")\"";
        if (op.has_background) {
          // The width is estimated as 0.55 of the size per byte, so 10 ASCII characters at 16 px
          // give 88 px. Multibyte characters widen it further.
          const double w = 0.55 * size * static_cast<double>(op.text.size());
          const double left = op.align == Align::Centre  ? x - w / 2
                              : op.align == Align::Right ? x - w
                                                         : x;
          // The background rectangle takes the same rotation and is written before the text, so it
          // lies under the text.
          out << "<rect x=\"" << px(left) << "\" y=\"" << px(top) << "\" width=\"" << px(w)
              << "\" height=\"" << px(size) << "\" fill=\"" << rgb(op.background) << "\"" << rotate
              << "/>\n";
        }
        out << "<text x=\"" << px(x) << "\" y=\"" << px(base) << "\" font-family=\""
            << xml_escape(font) << "\" font-size=\"" << px(size) << "\" fill=\"" << rgb(op.colour)
            << "\" text-anchor=\"" << anchor << "\"" << rotate << ">" << xml_escape(op.text)
            << "</text>\n";
        break;
      }
    }
  }
  out << "</svg>\n";
}

// Returns an empty string on success, or the step that failed and strerror's reason.
std::string write_svg_file(const Drawing& drawing, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  // A bare file name has no parent, so the current folder is used.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // For example, "plots/a.svg" gives "plots/.a.svg.XXXXXX". mkstemp rewrites the X's in place, so
  // temp then holds the real name.
  std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  // Nothing has been created yet, so there is nothing to remove.
  if (fd < 0) return "cannot create a file in " + folder.string() + ": " + std::strerror(errno);
  // fail removes the temporary file; the callers close fd before calling it.
  auto fail = [&](const std::string& what, int err) {
    ::unlink(temp.c_str());
    return what + ": " + std::strerror(err);
  };
  // The permissions of the drawing it replaces, or those of a new file.
  struct stat st;
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    // An existing target's permission bits, special bits included, are carried over.
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  // The whole document is rendered before the first byte is written.
  std::ostringstream text;
  write_svg(drawing, text);
  const std::string s = text.str();
  // The loop continues after short writes and retries writes interrupted by a signal.
  for (size_t done = 0; done < s.size();) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail("cannot write " + temp, err);
    }
    done += static_cast<size_t>(n);
  }
  // The data is synced before the rename, so the name never points at contents that are not yet on
  // the disk.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return fail("cannot flush " + temp, err);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    return fail("cannot close " + temp, err);
  }
  // The temporary file is in the same folder, so the rename replaces the target in one step.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    return fail("cannot rename " + temp + " to " + path, err);
  }
  // The new entry of the folder reaches the disk too (a file system that cannot sync a folder
  // says EINVAL and keeps its entries by other means).
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  // From here the target has already been replaced and temp no longer exists, so errors are
  // reported without unlink.
  if (dir < 0) {
    const int err = errno;
    return std::string("cannot open the folder of ") + path + ": " + std::strerror(err);
  }
  // errno is saved before close can overwrite it.
  const int synced = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  if (synced != 0 && synced != EINVAL)
    return std::string("cannot flush the folder of ") + path + ": " + std::strerror(synced);
  return {};
}

}  // namespace kestovar::ui
