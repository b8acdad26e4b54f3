// The descriptions of the engine's errors are Jet's Japanese texts with the
// detail that helps (table, field, file), and a full disk has Jet's number of
// its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "platform/db/workgroup.h"

namespace zq::db {
namespace {

// The description of the Error that f raises.
template <typename F>
std::string description_of(F&& f) {
  // Runs f and returns the description of the Error it throws; other exceptions propagate. When f
  // throws nothing, the result is "(no error)", so a failed expectation shows readable text
  // instead of stopping the test.
  try {
    f();
  } catch (const Error& e) {
    return e.description();
  }
  return "(no error)";
}

TEST(JetDescription, EveryNumberTheEngineRaisesHasAJapaneseText) {
  for (int n : {err::kTypeMismatch, err::kOverflow, err::kTableExists, err::kTableNotFound, err::kNoCurrentRecord,
                err::kDuplicateKey, err::kNotWorkgroupAccount, err::kBadDatabasePassword, err::kNotADatabase,
                err::kFileNotFound, err::kUpdateWithoutEdit, err::kFieldTooSmall, err::kFieldExists,
                err::kRecordLocked, err::kLockedByUser, err::kItemNotFound, err::kPropertyNotFound,
                err::kFieldInIndex, err::kIndexExists, err::kNullInRequired, err::kZeroLength,
                err::kDataTypeConversion, err::kTableNotFoundSql, err::kInvalidOperation, err::kFileExists,
                err::kDatabaseInUse, err::kInvalidUseOfNull, err::kNoCurrentIndex, err::kInvalidName,
                err::kRecordDeleted, err::kTableInUse, err::kNullInIndex, err::kNoFieldDefined, err::kNotUpdatable,
                err::kObjectInvalid, err::kSyntaxError, err::kNotUpdatableSql, err::kInvalidArgument,
                err::kPrimaryExists, err::kTooFewParameters, err::kCriteriaMismatch, err::kDiskFull,
                err::kWorkgroupUnusable, err::kAccountExists}) {
    // jet_description gives the reserved-error wording to numbers that have no text of their own,
    // as the 3999 case shows, so finding it here means the listed number lacks a message.
    const std::string text = jet_description(n);
    EXPECT_EQ(text.find("予約されたエラー"), std::string::npos) << n << ": " << text;
    // Japanese: at least one character beyond ASCII.
    EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << n;
  }
  // 3999 is not among the engine's numbers. The reserved wording carries the number itself in
  // parentheses.
  EXPECT_EQ(jet_description(3999), "予約されたエラー (3999) です。このエラーに関するメッセージはありません。");
  // With details, the first goes into the quoted name, and the second and the cause follow in
  // parentheses in that order.
  EXPECT_EQ(jet_description(err::kTableExists, {"T000", "file.mdb"}, "cause"),
            "テーブル 'T000' は既に存在します。 (file.mdb) (cause)");
}

// Each test gets "jet.mdb" with table T001, whose index Key00 on L000 turns a second key 1 into a
// duplicate. A000 holds at most 4 characters and is set up so the empty text below is refused.
class JetDescriptionTest : public testing::DbTest {
 protected:
  JetDescriptionTest() : DbTest("jet.mdb") {}
  void SetUp() override {
    // The base SetUp runs first so that db_ is open before the table is created.
    DbTest::SetUp();
    db_.create_table(testing::table_def("T001", {testing::typed_field("L000", DataType::Long),
                                                 testing::text_field("A000", 4, false)},
                                        {testing::index_on("Key00", {"L000"}, true)}));
  }
  // Opens a fresh recordset on each call. An Error raised by update() reaches the caller, where
  // description_of catches it.
  void add(long long key, const std::string& text) {
    Recordset rs = db_.open_recordset("T001");
    rs.add_new();
    rs.set("L000", key);
    rs.set("A000", text);
    rs.update();
  }
};

TEST_F(JetDescriptionTest, DescriptionsNameTheTableFieldOrFile) {
  add(1, "a");
  // Key 1 already exists, so this second row collides on Key00.
  const std::string dup = description_of([&] { add(1, "b"); });
  // rfind(text, 0) == 0 is a starts-with check: Jet's text comes first, and SQLite's detail
  // follows it.
  EXPECT_EQ(dup.rfind("インデックス、主キー、またはリレーションシップで重複する値が生成されるため", 0), 0u) << dup;
  EXPECT_NE(dup.find("T001"), std::string::npos) << dup;  // SQLite's message, in parentheses
  EXPECT_NE(description_of([&] { add(2, ""); }).find("フィールド 'T001.A000' には長さ 0 の文字列を使用できません。"),
            std::string::npos);
  EXPECT_NE(description_of([&] { db_.open_recordset("T999"); }).find("'T999'"), std::string::npos);
  // The bad files are opened through a separate Workspace, so db_ is not involved.
  Workspace other;
  const std::string missing = dir_.file("none.mdb");
  // This is an exact match: a missing file gets Jet's text with its path and nothing appended.
  EXPECT_EQ(description_of([&] { other.open_database(missing); }), "ファイル '" + missing + "' が見つかりません。");
  const std::string wrong = dir_.file("wrong.mdb");
  // 4096 bytes of 'x' make a file that exists but has no database header, so opening it fails as
  // an unrecognised format rather than as not found.
  test::write_file(wrong, std::string(4096, 'x'));
  EXPECT_NE(description_of([&] { other.open_database(wrong); }).find("データベースの形式 '" + wrong + "' を認識できません。"),
            std::string::npos);
}

// Missing tables name the database they are missing from (a template file
// is not the database being upgraded); missing fields name their table. Every
// text is Japanese.
TEST_F(JetDescriptionTest, MissingItemsNameTheirTableAndDatabase) {
  // This is the detail that each missing-table case ends with.
  const std::string file = "データベース '" + path_ + "'";
  struct Case {
    const char* what;
    std::function<void()> f;
    int number;
    std::string text;
  } cases[] = {
      {"definition", [&] { db_.table_def("T330"); }, err::kItemNotFound,
       "このコレクションには項目がありません。 (テーブル 'T330', " + file + ")"},
      {"recordset", [&] { db_.open_recordset("T330"); }, err::kTableNotFound,
       "オブジェクト 'T330' が見つかりませんでした。オブジェクトが存在していること、名前やパス名が正しいことを確認してください。 (" +
           file + ")"},
      {"SQL", [&] { db_.open_recordset("SELECT * FROM T330"); }, err::kTableNotFoundSql,
       "入力テーブルまたはクエリ 'T330' が見つかりませんでした。テーブルまたはクエリが存在していること、名前のつづりが正しいことを確認してください。 (" +
           file + ")"},
      {"set-based write", [&] { db_.update_rows("T001", {{"X000", Value(1)}}); }, err::kItemNotFound,
       "このコレクションには項目がありません。 (フィールド 'T001.X000')"},
      {"condition", [&] { db_.delete_rows("T001", {{"X000", "=", Value(1)}}); }, err::kItemNotFound,
       "このコレクションには項目がありません。 (フィールド 'T001.X000')"},
      {"field deletion", [&] { db_.delete_fields("T001", {"A000", "X000"}); }, err::kItemNotFound,
       "このコレクションには項目がありません。 (フィールド 'T001.X000')"},
      {"index deletion", [&] { db_.delete_index("T001", "Key09"); }, err::kItemNotFound,
       "このコレクションには項目がありません。 (インデックス 'T001.Key09')"},
      {"indexed field", [&] { db_.delete_fields("T001", {"L000"}); }, err::kFieldInIndex,
       "インデックスまたはリレーションシップの一部になっているフィールドは削除できません。 (フィールド 'T001.L000', インデックス "
       "'Key00')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string description;
    // The inner lambda saves the description and rethrows, so error_number still sees the Error
    // and its number. If nothing is thrown, description stays empty and the text check below
    // fails.
    EXPECT_EQ(testing::error_number([&] {
                try {
                  c.f();
                } catch (const Error& e) {
                  description = e.description();
                  throw;
                }
              }),
              c.number);
    EXPECT_EQ(description, c.text);
  }
}

TEST_F(JetDescriptionTest, AFullDiskIsItsOwnNumber) {
  for (int i = 0; i < 10; ++i) add(i, "x");
  // SQLite reports a full disk when the file may grow no further.
  sqlite3* h = db_.connection()->handle();
  // max_page_count = 8 caps the file at 8 pages, so the inserts soon need a page SQLite may not
  // add, and it reports a full disk.
  ASSERT_EQ(sqlite3_exec(h, "PRAGMA max_page_count = 8", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string description;
  const int n = testing::error_number([&] {
    try {
      // The bound only makes sure the cap is reached. The loop ends at the first Error.
      for (int i = 100; i < 100000; ++i) add(i, "full");
    } catch (const Error& e) {
      description = e.description();
      throw;
    }
  });
  // A full disk must map to kDiskFull rather than to a generic number.
  EXPECT_EQ(n, err::kDiskFull);
  EXPECT_EQ(description.rfind("ディスクに空き領域がありません。", 0), 0u) << description;
  EXPECT_NE(description.find("jet.mdb"), std::string::npos) << description;
}

}  // namespace
}  // namespace zq::db
