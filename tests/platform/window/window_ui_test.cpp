// The window's message boxes in this process, on a virtual X display
// (Xvfb), answered from another thread by keys and by the window manager's
// close request, as a user would. Their pictures stay in the build folder's
// test-output/window-boxes/. Skipped where Xvfb is not installed.
#include "platform/ui/window/window_ui.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/x_session.h"

// FLTK keeps the fonts it opened (through Xft and fontconfig) for the life
// of the process and never frees them: not leaks of this program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libXft.so\nleak:libfltk.so\n";
}

namespace zq::ui {
namespace {

using namespace std::chrono_literals;

// What the other thread does to the box titled title, one step after the
// other, each once the box is there (and still there).
struct Step {
  enum Kind { kKey, kClose } kind;
  KeySym key = 0;
};

TEST(WindowUi, BoxesTakeTheirAnswersFromKeysAndIgnoreWhatTheyMust) {
  const auto xvfb = test::find_program("Xvfb");
  if (!xvfb) GTEST_SKIP() << "Xvfb is not installed";
  test::VirtualDisplay display(*xvfb);
  ASSERT_FALSE(display.name().empty());
  setenv("DISPLAY", display.name().c_str(), 1);
  std::string why;
  ASSERT_TRUE(window_display_usable(&why)) << why;

  const std::string shots = std::string(ZQ_BINARY_DIR) + "/test-output/window-boxes";
  std::filesystem::remove_all(shots);
  WindowUi ui(WindowUi::Options{shots});

  struct Case {
    const char* title;
    Icon icon;
    Buttons buttons;
    int default_answer;
    std::vector<Step> steps;
    int expected;
  };
  const Case cases[] = {
      // Enter takes the default button, here No.
      {"a", Icon::None, Buttons::YesNo, kNo, {{Step::kKey, XK_Return}}, kNo},
      // A question ignores the close request and Escape; Y answers.
      {"b", Icon::None, Buttons::YesNo, 0, {{Step::kClose}, {Step::kKey, XK_Escape}, {Step::kKey, XK_y}}, kYes},
      {"c", Icon::None, Buttons::YesNo, kYes, {{Step::kKey, XK_n}}, kNo},
      // Help leaves the box open (Tab to it, Space presses it); Enter is OK.
      {"d", Icon::Critical, Buttons::OkHelp, 0,
       {{Step::kKey, XK_Tab}, {Step::kKey, XK_space}, {Step::kKey, XK_Return}}, kOk},
      // An OK box closes with OK on the close request, or on Escape.
      {"e", Icon::Information, Buttons::Ok, 0, {{Step::kClose}}, kOk},
      {"f", Icon::Exclamation, Buttons::Ok, 0, {{Step::kKey, XK_Escape}}, kOk},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::atomic<int> done_steps{0};
    std::atomic<bool> stop{false};
    std::thread user([&] {
      test::XClient x(display.name());
      std::size_t next = 0;
      while (!stop && next < c.steps.size()) {
        std::this_thread::sleep_for(50ms);
        for (const auto& w : x.windows()) {
          if (w.title != c.title) continue;
          if (c.steps[next].kind == Step::kClose) {
            x.ask_close(w.id);
          } else {
            x.press(w.id, c.steps[next].key);
          }
          ++next;
          done_steps = static_cast<int>(next);
          std::this_thread::sleep_for(150ms);  // the box handles it before the next step
          break;
        }
      }
    });
    const int answer = ui.message_box("設計書ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。", c.title, c.icon, c.buttons,
                                      c.default_answer);
    stop = true;
    user.join();
    EXPECT_EQ(answer, c.expected);
    // Every step was needed: the box was still there for the last one.
    EXPECT_EQ(done_steps, static_cast<int>(c.steps.size()));
  }

  // The progress window of a continuous run sits its height and 500 twips
  // (33 pixels) below the centre; a close request is ignored while refused
  // and closes it once allowed.
  ui.set_caption("データベースのバージョンアップ 1.0.0");
  ui.set_lowered(true);
  ui.refuse_user_close(true);
  ui.show();
  ui.set_kind_text("設計書 メンテナンス中 ");
  test::XClient x(display.name());
  auto progress = [&]() -> std::optional<test::TopWindow> {
    for (int i = 0; i < 10; ++i) {
      ui.pump();
      for (const auto& w : x.windows()) {
        if (w.title == "データベースのバージョンアップ 1.0.0") return w;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  };
  auto shown = progress();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->x, (1024 - 366) / 2);
  EXPECT_EQ(shown->y, (768 - 114) / 2 + 114 + 33);
  x.ask_close(shown->id);
  EXPECT_TRUE(progress());
  ui.refuse_user_close(false);
  x.ask_close(shown->id);
  for (int i = 0; i < 20; ++i) {
    ui.pump();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(progress());
}

}  // namespace
}  // namespace zq::ui
