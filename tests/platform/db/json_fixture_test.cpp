/*
 * Builds databases from JSON descriptions and checks them against dumps: make_db_from_json and
 * create_database_from_json write a file, and dump_db reads it back as JSON for comparison. The
 * tests cover round trips, values read back through recordsets and properties, the row order of
 * dumps, empty binaries, field defaults, failures that must leave no file behind, and error texts
 * that name their place. Every test builds into the fixture's path_ inside a fresh temporary
 * directory through the fixture's own Workspace.
 */
#include "platform/db/json_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace zq::db {
namespace {

using nlohmann::json;
using test::TempDir;

class JsonFixtureTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.file("t.mdb");
  Workspace ws_;
};

TEST_F(JsonFixtureTest, EveryTypeRoundTrips) {
  std::string text = test::fixture_text("every_type.json");
  test::make_db_from_json(ws_, path_, text);
  json expected = json::parse(text);
  // The description's password must be a JSON string. The dump needs it to open the file.
  std::string password = expected["password"];
  expected.erase("password");  // a dump never shows the password

  json dumped = test::dump_db(ws_, path_, password);
  EXPECT_EQ(dumped, expected) << dumped.dump(2);

  // A dump builds the same file again.
  std::string again = dir_.file("again.mdb");
  // The same build is taken from a json object here, instead of text.
  create_database_from_json(ws_, again, dumped);
  EXPECT_EQ(test::dump_db(ws_, again), expected);

  // The password must not appear in the file's bytes as written in the description.
  EXPECT_EQ(test::read_file(path_).find(password), std::string::npos);
}

TEST_F(JsonFixtureTest, ValuesReadBackAsTheirTypes) {
  test::make_db_from_json(ws_, path_, test::fixture_text("every_type.json"));
  // Opens the file with the password from every_type.json.
  Database db = ws_.open_database(path_, false, true, "fixture-Pw1");
  Recordset rs = db.open_recordset("S000");
  rs.set_index("Key00");
  // Seeks on the two-field key Key00 with a Text value and the Long minimum.
  rs.seek("=", {Value("T000"), Value(-2147483648LL)});
  ASSERT_FALSE(rs.no_match());
  EXPECT_EQ(rs.get("M000").currency_scaled(), 987654321);
  EXPECT_EQ(rs.get("D000").date_serial(), date_serial(2024, 2, 29, 23, 59, 59));
  EXPECT_EQ(rs.get("X000").bytes(), (std::vector<std::uint8_t>{0xff}));
  EXPECT_EQ(rs.get("G000").bytes(), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(rs.get("Z000").to_text(), "設計書");
  EXPECT_EQ(db.table_property("S000", "Description").to_text(), "全型の表");
  EXPECT_EQ(db.field_property("S000", "D000", "Description").to_text(), "更新日");
  EXPECT_EQ(db.table_property("S000", "Version").to_int(), 26);
  EXPECT_EQ(db.permissions("Tables", "T000", "ZQﾕｰｻﾞｰ"), 6);
  EXPECT_EQ(db.owner("Tables", "S000"), "Admins");
  // The recordset is closed before its database.
  rs.close();
  db.close();
}

// Rows come out in primary-key order, else in the order of the first unique
// index, else in the order they were added; object rows name their fields.
TEST_F(JsonFixtureTest, DumpOrdersRowsCanonically) {
  // P lists the unique index ByB before its primary key, yet rows follow the primary key on A. The
  // expected order ("\\LINK" before "0", "abc" before "T000") is the key's collation, not byte
  // order. U has no primary key, so its first unique index ByB (descending B) orders it as 3, 2,
  // 1, and the earlier non-unique Plain is passed over. V has only a non-unique index, so its rows
  // keep their insertion order c, a, b.
  test::make_db_from_json(ws_, path_, R"({"tables": [
    {"name": "P", "fields": [{"name": "A", "type": "Text", "size": 9}, {"name": "B", "type": "Long"}],
     "indexes": [{"name": "ByB", "fields": ["B"], "unique": true},
                 {"name": "Key00", "fields": ["A"], "primary": true, "unique": true}],
     "rows": [{"A": "T000", "B": 1}, {"B": 2, "A": "abc"}, ["\\LINK", 3], ["0", 4]]},
    {"name": "U", "fields": [{"name": "A", "type": "Text", "size": 9}, {"name": "B", "type": "Long"}],
     "indexes": [{"name": "Plain", "fields": ["A"]}, {"name": "ByB", "fields": ["-B"], "unique": true}],
     "rows": [["x", 1], ["y", 3], ["z", 2]]},
    {"name": "V", "fields": [{"name": "A", "type": "Text", "size": 9}],
     "indexes": [{"name": "Plain", "fields": ["A"]}],
     "rows": [["c"], ["a"], ["b"]]}
  ]})");
  json d = test::dump_db(ws_, path_);
  ASSERT_EQ(d["tables"].size(), 3u);
  EXPECT_EQ(d["tables"][0]["rows"], json::parse(R"([["\\LINK", 3], ["0", 4], ["abc", 2], ["T000", 1]])"));
  EXPECT_EQ(d["tables"][1]["rows"], json::parse(R"([["y", 3], ["z", 2], ["x", 1]])"));
  EXPECT_EQ(d["tables"][2]["rows"], json::parse(R"([["c"], ["a"], ["b"]])"));
}

// A zero-length binary value is a value, not Null (as a zero-length text is).
TEST_F(JsonFixtureTest, EmptyBinaryStaysEmpty) {
  test::make_db_from_json(ws_, path_, R"({"tables": [
    {"name": "T", "fields": [{"name": "B", "type": "Binary"}, {"name": "G", "type": "LongBinary"}],
     "rows": [["", ""], [null, null]]}]})");
  // An empty binary must dump as "" and a missing one as null, each staying distinct.
  EXPECT_EQ(test::dump_db(ws_, path_)["tables"][0]["rows"],
            json::parse(R"([["", ""], [null, null]])"));
}

TEST_F(JsonFixtureTest, ObjectRowsLeaveOtherFieldsToTheirDefaults) {
  test::make_db_from_json(ws_, path_, R"({"tables": [
    {"name": "T", "fields": [{"name": "A", "type": "Text", "size": 5},
                             {"name": "L", "type": "Long", "default": "7"}],
     "rows": [{"A": "x"}]}]})");
  // L was omitted from the object row, so it takes its default "7", which dumps as the number 7.
  EXPECT_EQ(test::dump_db(ws_, path_)["tables"][0]["rows"], json::parse(R"([["x", 7]])"));
}

TEST_F(JsonFixtureTest, BadDescriptionsFailAndLeaveNoFile) {
  // The shared head is a table with A (Text of at most 3), D (Date), M (Currency) and B (Boolean),
  // and a primary key on A. Each case appends its own rows.
  const std::string table_head =
      R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Text", "size": 3},
          {"name": "D", "type": "Date"}, {"name": "M", "type": "Currency"}, {"name": "B", "type": "Boolean"}],
          "indexes": [{"name": "Key00", "fields": ["A"], "primary": true, "unique": true}], "rows": )";
  struct Case {
    std::string json;
    int number;  // 0: a FixtureError
  } cases[] = {
      {R"({"tabels": []})", 0},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Txt"}]}]})", 0},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long", "size": 4}]}]})", 0},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Text", "sise": 4}]}]})", 0},
      {R"({"tables": [{"name": "T", "indexes": [{"name": "K", "fields": []}]}]})", 0},
      {table_head + R"([["a", null, null]]}]})", 0},                 // too few values
      {table_head + R"([["a", "2024-01-01", null, null]]}]})", 0},  // date form
      {table_head + R"([["a", "2023/02/29", null, null]]}]})", 0},  // no such day
      {table_head + R"([["a", null, "1.23456", null]]}]})", 0},     // five decimals
      {table_head + R"([["a", null, null, 1]]}]})", 0},             // Boolean as number
      {table_head + R"([{"A": "a", "Q": 1}]}]})", 0},               // unknown field
      {table_head + R"([7]}]})", 0},
      {table_head + R"([["abcd", null, null, null]]}]})", err::kFieldTooSmall},
      {table_head + R"([["a", null, null, null], ["A", null, null, null]]}]})", err::kDuplicateKey},
      {R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long"}]},
                      {"name": "T", "fields": [{"name": "A", "type": "Long"}]}]})",
       err::kTableExists},
  };
  for (const Case& c : cases) {
    // -1 remains when nothing is thrown, and no case expects -1, so a build that should have
    // failed is caught.
    int number = -1;
    // FixtureError is checked before Error, scoring 0. Engine errors score their Jet number.
    try {
      test::make_db_from_json(ws_, path_, c.json);
    } catch (const FixtureError&) {
      number = 0;
    } catch (const Error& e) {
      number = e.number();
    }
    EXPECT_EQ(number, c.number) << c.json;
    // Neither kind of failure may leave a file.
    EXPECT_FALSE(std::filesystem::exists(path_)) << c.json;
  }
  // Truncated JSON is a FixtureError, not an engine error.
  EXPECT_THROW(test::make_db_from_json(ws_, path_, "{"), FixtureError);
}

TEST_F(JsonFixtureTest, ErrorsNameThePlace) {
  try {
    // "ab" fits size 2, so the first row is stored. "abc" in rows[1] is too long, and the
    // description must name that row.
    test::make_db_from_json(ws_, path_, R"({"tables": [{"name": "T", "fields": [
      {"name": "A", "type": "Text", "size": 2}], "rows": [["ab"], ["abc"]]}]})");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kFieldTooSmall);
    EXPECT_NE(e.description().find("tables[0].rows[1]"), std::string::npos) << e.description();
  }
}

}  // namespace
}  // namespace zq::db
