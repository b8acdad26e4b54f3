/*
 * Checks code_key against a table of set codes. Each code runs in a fresh context with a fake
 * environment and a scripted UI. The test compares the returned label and the message boxes shown.
 */
#include "codeconv/code_key.h"

#include <gtest/gtest.h>

#include "platform/env/fake_env.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {
namespace {

TEST(CodeKey, TurnsSetCodesIntoLabels) {
  struct Case {
    const char* code;
    std::optional<std::string> label;  // nothing: not numeric
    const char* warning;               // "" when none
  };
  // '063' still yields a label but also shows one warning box. Every code starting with '30', even
  // the two-character '30', gives the same label.
  const Case cases[] = {
      {"011", "書出_基礎単価_標準", ""},
      {"062", "書出_単価表_ﾕｰｻﾞｰ", ""},
      {"331", "書出_学習情報_標準", ""},
      {"412", "書出_自動読込情報_ﾕｰｻﾞｰ", ""},
      {"063", "単価表", "予期しない select 文です。[zqwmodu] 19 (code_key) cint(mid$(strtxt, 3)) = 3"},
      {"301", "設計書", ""},
      {"309", "設計書", ""},
      {"30", "設計書", ""},
      {"051", "書出__標準", ""},  // set number 5 has no name
      {"992", "書出__ﾕｰｻﾞｰ", ""},
      {"ab1", std::nullopt, ""},
      {"01x", std::nullopt, ""},
      {"01", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    env::FakeEnv env;
    ui::ScriptedUi ui;
    rc::RunContext ctx(env, ui);
    EXPECT_EQ(code_key(ctx, c.code), c.label);
    if (*c.warning != '\0') {
      ASSERT_EQ(ui.boxes().size(), 1u);
      EXPECT_EQ(ui.boxes()[0].text, c.warning);
    } else {
      EXPECT_TRUE(ui.boxes().empty());
    }
  }
}

}  // namespace
}  // namespace zq::codeconv
