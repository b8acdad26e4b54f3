#include "platform/ui/terminal_ui.h"

#include <signal.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zq::ui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

struct Terminal {
  explicit Terminal(std::string input, bool terminal, std::string answers = "")
      : in(std::move(input)) {
    TerminalUi::Options options;
    options.terminal = terminal;
    options.columns = [] { return 40; };
    options.answers = AnswerQueue::from_text(answers);
    ui = std::make_unique<TerminalUi>(in, out, std::move(options));
  }
  std::istringstream in;
  std::ostringstream out;
  std::unique_ptr<TerminalUi> ui;
};

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zq_ui_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  FileDialogRequest request() const {
    FileDialogRequest r;
    r.title = "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ";
    r.default_ext = "MDB";
    r.file_name = "zq.mdb";
    r.filter = "データ ファイル (*.mdb)|*.mdb|圧縮 ファイル (*.lzh)|*.lzh";
    r.initial_dir = dir_.string();
    r.flags = dialog_flags::kHideReadOnly | dialog_flags::kExtensionDifferent |
              dialog_flags::kPathMustExist;
    return r;
  }
  fs::path dir_;
};

TEST(TerminalUiPlain, PrintsLabelsAsLinesOnlyWhileShown) {
  Terminal t("", /*terminal=*/false);
  t.ui->set_caption("データベースのバージョンアップ 1.0.0");
  t.ui->set_kind_text("before show");
  t.ui->set_progress_max(10);
  t.ui->show();
  t.ui->set_progress(3);
  t.ui->set_kind_text("設計書 最適化中 \rしばらくお待ちください。");
  t.ui->set_step_text("設計書(T031) 更新中");
  t.ui->set_step_text("設計書(T031) 更新中");  // unchanged: not printed again
  t.ui->hide();
  t.ui->set_step_text("after hide");
  EXPECT_EQ(t.out.str(),
            "== データベースのバージョンアップ 1.0.0 ==\n"
            "(3/10) 設計書 最適化中  しばらくお待ちください。\n"
            "    設計書(T031) 更新中\n");
  EXPECT_EQ(t.ui->progress(), 3);
}

TEST(TerminalUiPlain, WithoutAnswersOkPassesQuestionsTakeDefaultsDialogHasNoAnswer) {
  Terminal t("yes\n", /*terminal=*/false);  // stdin is never read without a terminal
  EXPECT_EQ(t.ui->message_box("ﾌｧｲﾙが指定されていません。\r\r指定できる...", "確認", Icon::Exclamation,
                              Buttons::Ok),
            kOk);
  EXPECT_EQ(t.ui->message_box("上書きしますか。", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
  EXPECT_EQ(t.ui->message_box("再起動しますか。", "確認", Icon::None, Buttons::YesNo), kYes);
  FileDialogRequest r;
  r.title = "ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ";
  EXPECT_EQ(t.ui->file_dialog(r).status, FileDialogResult::Status::kNoAnswer);
  const std::string out = t.out.str();
  EXPECT_THAT(out, HasSubstr("[確認] (!)\n  ﾌｧｲﾙが指定されていません。\n  \n  指定できる...\n"));
  EXPECT_THAT(out, HasSubstr("上書きしますか。\n  -> いいえ (default)\n"));
  EXPECT_THAT(out, HasSubstr("[ﾌｧｲﾙのﾊﾞｯｸｱｯﾌﾟ]\n  -> no answer"));
  EXPECT_THAT(out, Not(HasSubstr("\x1b[")));
  EXPECT_THAT(out, Not(HasSubstr("\a")));
}

TEST_F(TempDir, AnswersFileAnswersQuestionsAndDialogsInOrder) {
  fs::create_directories(dir_ / "sub");
  Terminal t("", /*terminal=*/false,
             "# backup of the design documents\n"
             "\n"
             "cancel\n"
             "  nosuchdir/x.lzh  \n"  // refused: the folder does not exist, next line answers
             "sub/a.lzh\n"
             "No\n"
             "sub/b\n"
             "はい\n");
  EXPECT_EQ(t.ui->file_dialog(request()).status, FileDialogResult::Status::kCancelled);
  EXPECT_EQ(t.ui->message_box("OK box takes no line", "確認", Icon::Exclamation, Buttons::Ok), kOk);
  auto chosen = t.ui->file_dialog(request());
  ASSERT_TRUE(chosen.chosen());
  EXPECT_EQ(chosen.path, (dir_ / "sub/a.lzh").string());
  EXPECT_EQ(t.ui->message_box("q", "確認", Icon::None, Buttons::YesNo), kNo);
  chosen = t.ui->file_dialog(request());
  ASSERT_TRUE(chosen.chosen());
  EXPECT_EQ(chosen.path, (dir_ / "sub/b.MDB").string());  // default extension added
  EXPECT_EQ(t.ui->message_box("q", "確認", Icon::None, Buttons::YesNo, kNo), kYes);
  // Lines used up: back to the defaults.
  EXPECT_EQ(t.ui->message_box("q", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
  EXPECT_EQ(t.ui->file_dialog(request()).status, FileDialogResult::Status::kNoAnswer);
  EXPECT_THAT(t.out.str(), HasSubstr("フォルダーが見つかりません"));
  EXPECT_THAT(t.out.str(), HasSubstr("(answers file, line 5)"));
}

TEST_F(TempDir, AnswersFileOutOfStepIsAbandoned) {
  {
    // A path where a question is asked: default taken, the rest not used.
    Terminal t("", false, "sub/a.lzh\nyes\n");
    EXPECT_EQ(t.ui->message_box("q", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
    EXPECT_EQ(t.ui->message_box("q", "確認", Icon::None, Buttons::YesNo, kNo), kNo);
    EXPECT_THAT(t.out.str(), HasSubstr("does not answer this question"));
  }
  {
    // An answer word where a dialog is asked is not taken as a file name.
    Terminal t("", false, "yes\n/tmp/x.lzh\n");
    EXPECT_EQ(t.ui->file_dialog(request()).status, FileDialogResult::Status::kNoAnswer);
    EXPECT_EQ(t.ui->file_dialog(request()).status, FileDialogResult::Status::kNoAnswer);
    EXPECT_THAT(t.out.str(), HasSubstr("does not answer a file dialog"));
  }
}

TEST(TerminalUiInteractive, BoxesAskOnTheTerminal) {
  struct Case {
    std::string input;
    Buttons buttons;
    int default_answer;
    int expected;
  };
  const Case cases[] = {
      {"\n", Buttons::YesNo, kNo, kNo},          // Enter takes the default
      {"\n", Buttons::YesNo, 0, kYes},           // default 0: the first button
      {"maybe\nY\n", Buttons::YesNo, kNo, kYes},  // asked again after a wrong word
      {"いいえ\n", Buttons::YesNo, kYes, kNo},
      {"", Buttons::YesNo, kNo, kNo},            // end of input: the default
      {"h\n\n", Buttons::OkHelp, 0, kOk},        // Help never closes the box
      {"anything\n", Buttons::Ok, 0, kOk},
  };
  for (const auto& c : cases) {
    Terminal t(c.input, /*terminal=*/true);
    EXPECT_EQ(t.ui->message_box("text", "確認", Icon::None, c.buttons, c.default_answer), c.expected)
        << "input " << c.input;
  }
  Terminal help("h\n\n", true);
  help.ui->message_box("text", "確認", Icon::Critical, Buttons::OkHelp);
  EXPECT_THAT(help.out.str(), HasSubstr("ヘルプはありません。"));
  EXPECT_THAT(help.out.str(), HasSubstr("[確認] (x)"));
}

TEST_F(TempDir, DialogAsksOnTheTerminal) {
  {
    Terminal t("\n", true);  // Enter takes the proposed name in the initial folder
    auto r = t.ui->file_dialog(request());
    ASSERT_TRUE(r.chosen());
    EXPECT_EQ(r.path, (dir_ / "zq.mdb").string());
    EXPECT_THAT(t.out.str(), HasSubstr("データ ファイル (*.mdb), 圧縮 ファイル (*.lzh)"));
  }
  {
    Terminal t("/nonexistent/dir/x.lzh\n" + (dir_ / "y.lzh").string() + "\n", true);
    auto r = t.ui->file_dialog(request());
    ASSERT_TRUE(r.chosen());
    EXPECT_EQ(r.path, (dir_ / "y.lzh").string());
  }
  {
    Terminal t("cancel\n", true);
    EXPECT_EQ(t.ui->file_dialog(request()).status, FileDialogResult::Status::kCancelled);
  }
  {
    Terminal t("", true);  // end of input: nobody can answer
    EXPECT_EQ(t.ui->file_dialog(request()).status, FileDialogResult::Status::kNoAnswer);
  }
}

TEST(TerminalUiInteractive, RedrawsTheBlockInPlaceAndKeepsBoxesAboveIt) {
  Terminal t("\n", true);
  t.ui->set_caption("データベースのバージョンアップ 1.0.0");
  t.ui->set_progress_max(10);
  t.ui->show();
  t.ui->set_progress_visible(true);
  t.ui->set_progress(2);
  t.ui->set_kind_text("設計書 メンテナンス中 ");
  const std::string before = t.out.str();
  // After the first draw, each redraw starts by going up the block's 4 lines.
  EXPECT_THAT(before, HasSubstr("\x1b[4F"));
  EXPECT_THAT(before, HasSubstr("  設計書 メンテナンス中 \n"));
  EXPECT_THAT(before, HasSubstr(" 2/10\n"));
  t.ui->beep();
  t.ui->message_box("データのバージョンを更新しました。", "確認", Icon::Information, Buttons::Ok);
  const std::string after = t.out.str().substr(before.size());
  // The block is erased, the box printed, the block drawn again below it.
  EXPECT_EQ(after.find("\a\x1b[4F\x1b[J[確認] (i)\n"), 0u) << after;
  EXPECT_THAT(after, HasSubstr("  設計書 メンテナンス中 \n"));
  t.ui->hide();
  EXPECT_EQ(t.out.str().substr(t.out.str().size() - 7), "\x1b[4F\x1b[J");
}

// A report is printed with the output, each line after "zqvup: ": above
// the block on a terminal, as a box is, and as plain lines without one.
TEST(TerminalUiReport, PrintsEachLineAfterTheProgramsName) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    Terminal t("", terminal);
    t.ui->show();
    t.ui->set_kind_text("設計書 メンテナンス中 ");
    const std::size_t before = t.out.str().size();
    t.ui->report("更新ログに書き込めませんでした。理由\n記録できなかったエラー：\nエラー (/d/x.mdb)");
    const std::string after = t.out.str().substr(before);
    const std::string lines =
        "zqvup: 更新ログに書き込めませんでした。理由\nzqvup: 記録できなかったエラー：\n"
        "zqvup: エラー (/d/x.mdb)\n";
    if (terminal) {
      // The block (3 lines) is erased, the lines printed, the block drawn
      // again below them.
      EXPECT_EQ(after.find("\x1b[3F\x1b[J" + lines), 0u) << after;
      EXPECT_THAT(after, HasSubstr("  設計書 メンテナンス中 \n"));
    } else {
      EXPECT_EQ(after, lines);
    }
  }
}

TEST(TerminalUiInteractive, RefusedCloseIgnoresInterruptUntilAllowed) {
  TerminalUi::Options options;
  options.catch_interrupt = true;
  std::istringstream in;
  std::ostringstream out;
  {
    TerminalUi ui(in, out, std::move(options));
    ui.refuse_user_close(true);
    std::raise(SIGINT);  // would end the test program were it not refused
    ui.pump();
    EXPECT_THAT(out.str(), HasSubstr("中断できません"));
    ui.refuse_user_close(false);
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ui.refuse_user_close(true);
  }
  // The destructor gives the signal back too.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace zq::ui
