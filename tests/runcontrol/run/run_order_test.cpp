// The full run, the choice of mode and the end of every mode, against
// recording stand-ins of the upgrades.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/startup.h"
#include "runcontrol/frame/update_log.h"
#include "runcontrol/recording_kinds.h"
#include "runcontrol/run_fixture.h"

namespace zq::rc {
namespace {

using testing::RecordingKinds;
using testing::RunFixture;
using Calls = std::vector<std::string>;

// Only a leading upper-case M picks the folder mode, whatever follows it. Otherwise a line of at
// most one character is a full run, whether it is empty, U, u or m, and any longer line, even UU
// or ab, is the single-database mode.
TEST(ChooseMode, ByFirstCharacterAndLength) {
  struct Case {
    const char* line;
    RunMode mode;
  } cases[] = {
      {"", RunMode::full},          {"U", RunMode::full},        {"m", RunMode::full},
      {"u", RunMode::full},         {"M", RunMode::folder},      {"M/data/", RunMode::folder},
      {"MU", RunMode::folder},      {"UU", RunMode::single},     {"Sdatb   /x.mdb", RunMode::single},
      {"ab", RunMode::single},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_mode(c.line), c.mode) << "'" << c.line << "'";
}

// Runs full_run on the fixture's context with run 1 and a RecordingKinds' drivers, whose calls
// list then shows which kinds ran and in what order.
class FullRunTest : public RunFixture {
 protected:
  void run_full(const std::string& command) {
    ctx->command = command;
    ctx->run = 1;
    kinds.root = root;
    full_run(*ctx, kinds.drivers());
  }
  RecordingKinds kinds;
};

// b is called twice, first with 0 and then with -1.
const Calls kAllKinds = {"sys", "link", "a", "b(0)", "b(-1)", "c", "d", "e"};
// There are seven captions for eight calls: b(0) and b(-1) share the fourth, so the progress
// values run 1 to 7. The last empty entry is the kind line cleared when the run ends.
const std::vector<std::string> kAllCaptions = {
    "システム メンテナンス中 ", "作業 メンテナンス中 ", "設計書 メンテナンス中 ", "標準 メンテナンス中 ",
    "ユーザー メンテナンス中 ", "学習 メンテナンス中 ", "その他 メンテナンス中 ", ""};

// Answered No, the restart question is asked once in a Yes/No box with one beep and the answer is
// kept. strkub stays empty and gintsingle 0 because no single database was named.
TEST_F(FullRunTest, CallsEveryKindInOrderThenAsksToRestart) {
  ui.answer(ui::kNo);
  run_full("");
  EXPECT_EQ(kinds.calls, kAllKinds);
  EXPECT_EQ(ui.kind_texts(), kAllCaptions);
  EXPECT_EQ(ui.progress_values(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(ui.boxes().size(), 1u);
  const auto& box = ui.boxes()[0];
  EXPECT_EQ(box.text, "データのバージョンを更新しました。再起動しますか。");
  EXPECT_EQ(box.title, "確認");
  EXPECT_EQ(box.icon, ui::Icon::None);
  EXPECT_EQ(box.buttons, ui::Buttons::YesNo);
  EXPECT_EQ(ui.beeps(), 1);
  EXPECT_EQ(ctx->restart_answer, ui::kNo);
  EXPECT_TRUE(ctx->strkub.empty());
  EXPECT_EQ(ctx->gintsingle, 0);
}

// Command U is the continuous run: the kinds stop after the failing c, yet no box appears, not
// even the failure one, and restart_answer stays 0 because nothing was asked.
TEST_F(FullRunTest, ContinuousRunShowsNoFinalMessage) {
  kinds.fail = {"c"};
  run_full("U");
  EXPECT_EQ(kinds.calls, (Calls{"sys", "link", "a", "b(0)", "b(-1)", "c"}));
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_EQ(ctx->restart_answer, 0);
}

// Each case fails one kind. The calls end there, except that b(-1) still follows b(0), the bar
// stops at the failing kind's step, and the run ends with one Ok failure box and no restart
// question.
TEST_F(FullRunTest, NoKindStartsAfterAFailure) {
  struct Case {
    const char* failing;
    Calls calls;
    int progress;
  } cases[] = {
      {"sys", {"sys"}, 1},
      {"link", {"sys", "link"}, 2},
      // The companion files are upgraded even after the standard databases failed.
      {"b(0)", {"sys", "link", "a", "b(0)", "b(-1)"}, 4},
      {"b(-1)", {"sys", "link", "a", "b(0)", "b(-1)"}, 4},
      {"e", kAllKinds, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // The kinds, window and context are fresh for each case, so the calls, boxes and progress of
    // earlier cases do not add up.
    RecordingKinds k;
    k.fail = {c.failing};
    ui::ScriptedUi fresh_ui;
    RunContext rc(env, fresh_ui);
    rc.run = 3;
    full_run(rc, k.drivers());
    EXPECT_EQ(k.calls, c.calls);
    EXPECT_EQ(fresh_ui.progress(), c.progress);
    ASSERT_EQ(fresh_ui.boxes().size(), 1u);
    EXPECT_EQ(fresh_ui.boxes()[0].text,
              "データのバージョンを更新できませんでした。サポートに連絡してください。");
    EXPECT_EQ(fresh_ui.boxes()[0].icon, ui::Icon::Information);
    EXPECT_EQ(fresh_ui.boxes()[0].buttons, ui::Buttons::Ok);
    EXPECT_EQ(fresh_ui.beeps(), 1);
    EXPECT_EQ(rc.restart_answer, 0);
    EXPECT_EQ(fresh_ui.kind_text(), "");
  }
}

// Only category 5 makes resolve the very first call and is replaced by the resolved 4; categories
// 4 and 19 are left as they are.
TEST_F(FullRunTest, CategoryFiveIsSettledBeforeTheFirstKind) {
  for (int category : {5, 4, 19}) {
    RecordingKinds k;
    k.resolved_category = 4;
    ui::ScriptedUi fresh_ui;
    RunContext rc(env, fresh_ui);
    rc.gintkub = category;
    rc.command = "U";
    full_run(rc, k.drivers());
    ASSERT_FALSE(k.calls.empty());
    EXPECT_EQ(k.calls[0] == "resolve", category == 5) << category;
    EXPECT_EQ(rc.gintkub, category == 5 ? 4 : category);
  }
}

// A KindDrivers with nothing set still walks all seven steps and ends with the restart question,
// as a run where every kind succeeded would.
TEST_F(FullRunTest, EmptyStandInsDoNothing) {
  ui.answer(ui::kNo);
  ctx->command = "";
  full_run(*ctx, KindDrivers{});
  EXPECT_EQ(ui.progress(), 7);
  EXPECT_EQ(ui.boxes().size(), 1u);
}

// Whole runs through the start-up: the teardown of every mode.
class WholeRunTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    kinds.root = root;
  }
  // The Workspace here is local, but the log Database is kept in the fixture.
  void make_installation(int category = 0) {
    make_workgroup();
    make_settings(category);
    db::Workspace ws;
    log = make_log(ws);
  }
  // Runs the whole program with run_modes as its mode, so mode choice, the kinds and the teardown
  // all happen. k is captured by reference and outlives the call.
  int run(const std::vector<std::string>& args) {
    KindDrivers k = kinds.drivers();
    return run_program(env, ui, args, [&k](RunContext& c) { run_modes(c, k); });
  }
  std::string verflg() { return env.get_setting("ZQ", "mainte", "Mainte.verflg"); }
  RecordingKinds kinds;
  db::Database log;
};

TEST_F(WholeRunTest, ZqwLogGoesOnlyInTheContinuousRunAndTheFlagIsAlwaysSaved) {
  make_installation();
  write(sys + "ZQ.EXE", "");
  struct Case {
    std::vector<std::string> args;
    bool log_deleted;
  } cases[] = {
      {{}, false},
      {{"U"}, true},
      {{"u"}, false},
      {{"M" + root + "/empty/"}, false},
      {{"Kksob", "", "", "/x.mdb"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    // The flag is reset to 0 before each case, so reading 1 afterwards proves that this run saved
    // it.
    env.save_setting("ZQ", "mainte", "Mainte.verflg", "0");
    write(sys + "ZQW.LOG", "log");
    // Modes that ask nothing leave this answer unused; the loop at the end of each case drains it,
    // so the next case starts with an empty queue.
    ui.answer(ui::kNo);
    run(c.args);
    EXPECT_EQ(std::filesystem::exists(sys + "ZQW.LOG"), !c.log_deleted);
    EXPECT_EQ(verflg(), "1");
    EXPECT_FALSE(ui.shown());
    EXPECT_TRUE(env.started().empty());
    while (ui.pending_answers() > 0) ui.message_box("", "", ui::Icon::None, ui::Buttons::YesNo);
  }
}

// A full run answered Yes steps the bar to its maximum of 10 and starts zq from the system folder
// exactly once.
TEST_F(WholeRunTest, FullRunStepsTheBarToTenAndRestartsOnYes) {
  make_installation(3);
  ui.answer(ui::kYes);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(kinds.calls, kAllKinds);
  EXPECT_EQ(ui.progress_max(), 10);
  EXPECT_EQ(ui.progress(), 10);
  ASSERT_EQ(env.started().size(), 1u);
  EXPECT_EQ(env.started()[0].program, sys + "zq");
  EXPECT_EQ(verflg(), "1");
}

// Categories 6 and 19 restart pavisto, and 0 and 18 restart zq; category 5 is first resolved to 4
// and then restarts zq. A fresh environment per case keeps started() to this case's one start.
TEST_F(WholeRunTest, RestartCommandFollowsTheCategory) {
  struct Case {
    int category;
    int resolved;
    const char* program;
  } cases[] = {{6, 0, "pavisto"}, {19, 0, "pavisto"}, {0, 0, "zq"}, {18, 0, "zq"},
               {5, 4, "zq"}};
  make_workgroup();
  db::Workspace ws;
  log = make_log(ws);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    make_settings(c.category);
    kinds.resolved_category = c.resolved;
    env::FakeEnv fresh_env;
    fresh_env.set_program_folder(sys);
    ui::ScriptedUi fresh_ui;
    fresh_ui.answer(ui::kYes);
    KindDrivers k = kinds.drivers();
    EXPECT_EQ(run_program(fresh_env, fresh_ui, {}, [&k](RunContext& rc) { run_modes(rc, k); }), 0);
    ASSERT_EQ(fresh_env.started().size(), 1u);
    EXPECT_EQ(fresh_env.started()[0].program, sys + c.program);
  }
}

// With no zq_command saved, nothing is started, and the second box, after the restart question,
// ends with the error suffix; the flag is saved anyway.
TEST_F(WholeRunTest, MissingRestartCommandIsShownAndTheFlagStillSaved) {
  make_installation();
  settings.zq_command = {};
  ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
  ui.answer(ui::kYes);
  run({});
  EXPECT_TRUE(env.started().empty());
  ASSERT_EQ(ui.boxes().size(), 2u);
  const std::string& text = ui.boxes()[1].text;
  EXPECT_EQ(text.substr(text.size() - std::string(" エラーが発生しました。").size()),
            " エラーが発生しました。");
  EXPECT_EQ(ui.boxes()[1].icon, ui::Icon::Information);
  EXPECT_EQ(verflg(), "1");
}

TEST_F(WholeRunTest, FailedStartOfTheRestartedProgramIsShown) {
  make_installation();
  // The failing start's status text opens the second box, followed by the error suffix.
  env.start_result = env::Status(2, "no such program");
  ui.answer(ui::kYes);
  run({});
  ASSERT_EQ(ui.boxes().size(), 2u);
  EXPECT_EQ(ui.boxes()[1].text, "no such program エラーが発生しました。");
  EXPECT_EQ(verflg(), "1");
}

}  // namespace
}  // namespace zq::rc
