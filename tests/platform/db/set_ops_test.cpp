// Set-based writes: update_rows, delete_rows and append_field_filled keep the
// rules of an update through a recordset, change all matching rows or none,
// and take part in the file's transaction.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sqlite3.h>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "support/db_fixture.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

class SetOpsTest : public testing::DbTest {
 protected:
  SetOpsTest() : DbTest("set.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    Field req = typed_field("R", DataType::Long);
    req.required = true;
    Field strict = text_field("S", 10, false);
    db_.create_table(testing::table_def(
        "T", {typed_field("K", DataType::Long), text_field("A", 4), typed_field("N", DataType::Integer),
              typed_field("C", DataType::Currency), typed_field("D", DataType::Date), req, strict,
              typed_field("U", DataType::Long)},
        {index_on("PK", {"K"}, true), index_on("UX", {"U"}, false, true)}));
    // K, A, N, R, S
    add(1, "abc", 10, 1, "x");
    add(2, "ABC", 20, 2, "y");
    add(3, "b", Value(), 3, "z");
    add(4, Value(), 40, 4, "w");
  }

  void add(int k, const Value& a, const Value& n, int r, const char* s) {
    Recordset rs = db_.open_recordset("T");
    rs.add_new();
    rs.set("K", k);
    rs.set("A", a);
    rs.set("N", n);
    rs.set("R", r);
    rs.set("S", s);
    rs.update();
  }

  // Field `f` of every row in key order.
  std::vector<Value> column(const std::string& f) {
    std::vector<Value> out;
    Recordset rs = db_.open_recordset("T");
    rs.set_index("PK");
    for (; !rs.eof(); rs.move_next()) out.push_back(rs.get(f));
    return out;
  }
};

TEST_F(SetOpsTest, UpdateConvertsAsAssignmentAndCountsRows) {
  EXPECT_EQ(db_.update_rows("T", {{"N", Value("7")}, {"C", Value(1.5)}, {"A", Value(12)}}), 4);
  EXPECT_EQ(column("N"), std::vector<Value>(4, Value(7LL)));
  EXPECT_EQ(column("C"), std::vector<Value>(4, Value::currency_scaled(15000)));
  EXPECT_EQ(column("A"), std::vector<Value>(4, Value("12")));
  EXPECT_EQ(db_.update_rows("T", {{"D", Value("2001/02/03")}}, {{"K", ">=", Value(3)}}), 2);
  EXPECT_EQ(column("D"), (std::vector<Value>{Value(), Value(), Value::date(date_serial(2001, 2, 3)),
                                              Value::date(date_serial(2001, 2, 3))}));
  EXPECT_EQ(db_.update_rows("T", {{"N", Value()}}, {{"K", "=", Value(99)}}), 0);
}

TEST_F(SetOpsTest, RuleBreakingValuesRaiseJetNumbersAndChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Value>> set;
    int error;
  };
  const std::vector<Case> cases = {
      {"conversion", {{"N", Value("abc")}}, err::kDataTypeConversion},
      {"overflow", {{"N", Value(70000)}}, err::kOverflow},
      {"size in CP932 bytes", {{"A", Value("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86")}}, err::kFieldTooSmall},
      {"required", {{"R", Value()}}, err::kNullInRequired},
      {"zero length", {{"S", Value("")}}, err::kZeroLength},
      {"null in primary key", {{"K", Value()}}, err::kNullInIndex},
      {"unique index", {{"U", Value(5)}}, err::kDuplicateKey},
      {"primary key", {{"K", Value(1)}}, err::kDuplicateKey},
      {"unknown field", {{"Q", Value(1)}}, err::kItemNotFound},
      {"earlier field of a failed update", {{"N", Value(1)}, {"U", Value(5)}}, err::kDuplicateKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_number([&] { db_.update_rows("T", c.set); }), c.error);
    EXPECT_EQ(column("N"), (std::vector<Value>{Value(10LL), Value(20LL), Value(), Value(40LL)}));
    EXPECT_EQ(column("U"), std::vector<Value>(4, Value()));
  }
  // Two bytes per kana: two of them fit a Text(4).
  EXPECT_EQ(db_.update_rows("T", {{"A", Value("\xE3\x81\x82\xE3\x81\x84")}}, {{"K", "=", Value(1)}}), 1);
  EXPECT_EQ(error_number([&] { db_.update_rows("T", {{"A", Value(1)}}, {{"K", "~", Value(1)}}); }),
            err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { db_.update_rows("T", {{"N", Value(1)}}, {{"K", "=", Value("x")}}); }),
            err::kCriteriaMismatch);
  EXPECT_EQ(error_number([&] { db_.update_rows("Nope", {{"N", Value(1)}}); }), err::kTableNotFound);
  // A unique value in one row is fine; a rule broken by a value that no row
  // receives is not raised.
  EXPECT_EQ(db_.update_rows("T", {{"U", Value(5)}}, {{"K", "=", Value(2)}}), 1);
  EXPECT_EQ(db_.update_rows("T", {{"R", Value()}}, {{"K", ">", Value(9)}}), 0);
}

TEST_F(SetOpsTest, RowsWhoseOtherFieldsBreakARuleStopTheUpdate) {
  // A required field added to a table with rows leaves them Null.
  Field req2 = typed_field("R2", DataType::Long);
  req2.required = true;
  db_.append_field("T", req2);
  EXPECT_EQ(error_number([&] { db_.update_rows("T", {{"N", Value(1)}}); }), err::kNullInRequired);
  EXPECT_EQ(db_.update_rows("T", {{"N", Value(1)}, {"R2", Value(0)}}), 4);
}

TEST_F(SetOpsTest, ConditionsCompareTextAsJetAndNeverMatchNull) {
  auto keys = [&](const std::vector<Where>& w) { return db_.update_rows("T", {{"N", Value(0)}}, w); };
  EXPECT_EQ(keys({{"A", "=", Value("abc")}}), 2);  // ASCII letters without case
  EXPECT_EQ(keys({{"A", "<>", Value("ABC")}}), 1);  // Null is neither equal nor unequal
  EXPECT_EQ(keys({{"A", ">", Value("abc")}}), 1);
  EXPECT_EQ(keys({{"A", "<", Value("b")}}), 2);
  EXPECT_EQ(keys({{"A", "Is Null", Value()}}), 1);
  EXPECT_EQ(keys({{"A", "Is Not Null", Value()}}), 3);
  EXPECT_EQ(keys({{"A", "=", Value()}}), 0);
  EXPECT_EQ(keys({{"A", "==", Value("abc")}}), 1);  // exact: with case
  EXPECT_EQ(keys({{"K", ">=", Value(2)}, {"K", "<=", Value("3")}}), 2);
  EXPECT_EQ(keys({{"K", "<", Value(2.5)}}), 2);
  // Jet's class order: digits before letters, punctuation before digits.
  db_.update_rows("T", {{"A", Value("1")}}, {{"K", "=", Value(4)}});
  EXPECT_EQ(keys({{"A", "<", Value("a")}}), 1);
  EXPECT_EQ(keys({{"A", ">", Value("-")}}), 4);
}

TEST_F(SetOpsTest, ContainsFindsATextExactly) {
  db_.update_rows("T", {{"S", Value("aN0b")}}, {{"K", "=", Value(1)}});
  db_.update_rows("T", {{"S", Value("an0b")}}, {{"K", "=", Value(2)}});
  db_.update_rows("T", {{"S", Value("\xE5\x90\x8DN0")}}, {{"K", "=", Value(3)}});  // 名N0
  auto keys = [&](const std::vector<Where>& w) { return db_.update_rows("T", {{"N", Value(0)}}, w); };
  EXPECT_EQ(keys({{"S", "Contains", Value("N0")}}), 2);  // with case; after a wide character too
  EXPECT_EQ(keys({{"S", "Contains", Value("n0")}}), 1);
  EXPECT_EQ(keys({{"S", "Contains", Value("N 0")}}), 0);
  EXPECT_EQ(keys({{"A", "Contains", Value("b")}}), 2);  // a Null text holds nothing
  EXPECT_EQ(keys({{"A", "Contains", Value("")}}), 3);
  EXPECT_EQ(keys({{"A", "Contains", Value()}}), 0);
  EXPECT_EQ(error_number([&] { keys({{"N", "Contains", Value("1")}}); }), err::kCriteriaMismatch);
  EXPECT_EQ(db_.delete_rows("T", {{"S", "Contains", Value("N0")}, {"K", ">", Value(1)}}), 1);
  EXPECT_EQ(column("K"), (std::vector<Value>{Value(1LL), Value(2LL), Value(4LL)}));
}

TEST_F(SetOpsTest, DeleteRowsMeetingConditions) {
  EXPECT_EQ(db_.delete_rows("T", {{"A", "=", Value("ABC")}, {"N", ">", Value(15)}}), 1);
  EXPECT_EQ(column("K"), (std::vector<Value>{Value(1LL), Value(3LL), Value(4LL)}));
  EXPECT_EQ(db_.delete_rows("T", {{"N", "Is Null", Value()}}), 1);
  EXPECT_EQ(db_.delete_rows("T"), 2);
  EXPECT_TRUE(column("K").empty());
}

TEST_F(SetOpsTest, RolledBackTransactionUndoesSetBasedWrites) {
  db_.begin();
  EXPECT_EQ(db_.update_rows("T", {{"N", Value(5)}}), 4);
  db_.append_field_filled("T", typed_field("F", DataType::Long), Value(0));
  db_.append_field_filled("T", text_field("G", 5), Value("g"));
  EXPECT_EQ(db_.delete_rows("T", {{"K", "=", Value(1)}}), 1);
  // A failure inside the transaction undoes only its own statement.
  EXPECT_EQ(error_number([&] { db_.update_rows("T", {{"U", Value(1)}}); }), err::kDuplicateKey);
  EXPECT_EQ(column("N"), std::vector<Value>(3, Value(5LL)));
  db_.rollback();
  EXPECT_EQ(column("N"), (std::vector<Value>{Value(10LL), Value(20LL), Value(), Value(40LL)}));
  EXPECT_FALSE(db_.table_def("T").find_field("F"));
  EXPECT_FALSE(db_.table_def("T").find_field("G"));
}

TEST_F(SetOpsTest, AppendFieldFilledGivesExistingRowsTheValueAndNewRowsTheDefault) {
  db_.append_field_filled("T", typed_field("F", DataType::Long, "7"), Value("0"));
  db_.append_field_filled("T", typed_field("B", DataType::Boolean), Value(true));
  db_.append_field_filled("T", typed_field("Y", DataType::Currency), Value(2.5));
  db_.append_field_filled("T", typed_field("Z", DataType::Double), Value(0.25));
  db_.append_field_filled("T", text_field("G", 2), Value("gg"));
  db_.append_field_filled("T", typed_field("H", DataType::Long), Value());
  EXPECT_EQ(column("F"), std::vector<Value>(4, Value(0LL)));
  EXPECT_EQ(column("B"), std::vector<Value>(4, Value(true)));
  EXPECT_EQ(column("Y"), std::vector<Value>(4, Value::currency_scaled(25000)));
  EXPECT_EQ(column("Z"), std::vector<Value>(4, Value(0.25)));
  EXPECT_EQ(column("G"), std::vector<Value>(4, Value("gg")));
  EXPECT_EQ(column("H"), std::vector<Value>(4, Value()));
  add(5, "n", 1, 5, "v");
  EXPECT_EQ(column("F").back(), Value(7LL));
  EXPECT_EQ(column("Y").back(), Value());
  // A new row given Null explicitly stays Null.
  {
    Recordset rs = db_.open_recordset("T");
    rs.set_index("PK");
    rs.seek("=", {Value(1)});
    rs.edit();
    rs.set("F", Value());
    rs.update();
  }
  EXPECT_EQ(column("F").front(), Value());

  EXPECT_EQ(error_number([&] { db_.append_field_filled("T", text_field("X", 2), Value("xyz")); }),
            err::kFieldTooSmall);
  EXPECT_EQ(error_number([&] { db_.append_field_filled("T", text_field("X", 2, false), Value("")); }),
            err::kZeroLength);
  EXPECT_EQ(error_number([&] { db_.append_field_filled("T", typed_field("X", DataType::Byte), Value(300)); }),
            err::kOverflow);
  EXPECT_EQ(error_number([&] { db_.append_field_filled("T", typed_field("F", DataType::Long), Value(1)); }),
            err::kFieldExists);
  EXPECT_FALSE(db_.table_def("T").find_field("X"));
}

TEST_F(SetOpsTest, ReplaceFieldsFilledEqualsDeleteAndAppendInTurn) {
  // The same replacement on a second file, field by field.
  const std::string other = dir_.file("other.mdb");
  {
    Database b = ws_.create_database(other);
    TableDef def = db_.table_def("T");
    b.create_table(def);
    Recordset from = db_.open_recordset("T");
    Recordset to = b.open_recordset("T");
    for (; !from.eof(); from.move_next()) {
      to.add_new();
      for (int i = 0; i < static_cast<int>(def.fields.size()); ++i) to.set(i, from.get(i));
      to.update();
    }
  }
  Field c = typed_field("C", DataType::Currency);        // same storage: column kept
  Field a = text_field("A", 8);                           // same storage, left Null
  Field n = typed_field("N", DataType::Double);           // other storage: column rebuilt
  Field x = typed_field("X", DataType::Long, "3");        // new
  const std::vector<std::pair<Field, Value>> fields = {
      {c, Value(2.5)}, {a, Value()}, {n, Value(0.5)}, {x, Value(1)}};
  db_.replace_fields_filled("T", fields);
  {
    Database b = ws_.open_database(other);
    for (const auto& [f, v] : fields) {
      if (b.table_def("T").find_field(f.name)) b.delete_field("T", f.name);
      if (v.is_null()) {
        b.append_field("T", f);
      } else {
        b.append_field_filled("T", f, v);
      }
    }
  }
  db_.close();
  EXPECT_EQ(test::dump_db(ws_, path_).dump(1), test::dump_db(ws_, other).dump(1));
  db_ = ws_.open_database(path_);
  EXPECT_EQ(column("C"), std::vector<Value>(4, Value::currency_scaled(25000)));
  EXPECT_EQ(column("A"), std::vector<Value>(4, Value()));
  // A field an index uses cannot go; nothing changed then.
  EXPECT_EQ(error_number([&] { db_.replace_fields_filled("T", {{x, Value(2)}, {typed_field("U", DataType::Long), Value(1)}}); }),
            err::kFieldInIndex);
  EXPECT_EQ(column("X"), std::vector<Value>(4, Value(1LL)));
}


// Rows that already hold a fill value are left as they are: a text counts
// as held only byte for byte, a number only as the integer it is stored as.
TEST_F(SetOpsTest, ReplaceFieldsFilledGivesEveryRowTheValueExactly) {
  db_.replace_fields_filled("T", {{text_field("A", 4), Value("abc")}, {typed_field("N", DataType::Integer), Value(20)}});
  EXPECT_EQ(column("A"), std::vector<Value>(4, Value("abc")));
  EXPECT_EQ(column("N"), std::vector<Value>(4, Value(20LL)));
  db_.replace_fields_filled("T", {{text_field("A", 4), Value("ABC")}});
  EXPECT_EQ(column("A"), std::vector<Value>(4, Value("ABC")));
}

TEST_F(SetOpsTest, FilledNumbersReadAsTheStoredFormOfAnAssignment) {
  db_.append_field_filled("T", typed_field("F1", DataType::Single), Value(1.35));
  db_.append_field_filled("T", typed_field("F2", DataType::Double), Value(-0.1));
  db_.append_field_filled("T", typed_field("F3", DataType::Double), Value(100));
  db_.replace_fields_filled("T", {{typed_field("F4", DataType::Single), Value("2.5")}});
  add(5, "n", 1, 5, "n");
  Recordset rs = db_.open_recordset("T");
  rs.set_index("PK");
  rs.seek("=", {Value(5)});
  rs.edit();
  for (const char* f : {"F1", "F2", "F3", "F4"}) rs.set(f, Value());
  rs.set("F1", Value(1.35));
  rs.set("F2", Value(-0.1));
  rs.set("F3", Value(100));
  rs.set("F4", Value("2.5"));
  rs.update();
  for (const char* f : {"F1", "F2", "F3", "F4"}) {
    const auto values = column(f);
    EXPECT_EQ(values, std::vector<Value>(5, values.back())) << f;
  }
}

// Writes whose value depends on the row's own text: done set-based only when
// every changed row keeps the rules, otherwise not at all (empty result).
TEST_F(SetOpsTest, ReplaceFirstTextChangesOnlyTheFirstOccurrence) {
  db_.append_field("T", typed_field("M", DataType::Memo));
  db_.update_rows("T", {{"M", Value("\xE3\x81\x82\r\xE3\x81\x84\r")}}, {{"K", "=", Value(1)}});
  db_.update_rows("T", {{"M", Value("\r")}}, {{"K", "=", Value(2)}});
  db_.update_rows("T", {{"M", Value("none")}}, {{"K", "=", Value(3)}});
  EXPECT_EQ(db_.replace_first_text("T", "M", "\r", ";=;"), 2);
  EXPECT_EQ(column("M"), (std::vector<Value>{Value("\xE3\x81\x82;=;\xE3\x81\x84\r"), Value(";=;"), Value("none"),
                                              Value()}));
  // Found byte for byte, within the condition only.
  EXPECT_EQ(db_.replace_first_text("T", "A", "B", "c"), 1);
  EXPECT_EQ(db_.replace_first_text("T", "A", "b", "X", {{"K", ">", Value(2)}}), 1);
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("AcC"), Value("X"), Value()}));
  EXPECT_EQ(error_number([&] { db_.replace_first_text("T", "N", "1", "2"); }), err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { db_.replace_first_text("T", "A", "", "2"); }), err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { db_.replace_first_text("T", "Q", "a", "b"); }), err::kItemNotFound);
}

TEST_F(SetOpsTest, ReplaceFirstTextChangesNothingWhenARowWouldBreakARule) {
  const auto a_before = column("A");
  // "abc" -> "aXXbc" is 5 bytes for a Text(4); "ABC" has no "a".
  EXPECT_EQ(db_.replace_first_text("T", "A", "a", "aXX"), std::nullopt);
  // Two kana are four CP932 bytes: they fit; three do not.
  const std::vector<Where> row3 = {{"K", "=", Value(3)}};
  EXPECT_EQ(db_.replace_first_text("T", "A", "b", "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86", row3), std::nullopt);
  EXPECT_EQ(column("A"), a_before);
  EXPECT_EQ(db_.replace_first_text("T", "A", "b", "\xE3\x81\x82\xE3\x81\x84", row3), 1);
  // Zero length where the field does not allow it.
  EXPECT_EQ(db_.replace_first_text("T", "S", "x", ""), std::nullopt);
  EXPECT_EQ(db_.replace_first_text("T", "S", "x", "xx"), 1);
  // Another field of a changed row breaks its rule: R2 is required and Null.
  Field req2 = typed_field("R2", DataType::Long);
  req2.required = true;
  db_.append_field("T", req2);
  EXPECT_EQ(db_.replace_first_text("T", "S", "y", "z"), std::nullopt);
  db_.update_rows("T", {{"R2", Value(0)}}, {{"K", "=", Value(2)}});
  EXPECT_EQ(db_.replace_first_text("T", "S", "y", "z"), 1);  // only row 2 changes
  // A field of a unique index is left to the row-by-row path.
  db_.append_field("T", text_field("V", 10));
  db_.append_index("T", index_on("VX", {"V"}, false, true));
  db_.update_rows("T", {{"V", Value("v1")}, {"R2", Value(0)}}, {{"K", "=", Value(1)}});
  EXPECT_EQ(db_.replace_first_text("T", "V", "1", "2"), std::nullopt);
  EXPECT_EQ(column("V"), (std::vector<Value>{Value("v1"), Value(), Value(), Value()}));
}

// The new text is the one SQLite's own instr(), substr() and length() make of
// it, byte for byte: characters counted alike (malformed bytes included),
// texts ending at a NUL where those functions end them.
TEST_F(SetOpsTest, ReplaceFirstTextCutsWhereSqlitesTextFunctionsCut) {
  using namespace std::string_literals;
  db_.append_field("T", typed_field("M", DataType::Memo));
  sqlite3* h = db_.connection()->handle();
  const auto bind = [](sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  // The stored bytes of M in row 1, or "<null>".
  const auto stored = [&] {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(h, "SELECT CAST(M AS BLOB) FROM T WHERE K = 1", -1, &s, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s, 0));
    std::string out = sqlite3_column_type(s, 0) == SQLITE_NULL ? "<null>" : std::string(p ? p : "", sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
    return out;
  };
  struct Case {
    std::string text, find, replacement;
  };
  const std::vector<Case> cases = {
      {"ab\rcd\r", "\r", ";=;"},
      {"\rabc", "\r", ";=;"},
      {"abc\r", "\r", ""},
      {"\xE3\x81\x82\xE3\x81\x84\r\xE3\x81\x86", "\r", ";=;"},
      {"\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86", "\xE3\x81\x84", "X"},
      {"x;=;y;=;", ";=", "\xE3\x81\x82"},
      {"\x80\x80" "a\rb", "\r", "<>"},
      {"\xC3" "a\rb", "\r", "<>"},
      {"\xE3\x81\x82\x82\x82\rz", "\r", "<>"},
      {"\xE3\x81\x82\x82", "\x82", "<>"},
      {"\xF0\x9F\x98\x80\x80\r", "\r", "<>"},
      {"ab\0c\rd"s, "\r", ";=;"},
      {"xa\0by"s, "a\0b"s, "R"},
      {"ab\rc", "\r", "in\0side"s},
  };
  sqlite3_stmt* expected_stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(h,
                               "SELECT CAST(substr(?1, 1, instr(?1, ?2) - 1) || ?3 || substr(?1, instr(?1, ?2) + "
                               "length(?2)) AS BLOB), instr(?1, ?2) > 0",
                               -1, &expected_stmt, nullptr),
            SQLITE_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " " + ::testing::PrintToString(c.find));
    sqlite3_reset(expected_stmt);
    bind(expected_stmt, 1, c.text);
    bind(expected_stmt, 2, c.find);
    bind(expected_stmt, 3, c.replacement);
    ASSERT_EQ(sqlite3_step(expected_stmt), SQLITE_ROW);
    const auto* p = static_cast<const char*>(sqlite3_column_blob(expected_stmt, 0));
    const std::string expected(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(expected_stmt, 0)));
    const bool found = sqlite3_column_int(expected_stmt, 1) != 0;
    sqlite3_stmt* put = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "UPDATE T SET M = ?1 WHERE K = 1", -1, &put, nullptr), SQLITE_OK);
    bind(put, 1, c.text);
    ASSERT_EQ(sqlite3_step(put), SQLITE_DONE);
    sqlite3_finalize(put);
    EXPECT_EQ(db_.replace_first_text("T", "M", c.find, c.replacement, {{"K", "=", Value(1)}}), found ? 1 : 0);
    EXPECT_EQ(stored(), found ? expected : c.text);
  }
  sqlite3_finalize(expected_stmt);
  // A value that is not a text is never changed.
  ASSERT_EQ(sqlite3_exec(h, "UPDATE T SET M = CAST('a' || char(13) || 'b' AS BLOB) WHERE K = 1", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(db_.replace_first_text("T", "M", "\r", ";=;", {{"K", "=", Value(1)}}), 0);
}

TEST_F(SetOpsTest, MapTextValuesFindsKeysInJetOrder) {
  const std::vector<std::pair<std::string, Value>> map = {
      {"Abc", Value("n1")}, {"ABC", Value("ignored: an equal key came first")}, {"zz", Value("unused")}};
  EXPECT_EQ(db_.map_text_values("T", "A", map), 2);
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("n1"), Value("n1"), Value("b"), Value()}));
  // An exact condition: only the row whose S is "z".
  EXPECT_EQ(db_.map_text_values("T", "A", {{"b", Value("B2")}, {"n1", Value("n2")}}, {{"S", "==", Value("z")}}), 1);
  EXPECT_EQ(db_.map_text_values("T", "A", {{"b", Value("B2")}}, {{"S", "==", Value("Z")}}), 0);
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("n1"), Value("n1"), Value("B2"), Value()}));
  EXPECT_EQ(db_.map_text_values("T", "A", {}), 0);
  EXPECT_EQ(error_number([&] { db_.map_text_values("T", "N", map); }), err::kInvalidArgument);
}

TEST_F(SetOpsTest, MapTextValuesChangesNothingWhenARowCannotTakeItsValue) {
  const auto before = column("A");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Value>> map;
  };
  const std::vector<Case> cases = {
      {"too long in CP932 bytes", {{"abc", Value("ok")}, {"b", Value("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86")}}},
      {"no value", {{"abc", Value("ok")}, {"b", Value()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db_.map_text_values("T", "A", c.map), std::nullopt);
    EXPECT_EQ(column("A"), before);
  }
  // Such a value harms nothing while no row holds its key.
  EXPECT_EQ(db_.map_text_values("T", "A", {{"b", Value("ok")}, {"nobody", Value()}, {"q", Value("toolong")}}), 1);
  EXPECT_EQ(db_.map_text_values("T", "S", {{"x", Value("")}}), std::nullopt);  // zero length
  Field req2 = typed_field("R2", DataType::Long);
  req2.required = true;
  db_.append_field("T", req2);
  EXPECT_EQ(db_.map_text_values("T", "A", {{"ok", Value("ok2")}}), std::nullopt);
  db_.update_rows("T", {{"R2", Value(0)}}, {{"K", "=", Value(3)}});
  EXPECT_EQ(db_.map_text_values("T", "A", {{"ok", Value("ok2")}}), 1);
}

TEST_F(SetOpsTest, RowDependentWritesTakePartInTheTransaction) {
  db_.begin();
  EXPECT_EQ(db_.map_text_values("T", "A", {{"abc", Value("m")}}), 2);
  EXPECT_EQ(db_.replace_first_text("T", "S", "x", "x2"), 1);
  EXPECT_EQ(db_.map_text_values("T", "A", {{"m", Value()}}), std::nullopt);
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("m"), Value("m"), Value("b"), Value()}));
  db_.rollback();
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC"), Value("b"), Value()}));
  EXPECT_EQ(column("S"), (std::vector<Value>{Value("x"), Value("y"), Value("z"), Value("w")}));
}

// A stored value the layer itself would not write (a text longer than its
// field, malformed UTF-8, an empty text where none is allowed, a number in a
// text field), put in place behind the layer's back.
void store_raw(Database& db, const std::string& sql) {
  ASSERT_EQ(sqlite3_exec(db.connection()->handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// The two forms of a rewrite: values gathered first, or worked out while
// one UPDATE writes the rows. Both behave alike.
using RewriteForm = std::function<std::optional<long>(Database&, const std::string&, const std::vector<std::string>&,
                                                       const std::vector<std::string>&, const Database::RowRewrite&,
                                                       const std::vector<Where>&)>;
const std::pair<const char*, RewriteForm> kRewriteForms[] = {
    {"gathered", [](Database& d, const auto& t, const auto& r, const auto& w, const auto& f,
                    const auto& c) { return d.rewrite_rows(t, r, w, f, c); }},
    {"in place", [](Database& d, const auto& t, const auto& r, const auto& w, const auto& f,
                    const auto& c) { return d.rewrite_rows_in_place(t, r, w, f, c); }}};

// rewrite_rows: values worked out per row, written all at once or not at all.
TEST_F(SetOpsTest, RewriteRowsWritesTheValuesEachRowIsGiven) {
  const auto bang = [](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
    if (row[1].is_null()) return std::nullopt;  // no A: left as it is
    return std::vector<Value>{Value(row[1].to_text() + "!"), Value(row[0].to_int() * 100)};
  };
  for (const auto& [form, rewrite] : kRewriteForms) {
    SCOPED_TRACE(form);
    db_.begin();
    EXPECT_EQ(rewrite(db_, "T", {"K", "A"}, {"A", "N"}, bang, {{"K", ">=", Value(2)}}), 2);
    EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC!"), Value("b!"), Value()}));
    EXPECT_EQ(column("N"), (std::vector<Value>{Value(10LL), Value(200LL), Value(300LL), Value(40LL)}));
    // Values are converted as assignments are.
    EXPECT_EQ(rewrite(db_, "T", {"K"}, {"N"},
                             [](const std::vector<Value>&) { return std::optional(std::vector<Value>{Value("7")}); },
                             {}),
              4);
    EXPECT_EQ(column("N"), std::vector<Value>(4, Value(7LL)));
    EXPECT_EQ(error_number([&] { rewrite(db_, "T", {"K"}, {"N", "n"}, bang, {}); }), err::kInvalidArgument);
    EXPECT_EQ(error_number([&] { rewrite(db_, "T", {"X"}, {"N"}, bang, {}); }), err::kItemNotFound);
    db_.rollback();
  }
}

// In place, the rewrite sees each row once, and a row it leaves keeps every
// value as it was stored.
TEST_F(SetOpsTest, RewriteRowsInPlaceSeesEachRowOnce) {
  std::vector<long long> seen;
  const auto rewrite = [&](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
    seen.push_back(row[0].to_int());
    if (row[0].to_int() % 2 == 0) return std::nullopt;
    return std::vector<Value>{Value(row[0].to_int()), Value(row[0].to_text() + "x"), Value(1)};
  };
  store_raw(db_, "UPDATE T SET N = 2.5 WHERE K = 2");
  EXPECT_EQ(db_.rewrite_rows_in_place("T", {"K"}, {"N", "A", "C"}, rewrite), 2);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<long long>{1, 2, 3, 4}));
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("1x"), Value("ABC"), Value("3x"), Value()}));
  EXPECT_EQ(column("N"), (std::vector<Value>{Value(1LL), Value(2LL), Value(3LL), Value(40LL)}));
  // The row left keeps the real its integer field held.
  sqlite3_stmt* raw = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.connection()->handle(), "SELECT typeof(N) FROM T WHERE K = 2", -1, &raw, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(raw), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)), "real");
  sqlite3_finalize(raw);
  EXPECT_EQ(column("C"), (std::vector<Value>{Value::currency_scaled(10000), Value(), Value::currency_scaled(10000),
                                             Value()}));
}

// In place with values set in every row that meets the conditions: a row
// the rewrite leaves takes them too, and is checked as every changed row.
TEST_F(SetOpsTest, RewriteRowsInPlaceSetsFixedValuesInEveryRow) {
  const auto rewrite = [](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
    if (row[0].to_int() == 2) return std::nullopt;
    return std::vector<Value>{Value(row[0].to_text() + "x")};
  };
  EXPECT_EQ(db_.rewrite_rows_in_place("T", {"K"}, {"A"}, rewrite, {{"K", ">=", Value(2)}},
                                      {{"N", Value()}, {"S", Value("s")}}),
            3);
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC"), Value("3x"), Value("4x")}));
  EXPECT_EQ(column("N"), (std::vector<Value>{Value(10LL), Value(), Value(), Value()}));
  EXPECT_EQ(column("S"), (std::vector<Value>{Value("x"), Value("s"), Value("s"), Value("s")}));
  // A value its field cannot take, a field given twice, a row the rewrite
  // leaves that breaks a rule: nothing changes.
  EXPECT_EQ(db_.rewrite_rows_in_place("T", {"K"}, {"A"}, rewrite, {}, {{"R", Value()}}), std::nullopt);
  EXPECT_EQ(error_number([&] { db_.rewrite_rows_in_place("T", {"K"}, {"A"}, rewrite, {}, {{"A", Value("a")}}); }),
            err::kInvalidArgument);
  store_raw(db_, "UPDATE T SET S = '' WHERE K = 2");
  EXPECT_EQ(db_.rewrite_rows_in_place("T", {"K"}, {"A"}, rewrite, {}, {{"N", Value(1)}}), std::nullopt);
  EXPECT_EQ(column("N"), (std::vector<Value>{Value(10LL), Value(), Value(), Value()}));
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC"), Value("3x"), Value("4x")}));
}

// In place, each row is worked out once wherever the fields stand: the first
// field written stands after the other in the table (its column kept where a
// field of the same type replaced it), a mapped and a set field before both.
TEST_F(SetOpsTest, RewriteRowsInPlaceWorksEachRowOutWhereverItsFieldsStand) {
  db_.replace_fields_filled("T", {{typed_field("C", DataType::Currency), Value()}});
  long calls = 0;
  const auto rewrite = [&](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
    ++calls;
    if (row[0].to_int() == 3) return std::nullopt;
    return std::vector<Value>{Value("s" + row[0].to_text() + "-" + (row[1].is_null() ? "" : row[1].to_text())), Value(row[0].to_int() + 0.5)};
  };
  const TextFieldsMap map{{"A"}, {{"abc", Value("m")}}, {}, 2};
  const Value null;
  const std::vector<Value> a_before = {Value("abc"), Value("ABC"), Value("b"), null};
  const std::vector<Value> s_before = {Value("x"), Value("y"), Value("z"), Value("w")};
  const std::vector<Value> n_before = {Value(10LL), Value(20LL), null, Value(40LL)};
  const std::vector<Value> c_before(4, null);
  struct Case {
    const char* name;
    const char* raw;  // stored before the write
    bool with_set;
    std::optional<long> count;
  };
  const std::vector<Case> cases = {
      {"every row keeps to the rules", "", false, 3},
      {"with a set field", "", true, 4},
      {"a row the rewrite leaves breaks a rule", "UPDATE T SET R = NULL WHERE K = 3", false, 3},
      {"... and takes the set field", "UPDATE T SET R = NULL WHERE K = 3", true, std::nullopt},
      {"a row the rewrite changes breaks a rule", "UPDATE T SET R = NULL WHERE K = 4", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    if (*c.raw != '\0') store_raw(db_, c.raw);
    calls = 0;
    const std::vector<std::pair<std::string, Value>> set =
        c.with_set ? std::vector<std::pair<std::string, Value>>{{"N", Value(7)}}
                   : std::vector<std::pair<std::string, Value>>{};
    EXPECT_EQ(db_.rewrite_rows_in_place("T", {"K", "R"}, {"S", "C"}, rewrite, {}, set, &map), c.count);
    if (c.count) {
      EXPECT_EQ(calls, 4);
      EXPECT_EQ(column("A"), (std::vector<Value>{Value("m"), Value("m"), Value("b"), null}));
      EXPECT_EQ(column("S"), (std::vector<Value>{Value("s1-1"), Value("s2-2"), Value("z"), Value("s4-4")}));
      EXPECT_EQ(column("C"), (std::vector<Value>{Value::currency_scaled(15000), Value::currency_scaled(25000), null,
                                                 Value::currency_scaled(45000)}));
      EXPECT_EQ(column("N"), c.with_set ? std::vector<Value>(4, Value(7LL)) : n_before);
    } else {
      EXPECT_EQ(column("A"), a_before);
      EXPECT_EQ(column("S"), s_before);
      EXPECT_EQ(column("C"), c_before);
      EXPECT_EQ(column("N"), n_before);
    }
    db_.rollback();
  }
}

// rewrite_rows_in_order gives the rows in the order of an index, a walk
// along it would meet them in: descending fields, texts in Jet's order, and
// rows of equal keys in the order they were added.
TEST_F(SetOpsTest, RewriteRowsInOrderGivesTheRowsInIndexOrder) {
  db_.append_index("T", index_on("ByNA", {"-N", "A"}));
  add(5, "abc", 20, 5, "v");
  std::vector<long long> seen;
  const auto mark = [&](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
    seen.push_back(row[0].to_int());
    if (row[0].to_int() == 5) return std::vector<Value>{Value("m")};
    return std::nullopt;
  };
  // N: 10, 20, Null, 40, 20; A: abc, ABC, b, Null, abc.
  EXPECT_EQ(db_.rewrite_rows_in_order("T", "ByNA", {"K"}, {"A"}, mark), 1);
  EXPECT_EQ(seen, (std::vector<long long>{4, 2, 5, 1, 3}));
  seen.clear();
  EXPECT_EQ(db_.rewrite_rows_in_order("T", "ByNA", {"K"}, {"A"}, mark, {{"N", ">=", Value(20)}}), 1);
  EXPECT_EQ(seen, (std::vector<long long>{4, 2, 5}));
  EXPECT_EQ(error_number([&] { db_.rewrite_rows_in_order("T", "Nope", {"K"}, {"A"}, mark); }), err::kItemNotFound);
}

TEST_F(SetOpsTest, RewriteRowsChangesNothingWhenARowCannotTakeItsValues) {
  Field req2 = typed_field("R2", DataType::Long);
  req2.required = true;
  struct Case {
    const char* name;
    std::string field;
    Value value;    // given to row K = 2; the other rows get their own K
    bool add_required = false;
  };
  const std::vector<Case> cases = {
      {"too long in CP932 bytes", "A", Value("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86")},
      {"zero length", "S", Value("")},
      {"Null in a required field", "R", Value()},
      {"Null in the primary key", "K", Value()},
      {"not a number", "N", Value("x")},
      {"another field breaks a rule", "N", Value(5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.add_required) db_.append_field("T", req2);
    const auto before = column(c.field);
    const auto rewrite = [&](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
      if (row[0].to_int() == 2) return std::vector<Value>{c.value};
      return std::vector<Value>{c.field == "K" ? row[0] : c.field == "N" ? Value(1) : Value("ok")};
    };
    for (const auto& [form, rewrite_form] : kRewriteForms) {
      SCOPED_TRACE(form);
      EXPECT_EQ(rewrite_form(db_, "T", {"K"}, {c.field}, rewrite, {}), std::nullopt);
      EXPECT_EQ(column(c.field), before);
    }
  }
}

TEST_F(SetOpsTest, RewriteRowsLeavesKeysWhoseDuplicateDependsOnOrder) {
  for (const auto& [form, rewrite] : kRewriteForms) {
    SCOPED_TRACE(form);
    db_.begin();
    const auto keys = [&](auto next) {
      return rewrite(db_, "T", {"K"}, {"K"}, [&](const std::vector<Value>& row) {
        return std::optional(std::vector<Value>{Value(next(row[0].to_int()))});
      }, {});
    };
    // Row 1 would take row 2's key before row 2 leaves it; or, the other way,
    // row 2 row 1's key after row 1 left it: either way the order decides.
    EXPECT_EQ(keys([](long long k) { return k + 1; }), std::nullopt);
    EXPECT_EQ(keys([](long long k) { return k - 1; }), std::nullopt);
    // Two rows taking one new key.
    EXPECT_EQ(keys([](long long k) { return k < 3 ? 100 : k; }), std::nullopt);
    EXPECT_EQ(column("K"), (std::vector<Value>{Value(1LL), Value(2LL), Value(3LL), Value(4LL)}));
    EXPECT_EQ(keys([](long long k) { return k + 10; }), 4);
    EXPECT_EQ(column("K"), (std::vector<Value>{Value(11LL), Value(12LL), Value(13LL), Value(14LL)}));
    // A row that keeps its key in a unique index is no duplicate of itself.
    EXPECT_EQ(db_.update_rows("T", {{"U", Value(5)}}, {{"K", "=", Value(11)}}), 1);
    EXPECT_EQ(rewrite(db_, "T", {"U"}, {"U", "N"},
                               [](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
                                 if (row[0].is_null()) return std::nullopt;
                                 return std::vector<Value>{row[0], Value(1)};
                               },
                               {}),
              1);
    db_.rollback();
  }
}

TEST_F(SetOpsTest, RewriteRowsThatGiveUpChangeNothing) {
  struct GiveUp {};
  int seen = 0;
  const auto rewrite = [&](const std::vector<Value>&) -> std::optional<std::vector<Value>> {
    if (++seen == 3) throw GiveUp{};
    return std::vector<Value>{Value("new")};
  };
  for (const auto& [form, rewrite_form] : kRewriteForms) {
    SCOPED_TRACE(form);
    seen = 0;
    EXPECT_THROW(rewrite_form(db_, "T", {"K"}, {"A"}, rewrite, {}), GiveUp);
    EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC"), Value("b"), Value()}));
    // Within the file's transaction, as every write.
    db_.begin();
    seen = -10;
    EXPECT_EQ(rewrite_form(db_, "T", {"K"}, {"A"}, rewrite, {}), 4);
    db_.rollback();
    EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC"), Value("b"), Value()}));
  }
}


// Every row-dependent write checks the unchanged fields of each row it
// changes (texts by their length in CP932 bytes), and changes nothing when
// one breaks a rule; a row it does not change may break any rule.
TEST_F(SetOpsTest, RowDependentWritesCheckTheOtherFieldsOfEveryChangedRow) {
  db_.append_field("T", typed_field("M", DataType::Memo));
  db_.append_field("T", text_field("P", 2));
  db_.update_rows("T", {{"M", Value("m\r")}, {"P", Value("p")}});
  struct Case {
    const char* name;
    const char* raw;  // applied to row 4, the last one written
    bool done;
  };
  const std::vector<Case> cases = {
      {"text longer than its field", "UPDATE T SET A = 'abcde' WHERE K = 4", false},
      {"half-width kana: one CP932 byte each", "UPDATE T SET A = '\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xEF\xBD\xB4' WHERE K = 4", true},
      {"kana: two CP932 bytes each", "UPDATE T SET A = '\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86' WHERE K = 4", false},
      {"malformed bytes count two", "UPDATE T SET A = CAST(x'ffffff' AS TEXT) WHERE K = 4", false},
      {"malformed bytes that fit", "UPDATE T SET A = CAST(x'ff61' AS TEXT) WHERE K = 4", true},
      {"a number stored in a text field", "UPDATE T SET A = 12345 WHERE K = 4", false},
      {"a short number", "UPDATE T SET A = 1234 WHERE K = 4", true},
      {"zero length", "UPDATE T SET S = '' WHERE K = 4", false},
      {"an empty binary value", "UPDATE T SET S = x'' WHERE K = 4", false},
      {"a text beginning with NUL has length 0", "UPDATE T SET S = CAST(x'0061' AS TEXT) WHERE K = 4", false},
      {"a binary value longer than its field", "UPDATE T SET A = x'6162636465' WHERE K = 4", false},
      {"a binary value that fits", "UPDATE T SET A = x'61626364' WHERE K = 4", true},
      {"required Null", "UPDATE T SET R = NULL WHERE K = 4", false},
      {"broken row not changed", "UPDATE T SET R = NULL, A = 'abcdef', M = 'no return', P = 'zz' WHERE K = 4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    store_raw(db_, c.raw);
    const auto m_before = column("M");
    const auto p_before = column("P");
    const auto replaced = db_.replace_first_text("T", "M", "\r", ";=;");
    EXPECT_EQ(replaced.has_value(), c.done);
    if (!c.done) {
      EXPECT_EQ(column("M"), m_before);
    }
    const auto mapped = db_.map_text_values("T", "P", {{"p", Value("q")}});
    EXPECT_EQ(mapped.has_value(), c.done);
    if (!c.done) {
      EXPECT_EQ(column("P"), p_before);
    }
    // In place, the rows the rewrite leaves are not checked.
    const auto p_now = column("P");
    const auto rewritten = db_.rewrite_rows_in_place("T", {"P"}, {"P"}, [](const std::vector<Value>& row) {
      return row[0].is_null() || row[0].to_text() == "zz" ? std::nullopt
                                                          : std::optional(std::vector<Value>{Value("r")});
    });
    EXPECT_EQ(rewritten.has_value(), c.done);
    if (!c.done) {
      EXPECT_EQ(column("P"), p_now);
    }
    db_.rollback();
  }
}

// rows_break_rules names the rows an update through a recordset would
// refuse whatever it assigned, looking at the fields named only.
TEST_F(SetOpsTest, RowsBreakRulesLooksAtTheNamedFieldsOnly) {
  struct Case {
    const char* name;
    const char* raw;  // applied to row 4
    std::vector<std::string> fields;
    bool breaks;
  };
  const std::vector<Case> cases = {
      {"rows as added", "", {"K", "A", "N", "C", "D", "R", "S", "U"}, false},
      {"required Null", "UPDATE T SET R = NULL WHERE K = 4", {"R"}, true},
      {"required Null not named", "UPDATE T SET R = NULL WHERE K = 4", {"A", "S", "N"}, false},
      {"Null in the primary index", "UPDATE T SET K = NULL WHERE K = 4", {"K"}, true},
      {"Null in a unique index that is not required", "UPDATE T SET U = NULL", {"U"}, false},
      {"zero length", "UPDATE T SET S = '' WHERE K = 4", {"S"}, true},
      {"zero length allowed", "UPDATE T SET A = '' WHERE K = 4", {"A"}, false},
      {"kana: two CP932 bytes each", "UPDATE T SET A = '\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86' WHERE K = 4", {"A"}, true},
      {"half-width kana: one CP932 byte each",
       "UPDATE T SET A = '\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xEF\xBD\xB4' WHERE K = 4", {"A"}, false},
      {"no field", "UPDATE T SET R = NULL WHERE K = 4", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    if (*c.raw != '\0') store_raw(db_, c.raw);
    EXPECT_EQ(db_.rows_break_rules("T", c.fields), c.breaks);
    db_.rollback();
  }
  EXPECT_EQ(error_number([&] { db_.rows_break_rules("T", {"X"}); }), 3265);
}

// map_text_fields is map_text_values of each field in turn, in one
// statement: the same rows change the same way, and a row the writes one
// after another would stop at (a field's old text counts while an earlier
// field is written) stops it too.
TEST_F(SetOpsTest, MapTextFieldsIsMapTextValuesFieldAfterField) {
  db_.append_field("T", text_field("P", 3));
  db_.update_rows("T", {{"P", Value("p")}});
  using Map = std::vector<std::pair<std::string, Value>>;
  struct Case {
    const char* name;
    const char* raw;  // stored before both writes
    Map map;
    std::vector<Where> where;
  };
  const std::vector<Case> cases = {
      {"keys in either field", "", {{"abc", Value("n1")}, {"p", Value("q")}, {"B", Value("bb")}}, {}},
      {"a condition", "", {{"abc", Value("n1")}, {"p", Value("q")}}, {{"K", ">=", Value(2)}}},
      {"first field's old text too long, first field written", "UPDATE T SET A = 'abcdef' WHERE K = 3",
       {{"abcdef", Value("ok")}, {"p", Value("q")}}, {}},
      {"first field's old text too long, only the second written", "UPDATE T SET A = 'abcdef' WHERE K = 3",
       {{"p", Value("q")}}, {}},
      {"second field's old text too long, only the first written", "UPDATE T SET P = 'pppp' WHERE K = 1",
       {{"abc", Value("n1")}}, {}},
      {"second field's old text too long, both written", "UPDATE T SET P = 'pppp' WHERE K = 1",
       {{"abc", Value("n1")}, {"pppp", Value("q")}}, {}},
      {"second field's old text too long, row not written", "UPDATE T SET P = 'pppp' WHERE K = 4",
       {{"abc", Value("n1")}}, {}},
      {"a new value that does not fit the second field", "", {{"abc", Value("n1")}, {"p", Value("long")}}, {}},
      {"a value that fits the first field alone", "UPDATE T SET P = 'abc' WHERE K = 2", {{"abc", Value("four")}}, {}},
      {"another field breaks a rule", "UPDATE T SET R = NULL WHERE K = 2", {{"p", Value("q")}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    if (*c.raw != '\0') store_raw(db_, c.raw);
    db_.begin();
    const bool chained = db_.map_text_values("T", "A", c.map, c.where).has_value() &&
                         db_.map_text_values("T", "P", c.map, c.where).has_value();
    const auto a_chained = column("A");
    const auto p_chained = column("P");
    db_.rollback();
    const auto a_before = column("A");
    const auto p_before = column("P");
    const auto at_once = db_.map_text_fields("T", {"A", "P"}, c.map, c.where);
    EXPECT_EQ(at_once.has_value(), chained);
    EXPECT_EQ(column("A"), chained ? a_chained : a_before);
    EXPECT_EQ(column("P"), chained ? p_chained : p_before);
    db_.rollback();
  }
  EXPECT_EQ(db_.map_text_fields("T", {"A", "P"}, {{"abc", Value("n1")}}), 2);
  EXPECT_EQ(db_.map_text_fields("T", {"A", "P"}, {}), 0);
  EXPECT_EQ(error_number([&] { db_.map_text_fields("T", {"A", "P"}, {}, {{"P", "=", Value("p")}}); }),
            err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { db_.map_text_fields("T", {"A", "N"}, {}); }), err::kInvalidArgument);
}

// A rewrite in place that makes a map_text_fields write as well ends as the
// two writes one after the other end, wherever map_text_fields_rows finds
// that the map's write would be made (and counts the rows it changes):
// the rows the map leaves are checked with their mapped fields too.
TEST_F(SetOpsTest, RewriteRowsInPlaceWithAMapIsTheMapAndThenTheRewrite) {
  db_.append_field("T", text_field("P", 3));
  db_.update_rows("T", {{"P", Value("p")}});
  db_.append_index("T", index_on("ByP", {"P", "K"}));
  using Map = std::vector<std::pair<std::string, Value>>;
  const auto rewrite = [](const std::vector<Value>& row) -> std::optional<std::vector<Value>> {
    return std::vector<Value>{Value(row[0].to_int() * 10 + 1)};
  };
  struct Case {
    const char* name;
    const char* raw;  // stored before the writes
    Map map;
    std::vector<Where> where;
  };
  const std::vector<Case> cases = {
      {"keys in either field, a Null code", "", {{"abc", Value("n1")}, {"p", Value("q")}, {"B", Value("bb")}}, {}},
      {"an exact condition", "", {{"abc", Value("n1")}, {"p", Value("q")}}, {{"S", "==", Value("x")}}},
      {"an exact condition no row meets", "", {{"abc", Value("n1")}}, {{"S", "==", Value("X")}}},
      {"a new value too long for its field", "", {{"abc", Value("n1")}, {"p", Value("long")}}, {}},
      {"a changed row breaks a rule in another field", "UPDATE T SET R = NULL WHERE K = 2",
       {{"abc", Value("n1")}}, {}},
      {"a row the map leaves breaks a rule in another field", "UPDATE T SET R = NULL WHERE K = 3",
       {{"abc", Value("n1")}}, {}},
      {"a row the map leaves keeps a mapped text too long", "UPDATE T SET P = 'pppp' WHERE K = 4",
       {{"abc", Value("n1")}}, {}},
      {"a row the map's condition leaves keeps a mapped text too long", "UPDATE T SET P = 'pppp' WHERE K = 2",
       {{"abc", Value("n1")}}, {{"S", "==", Value("x")}}},
      {"a changed row's old text too long is replaced", "UPDATE T SET P = 'pppp' WHERE K = 1",
       {{"abc", Value("n1")}, {"pppp", Value("q")}}, {}},
  };
  for (const bool with_set : {false, true}) {
    const std::vector<std::pair<std::string, Value>> set =
        with_set ? std::vector<std::pair<std::string, Value>>{{"C", Value(5)}}
                 : std::vector<std::pair<std::string, Value>>{};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (with_set ? ", with fixed values" : ""));
      db_.begin();
      if (*c.raw != '\0') store_raw(db_, c.raw);
      const auto rows = db_.map_text_fields_rows("T", {"A", "P"}, c.map, c.where);
      db_.begin();
      const auto mapped = db_.map_text_fields("T", {"A", "P"}, c.map, c.where);
      EXPECT_EQ(rows, mapped);
      const bool chained =
          mapped.has_value() && db_.rewrite_rows_in_place("T", {"K"}, {"N"}, rewrite, {}, set).has_value();
      std::vector<std::vector<Value>> after_chained;
      for (const char* f : {"A", "P", "N", "C"}) after_chained.push_back(column(f));
      db_.rollback();
      if (rows) {
        std::vector<std::vector<Value>> before;
        for (const char* f : {"A", "P", "N", "C"}) before.push_back(column(f));
        const TextFieldsMap m{{"A", "P"}, c.map, c.where, *rows};
        const auto at_once = db_.rewrite_rows_in_place("T", {"K"}, {"N"}, rewrite, {}, set, &m);
        EXPECT_EQ(at_once.has_value(), chained);
        std::vector<std::vector<Value>> after;
        for (const char* f : {"A", "P", "N", "C"}) after.push_back(column(f));
        EXPECT_EQ(after, chained ? after_chained : before);
        if (chained) {
          Recordset by_p = db_.open_recordset("T");
          by_p.set_index("ByP");
          by_p.seek("=", {Value("q"), Value(1)});
          EXPECT_EQ(by_p.no_match(), column("P")[0] != Value("q"));
        }
      }
      db_.rollback();
    }
  }
  // A unique index on a mapped field, a mapped field written by the
  // rewrite: no map with the rewrite.
  const TextFieldsMap m{{"A", "P"}, {{"abc", Value("n1")}}, {}, 2};
  EXPECT_EQ(error_number([&] { db_.rewrite_rows_in_place("T", {"K"}, {"A"}, rewrite, {}, {}, &m); }),
            err::kInvalidArgument);
  store_raw(db_, "UPDATE T SET P = K");
  db_.append_index("T", index_on("UP", {"P"}, false, true));
  EXPECT_EQ(db_.map_text_fields_rows("T", {"A", "P"}, m.map), std::nullopt);
  EXPECT_EQ(db_.rewrite_rows_in_place("T", {"K"}, {"N"}, rewrite, {}, {}, &m), std::nullopt);
  EXPECT_EQ(column("A"), (std::vector<Value>{Value("abc"), Value("ABC"), Value("b"), Value()}));
}

// A text is looked up among the keys as an index seek finds it: ASCII
// letters without case and nothing else, the first of equal keys counting;
// a Null or a value that is not a text is no key, and a refused value only
// counts where a row holds its key.
TEST_F(SetOpsTest, MapTextFieldsFindsEachTextAsASeekFindsIt) {
  db_.append_field("T", text_field("P", 3));
  using Map = std::vector<std::pair<std::string, Value>>;
  struct Case {
    const char* name;
    const char* raw;  // stored before the write
    Map map;
    std::optional<long> count;
    std::vector<Value> a;  // A, then P, of the rows in key order (no A: as stored)
    std::vector<Value> p;
  };
  const Value null;
  const std::vector<Case> cases = {
      {"the first of keys equal but for case", "", {{"ABC", Value("n1")}, {"abc", Value("n2")}, {"b", Value("B")}}, 3,
       {Value("n1"), Value("n1"), Value("B"), null}, {null, null, null, null}},
      {"other letters keep their case", "UPDATE T SET A = char(65313), P = char(65345) WHERE K = 3",
       {{"\xEF\xBD\x81", Value("x")}}, 1, {Value("abc"), Value("ABC"), Value("\xEF\xBC\xA1"), null},
       {null, null, Value("x"), null}},
      {"a Null beside a key", "UPDATE T SET P = 'Abc' WHERE K = 4", {{"abc", Value("q")}}, 3,
       {Value("q"), Value("q"), Value("b"), null}, {null, null, null, Value("q")}},
      {"a value that is not a text", "UPDATE T SET A = CAST('b' AS BLOB) WHERE K = 3", {{"b", Value("x")}}, 0,
       {}, {null, null, null, null}},
      {"refused values whose keys no row holds", "",
       {{"abc", Value("ok")}, {"nobody", null}, {"q", Value("toolong")}}, 2,
       {Value("ok"), Value("ok"), Value("b"), null}, {null, null, null, null}},
      {"a refused value that a row's key takes", "UPDATE T SET P = 'B' WHERE K = 1",
       {{"abc", Value("ok")}, {"b", Value("toolong")}}, std::nullopt,
       {Value("abc"), Value("ABC"), Value("b"), null}, {Value("B"), null, null, null}},
      {"a Null that a row's key takes", "", {{"abc", null}}, std::nullopt,
       {Value("abc"), Value("ABC"), Value("b"), null}, {null, null, null, null}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    if (*c.raw != '\0') store_raw(db_, c.raw);
    const auto stored = column("A");
    EXPECT_EQ(db_.map_text_fields("T", {"A", "P"}, c.map), c.count);
    EXPECT_EQ(column("A"), c.a.empty() ? stored : c.a);
    EXPECT_EQ(column("P"), c.p);
    db_.rollback();
  }
}

TEST_F(SetOpsTest, RowDependentWritesCheckEveryFieldOfAWideTable) {
  std::vector<Field> fields = {typed_field("K", DataType::Long), text_field("A", 10)};
  for (int i = 0; i < 140; ++i) {
    Field f = typed_field("F" + std::to_string(i), DataType::Long);
    f.required = true;
    fields.push_back(f);
  }
  db_.create_table(testing::table_def("W", fields, {index_on("PK", {"K"}, true)}));
  {
    Recordset rs = db_.open_recordset("W");
    for (int k = 1; k <= 2; ++k) {
      rs.add_new();
      rs.set("K", k);
      rs.set("A", "a");
      for (int i = 0; i < 140; ++i) rs.set("F" + std::to_string(i), i);
      rs.update();
    }
  }
  for (int i : {0, 62, 63, 139}) {
    SCOPED_TRACE(i);
    const std::string f = "F" + std::to_string(i);
    store_raw(db_, "UPDATE W SET " + f + " = NULL WHERE K = 2");
    EXPECT_EQ(db_.map_text_values("W", "A", {{"a", Value("b")}}), std::nullopt);
    EXPECT_EQ(db_.replace_first_text("W", "A", "a", "b"), std::nullopt);
    EXPECT_EQ(db_.rewrite_rows_in_place("W", {"K"}, {"A"},
                                        [](const std::vector<Value>&) { return std::optional(std::vector<Value>{Value("b")}); }),
              std::nullopt);
    store_raw(db_, "UPDATE W SET " + f + " = 0 WHERE K = 2");
  }
  EXPECT_EQ(db_.map_text_values("W", "A", {{"a", Value("b")}}), 2);
  EXPECT_EQ(db_.replace_first_text("W", "A", "b", "c"), 2);
}

// The functions the checks use are made known to the connection once: a
// walk in progress on the file goes on undisturbed.
TEST_F(SetOpsTest, RowDependentWritesLeaveAWalkInProgressAlone) {
  Recordset walk = db_.open_recordset("T");
  walk.set_index("PK");
  walk.move_first();
  EXPECT_EQ(db_.replace_first_text("T", "S", "x", "x1"), 1);
  walk.move_next();
  EXPECT_EQ(db_.map_text_values("T", "S", {{"y", Value("y1")}}), 1);
  EXPECT_EQ(db_.update_rows("T", {{"N", Value(1)}}), 4);
  walk.move_next();
  EXPECT_EQ(walk.get("K"), Value(3LL));
  EXPECT_EQ(walk.get("N"), Value(1LL));
  EXPECT_EQ(column("S"), (std::vector<Value>{Value("x1"), Value("y1"), Value("z"), Value("w")}));
}

TEST_F(SetOpsTest, UpdateRowsNamesTheFirstRuleBrokenByAnUnassignedField) {
  struct Case {
    const char* name;
    const char* raw;
    std::vector<std::pair<std::string, Value>> set;
    int error;  // 0: done
  };
  const std::vector<Case> cases = {
      {"zero length", "UPDATE T SET S = '' WHERE K = 4", {{"N", Value(1)}}, err::kZeroLength},
      {"required", "UPDATE T SET R = NULL WHERE K = 4", {{"N", Value(1)}}, err::kNullInRequired},
      {"required before zero length", "UPDATE T SET R = NULL, S = '' WHERE K = 4", {{"N", Value(1)}},
       err::kNullInRequired},
      {"before a duplicate key", "UPDATE T SET R = NULL WHERE K = 4", {{"U", Value(1)}}, err::kNullInRequired},
      {"the broken field assigned", "UPDATE T SET S = '' WHERE K = 4", {{"S", Value("s")}}, 0},
      {"sizes of unassigned texts are not checked", "UPDATE T SET A = 'abcde' WHERE K = 4", {{"N", Value(1)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_.begin();
    store_raw(db_, c.raw);
    const auto n_before = column("N");
    if (c.error == 0) {
      EXPECT_EQ(db_.update_rows("T", c.set), 4);
    } else {
      EXPECT_EQ(error_number([&] { db_.update_rows("T", c.set); }), c.error);
      EXPECT_EQ(column("N"), n_before);
      EXPECT_EQ(column("U"), std::vector<Value>(4, Value()));
    }
    db_.rollback();
  }
}

}  // namespace
}  // namespace zq::db
