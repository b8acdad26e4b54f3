#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/db/error.h"
#include "platform/env/local_time.h"
#include "runcontrol/frame/backup.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/run_fixture.h"
#include "support/fault_vfs.h"
#include "support/path_faults.h"

namespace zq::rc {
namespace {

using testing::RunFixture;

class SlotHelpersTest : public RunFixture {
 protected:
  void SetUp() override {
    RunFixture::SetUp();
    data = ctx->ws.create_database(sys + "data.mdb", "");
    db::TableDef t;
    t.name = "T100";
    for (const char* name : {"A010", "E010", "M010", "B010", "C010", "I010", "L010", "S010",
                             "O010", "Y010", "D010", "x010", "Z010"}) {
      db::Field f;
      f.name = name;
      f.type = db::DataType::Long;
      if (name[0] == 'A' || name[0] == 'E' || name[0] == 'M') f.type = db::DataType::Text;
      if (name[0] == 'D') f.type = db::DataType::Date;
      t.fields.push_back(f);
    }
    data.create_table(t);
    db::TableDef empty = t;
    empty.name = "T101";
    data.create_table(empty);
    db::Recordset rs = data.open_recordset("T100");
    rs.add_new();
    rs.set("L010", db::Value(42));
    rs.update();
  }
  db::Database data;
};

TEST_F(SlotHelpersTest, MoveFirstAndLastReportEmptyAndMissing) {
  ctx->rs[1] = data.open_recordset("T100");
  ctx->rs[2] = data.open_recordset("T101");
  EXPECT_EQ(rs_movefirst(*ctx, 1), 0);
  EXPECT_EQ(rs_movelast(*ctx, 1), 0);
  EXPECT_EQ(rs_movefirst(*ctx, 2), -1);  // empty table
  EXPECT_EQ(rs_movelast(*ctx, 2), -1);
  EXPECT_EQ(rs_movefirst(*ctx, 3), -1);  // nothing in the slot
  EXPECT_EQ(rs_movefirst(*ctx, 256), -1);
  EXPECT_EQ(rs_movelast(*ctx, -1), -1);
  EXPECT_TRUE(ui.boxes().empty());
}

// A move that meets a fault of the machine is no "no row": a caller would
// pass its walk over as if the table were empty, and report the disk's
// error as 3219 at its next step. The disk's error goes on to the caller.
TEST_F(SlotHelpersTest, MoveFirstAndLastPassOnAFailingDisk) {
  test::install_fault_vfs();
  // Opened through the fault layer: a file of its own.
  db::Database faulty = ctx->ws.create_database(sys + "faulty.mdb", "");
  db::TableDef t;
  t.name = "T100";
  db::Field f;
  f.name = "L010";
  f.type = db::DataType::Long;
  t.fields.push_back(f);
  faulty.create_table(t);
  db::Recordset rs = faulty.open_recordset("T100");
  rs.add_new();
  rs.set("L010", db::Value(1));
  rs.update();
  ctx->rs[1] = faulty.open_recordset("T100");
  for (int (*move)(RunContext&, int) : {rs_movefirst, rs_movelast}) {
    test::Fault fault(EIO, test::kReads, true);
    fault.file_part = "faulty.mdb";
    test::arm_fault(fault);
    int number = 0;
    try {
      move(*ctx, 1);
    } catch (const db::Error& e) {
      number = e.number();
      EXPECT_TRUE(e.environmental());
    }
    test::disarm_fault();
    EXPECT_EQ(number, db::err::kDiskIo);
    EXPECT_EQ(move(*ctx, 1), 0);
  }
  EXPECT_TRUE(ui.boxes().empty());
}

// Only Text/Memo fields count as texts and Byte..Double fields as numbers:
// elsewhere an engine condition would not pick the rows an exact walk picks.
TEST_F(SlotHelpersTest, ExactFieldsAreTextsAndNumbersOfTheirNames) {
  EXPECT_TRUE(has_exact_fields(data, "T100", {"A010", "M010"}, {"L010", "I010"}));
  EXPECT_TRUE(has_exact_fields(data, "T100", {}, {}));
  EXPECT_FALSE(has_exact_fields(data, "T100", {"L010"}, {}));  // a number as text
  EXPECT_FALSE(has_exact_fields(data, "T100", {}, {"A010"}));  // a text as number
  EXPECT_FALSE(has_exact_fields(data, "T100", {}, {"D010"}));  // a date is no number
  EXPECT_FALSE(has_exact_fields(data, "T100", {"A999"}, {}));  // missing
  EXPECT_FALSE(has_exact_fields(data, "T100", {}, {"L999"}));
}

TEST_F(SlotHelpersTest, SnullDefaultsByFirstLetter) {
  env.set_now({2024, 6, 4, 23, 59, 59});
  ctx->rs[1] = data.open_recordset("T100");
  ASSERT_EQ(rs_movefirst(*ctx, 1), 0);
  struct Case {
    const char* field;
    db::Value expected;
  };
  const Case cases[] = {
      {"A010", db::Value(std::string())}, {"E010", db::Value(std::string())},
      {"M010", db::Value(std::string())}, {"B010", db::Value(0)},
      {"C010", db::Value(0)},             {"I010", db::Value(0)},
      {"S010", db::Value(0)},             {"O010", db::Value(0)},
      {"Y010", db::Value(0)},             {"D010", db::Value("2024/06/04")},
  };
  for (const Case& c : cases) EXPECT_EQ(snull(*ctx, 1, c.field), c.expected) << c.field;
  // A value that is there comes back as it is.
  EXPECT_EQ(snull(*ctx, 1, "L010").to_int(), 42);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(SlotHelpersTest, SnullWarnsOnUnknownLetterAndShowsErrors) {
  ctx->rs[1] = data.open_recordset("T100");
  ASSERT_EQ(rs_movefirst(*ctx, 1), 0);
  EXPECT_TRUE(snull(*ctx, 1, "x010").is_null());
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text,
            "予期しない select 文です。[zqkglob] 2 (snull) left$(txt, 1) = x");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Exclamation);

  EXPECT_TRUE(snull(*ctx, 1, "Q999").is_null());  // no such field
  EXPECT_TRUE(snull(*ctx, 7, "A010").is_null());  // no recordset
  ASSERT_EQ(ui.boxes().size(), 3u);
  for (int i : {1, 2}) {
    EXPECT_EQ(ui.boxes()[i].icon, ui::Icon::Critical);
    EXPECT_EQ(ui.boxes()[i].buttons, ui::Buttons::OkHelp);
    EXPECT_EQ(ui.boxes()[i].title, "確認");
    EXPECT_FALSE(ui.boxes()[i].text.empty());
  }
}

TEST(UnexpectedSelect, Text) {
  EXPECT_EQ(unexpected_select_text(kModuleRun, 51, "filesystemobject", "strmode", "Bogus"),
            "予期しない select 文です。[zqwmodu] 51 (filesystemobject) strmode = Bogus");
}

class FileHelpersTest : public RunFixture {};

// file_exists answers as its callers have always read it: -1 for a normal
// file (regular, not hidden; a path with wildcards a pattern), 0 for
// anything else.
TEST_F(FileHelpersTest, FileExistsOnlyForNormalFiles) {
  write(sys + "a.mdb", "x");
  write(sys + ".hidden", "x");
  write(sys + "ro.mdb", "x");
  std::filesystem::permissions(sys + "ro.mdb", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(sys + "sub.ldb");
  ASSERT_EQ(::mkfifo((sys + "fifo.ldb").c_str(), 0600), 0);
  const struct {
    std::string path;
    int answer;
  } cases[] = {
      {sys + "a.mdb", -1},
      {sys + "A.mdb", 0},  // a plain path is taken as written
      {sys + "ro.mdb", -1},
      {sys + "b.mdb", 0},
      {root, 0},  // a folder
      {sys + "fifo.ldb", 0},
      {sys + ".hidden", 0},
      {"", 0},
      {sys + "*.mdb", -1},
      {sys + "A.*", -1},  // a pattern ignores case
      {sys + "?o.MDB", -1},
      {sys + "*.ldb", 0},  // a pattern finds files only
  };
  for (const auto& c : cases) EXPECT_EQ(file_exists(*ctx, c.path), c.answer) << c.path;
  EXPECT_TRUE(yes(file_exists(*ctx, sys + "a.mdb")));
  EXPECT_FALSE(yes(file_exists(*ctx, sys + "b.mdb")));
}

// A path that cannot be looked at (closed to this user, behind a loop of
// links) is neither there nor missing: file_exists throws instead of
// answering 0, the existence modes of filesystemobject fail as any
// platform failure does, folder_make does not take it for a folder, and
// the wait for a lock file gives up at once, as it cannot tell.
TEST_F(FileHelpersTest, APathThatCannotBeLookedAtIsNeitherThereNorMissing) {
  const std::string closed = sys + "closed";
  std::filesystem::create_directory(closed);
  env.fail_hook = test::fail_at("look", closed);
  try {
    file_exists(*ctx, closed + "/a.mdb");
    ADD_FAILURE() << "no PathFault";
  } catch (const PathFault& e) {
    EXPECT_EQ(e.code(), EACCES);
    EXPECT_STREQ(e.what(), ("'" + closed + "/a.mdb' にアクセスする権限がありません。").c_str());
  }
  // A pattern whose folder cannot be listed, or that matches nothing but an
  // entry that cannot be looked at, does not answer 0 either.
  test::link_loop(sys + "loop.mdb");
  EXPECT_THROW(file_exists(*ctx, sys + "loop*"), PathFault);
  env.fail_hook = test::fail_at("list", closed);
  EXPECT_THROW(file_exists(*ctx, closed + "/*.mdb"), PathFault);
  env.fail_hook = test::fail_at("look", closed);
  std::string unused;
  for (const char* mode : {"FileExists", "FolderExists"}) {
    std::string t = closed;
    EXPECT_EQ(filesystemobject(*ctx, mode, t, unused), EACCES) << mode;
  }
  EXPECT_EQ(folder_make(*ctx, closed), -1);
  EXPECT_EQ(ldb_wait(*ctx, closed + "/ZQW.mdb"), -1);
  EXPECT_EQ(env.sleeps(), 0);
  ASSERT_EQ(ui.boxes().size(), 3u);  // the two modes' and folder_make's
  EXPECT_EQ(ui.boxes().back().icon, ui::Icon::Critical);
}

TEST_F(FileHelpersTest, EveryModeOnItsMainPath) {
  write(sys + "a.mdb", "data");
  std::string t = sys + "a.mdb", t2 = sys + "b.mdb";
  EXPECT_EQ(filesystemobject(*ctx, "CopyFile", t, t2), 0);
  EXPECT_EQ(file_exists(*ctx, t2), -1);
  write(sys + "a.mdb", "newer");
  EXPECT_EQ(filesystemobject(*ctx, "CopyFile", t, t2), 0);  // overwrites
  std::string contents;
  ASSERT_TRUE(env.read_file(sys + "b.mdb", &contents).ok());
  EXPECT_EQ(contents, "newer");

  std::string folder = sys + "sub", unused;
  EXPECT_EQ(filesystemobject(*ctx, "CreateFolder", folder, unused), 0);
  EXPECT_EQ(filesystemobject(*ctx, "FolderExists", folder, unused), -1);
  std::string missing_folder = sys + "nope";
  EXPECT_EQ(filesystemobject(*ctx, "FolderExists", missing_folder, unused), 0);

  std::string from = sys + "b.mdb", to = sys + "sub/c.mdb";
  EXPECT_EQ(filesystemobject(*ctx, "MoveFile", from, to), 0);
  EXPECT_EQ(filesystemobject(*ctx, "FileExists", from, unused), 0);
  EXPECT_EQ(filesystemobject(*ctx, "FileExists", to, unused), -1);

  std::string name;
  EXPECT_EQ(filesystemobject(*ctx, "Name", to, name), 0);
  EXPECT_EQ(name, "c.mdb");
  std::string parent;
  EXPECT_EQ(filesystemobject(*ctx, "ParentFolder", to, parent), 0);
  EXPECT_EQ(parent, sys + "sub");
  std::string path = to, file;
  EXPECT_EQ(filesystemobject(*ctx, "Path", path, file), 0);
  EXPECT_EQ(path, sys + "sub");
  EXPECT_EQ(file, "c.mdb");
  // A bare name lies in the current folder, which both give; never "".
  env.set_current_folder(sys + "sub");
  std::string bare = "c.mdb";
  EXPECT_EQ(filesystemobject(*ctx, "ParentFolder", bare, parent), 0);
  EXPECT_EQ(parent, sys + "sub");
  EXPECT_EQ(filesystemobject(*ctx, "Path", bare, file), 0);
  EXPECT_EQ(bare, sys + "sub");
  EXPECT_EQ(file, "c.mdb");
  env.set_current_folder("");

  std::filesystem::permissions(to, std::filesystem::perms::owner_read);
  EXPECT_EQ(filesystemobject(*ctx, "DeleteFile", to, unused), 0);  // read-only too
  EXPECT_EQ(file_exists(*ctx, to), 0);
  EXPECT_TRUE(ui.boxes().empty());
}

TEST_F(FileHelpersTest, FailuresShowTheErrorAndReturnItsNumber) {
  struct Case {
    const char* mode;
    std::string text;
    std::string text2;
  };
  write(sys + "exists.mdb", "x");
  const Case cases[] = {
      {"Name", sys + "missing.mdb", "unchanged"},
      {"ParentFolder", sys + "missing.mdb", "unchanged"},
      {"Path", sys + "missing.mdb", "unchanged"},
      {"CopyFile", sys + "missing.mdb", sys + "x.mdb"},
      {"MoveFile", sys + "missing.mdb", sys + "x.mdb"},
      {"MoveFile", sys + "exists.mdb", sys + "exists.mdb"},  // target exists
      {"DeleteFile", sys + "missing.mdb", ""},
      {"CreateFolder", sys + "no/such/parent", ""},
  };
  std::size_t boxes = 0;
  for (const Case& c : cases) {
    std::string t = c.text, t2 = c.text2;
    EXPECT_NE(filesystemobject(*ctx, c.mode, t, t2), 0) << c.mode << " " << c.text;
    ASSERT_EQ(ui.boxes().size(), ++boxes) << c.mode;
    EXPECT_EQ(ui.boxes().back().icon, ui::Icon::Critical);
    EXPECT_EQ(ui.boxes().back().buttons, ui::Buttons::OkHelp);
    if (std::string(c.mode) == "Name") {
      EXPECT_EQ(t2, "unchanged");
      // The system's description, in Japanese and naming the path.
      EXPECT_EQ(ui.boxes().back().text, "ファイルまたはフォルダ '" + sys + "missing.mdb' が見つかりません。");
    }
    if (std::string(c.mode) == "Path") {
      EXPECT_EQ(t, c.text);
    }
  }
  EXPECT_EQ(file_exists(*ctx, sys + "exists.mdb"), -1);
}

TEST_F(FileHelpersTest, InjectedPlatformFailureComesBackAsItsNumber) {
  write(sys + "a.mdb", "x");
  env.fail_hook = [](const std::string& op, const std::string&) {
    return op == "copy" ? env::Status::from_errno(ENOSPC, "copy") : env::Status();
  };
  std::string t = sys + "a.mdb", t2 = sys + "b.mdb";
  EXPECT_EQ(filesystemobject(*ctx, "CopyFile", t, t2), ENOSPC);
  EXPECT_EQ(ui.boxes().size(), 1u);
}

TEST_F(FileHelpersTest, UnknownModeWarnsAndReturnsZero) {
  std::string t = "x", t2;
  EXPECT_EQ(filesystemobject(*ctx, "copyfile", t, t2), 0);  // modes are exact
  ASSERT_EQ(ui.boxes().size(), 1u);
  EXPECT_EQ(ui.boxes()[0].text,
            "予期しない select 文です。[zqwmodu] 51 (filesystemobject) strmode = copyfile");
  EXPECT_EQ(ui.boxes()[0].icon, ui::Icon::Exclamation);
}

TEST_F(FileHelpersTest, LdbWaitEndsWhenTheLockFileGoes) {
  const std::string lock = sys + "ZQW.ldb";
  write(lock, "");
  env.on_sleep = [&](int n) {
    if (n == 3) std::filesystem::remove(lock);
  };
  EXPECT_EQ(ldb_wait(*ctx, sys + "ZQW.mdb"), 0);
  EXPECT_EQ(env.sleeps(), 3);
}

TEST_F(FileHelpersTest, LdbWaitGivesUpAfterSixtySeconds) {
  write(sys + "ZQW.ldb", "");
  const env::LocalTime start = env.now();
  EXPECT_EQ(ldb_wait(*ctx, sys + "ZQW.mdb"), -1);
  EXPECT_EQ(env.sleeps(), 60);
  EXPECT_EQ(env.now(), env::add_seconds(start, 60));
}

TEST_F(FileHelpersTest, LdbWaitWithoutLockFileReturnsAtOnce) {
  EXPECT_EQ(ldb_wait(*ctx, sys + "ZQW.mdb"), 0);
  EXPECT_EQ(env.sleeps(), 0);
}

TEST_F(FileHelpersTest, RegSetValueWritesStringsOnly) {
  EXPECT_EQ(reg_setvalue(*ctx, kHkeyLocalMachine, "SOFTWARE\\velkarin\\ZQ", "設定", kRegSz,
                         db::Value("値1")),
            -1);
  EXPECT_EQ(env.get_machine_value("SOFTWARE\\velkarin\\ZQ", "設定").value_or(""), "値1");
  EXPECT_EQ(reg_setvalue(*ctx, kHkeyLocalMachine, "SOFTWARE\\velkarin\\ZQ", "n", 4,
                         db::Value(5)),
            0);
  EXPECT_FALSE(env.get_machine_value("SOFTWARE\\velkarin\\ZQ", "n").has_value());
  // A text CP932 cannot hold is not written.
  EXPECT_EQ(reg_setvalue(*ctx, kHkeyLocalMachine, "SOFTWARE\\velkarin\\ZQ", "e", kRegSz,
                         db::Value("😀")),
            0);
}

}  // namespace
}  // namespace zq::rc
