// The windowing layer as the program sees it: a scrolling text window, a line input,
// question boxes, dialogs with push buttons, message boxes, file-open dialogs and plot windows
// with a recorded drawing. The console backend (console_ui.h) is the default.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestovar::ui {

struct Colour {
  int r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};
inline constexpr Colour RED{255, 0, 0}, BLACK{0, 0, 0}, GREEN{0, 128, 0}, WHITE{255, 255, 255};

enum class Align { Left, Centre, Right };

// One recorded drawing operation. Coordinates are window units: 0 to 1 from the left and from
// the top of the window.
struct DrawOp {
  enum class Kind {
    Pen,        // colour, width (window units)
    Brush,      // colour; `hollow` draws outlines only
    Font,       // face name in `text`, size in points
    Line,       // xy: x0 y0 x1 y1
    Polyline,   // xy: the points in order
    Circle,     // xy: centre x, y and radius (window widths)
    Rectangle,  // xy: two opposite corners
    Text        // xy: the top of the text at its alignment point; colour, optional background
  };
  Kind kind = Kind::Line;
  std::vector<double> xy;
  std::string text;
  Colour colour;
  Colour background;
  bool has_background = false;
  bool hollow = false;
  double size = 0.0;
  Align align = Align::Left;
  double angle = 0.0;  // text rotation, degrees counter-clockwise
};

// The recorded drawing of a window; the window repaints itself from it.
struct Drawing {
  std::string title;  // window title
  std::string name;   // a name for the window's file when a backend renders it to one
  double left = 0.0, top = 0.0, width = 1.0, height = 1.0;  // fractions of the screen
  std::vector<DrawOp> ops;

  void pen(Colour c, double pen_width);
  void brush(Colour c);
  void hollow_brush();
  void font(const std::string& face, double points);
  void line(double x0, double y0, double x1, double y1);
  void polyline(std::vector<double> xy);
  void circle(double x, double y, double r);
  void rectangle(double x0, double y0, double x1, double y1);
  // Text in the current font, its top at y.
  void text(double x, double y, const std::string& s, Colour c, Align align = Align::Left,
            const Colour* background = nullptr, double angle = 0.0);
};

// A push button of a dialog and the identifier it returns.
struct DialogButton {
  std::string label;
  int id = 0;
};

class Ui {
 public:
  virtual ~Ui() = default;
  // Creates the main window with its scrolling text area; a console has nothing to create.
  virtual void open_main_window(const std::string& title) { (void)title; }
  // Appends one line to the scrolling text window.
  virtual void text_line(const std::string& line) = 0;
  // Reads one line typed by the user; nothing at end of input.
  virtual std::optional<std::string> read_line() = 0;
  // Question box with the answers yes and no; true for yes.
  virtual bool question(const std::string& title, const std::string& text) = 0;
  // Modal dialog with static texts and push buttons; the identifier of the button pressed.
  // A backend that cannot ask (end of input) returns `default_id`.
  virtual int dialog(const std::string& title, const std::vector<std::string>& texts,
                     const std::vector<DialogButton>& buttons, int default_id) {
    (void)title, (void)texts, (void)buttons;
    return default_id;
  }
  // Modal message box with one button.
  virtual void message_box(const std::string& title, const std::string& text) = 0;
  // File-open dialog; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> open_file(const std::string& title,
                                               const std::string& filter_name,
                                               const std::string& pattern,
                                               const std::string& start_dir) = 0;
  // Shows (or replaces) the content of a plot window. Returns "" when it is shown, otherwise
  // why it cannot be (a backend that renders the window to a file that cannot be written).
  virtual std::string show_plot(const Drawing& drawing) = 0;
  // The status line of a long computation (its progress). A backend that can redraw a line in
  // place (`live_status`) shows only the latest one, replaced by the next text line or by
  // end_status; the others keep every status line as a line of text.
  virtual void status_line(const std::string& text) { text_line(text); }
  virtual bool live_status() const { return false; }
  // The computation has ended: a line redrawn in place stays as the last line of text.
  virtual void end_status() {}
};

}  // namespace kestovar::ui
