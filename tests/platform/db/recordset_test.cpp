// Editing through table recordsets: positions after update and delete,
// pending new rows, defaults, and the checks made on update.
#include <gtest/gtest.h>

#include "db_test_util.h"
#include "platform/db/defaults.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

// Each test starts from table T010 in "rs.mdb": nine rows keyed (L000, L001) from 1-1 to 3-3, each
// with A000 set to "L000-L001". Key00 covers both key fields, and its third argument is true, as
// for the PK index that refuses a duplicate in EnforcedOnUpdate.
class RecordsetTest : public testing::DbTest {
 protected:
  RecordsetTest() : DbTest("rs.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    db_.create_table(testing::table_def(
        "T010", {typed_field("L000", DataType::Long), typed_field("L001", DataType::Long), text_field("A000", 20)},
        {index_on("Key00", {"L000", "L001"}, true)}));
    Recordset rs = db_.open_recordset("T010");
    // Rows go in key order, so row n (from 0) in Key00 order is "g-i" with g = n / 3 + 1 and i = n
    // % 3 + 1. For example, index 4 is "2-2".
    for (int g = 1; g <= 3; ++g) {
      for (int i = 1; i <= 3; ++i) add(rs, g, i);
    }
  }

  // Leaves the recordset where it stood before add_new, as
  // AddNewDiscardsAPendingNewRowAndKeepsThePosition shows, so a walk can go on after adding.
  static void add(Recordset& rs, int l0, int l1) {
    rs.add_new();
    rs.set("L000", l0);
    rs.set("L001", l1);
    rs.set("A000", std::to_string(l0) + "-" + std::to_string(l1));
    rs.update();
  }

  // Names the current row by its A000 text and gives "" past either end, so a position can be
  // compared without reading a field where there is no current record.
  static std::string at(const Recordset& rs) { return rs.eof() || rs.bof() ? "" : rs.get("A000").to_text(); }

  // Another table, O with one field K, and a recordset on T010 by Key00.
  Recordset other_table_and_a_walk() {
    // Table O shares nothing with T010, so changes to it can be checked against a walk on T010.
    TableDef other;
    other.name = "O";
    other.fields = {typed_field("K", DataType::Long)};
    db_.create_table(other);
    Recordset rs = db_.open_recordset("T010");
    rs.set_index("Key00");
    return rs;
  }

  // Reads through a fresh recordset in Key00 order, so the result shows what is stored, not the
  // position or pending edit of the recordset under test.
  std::vector<std::string> all_rows() {
    Recordset rs = db_.open_recordset("T010");
    rs.set_index("Key00");
    std::vector<std::string> out;
    for (; !rs.eof(); rs.move_next()) out.push_back(at(rs));
    return out;
  }
};

// The key moves from (1,2) to (2,5), which sorts between 2-3 and 3-1. The row stays current there,
// so one move_next reaches 3-1, and from 3-1 two move_previous calls pass back over the moved row
// to 2-3.
TEST_F(RecordsetTest, UpdateKeepsTheEditedRowCurrentAtItsNewPlace) {
  Recordset rs = db_.open_recordset("T010");
  rs.set_index("Key00");
  rs.seek("=", {1, 2});
  rs.edit();
  rs.set("L000", 2);
  rs.set("L001", 5);  // now between 2-3 and 3-1
  rs.update();
  EXPECT_EQ(rs.get("L000").to_int(), 2);
  // A000 keeps its old text "1-2" because only the key fields were edited.
  EXPECT_EQ(at(rs), "1-2");
  rs.move_next();
  EXPECT_EQ(at(rs), "3-1");
  rs.move_previous();
  rs.move_previous();
  EXPECT_EQ(at(rs), "2-3");
}

// Row 1-1 becomes key (4,1) and sorts last, so the walk's move_next after it finds EOF. Only 1-1
// is visited, and the rows 1-2 and 1-3 keep L000 1.
TEST_F(RecordsetTest, AWalkGoesOnFromWhereAnEditedKeyMovedTheRow) {
  // Moving each row of group 1 behind the last group: the first move takes
  // the walk with it to the end of the table, as Jet's walks do.
  Recordset rs = db_.open_recordset("T010");
  rs.set_index("Key00");
  std::vector<std::string> visited;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    visited.push_back(at(rs));
    if (rs.get("L000").to_int() == 1) {
      rs.edit();
      rs.set("L000", 4);
      rs.update();
    }
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"1-1"}));
  // Rows 1-2 and 1-3 were never reached, so 1-2 now sorts first and the moved 1-1 (key 4-1) sorts
  // last.
  EXPECT_EQ(all_rows().front(), "1-2");
  EXPECT_EQ(all_rows().back(), "1-1");
}

// Only A000 changes, so no row moves in Key00 order. The walk visits all nine rows, and each
// update leaves the same row current with its new text.
TEST_F(RecordsetTest, WalkInsideATransactionEditingOtherFieldsSeesEveryRow) {
  db_.begin();
  Recordset rs = db_.open_recordset("T010");
  rs.set_index("Key00");
  std::vector<std::string> seen;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    seen.push_back(at(rs));
    rs.edit();
    rs.set("A000", at(rs) + "!");
    rs.update();
    EXPECT_EQ(at(rs), seen.back() + "!");
  }
  db_.commit();
  EXPECT_EQ(seen.size(), 9u);
  // Index 4 in key order is the fifth row, 2-2, now with the appended "!".
  EXPECT_EQ(all_rows()[4], "2-2!");
}

// After del there is no current row, yet move_next still goes to the row that followed the deleted
// one.
TEST_F(RecordsetTest, DeleteThenMoveNextGoesToTheFollowingRow) {
  Recordset rs = db_.open_recordset("T010");
  rs.set_index("Key00");
  rs.seek("=", {2, 1});
  rs.del();
  EXPECT_EQ(error_number([&] { rs.get("A000"); }), err::kNoCurrentRecord);
  EXPECT_EQ(error_number([&] { rs.del(); }), err::kNoCurrentRecord);
  rs.move_next();
  EXPECT_EQ(at(rs), "2-2");
  // Delete a whole group the way the upgrades do.
  rs.seek(">", {1});
  // The seek on the one-part key {1} lands on 1-1, as the loop deleting rows with L000 1 and the
  // final row list show. Each del and move_next pair then removes one row of group 1 and moves on,
  // and the loop stops at 2-2 because 2-1 was already gone.
  while (!rs.eof() && rs.get("L000").to_int() == 1) {
    rs.del();
    rs.move_next();
  }
  EXPECT_EQ(at(rs), "2-2");
  EXPECT_EQ(all_rows(), (std::vector<std::string>{"2-2", "2-3", "3-1", "3-2", "3-3"}));
  // Deleting the last row leaves EOF for the next move.
  rs.move_last();
  rs.del();
  rs.move_next();
  EXPECT_TRUE(rs.eof());
}

// Only the second pending row, 8-1, is stored, which gives 9 + 1 = 10 rows. The seek for {7} finds
// nothing, which shows 7-1 was discarded.
TEST_F(RecordsetTest, AddNewDiscardsAPendingNewRowAndKeepsThePosition) {
  Recordset rs = db_.open_recordset("T010");
  rs.set_index("Key00");
  rs.seek("=", {2, 2});
  rs.add_new();
  rs.set("L000", 7);
  rs.set("L001", 1);
  rs.add_new();  // discards 7-1
  EXPECT_TRUE(rs.get("L000").is_null());
  rs.set("L000", 8);
  rs.set("L001", 1);
  rs.set("A000", "8-1");
  rs.update();
  EXPECT_EQ(at(rs), "2-2");  // where it was before add_new
  rs.move_next();
  EXPECT_EQ(at(rs), "2-3");
  EXPECT_EQ(rs.record_count(), 10);
  rs.seek("=", {7});
  EXPECT_TRUE(rs.no_match());

  // cancel_update drops the pending row 9 without storing it, so the count stays 10.
  rs.add_new();
  rs.set("L000", 9);
  rs.cancel_update();
  EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::None);
  EXPECT_EQ(rs.record_count(), 10);
  rs.move_first();
  rs.edit();
  rs.set("A000", "changed");
  // Moving away abandons the edit, so A000 of 1-1 is never written. The check after move_first
  // relies on this.
  rs.move_next();  // a move drops the pending edit
  rs.move_first();
  EXPECT_EQ(at(rs), "1-1");
}

// T010 has three fields at positions 0 to 2, so position 3 is refused like an unknown name. set
// and update with no add_new or edit pending are refused with kUpdateWithoutEdit.
TEST_F(RecordsetTest, FieldsByNameAndPositionWithTheirDefinitions) {
  Recordset rs = db_.open_recordset("T010");
  ASSERT_EQ(rs.field_count(), 3);
  EXPECT_EQ(rs.fields()[2].name, "A000");
  EXPECT_EQ(rs.fields()[2].size, 20);
  EXPECT_EQ(rs.fields()[2].ordinal_position, 2);
  EXPECT_EQ(rs.get(2), rs.get("a000"));  // names without case
  EXPECT_EQ(error_number([&] { rs.get("X999"); }), err::kItemNotFound);
  EXPECT_EQ(error_number([&] { rs.get(3); }), err::kItemNotFound);
  EXPECT_EQ(error_number([&] { rs.set("A000", "x"); }), err::kUpdateWithoutEdit);
  EXPECT_EQ(error_number([&] { rs.update(); }), err::kUpdateWithoutEdit);
}

// R is required and Z (size 4) refuses "". U has the unique index UQ and P has PK.
TEST_F(RecordsetTest, EnforcedOnUpdate) {
  TableDef t;
  t.name = "E";
  Field req = typed_field("R", DataType::Long);
  req.required = true;
  t.fields = {req, text_field("Z", 4, false), text_field("U", 10), typed_field("P", DataType::Long)};
  t.indexes = {index_on("PK", {"P"}, true), index_on("UQ", {"U"}, false, true)};
  db_.create_table(t);
  Recordset rs = db_.open_recordset("E");
  auto fill = [&](int r, const char* z, const char* u, int p) {
    rs.add_new();
    rs.set("R", r);
    rs.set("Z", z);
    rs.set("U", u);
    rs.set("P", p);
  };
  fill(1, "ok", "a", 1);
  rs.update();

  struct Case {
    const char* what;
    std::function<void()> change;
    int error;
  } cases[] = {
      {"required", [&] { rs.set("R", Value()); }, err::kNullInRequired},
      {"zero length", [&] { rs.set("Z", ""); }, err::kZeroLength},
      {"duplicate unique (case-insensitive)", [&] { rs.set("U", "A"); }, err::kDuplicateKey},
      {"duplicate primary", [&] { rs.set("P", 1); }, err::kDuplicateKey},
      {"Null in primary", [&] { rs.set("P", Value()); }, err::kNullInIndex},
  };
  // Each case starts from a valid pending row (2, "ok", "b", 2) and spoils one field. The refused
  // update keeps the row pending, so cancel_update is needed before the next fill.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill(2, "ok", "b", 2);
    c.change();
    EXPECT_EQ(error_number([&] { rs.update(); }), c.error);
    EXPECT_EQ(rs.edit_mode(), Recordset::EditMode::AddNew);  // still pending after a refused update
    rs.cancel_update();
  }
  fill(2, "ok", "b", 2);
  // Five characters exceed Z's size of 4.
  EXPECT_EQ(error_number([&] { rs.set("Z", "12345"); }), err::kFieldTooSmall);
  // Three of these characters are refused although Z holds four, so the size is not a plain count
  // of characters.
  EXPECT_EQ(error_number([&] { rs.set("Z", "\xE8\xA8\xAD\xE8\xA8\x88\xE6\x9B\xB8"); }), err::kFieldTooSmall);
  rs.set("Z", "\xE8\xA8\xAD\xE8\xA8\x88");  // two kanji are four bytes
  rs.update();
  EXPECT_EQ(rs.record_count(), 2);

  // Editing into a duplicate is refused as well, and the row is unchanged.
  rs.move_last();
  rs.edit();
  rs.set("U", "a");
  EXPECT_EQ(error_number([&] { rs.update(); }), err::kDuplicateKey);
  rs.cancel_update();
  EXPECT_EQ(rs.get("U").to_text(), "b");
  // Unique indexes hold several Nulls.
  for (int p = 3; p <= 4; ++p) {
    // Each row gets its own P (3, then 4), so PK never collides. Both updates succeed with U Null,
    // which shows Nulls do not collide in UQ.
    fill(1, "ok", "x", p);
    rs.set("U", Value());
    rs.update();
  }
}

// Defaults are expressions. Text needs a quoted literal, a leading "=" is accepted, and the
// Currency default "12" equals currency_scaled(120000), a scale of 10,000 per unit. A field with
// no default (E) starts Null.
TEST_F(RecordsetTest, DefaultsApplyOnAddNew) {
  TableDef t;
  t.name = "D";
  t.fields = {typed_field("N", DataType::Long, "0"),       typed_field("X", DataType::Double, "-1.5"),
              text_field("S", 10),                         typed_field("B", DataType::Boolean, "True"),
              typed_field("D", DataType::Date, "Date()"),  typed_field("T", DataType::Date, "=Now()"),
              typed_field("C", DataType::Currency, "12"),  typed_field("E", DataType::Long)};
  t.fields[2].default_value = "\"abc\"";
  db_.create_table(t);
  // The serial is taken before add_new, so the Date() default evaluated afterwards cannot be
  // smaller.
  const double before = detail::today_serial();
  Recordset rs = db_.open_recordset("D");
  rs.add_new();
  EXPECT_EQ(rs.get("N"), Value(0));
  EXPECT_EQ(rs.get("X"), Value(-1.5));
  EXPECT_EQ(rs.get("S"), Value("abc"));
  EXPECT_EQ(rs.get("B"), Value(true));
  EXPECT_EQ(rs.get("C"), Value::currency_scaled(120000));
  EXPECT_TRUE(rs.get("E").is_null());
  const double d = rs.get("D").date_serial();
  EXPECT_GE(d, before);
  EXPECT_EQ(d, static_cast<double>(static_cast<long long>(d)));  // Date() has no time
  EXPECT_GE(rs.get("T").date_serial(), d);
  rs.update();
  rs.move_first();
  EXPECT_EQ(rs.get("S"), Value("abc"));

  // An expression the layer does not understand is kept and fails when used.
  rs.close();
  // rs was closed just before this because a table with an open recordset refuses append_field
  // with kTableInUse. The unparsed default is stored verbatim, and only the evaluation in add_new
  // fails.
  db_.append_field("D", typed_field("Q", DataType::Long, "DLookUp(\"x\")"));
  EXPECT_EQ(db_.table_def("D").find_field("Q")->default_value, "DLookUp(\"x\")");
  rs = db_.open_recordset("D");
  EXPECT_EQ(error_number([&] { rs.add_new(); }), err::kSyntaxError);
}

// Appending I000 with default 5 leaves existing rows Null. The default applies only to rows made
// afterwards, and the new field takes the next position, 3.
TEST_F(RecordsetTest, AnAppendedFieldIsNullInOldRowsAndDefaultsInNewOnes) {
  db_.append_field("T010", typed_field("I000", DataType::Integer, "5"));
  Recordset rs = db_.open_recordset("T010");
  rs.set_index("Key00");
  for (; !rs.eof(); rs.move_next()) EXPECT_TRUE(rs.get("I000").is_null());
  add(rs, 9, 9);
  rs.seek("=", {9, 9});
  EXPECT_EQ(rs.get("I000"), Value(5));
  EXPECT_EQ(rs.fields().back().ordinal_position, 3);
}

// Appending, indexing, creating and deleting other tables does not disturb the walk's row, its
// next move, its updates or its index.
TEST_F(RecordsetTest, OtherTablesChangingShapeLeaveAWalkAlone) {
  Recordset rs = other_table_and_a_walk();
  rs.seek("=", {2, 1});
  db_.append_field("O", typed_field("K2", DataType::Long));
  db_.append_index("O", index_on("I", {"K"}));
  TableDef made;
  made.name = "M";
  made.fields = {typed_field("K", DataType::Long)};
  db_.create_table(made);
  db_.delete_table("O");
  EXPECT_EQ(at(rs), "2-1");
  rs.move_next();
  EXPECT_EQ(at(rs), "2-2");
  rs.edit();
  rs.set("A000", "x");
  rs.update();
  EXPECT_EQ(rs.index(), "Key00");
  // Its own table cannot change shape while it is open.
  EXPECT_EQ(error_number([&] { db_.append_field("T010", typed_field("N", DataType::Long)); }), err::kTableInUse);
  EXPECT_EQ(error_number([&] { db_.delete_table("T010"); }), err::kTableInUse);
  rs.close();
  db_.append_field("T010", typed_field("N", DataType::Long));
}

// Changes of other tables leave a recordset's definition as it was; a
// property set on its own table, or a rollback, shows in it at its next move.
TEST_F(RecordsetTest, ARecordsetTakesTheDefinitionOfItsOwnTableAnew) {
  // description() rereads rs.fields() on each call, so it shows whatever definition the recordset
  // holds after its last move.
  Recordset rs = other_table_and_a_walk();
  auto description = [&] {
    for (const Field& f : rs.fields()) {
      if (f.name != "A000") continue;
      for (const Property& p : f.properties) {
        if (p.name == "Description") return p.value.to_text();
      }
    }
    return std::string("<none>");
  };
  // A property set on another table is not taken into rs.
  db_.append_field("O", typed_field("K2", DataType::Long));
  db_.set_field_property("O", "K", {"Description", DataType::Text, Value("other")});
  rs.move_next();
  EXPECT_EQ(description(), "<none>");
  db_.set_field_property("T010", "A000", {"Description", DataType::Text, Value("name")});
  rs.move_next();
  EXPECT_EQ(description(), "name");
  db_.begin();
  db_.set_field_property("T010", "A000", {"Description", DataType::Text, Value("changed")});
  db_.append_field("O", typed_field("K3", DataType::Long));
  rs.move_next();
  EXPECT_EQ(description(), "changed");
  // The rollback undoes both the property change and the field K3 on O. rs takes the restored
  // "name" at move_first, and O is left with K and K2.
  db_.rollback();
  rs.move_first();
  EXPECT_EQ(description(), "name");
  EXPECT_EQ(db_.table_def("O").fields.size(), 2u);
}

// copy is a second handle on the same opening as db_. Closing it closes db_ and db_'s recordset a,
// and either is then refused with kObjectInvalid. The separate opening second, and its recordset
// b, stay usable.
TEST_F(RecordsetTest, ClosingADatabaseClosesItsRecordsets) {
  Database second = ws_.open_database(dir_.file("rs.mdb"));
  Recordset a = db_.open_recordset("T010");
  Recordset b = second.open_recordset("T010");
  Database copy = db_;
  copy.close();  // the same opening as db_
  EXPECT_FALSE(db_.is_open());
  EXPECT_FALSE(a.is_open());
  EXPECT_EQ(error_number([&] { a.move_next(); }), err::kObjectInvalid);
  EXPECT_EQ(error_number([&] { db_.table_names(); }), err::kObjectInvalid);
  // The other opening of the file goes on.
  EXPECT_TRUE(b.is_open());
  b.move_first();
  EXPECT_EQ(at(b), "1-1");
  // The workspace counts the file as open until its last opening closes.
  EXPECT_TRUE(ws_.is_open(dir_.file("rs.mdb")));
  second.close();
  EXPECT_FALSE(ws_.is_open(dir_.file("rs.mdb")));
}

// The transaction begun through db_ covers second, so the row added through second is visible to
// db_'s recordset and is removed by db_'s rollback.
TEST_F(RecordsetTest, TwoOpeningsOfOneFileShareItsRowsAndTransaction) {
  Database second = ws_.open_database(dir_.file("rs.mdb"));
  db_.begin();
  EXPECT_TRUE(second.in_transaction());
  Recordset rs = second.open_recordset("T010");
  add(rs, 5, 5);
  Recordset mine = db_.open_recordset("T010");
  mine.set_index("Key00");
  mine.seek("=", {5, 5});
  EXPECT_FALSE(mine.no_match());
  db_.rollback();
  mine.seek("=", {5, 5});
  EXPECT_TRUE(mine.no_match());
}

TEST_F(RecordsetTest, ReadOnlyOpeningRefusesChanges) {
  // The third argument true opens the file read-only. Row changes and shape changes are both
  // refused with kNotUpdatable.
  Database ro = ws_.open_database(dir_.file("rs.mdb"), false, true);
  Recordset rs = ro.open_recordset("T010");
  EXPECT_EQ(error_number([&] { rs.add_new(); }), err::kNotUpdatable);
  EXPECT_EQ(error_number([&] { rs.edit(); }), err::kNotUpdatable);
  EXPECT_EQ(error_number([&] { ro.append_field("T010", typed_field("N", DataType::Long)); }), err::kNotUpdatable);
}

// Values are set by position, in the same order as types. The database is closed and reopened, so
// they are read back from the file. allow_zero_length lets the empty texts below be stored.
TEST(RecordsetTypes, EveryTypeRoundTrips) {
  testing::TempDir dir;
  Workspace ws;
  Database db = ws.create_database(dir.file("types.mdb"));
  TableDef t;
  t.name = "AllTypes";
  const DataType types[] = {DataType::Boolean, DataType::Byte,   DataType::Integer, DataType::Long,
                            DataType::Currency, DataType::Single, DataType::Double,  DataType::Date,
                            DataType::Text,     DataType::Memo,   DataType::Binary,  DataType::LongBinary};
  for (DataType ty : types) {
    t.fields.push_back(typed_field(std::string("F") + data_type_name(ty), ty));
    t.fields.back().allow_zero_length = true;
  }
  db.create_table(t);
  // These include extremes: the smallest Integer and Long, a large negative Currency, a Memo of
  // 70,000 characters, and binaries of 4 and 1,000 bytes.
  const std::vector<Value> values = {Value(true),
                                     Value(200),
                                     Value(-32768),
                                     Value(-2147483647LL - 1),
                                     Value::currency_scaled(-9223372036854775807LL),
                                     Value(0.1),
                                     Value(1.0 / 3.0),
                                     Value::date(45296.75),
                                     Value("\xE8\xA8\xAD\xE8\xA8\x88"),
                                     Value(std::string(70000, 'm')),
                                     Value::binary({0, 1, 2, 255}),
                                     Value::binary(std::vector<std::uint8_t>(1000, 7))};
  Recordset rs = db.open_recordset("AllTypes");
  rs.add_new();
  for (std::size_t i = 0; i < values.size(); ++i) rs.set(static_cast<int>(i), values[i]);
  rs.update();
  rs.close();
  db.close();
  Database again = ws.open_database(dir.file("types.mdb"));
  rs = again.open_recordset("AllTypes");
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rs.get(static_cast<int>(i)), values[i]) << i;

  // Empty texts and empty binaries stay apart from Null.
  rs.add_new();
  rs.set("FText", "");
  rs.set("FMemo", "");
  rs.set("FBinary", Value::binary({}));
  rs.update();
  rs.move_last();
  EXPECT_EQ(rs.get("FText"), Value(""));
  EXPECT_EQ(rs.get("FMemo"), Value(""));
  EXPECT_EQ(rs.get("FBinary"), Value::binary({}));
  // FLongBinary was not set in this row, so it stays Null, unlike the empty values set explicitly.
  EXPECT_TRUE(rs.get("FLongBinary").is_null());
}

}  // namespace
}  // namespace zq::db
