/*
 * Checks text helpers: display width counting and cutting, the progress block and its bar, parsing
 * of answer words and answers files, and resolving typed dialog input against its request.
 */
#include <gtest/gtest.h>

#include "platform/ui/answers.h"
#include "platform/ui/dialog_path.h"
#include "platform/ui/progress_block.h"
#include "platform/ui/text_width.h"

namespace zq::ui {
namespace {

TEST(TextWidth, CountsWideCharactersTwiceAndCutsWholeCharacters) {
  EXPECT_EQ(display_width("abc"), 3);
  EXPECT_EQ(display_width("設計書"), 6);
  EXPECT_EQ(display_width("ﾊﾞｯｸｱｯﾌﾟ"), 8);  // half-width katakana
  // fit_width never splits a wide character: at 5 columns a third kanji would need 6, so only two
  // fit.
  EXPECT_EQ(fit_width("設計書ab", 5), "設計");
  EXPECT_EQ(fit_width("設計書ab", 7), "設計書a");
  // An unfinished UTF-8 sequence counts one column a byte and is kept whole.
  EXPECT_EQ(fit_width("\xE8\xA8", 5), "\xE8\xA8");  // broken UTF-8 counts one a byte
}

TEST(ProgressBlock, EveryLineFitsTheTerminal) {
  WindowState s;
  s.caption = "データベースのバージョンアップ 1.0.0";
  s.kind_text = "ユーザー 最適化中 \rしばらくお待ちください。";
  s.step_text = "ﾕｰｻﾞｰ(T230,T231,T281,T282,T284) 更新中";
  s.progress_visible = true;
  s.set_max(10);
  s.set_value(5);
  for (int columns : {20, 40, 80}) {
    const auto lines = render_progress_block(s, columns);
    ASSERT_EQ(lines.size(), 4u);
    // Every line stays strictly below the column count, at 20 columns as at 80.
    for (const auto& l : lines) EXPECT_LT(display_width(l), columns) << l;
    EXPECT_EQ(lines[3].substr(lines[3].size() - 5), " 5/10");
  }
  // The bar fills its width exactly: 17 columns less the 5 of " 5/10" leave 12 for the brackets
  // and 10 cells, half filled; with a maximum of 0 nothing is filled.
  EXPECT_EQ(render_bar(5, 10, 17), "[#####-----] 5/10");
  EXPECT_EQ(render_bar(0, 0, 12), "[------] 0/0");
}

TEST(Answers, WordsForEachKindOfBox) {
  EXPECT_EQ(parse_box_answer("YES", Buttons::YesNo, kNo), kYes);
  EXPECT_EQ(parse_box_answer(" n ", Buttons::YesNo, kYes), kNo);
  EXPECT_EQ(parse_box_answer("default", Buttons::YesNo, kNo), kNo);
  // An empty word takes the default, and a default of 0 means the first button.
  EXPECT_EQ(parse_box_answer("", Buttons::YesNo, 0), kYes);
  EXPECT_EQ(parse_box_answer("ok", Buttons::OkHelp, 0), kOk);
  // A word for a button the box lacks, or text that is no answer word, gives nullopt.
  EXPECT_EQ(parse_box_answer("ok", Buttons::YesNo, 0), std::nullopt);
  EXPECT_EQ(parse_box_answer("yes", Buttons::Ok, 0), std::nullopt);
  EXPECT_EQ(parse_box_answer("/tmp/a.lzh", Buttons::YesNo, 0), std::nullopt);
}

TEST(Answers, FileSkipsBlankAndCommentLinesAndKeepsLineNumbers) {
  auto q = AnswerQueue::from_text("# c\r\n\r\n yes \r\n  # also\n/a b/c.lzh");
  auto a = q.take();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->number, 3);
  EXPECT_EQ(a->text, "yes");
  a = q.take();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->number, 5);
  EXPECT_EQ(a->text, "/a b/c.lzh");
  EXPECT_TRUE(q.empty());
  std::string error;
  // An unreadable file gives a false result with the reason in `error`.
  EXPECT_FALSE(AnswerQueue::load("/nonexistent/answers", &error));
  EXPECT_FALSE(error.empty());
}

TEST(DialogPath, ResolvesAgainstTheRequest) {
  FileDialogRequest r;
  r.initial_dir = "/tmp";
  r.default_ext = "MDB";
  r.file_name = "zq.mdb";
  auto path = [&](std::string_view in) { return std::get<std::string>(resolve_dialog_input(in, r)); };
  EXPECT_EQ(path(""), "/tmp/zq.mdb");
  // A bare name lands in initial_dir and gains default_ext only when it has no extension of its
  // own; an absolute path stays as given.
  EXPECT_EQ(path("x"), "/tmp/x.MDB");
  EXPECT_EQ(path("x.lzh"), "/tmp/x.lzh");
  EXPECT_EQ(path("/var/x.txt"), "/var/x.txt");
  r.file_name.clear();
  EXPECT_EQ(path(""), "");  // nothing named: the caller says so
  r.flags = dialog_flags::kPathMustExist;
  EXPECT_TRUE(std::holds_alternative<DialogRefusal>(resolve_dialog_input("/nonexistent/x.lzh", r)));
  r.flags = dialog_flags::kFileMustExist;
  // kFileMustExist refuses a missing file even though its folder exists.
  EXPECT_TRUE(std::holds_alternative<DialogRefusal>(resolve_dialog_input("/tmp/nonexistent.lzh", r)));
}

}  // namespace
}  // namespace zq::ui
