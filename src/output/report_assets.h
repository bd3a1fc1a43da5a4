// The script and the style of the HTML report (output/report_page/report.js and report.css),
// embedded in the program as text when it is built.
#pragma once

#include <string_view>

namespace kestovar::report_page {

extern const std::string_view SCRIPT;
extern const std::string_view STYLE;

}  // namespace kestovar::report_page
