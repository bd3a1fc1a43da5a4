// SVG rendering of a recorded drawing, for backends that show plot windows as files.
#pragma once

#include <iosfwd>
#include <string>

#include "ui/ui.h"

namespace kestovar::ui {

// Size of the rendered window in pixels: window units scale by these (a circle radius and a
// pen width by the width).
inline constexpr double SVG_WIDTH = 1000.0, SVG_HEIGHT = 760.0;

// Writes the drawing as a standalone SVG 1.1 document: pens, brushes and fonts apply to the
// operations that follow them as in the recording; text is placed by its top edge.
void write_svg(const Drawing& drawing, std::ostream& out);

// Writes the drawing to `path` through `path`.tmp renamed over it; false when it cannot.
bool write_svg_file(const Drawing& drawing, const std::string& path);

}  // namespace kestovar::ui
