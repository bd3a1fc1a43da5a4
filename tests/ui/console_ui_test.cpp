// The status line of the console backend: on a terminal one line redrawn in place, erased before
// any other output and kept as a line at the end of the computation; elsewhere (a pipe, a file)
// every status line is an ordinary line of text.
#include "ui/console_ui.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kestovar {
namespace {

TEST(ConsoleUi, StatusLineOnATerminalAndElsewhere) {
  struct Case {
    bool terminal;
    const char* expected;
  };
  const Case cases[] = {{true,
                         "\r 1 of 3\033[K\r 2 of 3\033[K\r\033[K => message\n\r 3 of 3\033[K\n"
                         "[Box] text\n"},
                        {false, " 1 of 3\n 2 of 3\n => message\n 3 of 3\n[Box] text\n"}};
  for (const Case& c : cases) {
    std::istringstream in;
    std::ostringstream out;
    ui::ConsoleUi console(in, out, "plot.svg", c.terminal);
    EXPECT_EQ(console.live_status(), c.terminal);
    console.status_line(" 1 of 3");
    console.status_line(" 2 of 3");
    console.text_line(" => message");
    console.status_line(" 3 of 3");
    console.end_status();
    console.end_status();  // nothing left to end
    console.message_box("Box", "text");
    EXPECT_EQ(out.str(), c.expected) << c.terminal;
  }
}

}  // namespace
}  // namespace kestovar
