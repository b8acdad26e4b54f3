// The single-database mode: fixed columns, dispatch with and without a set
// code, the final message by selector, and the failures of a missing file
// or a missing S000 row.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/mode_fixture.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/single_command.h"

namespace zq::rc {
namespace {

using testing::ModeFixture;
using Calls = std::vector<std::string>;

// A line is cut into a one-character selector, a four-character kind, a three-character set code
// and the rest as the path. Each column is trimmed of blanks, so a blank selector or code becomes
// an empty string, and a short line leaves the later columns empty.
TEST(SingleCommand, ColumnsAndBlanks) {
  struct Case {
    const char* line;
    SingleCommand want;
  } cases[] = {
      {"Sdatb   /d/x.mdb", {"S", "datb", "", "/d/x.mdb"}},
      {"Kdatc062 /d/y z.mdb ", {"K", "datc", "062", "/d/y z.mdb"}},
      {" sys    /s.mdb", {"", "sys", "", "/s.mdb"}},
      {"Sdatb", {"S", "datb", "", ""}},
      {"Sda", {"S", "da", "", ""}},
      // Columns count characters: the path keeps its first non-ASCII letter.
      {"Sdatd331/データ/学習.mdb", {"S", "datd", "331", "/データ/学習.mdb"}},
      {"Sデータ設定ab/p", {"S", "データ設", "定ab", "/p"}},
      // A stray continuation byte is a character of its own: it does not
      // join the character before it and shift the columns.
      {"S\x80" "dat062/p", {"S", "\x80" "dat", "062", "/p"}},
      {"Sdatb\x80\x80\x80/p", {"S", "datb", "\x80\x80\x80", "/p"}},
      // A lead byte takes only as many continuation bytes as it announces.
      {"Sé\x80" "at062/p", {"S", "é\x80" "at", "062", "/p"}},
  };
  for (const Case& c : cases) {
    SingleCommand got = parse_single_command(c.line);
    EXPECT_EQ(got.selector, c.want.selector) << c.line;
    EXPECT_EQ(got.kind, c.want.kind) << c.line;
    EXPECT_EQ(got.set_code, c.want.set_code) << c.line;
    EXPECT_EQ(got.path, c.want.path) << c.line;
  }
}

// Each test gets a one-byte d.mdb under the root for the command to name.
class SingleModeTest : public ModeFixture {
 protected:
  void SetUp() override {
    ModeFixture::SetUp();
    file = root + "/d.mdb";
    write(file, "x");
  }
  // resize pads or cuts the kind to four bytes and the code to three, so line("S", "datb", "", p)
  // gives "Sdatb   " followed by p, and a five-letter kind would lose its last letter.
  static std::string line(const std::string& selector, const std::string& kind,
                          const std::string& code, const std::string& path) {
    std::string k = kind, c = code;
    k.resize(4, ' ');
    c.resize(3, ' ');
    return selector + k + c + path;
  }
  void run_single(const std::string& command) {
    ctx->command = command;
    single_database_run(*ctx, kinds.drivers());
  }
  std::string file;
};

// Without a set code each key calls its one kind. With a code, code_key comes first: sys, link and
// data still make their plain calls, while datb to date switch to their _sub calls on the file,
// gstrname takes the code's label, and gintsingle becomes 1.
TEST_F(SingleModeTest, DispatchByKindKeyAndSetCode) {
  // These are the S000 rows the dispatched kinds are found by; a missing row fails the run, as
  // MissingFileOrListRowIsAFailureWithARecord shows.
  make_system_db({"\\LINK", "T000", "T154", "T254", "T330", "T400"});
  struct Case {
    const char* kind;
    const char* code;
    Calls calls;
    const char* caption;
    const char* label;
  } cases[] = {
      {"sys", "", {"sys"}, "システム メンテナンス中 ", ""},
      {"link", "", {"link"}, "作業 メンテナンス中 ", ""},
      {"data", "", {"a"}, "設計書 メンテナンス中 ", ""},
      {"datb", "", {"b(0)"}, "標準 メンテナンス中 ", ""},
      {"datc", "", {"c"}, "ユーザー メンテナンス中 ", ""},
      {"datd", "", {"d"}, "学習 メンテナンス中 ", ""},
      {"date", "", {"e"}, "その他 メンテナンス中 ", ""},
      {"sys", "011", {"code_key(011)", "sys"}, "システム メンテナンス中 ", "書出_011"},
      {"link", "011", {"code_key(011)", "link"}, "作業 メンテナンス中 ", "書出_011"},
      {"data", "301", {"code_key(301)", "a"}, "設計書 メンテナンス中 ", "設計書"},
      {"datb", "011", {"code_key(011)", "b_sub(~/d.mdb||書出_011|)"}, "標準 メンテナンス中 ", "書出_011"},
      {"datc", "062", {"code_key(062)", "c_sub(~/d.mdb||書出_062||)"}, "ユーザー メンテナンス中 ", "書出_062"},
      {"datd", "331", {"code_key(331)", "d_sub(~/d.mdb||書出_331||)"}, "学習 メンテナンス中 ", "書出_331"},
      {"date", "151", {"code_key(151)", "e_sub(~/d.mdb||書出_151)"}, "その他 メンテナンス中 ", "書出_151"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.code);
    ui::ScriptedUi fresh_ui;
    // run_case returns ownership of the context it ran, so its fields can be checked after the
    // call.
    const std::unique_ptr<RunContext> owned =
        run_case(single_database_run, line("S", c.kind, c.code, file), fresh_ui);
    const RunContext& rc = *owned;
    EXPECT_EQ(kinds.calls, c.calls);
    EXPECT_EQ(rc.strkub, c.kind);
    EXPECT_EQ(rc.gstrfile, file);
    EXPECT_EQ(rc.gstrname, c.label);
    EXPECT_EQ(rc.gintsingle, *c.code != '\0' ? 1 : 0);
    // One caption for the kind, then the empty text that clears the kind line at the end.
    EXPECT_EQ(fresh_ui.kind_texts(), (std::vector<std::string>{c.caption, ""}));
    EXPECT_EQ(fresh_ui.progress(), 1);
    ASSERT_EQ(fresh_ui.boxes().size(), 1u);
    EXPECT_EQ(fresh_ui.boxes()[0].text, "データのバージョンを更新しました。");
    EXPECT_EQ(fresh_ui.boxes()[0].icon, ui::Icon::Information);
    EXPECT_EQ(rc.run, 5);
  }
  EXPECT_TRUE(log_records().empty());
}

// A record the update log could not take ends the run as a failure too:
// never a success box nor the restart question.
TEST_F(SingleModeTest, FinalMessageBySelector) {
  // Only T154 is needed, the row that datb without a set code is found by; b(0) is its only call.
  make_system_db({"T154"});
  const std::string lost =
      "更新ログに書き込めませんでした。理由\n記録できなかったエラー：\n失敗 (/d/x.mdb)";
  struct Case {
    const char* selector;
    bool fails;
    bool loses_record;
    std::vector<std::string> boxes;
  } cases[] = {
      {"S", false, false, {"データのバージョンを更新しました。"}},
      {"K", false, false, {}},
      {"X", false, false, {"データのバージョンを更新しました。再起動しますか。"}},
      {" ", false, false, {"データのバージョンを更新しました。再起動しますか。"}},
      {"S", true, false, {"データのバージョンを更新できませんでした。サポートに連絡してください。"}},
      {"K", true, false, {"データのバージョンを更新できませんでした。サポートに連絡してください。"}},
      {"S", false, true, {"更新ログに記録できなかった内容があります。サポートに連絡してください。\n" + lost}},
      {"X", false, true, {"更新ログに記録できなかった内容があります。サポートに連絡してください。\n" + lost}},
      {"K", true, true, {"データのバージョンを更新できませんでした。サポートに連絡してください。\n" + lost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.selector) + (c.fails ? " failing" : "") + (c.loses_record ? " losing" : ""));
    // The RecordingKinds is shared by all cases, so its failure and lost-record sets are emptied
    // before this case marks b(0).
    kinds.fail.clear();
    kinds.lose_record.clear();
    if (c.fails) kinds.fail.insert("b(0)");
    if (c.loses_record) kinds.lose_record.insert("b(0)");
    ui::ScriptedUi fresh_ui;
    fresh_ui.answer(ui::kYes);
    // The context is built by hand with the settings, the system folder and run 5, then run
    // directly with the command in line's columns.
    RunContext rc(env, fresh_ui);
    rc.settings = &settings;
    rc.gstrsys = sys;
    rc.run = 5;
    rc.command = line(c.selector, "datb", "", file);
    single_database_run(rc, kinds.drivers());
    std::vector<std::string> texts;
    for (const auto& b : fresh_ui.boxes()) texts.push_back(b.text);
    EXPECT_EQ(texts, c.boxes);
    // Yes is kept only when the one box shown is the restart question; the failure and lost-record
    // boxes leave the answer at 0.
    EXPECT_EQ(rc.restart_answer, c.boxes.size() == 1 && c.boxes[0].find("再起動") != std::string::npos
                                     ? ui::kYes
                                     : 0);
  }
}

// A price-set kind without a set code is accepted and left alone. Any other
// key reaches the unexpected-select warning and fails the run with a record
// naming the key: nothing was upgraded.
TEST_F(SingleModeTest, UnknownAndPriceSetKinds) {
  // ksob and sonc without a code are left alone: nothing is called, the restart question is still
  // asked, run ends as 5 and the log is unchanged. With a code, any key gets warning 4 after
  // code_key. Without one, an unknown key, matched case-sensitively as Datb shows, gets warning 5,
  // and an empty key is named (なし).
  make_system_db({"T154"});
  const std::string failed(kFailedText);
  struct Case {
    const char* kind;
    const char* code;
    int warning;          // number of the unexpected-select warning; 0 none
    const char* shown;    // the key as the record names it; null: no failure
  } cases[] = {
      {"ksob", "", 0, nullptr},
      {"sonc", "", 0, nullptr},
      {"ksob", "011", 4, "ksob"},
      {"xx", "062", 4, "xx"},
      {"Datb", "", 5, "Datb"},
      {"h", "", 5, "h"},
      {"", "", 5, "(なし)"},
  };
  // Counts the log records written so far, since every case shares the log; each failing case adds
  // one, which last_error_record(++records) then reads.
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + "/" + c.code);
    ui::ScriptedUi fresh_ui;
    fresh_ui.answer(ui::kYes);
    const std::unique_ptr<RunContext> owned =
        run_case(single_database_run, line("X", c.kind, c.code, file), fresh_ui, records);
    const RunContext& rc = *owned;
    Calls want;
    // Only a given set code makes a call, code_key; no kind is ever started.
    if (*c.code != '\0') want.push_back("code_key(" + std::string(c.code) + ")");
    EXPECT_EQ(kinds.calls, want);
    std::vector<std::string> texts;
    for (const auto& b : fresh_ui.boxes()) texts.push_back(b.text);
    EXPECT_EQ(fresh_ui.progress(), 0);
    if (c.shown == nullptr) {
      EXPECT_EQ(texts, std::vector<std::string>{std::string(kRestartQuestion)});
      EXPECT_EQ(rc.run, 5);
      EXPECT_EQ(rc.restart_answer, ui::kYes);
      EXPECT_EQ(log_records().size(), static_cast<std::size_t>(records));
      continue;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         unexpected_select_text(kModuleRun, c.warning, "main", "strkub", c.kind),
                         failed}));
    EXPECT_EQ(rc.run, -1);
    EXPECT_EQ(rc.restart_answer, 0);
    const test::LogRecord record = last_error_record(++records);
    expect_names_path(record, file);
    EXPECT_EQ(record.m010, "種別 " + std::string(c.shown) + " は更新できる種別ではありません。");
  }
}

TEST_F(SingleModeTest, MissingFileOrListRowIsAFailureWithARecord) {
  // Only T000 and T254 exist, so datb, datd and link lack their rows while the file exists. A
  // missing file is reported before any row, with or without a code, and an empty path is named
  // (なし).
  make_system_db({"T000", "T254"});
  struct Case {
    std::string command;
    const char* message;
  } cases[] = {
      {line("S", "datb", "", root + "/missing.mdb"), "missing.mdb がありません。"},
      {line("S", "datb", "011", root + "/missing.mdb"), "missing.mdb がありません。"},
      {line("S", "sys", "", ""), "(なし) がありません。"},
      {line("S", "datb", "", file), "ZQsys.mdb の S000 に T154 がありません。"},
      {line("K", "datd", "", file), "ZQsys.mdb の S000 に T330 がありません。"},
      // The work database is found through its row as well.
      {line("S", "link", "", file), "ZQsys.mdb の S000 に \\LINK がありません。"},
  };
  int records = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ui::ScriptedUi fresh_ui;
    const std::unique_ptr<RunContext> owned = run_case(single_database_run, c.command, fresh_ui, records);
    const RunContext& rc = *owned;
    EXPECT_EQ(rc.run, -1);
    // rfind at position 0 is a prefix test: only code_key calls may appear, so no kind ran.
    for (const std::string& call : kinds.calls) EXPECT_EQ(call.rfind("code_key", 0), 0u) << call;
    ASSERT_EQ(fresh_ui.boxes().size(), 1u);
    EXPECT_EQ(fresh_ui.boxes()[0].text, kFailedText);
    EXPECT_EQ(last_error_record(++records).m010, c.message);
  }
}

// A relative path lies in the current folder: the mode works on, and its
// records name, the whole path.
TEST_F(SingleModeTest, ARelativePathIsMadeWhole) {
  make_system_db({"T154"});
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The current folder moves to the root for the run and is put back straight after it, before the
  // checks, so a failing expectation does not leave later tests in the root.
  std::filesystem::current_path(root);
  ui::ScriptedUi fresh_ui;
  const std::unique_ptr<RunContext> owned = run_case(single_database_run, line("K", "datb", "", "d.mdb"), fresh_ui);
  std::filesystem::current_path(cwd);
  // The relative d.mdb is joined onto the current folder, giving the file that SetUp wrote.
  EXPECT_EQ(owned->gstrfile, file);
  EXPECT_EQ(kinds.calls, Calls{"b(0)"});
}

TEST_F(SingleModeTest, UnreadableSystemDatabaseIsAFailure) {
  // A file that is not a database at ZQsys.mdb fails the run before any kind, with one record
  // whose m011 detail is not empty.
  write(sys + "ZQsys.mdb", "not a database");
  run_single(line("S", "datc", "", file));
  EXPECT_TRUE(kinds.calls.empty());
  EXPECT_EQ(ctx->run, -1);
  auto log = log_records();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].m010, "ZQsys.mdb を開けませんでした。");
  EXPECT_FALSE(log[0].m011.empty());
}

TEST_F(SingleModeTest, CategoryFiveIsSettledFirst) {
  make_system_db({"T154"});
  ctx->gintkub = 5;
  kinds.resolved_category = 4;
  run_single(line("K", "datb", "", file));
  // With category 5 the resolve call comes before the kind's own call, and gintkub ends as the
  // resolved 4.
  EXPECT_EQ(kinds.calls, (Calls{"resolve", "b(0)"}));
  EXPECT_EQ(ctx->gintkub, 4);
}

}  // namespace
}  // namespace zq::rc
