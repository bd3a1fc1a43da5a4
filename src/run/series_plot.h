// The drawing of a series of patterns (CODE_series.svg): chosen columns of the series table
// against the file number, one panel per column on its own scale, each value with its standard
// deviation as an error bar when the table has one.
#pragma once

#include <string>
#include <vector>

#include "run/series_table.h"
#include "ui/ui.h"

namespace kestovar {

// The columns drawn: the requests (names or numbers, run/series_table.h find_column) that name a
// column other than the number and the data file, each once, in the order asked; the requests
// that name none go to `unknown`.
std::vector<int> drawn_columns(const std::vector<std::string>& columns,
                               const std::vector<std::string>& requests,
                               std::vector<std::string>& unknown);

// At most this many panels are drawn.
inline constexpr size_t SERIES_MAX_PANELS = 8;

// The recorded drawing: the title on top, the panels one under the other sharing the axis of
// the file numbers.
ui::Drawing draw_series(const SeriesTable& table, const std::vector<int>& columns,
                        const std::string& title);

}  // namespace kestovar
