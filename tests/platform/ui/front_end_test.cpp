// Which front end ZQ_UI, the build, the display and an answers file pick.
#include "platform/ui/front_end.h"

#include <gtest/gtest.h>

namespace zq::ui {
namespace {

TEST(ChooseFrontEnd, FollowsZqUiTheDisplayAndTheAnswersFile) {
  struct Case {
    const char* zq_ui;
    bool built;
    bool answers;
    bool display;
    FrontEnd expected;
    bool noted;       // a note says why the window was not had
    bool asks_display;
  };
  const auto T = FrontEnd::kTerminal;
  const auto W = FrontEnd::kWindow;
  const Case cases[] = {
      {"", true, false, true, W, false, true},             // auto: a display, no answers
      {"auto", true, false, true, W, false, true},
      {"", true, false, false, T, false, true},            // auto without a display: quietly the terminal
      {"", true, true, true, T, false, false},             // an answers file means nobody watches
      {"", false, false, true, T, false, false},           // built without the window
      {"terminal", true, false, true, T, false, false},
      {"window", true, false, true, W, false, true},
      {"window", true, false, false, T, true, true},       // asked for, no display: noted
      {"window", false, false, true, T, true, false},      // asked for, not built: noted
      {"window", true, true, true, W, true, true},         // the answers file is not read: noted
      {"Window", true, false, true, T, true, false},       // unknown word: noted, the terminal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ZQ_UI=") + c.zq_ui + " built=" + std::to_string(c.built) +
                 " answers=" + std::to_string(c.answers) + " display=" + std::to_string(c.display));
    bool asked = false;
    const FrontEndChoice choice = choose_front_end(c.zq_ui, c.built, c.answers, [&](std::string* why) {
      asked = true;
      if (!c.display) *why = "no display";
      return c.display;
    });
    EXPECT_EQ(choice.front_end, c.expected);
    EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
    EXPECT_EQ(asked, c.asks_display);
  }
}

}  // namespace
}  // namespace zq::ui
