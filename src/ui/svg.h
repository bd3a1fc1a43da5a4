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

// Writes the drawing to `path` through a hidden temporary file beside it (".NAME.XXXXXX"),
// flushed to the disk and renamed over it: a viewer, or a job killed meanwhile, never leaves
// half a drawing. Returns "" or what failed, with the system's reason; the temporary file is
// then removed and `path` is unchanged.
std::string write_svg_file(const Drawing& drawing, const std::string& path);

}  // namespace kestovar::ui
