// Steps 52 and 69 on a tiny keyed T330, run through the frame: the code
// formats of the general settings, and "ミルベア設定" re-initialised through
// a scripted parameter component (and once through the stand-in zqparam).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string>

#include "runcontrol/ops/parameter_component.h"
#include "steps_fixture.h"

namespace zq::learning::testing {
namespace {

const char* const kMb = "ミルベア設定";

// Same as the Null-row helper in the steps 38 to 50 tests: the value is JSON null, so Null can be
// told apart from an empty text.
Json nul(int level, const char* section, int sub, const std::string& item) {
  return Json::array({level, section, sub, item, nullptr, "", false});
}

class CodeFormatSteps : public Steps {
 protected:
  void SetUp() override {
    Steps::SetUp();
    // The parameter command is configured by default so step 69 can reach the scripted handler.
    // Tests that check the unconfigured path clear it.
    settings.parameter_command = {"/opt/zq/param", {}};
  }
  // Runs the given steps (from any of the step lists) as the whole upgrade.
  bool run_steps(std::initializer_list<int> numbers, const std::string& label = "学習") {
    picked_.clear();
    for (auto steps : {steps_sub01(), steps_sub02(), steps_sub03(), steps_sub04()}) {
      for (const rc::Block& b : steps) {
        // Blocks are matched by threshold across all four lists, so a step can be run without its
        // list's neighbours.
        if (std::find(numbers.begin(), numbers.end(), b.threshold) != numbers.end()) picked_.push_back(b);
      }
    }
    // Every requested number must match exactly one block. An unknown number, or one listed twice,
    // fails this check.
    EXPECT_EQ(picked_.size(), numbers.size());
    procedures_[0] = {"steps", picked_, true};
    for (int i = 1; i < 4; ++i) procedures_[i] = {"none", {}, true};
    return run_frame(procedures_, label);
  }
  // The component answers `output` with exit status `exit_code`, or fails
  // to run with `status`.
  void answer(std::string output, int exit_code = 0, env::Status status = {}) {
    // The handler captures its arguments by value, so it stays valid after answer returns. A
    // non-empty status makes the run fail before any output is read.
    env.run_handler = [=](const env::Command&, std::string_view, env::ProgramOutput* out) {
      out->output = output;
      out->exit_code = exit_code;
      return status;
    };
  }
  // The request of the last call, as "key:type:value" in order.
  std::vector<std::string> last_request() {
    std::vector<std::string> out;
    const Json request = Json::parse(env.runs().back().input);
    for (const Json& e : request.at("entries")) {
      out.push_back(e.at("key").get<std::string>() + ":" + e.at("type").get<std::string>() + ":" +
                    (e.at("value").is_string() ? e.at("value").get<std::string>() : e.at("value").dump()));
    }
    return out;
  }
  std::string value_of(int level, const std::string& item) {
    for (const auto& x : t330()) {
      // Fields 0, 1, 3 and 4 of a t330() row hold level, section, item and value. The first
      // matching INI row wins.
      if (x[0] == std::to_string(level) && x[1] == "INI" && x[3] == item) return x[4];
    }
    return "<absent>";
  }
  std::string caption_of(int level, const std::string& item) {
    for (const auto& x : rows("T330", {"L000", "A001", "M900"})) {
      // The caption is the third selected column (M900), matched on level (L000) and item (A001).
      if (x[0] == std::to_string(level) && x[1] == item) return x[2];
    }
    return "<absent>";
  }
  void clear_log() { ctx->db[0].delete_rows("T000"); }
  bool shown(const std::string& text, std::size_t from) {
    const auto& t = ui.step_texts();
    // Only texts recorded from index from on count, so captions left by an earlier loop case can't
    // satisfy a later one.
    return std::find(t.begin() + static_cast<long>(from), t.end(), text) != t.end();
  }
};

TEST_F(CodeFormatSteps, Step52SetsTheStandardFormatExceptForOfflineCategories) {
  const Json given = Json::array({r(0, "INI", -1, "標単Format", "00#号", "標単"), r(2, "INI", -1, "標単Format", ""),
                                 r(0, "INI", -1, "機械Format", "m"), r(1, "INI", -1, "標単No", "1")});
  for (int category : {0, 1, 10, 19, 3, 9, 15, 18}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    clear_log();
    prepare(52, given);
    const Rows before = t330();
    const std::size_t shown_from = ui.step_texts().size();
    ASSERT_TRUE(run_steps({52}));
    // Categories 3, 9, 15 and 18 leave the formats as they are.
    const bool offline = category == 3 || category == 9 || category == 15 || category == 18;
    Rows expected = before;
    if (!offline) {
      // Levels 0 and 2 had the item; level 1 gets none.
      for (auto& x : expected) {
        // Every existing 標単Format row gets the same text, whatever it held: "00#号" and "" both
        // become "単価表00#号".
        if (x[3] == "標単Format") x[4] = "単価表00#号";
      }
    }
    EXPECT_EQ(t330(), expected);
    EXPECT_EQ(caption_of(0, "標単Format"), "標単");  // the caption stays
    EXPECT_EQ(shown("標準コードフォーマット 更新中", shown_from), !offline);
    EXPECT_EQ(shown("INI 更新中", shown_from), !offline);
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=52", "バージョン=69"}));
  }
}

TEST_F(CodeFormatSteps, Category10FormatsAfterBothSteps) {
  const char* const kinds[] = {"体系", "内訳", "特単", "特基", "特損", "標単", "機械", "標基", "標損"};
  Json rows = Json::array();
  for (const char* kind : kinds) {
    for (int level : {0, 2}) rows.push_back(r(level, "INI", -1, std::string(kind) + "Format", "old"));
  }
  rows.push_back(r(1, "INI", -1, "標単Format", "old"));
  rows.push_back(r(1, "INI", -1, "標損No", "5"));
  const char* const formats10[] = {"0#号明細書",  "内訳表000#号", "00#号単価表", "特基礎000#号", "特損料000#号",
                                   "00#号代価表", "00#号単価表",  "",            "標損料000#号"};
  for (int category : {10, 0}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    clear_log();
    prepare(52, rows);
    ASSERT_TRUE(run_steps({52, 69}));
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
      const std::string item = std::string(kinds[i]) + "Format";
      // For category 10, step 69 overrides step 52: 標単Format first becomes "単価表00#号" and ends as
      // "00#号代価表". For category 0, only step 52's change remains.
      const std::string expected = category == 10                ? formats10[i]
                                   : item == "標単Format" ? "単価表00#号"
                                                               : "old";
      for (int level : {0, 1, 2}) {
        SCOPED_TRACE(item + " level " + std::to_string(level));
        // Level 1 holds only 標単Format, so the other items stay absent there. The steps change
        // existing rows and create none.
        EXPECT_EQ(value_of(level, item), level == 1 && item != "標単Format" ? "<absent>" : expected);
      }
    }
    EXPECT_EQ(value_of(1, "標損No"), "5");
    // The row count is unchanged, so neither step adds or deletes rows.
    EXPECT_EQ(t330().size(), rows.size());
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=52", "更新=69", "バージョン=69"}));
  }
  EXPECT_TRUE(env.runs().empty());  // no user's "ミルベア設定": no component call
}

TEST_F(CodeFormatSteps, WithoutT330BothStepsOnlyWriteTheirRecords) {
  ctx->gintkub = 10;
  make_update();
  make_learning(51);
  ASSERT_TRUE(run_steps({52, 69}));
  EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=52", "更新=69", "バージョン=69"}));
  // With no T330, neither step shows a caption.
  EXPECT_TRUE(ui.step_texts().empty());
}

// The user's value (level 2), the middle level's and the product's.
const Json kSetting = Json::array({r(0, "INI", -1, kMb, "p0"), r(1, "INI", -1, kMb, "m1"),
                                   r(2, "INI", -1, kMb, "u2", "ﾐﾙﾍﾞｱ"), r(2, "INI", -1, "other", "x")});

TEST_F(CodeFormatSteps, Step69StoresWhatTheComponentAnswers) {
  ctx->gintkub = 4;
  struct Case {
    const char* what;
    const char* output;
    const char* user_value;
  } cases[] = {
      {"true with a value", R"({"result": true, "設定値": "new"})", "new"},
      {"true with the empty text", R"({"result": true, "設定値": ""})", ""},
      {"true without a value", R"({"result": true})", "u2"},
      {"false", R"({"result": false, "設定値": "ignored"})", "u2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_log();
    prepare(69, kSetting);
    answer(c.output);
    const std::size_t shown_from = ui.step_texts().size();
    ASSERT_TRUE(run_steps({69}));
    // The request carries the mode, the category in ctx->gintkub as an integer, the user's level-2
    // value and level 1's value as the initial value.
    EXPECT_EQ(last_request(), (std::vector<std::string>{"モード:text:ミルベア設定学習初期化", "ProKubu:integer:4",
                                                        "ミルベア設定:text:u2", "初期値:text:m1"}));
    // "true" with a value stores it, including the empty text. A missing value, or "false", keeps
    // "u2" even when a value is sent.
    EXPECT_EQ(value_of(2, kMb), c.user_value);
    EXPECT_EQ(caption_of(2, kMb), "ﾐﾙﾍﾞｱ");
    EXPECT_EQ(value_of(2, "other"), "x");
    EXPECT_EQ(value_of(1, kMb), "m1");
    EXPECT_TRUE(shown("初期値、設定値 更新中", shown_from));
    EXPECT_EQ(log_a012(), (std::vector<std::string>{"更新=69", "バージョン=69"}));
    EXPECT_EQ(version(), 69);
  }
  // One component call per case.
  EXPECT_EQ(env.runs().size(), std::size(cases));
}

TEST_F(CodeFormatSteps, Step69FailsWhenTheComponentDoes) {
  struct Case {
    const char* what;
    const char* output;
    int exit_code;
    env::Status status;
    bool configured;
    const char* reason;
  } cases[] = {
      {"exit status", "", 1, {}, true, "終了コード 1"},
      {"cannot start", "", 0, env::Status(ENOENT, "No such file or directory: /opt/zq/param"), true, "実行できません"},
      {"times out", "", 0, env::Status(ETIMEDOUT, "late"), true, "秒以内に終了しませんでした"},
      {"malformed answer", "ok", 0, {}, true, "応答が不正です"},
      {"Null value", R"({"result": true, "設定値": null})", 0, {}, true, "Null"},
      {"not configured", "", 0, {}, false, "parameter.command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_log();
    // run is set to a known value so the check below shows it reset to -1 by the failure.
    ctx->run = 7;
    // Each case starts without a component left from the previous case.
    ctx->gobjcomp.reset();  // a new run
    if (!c.configured) settings.parameter_command = {};
    prepare(69, kSetting);
    const Rows before = t330();
    answer(c.output, c.exit_code, c.status);
    EXPECT_FALSE(run_steps({69}));
    EXPECT_EQ(t330(), before);
    // The failed step leaves the version at 68, and T330 is unchanged.
    EXPECT_EQ(version(), 68);
    const auto records = log();
    ASSERT_EQ(records.size(), 1u);  // the error record; the step did not finish
    EXPECT_EQ(records[0].i001, 1);
    // m011 carries a reason matching the failure: exit status, start error, timeout, unreadable
    // output, a Null value, or the missing setting.
    EXPECT_NE(records[0].m011.find(c.reason), std::string::npos) << records[0].m011;
    EXPECT_EQ(ctx->run, -1);
  }
}

TEST_F(CodeFormatSteps, Step69AsksOnlyForANonEmptyUsersValueOfTheLearningDatabase) {
  // With no command configured, any component call would fail the step. Success in every case
  // shows that no call was made.
  settings.parameter_command = {};  // any call would fail the step
  struct Case {
    const char* what;
    Json rows;
    const char* label;
  } cases[] = {
      {"no user's row", Json::array({r(0, "INI", -1, kMb, "p0"), r(1, "INI", -1, kMb, "m1")}), "学習"},
      {"empty user's value", Json::array({r(2, "INI", -1, kMb, "")}), "学習"},
      {"Null user's value", Json::array({nul(2, "INI", -1, kMb)}), "学習"},
      {"an export set", kSetting, "書出_062"},
  };
  ctx->gintkub = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_log();
    Json rows = c.rows;
    rows.push_back(r(2, "INI", -1, "標単Format", "old"));
    make_update();
    make_learning(68, Json::array({settings_table("T330", rows)}), c.label);
    const Rows before = t330();
    ASSERT_TRUE(run_steps({69}, c.label));
    Rows expected = before;
    for (auto& x : expected) {
      // The category-10 formats are applied even when the component is skipped.
      if (x[3] == "標単Format") x[4] = "00#号代価表";  // the category-10 formats still run
    }
    EXPECT_EQ(t330(), expected);
    EXPECT_EQ(log_a012().front(), "更新=69");
  }
  EXPECT_TRUE(env.runs().empty());
  // No component object is created when no call is needed.
  EXPECT_FALSE(ctx->gobjcomp);
}

TEST_F(CodeFormatSteps, Step69InitialValueFromTheNearestLevelThatHasTheRow) {
  struct Case {
    const char* what;
    Json rows;
    const char* initial;
  } cases[] = {
      {"middle level empty, product set", Json::array({r(0, "INI", -1, kMb, "p0"), r(1, "INI", -1, kMb, "")}), ""},
      {"middle level Null", Json::array({r(0, "INI", -1, kMb, "p0"), nul(1, "INI", -1, kMb)}), ""},
      {"product level only", Json::array({r(0, "INI", -1, kMb, "p0")}), "p0"},
      {"neither", Json::array({r(1, "INI", -1, "other", "o")}), ""},
  };
  // A "false" answer stores nothing, so only the request is checked.
  answer(R"({"result": false})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json rows = c.rows;
    rows.push_back(r(2, "INI", -1, kMb, "u2"));
    prepare(69, rows);
    ASSERT_TRUE(run_steps({69}));
    EXPECT_EQ(last_request().back(), std::string("初期値:text:") + c.initial);
  }
}

TEST_F(CodeFormatSteps, Step69OneComponentServesEveryLearningDatabaseOfTheRun) {
  answer(R"({"result": true, "設定値": "new"})");
  prepare(69, kSetting);
  ASSERT_TRUE(run_steps({69}));
  ASSERT_TRUE(ctx->gobjcomp);
  const rc::ParameterComponent* first = ctx->gobjcomp.get();
  prepare(69, kSetting);
  ASSERT_TRUE(run_steps({69}));
  // The second database in the same run reuses the first component object, yet still makes its own
  // call, which gives two runs in all.
  EXPECT_EQ(ctx->gobjcomp.get(), first);
  EXPECT_EQ(env.runs().size(), 2u);
  EXPECT_EQ(value_of(2, kMb), "new");
}

TEST_F(CodeFormatSteps, Step69WithTheStandInComponent) {
  // zqparam answers with the initial value.
  settings.parameter_command = {std::string(ZQ_BINARY_DIR) + "/zqparam", {}};
  prepare(69, kSetting);
  // On failure, the last record's reason is printed.
  ASSERT_TRUE(run_steps({69})) << (log().empty() ? "" : log().back().m011);
  // The answer is the initial value "m1" from level 1, and it is stored as the user's value.
  EXPECT_EQ(value_of(2, kMb), "m1");
  EXPECT_EQ(env.runs().size(), 1u);
}

}  // namespace
}  // namespace zq::learning::testing
