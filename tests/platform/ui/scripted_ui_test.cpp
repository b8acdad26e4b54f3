/*
 * Drives ScriptedUi, whose boxes and file dialogs take answers from a queue filled beforehand by
 * cancel, choose and answer, and which records calls as transcript lines and as typed lists of
 * dialogs, boxes and window changes. The tests check the order answers are taken in, which boxes
 * take none, what an empty queue or an answer of the wrong kind gives, and how progress values are
 * clamped.
 */
#include "platform/ui/scripted_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zq::ui {
namespace {

using ::testing::ElementsAre;

// Gives the same request each time, so later checks can find its flags and initial folder among
// the recorded dialogs.
FileDialogRequest backup_request() {
  FileDialogRequest r;
  r.title = "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ";
  r.default_ext = "MDB";
  r.file_name = "zq.mdb";
  r.filter = "データ ファイル (*.mdb)|*.mdb";
  r.initial_dir = "/backup";
  r.flags = 0xC04;
  return r;
}

// A caller's loop in the style of the interactive backup: a cancelled dialog
// gets a box and is asked again; a chosen file that exists gets a question.
TEST(ScriptedUi, DrivesBoxesAndDialogAndKeepsTheTranscript) {
  ScriptedUi ui;
  // Queued in order: the first dialog is cancelled, the second chooses a path, the question after
  // it gets No; the OK box in between takes nothing from the queue.
  ui.cancel().choose("/backup/a.lzh").answer(kNo);

  auto first = ui.file_dialog(backup_request());
  ASSERT_EQ(first.status, FileDialogResult::Status::kCancelled);
  ui.beep();
  ui.message_box("中止できません。", "確認", Icon::Exclamation, Buttons::Ok);
  auto second = ui.file_dialog(backup_request());
  ASSERT_TRUE(second.chosen());
  EXPECT_EQ(second.path, "/backup/a.lzh");
  const int answer = ui.message_box("既にﾌｧｲﾙが存在します。", "確認", Icon::None, Buttons::YesNo, kNo);
  EXPECT_EQ(answer, kNo);

  // Each box line holds title, icon, buttons and default before the returned answer, so the
  // transcript alone shows which answer went to which question.
  EXPECT_THAT(ui.transcript(),
              ElementsAre("dialog ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ -> cancel", "beep",
                          "box 確認|Exclamation|Ok|default=1: 中止できません。 -> 1",
                          "dialog ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ -> /backup/a.lzh",
                          "box 確認|None|YesNo|default=7: 既にﾌｧｲﾙが存在します。 -> 7"));
  ASSERT_EQ(ui.dialogs().size(), 2u);
  EXPECT_EQ(ui.dialogs()[1].request.flags, 0xC04);
  EXPECT_EQ(ui.dialogs()[1].request.initial_dir, "/backup");
  ASSERT_EQ(ui.boxes().size(), 2u);
  EXPECT_EQ(ui.boxes()[1].default_answer, kNo);
  // All three queued answers were used, and none was of the wrong kind.
  EXPECT_EQ(ui.pending_answers(), 0u);
  EXPECT_TRUE(ui.script_errors().empty());
}

TEST(ScriptedUi, EmptyQueueTakesDefaultsAndOkBoxesConsumeNothing) {
  ScriptedUi ui;
  ui.answer(kYes);
  // An OK box leaves the queued answer for the question after it.
  EXPECT_EQ(ui.message_box("a", "確認", Icon::Information, Buttons::Ok), kOk);
  EXPECT_EQ(ui.message_box("b", "確認", Icon::Critical, Buttons::OkHelp), kOk);
  // This question takes the kYes left over from the two OK boxes, overriding its own kNo default.
  EXPECT_EQ(ui.message_box("c", "確認", Icon::None, Buttons::YesNo, kNo), kYes);
  // Queue empty: questions take their default, 0 meaning the first button.
  EXPECT_EQ(ui.message_box("d", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
  EXPECT_EQ(ui.message_box("e", "確認", Icon::None, Buttons::YesNo), kYes);
  // An empty queue gives a dialog kNoAnswer, not a cancel.
  EXPECT_EQ(ui.file_dialog(backup_request()).status, FileDialogResult::Status::kNoAnswer);
  EXPECT_TRUE(ui.script_errors().empty());
}

TEST(ScriptedUi, AnswersOfTheWrongSortAreReportedAndTheDefaultTaken) {
  ScriptedUi ui;
  ui.choose("/x.mdb").answer(kYes).answer(kOk);
  EXPECT_EQ(ui.message_box("q1", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
  EXPECT_EQ(ui.file_dialog(backup_request()).status, FileDialogResult::Status::kNoAnswer);
  EXPECT_EQ(ui.message_box("q2", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
  // Each mismatch uses up its item: the path meets a question, kYes meets a dialog, kOk meets a
  // Yes/No question, so three errors while each call takes its default.
  EXPECT_EQ(ui.script_errors().size(), 3u);
}

TEST(ScriptedUi, RecordsWindowChangesInOrderAndClampsTheBar) {
  ScriptedUi ui;
  ui.set_caption("データベースのバージョンアップ 1.0.0");
  ui.busy(true);
  ui.show();
  ui.set_progress_visible(true);
  ui.set_progress_max(10);
  ui.advance_progress();
  ui.advance_progress();
  ui.set_kind_text("設計書 メンテナンス中 ");
  ui.set_step_text("設計書(T031) 更新中");
  ui.set_progress(12);
  ui.set_kind_text("");
  ui.pump();
  ui.pump();

  // set_progress(12) above the maximum of 10 is kept as 10; pump calls are counted but leave no
  // transcript line.
  EXPECT_THAT(ui.progress_values(), ElementsAre(1, 2, 10));
  EXPECT_THAT(ui.kind_texts(), ElementsAre("設計書 メンテナンス中 ", ""));
  EXPECT_THAT(ui.step_texts(), ElementsAre("設計書(T031) 更新中"));
  EXPECT_EQ(ui.step_text(), "設計書(T031) 更新中");
  EXPECT_EQ(ui.pumps(), 2);
  EXPECT_TRUE(ui.busy_on());
  EXPECT_THAT(ui.transcript(),
              ElementsAre("caption データベースのバージョンアップ 1.0.0", "busy on", "show", "bar shown",
                          "max 10", "progress 1", "progress 2", "kind 設計書 メンテナンス中 ",
                          "step 設計書(T031) 更新中", "progress 10", "kind "));
  ui.set_progress_max(5);  // a smaller maximum pulls the value down with it
  EXPECT_EQ(ui.progress(), 5);
}

}  // namespace
}  // namespace zq::ui
