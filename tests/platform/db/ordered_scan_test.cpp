// Ordered scans: the rows from a start key in index order must be the rows a
// table recordset finds with seek and move_next from the same key, with
// Nulls, texts equal but for case, repeated keys and marks beyond ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db_test_util.h"
#include "platform/db/ordered_scan.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

class OrderedScanTest : public testing::DbTest {
 protected:
  // The table T100 is created in SetUp and holds the same twelve rows for every test; the labels
  // r1 to r12 in A001 name them in the order they were added.
  OrderedScanTest() : DbTest("scan.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    db_.create_table(testing::table_def(
        "T100", {typed_field("L000", DataType::Long), text_field("A000", 10), typed_field("I000", DataType::Integer),
                 text_field("A001", 10)},
        {index_on("Key00", {"L000", "A000", "I000"}), index_on("Desc", {"L000", "-A000"})}));
    // A default Value is Null. These rows put Nulls in each key field (r6, r4, r5), a repeated key
    // (r1 and r7), "b" beside "B", an empty text, a text starting with a control character and one
    // beyond ASCII.
    const Value null;
    const std::vector<std::vector<Value>> rows = {
        {Value(1), Value("b"), Value(2), Value("r1")},   {Value(1), Value("B"), Value(1), Value("r2")},
        {Value(0), Value("a"), Value(1), Value("r3")},   {Value(1), null, Value(1), Value("r4")},
        {Value(1), Value("b"), null, Value("r5")},       {null, Value("z"), Value(1), Value("r6")},
        {Value(1), Value("b"), Value(2), Value("r7")},   {Value(2), Value("学"), Value(0), Value("r8")},
        {Value(1), Value("\rx"), Value(3), Value("r9")}, {Value(-1), Value("a"), Value(1), Value("r10")},
        {Value(1), Value(""), Value(1), Value("r11")},   {Value(1), Value("c"), Value(0), Value("r12")},
    };
    Recordset rs = db_.open_recordset("T100");
    for (const auto& r : rows) {
      rs.add_new();
      // Fields are set by position, in the order the table definition lists them: L000, A000,
      // I000, A001.
      for (int i = 0; i < 4; ++i) rs.set(i, r[static_cast<std::size_t>(i)]);
      rs.update();
    }
  }

  // The labels a recordset walks through after seek(op, keys).
  std::vector<std::string> recordset_walk(const char* op, const std::vector<Value>& keys) {
    Recordset rs = db_.open_recordset("T100");
    rs.set_index("Key00");
    rs.seek(op, keys);
    std::vector<std::string> out;
    // A seek that finds nothing yields an empty list, so a scan that yields nothing compares equal
    // to it.
    if (rs.no_match()) return out;
    for (; !rs.eof(); rs.move_next()) out.push_back(rs.get("A001").to_text());
    return out;
  }

  static std::vector<std::string> scan_walk(OrderedScan& s) {
    std::vector<std::string> out;
    while (s.next()) out.push_back(s.value(1).to_text());
    return out;
  }
};

TEST_F(OrderedScanTest, FollowsTheRecordsetsSeekAndWalk) {
  OrderedScan scan(db_, "T100", "Key00", {"L000", "A001"});
  const std::vector<std::vector<Value>> prefixes = {
      {Value(0)}, {Value(1)}, {Value(-5)}, {Value(3)}, {Value(0), Value("")}, {Value(1), Value("B")},
      {Value(1), Value("b")}, {Value(1), Value("bb")}, {Value(1), Value(" ")}, {Value(2), Value("ｶ")},
      {Value(1), Value("b"), Value(2)}, {Value(1), Value("b"), Value(3)}};
  for (const auto& p : prefixes) {
    // The trace shows the text key value, or the prefix length when only L000 is given.
    SCOPED_TRACE(p.size() > 1 ? p[1].to_text() : "" + std::to_string(p.size()));
    scan.start_at(p);
    // A start_at with a partial key is matched with the recordset's ">" seek and a full
    // three-field key with ">="; the conditions test below matches start_at({1, "b"}) with ">" as
    // well.
    const char* op = p.size() == 3 ? ">=" : ">";
    EXPECT_EQ(scan_walk(scan), recordset_walk(op, p));
  }
  const std::vector<std::vector<Value>> keys = {
      {Value(1), Value("b"), Value(2)}, {Value(1), Value("B"), Value(1)}, {Value(1), Value(""), Value(1)},
      {Value(0), Value("A"), Value(1)}, {Value(1), Value("c"), Value(0)}, {Value(2), Value("学"), Value(0)},
      {Value(1), Value("B"), Value(-1)}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k[1].to_text() + std::to_string(k[2].to_int()));
    scan.start_after(k);
    EXPECT_EQ(scan_walk(scan), recordset_walk(">", k));
  }
  // Repeated keys in the order the rows were added.
  scan.start_at({Value(1), Value("b"), Value(2)});
  // (1, "b", 2) is held by r1 and r7, which come out as added; then r12 (1, "c", 0) and r8 (level
  // 2) follow. r9's "\rx" and r11's "" are not in the list, so they sort before "b".
  EXPECT_EQ(scan_walk(scan), (std::vector<std::string>{"r1", "r7", "r12", "r8"}));
}

// From the first row, rows with a Null key (r6 in L000, r4 in A000, r5 in
// I000) come where the recordset's walk from move_first meets them.
TEST_F(OrderedScanTest, FromTheFirstRowAsTheRecordsetWalksAll) {
  OrderedScan scan(db_, "T100", "Key00", {"L000", "A001"});
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  std::vector<std::string> walked;
  for (rs.move_first(); !rs.eof(); rs.move_next()) walked.push_back(rs.get("A001").to_text());
  scan.start_first();
  EXPECT_EQ(scan_walk(scan), walked);
  // r6 has a Null L000, so a Null sorts before every value in the first key field.
  EXPECT_EQ(walked.front(), "r6");
  // Again from the top after a walk that stopped on the way.
  scan.start_at({Value(2)});
  // The scan is left part way through its rows; start_first must start again from the top rather
  // than go on from there.
  ASSERT_TRUE(scan.next());
  scan.start_first();
  EXPECT_EQ(scan_walk(scan), walked);
}

TEST_F(OrderedScanTest, WalksEveryRowWithItsRowId) {
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  std::vector<std::string> walked;
  for (rs.move_first(); !rs.eof(); rs.move_next()) walked.push_back(rs.get("A001").to_text());
  OrderedScan scan(db_, "T100", "Key00", {"L000", "A001"});
  scan.start_first();
  std::vector<std::pair<std::int64_t, std::string>> by_id;
  while (scan.next()) by_id.emplace_back(scan.row_id(), scan.value(1).to_text());
  std::vector<std::string> scanned;
  for (const auto& [id, label] : by_id) scanned.push_back(label);
  EXPECT_EQ(scanned, walked);
  std::sort(by_id.begin(), by_id.end());
  std::vector<std::string> added;
  for (const auto& [id, label] : by_id) added.push_back(label);
  // Sorted by rowid, the labels come back in the order the rows were added, so rowids rise with
  // each add.
  EXPECT_EQ(added, (std::vector<std::string>{"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12"}));
}

TEST_F(OrderedScanTest, ReadsValuesAsARecordsetAndStartsAgainAfterWrites) {
  OrderedScan scan(db_, "T100", "Key00", {"I000", "A000"});
  // Both Nulls and case matter here. r5 (1, "b", Null) comes first because its Null I000 sorts
  // below 1. r2 (1, "B", 1) comes next because "B" and "b" compare as equal.
  scan.start_at({Value(1), Value("b")});
  ASSERT_TRUE(scan.next());
  EXPECT_TRUE(scan.value(0).is_null());  // r5
  ASSERT_TRUE(scan.next());
  // An Integer field reads back as an Integer Value, not as a wider kind.
  EXPECT_EQ(scan.value(0).kind(), Value::Kind::Integer);
  EXPECT_EQ(scan.value(0).to_int(), 1);
  EXPECT_EQ(scan.value(1).to_text(), "B");
  scan.stop();
  // The "=" condition ignores case, so r1, r2, r5 and r7 are deleted; the scan was stopped before
  // the write and is started again after it.
  db_.delete_rows("T100", {{"A000", "=", Value("b")}});
  scan.start_at({Value(1), Value("b")});
  ASSERT_TRUE(scan.next());
  EXPECT_EQ(scan.value(1).to_text(), "c");
  // After r12 only r8 is left, so the second next() returns false. The following next() shows the
  // scan stays at its end.
  EXPECT_FALSE(scan.next() && scan.next());
  EXPECT_FALSE(scan.next());
}

// With conditions, the scan walks the rows that meet them in the order the
// whole walk has (Nulls in the key first, equal keys as added), from the
// first row or from a key; "==" compares texts exactly, a Null meets no
// comparison.
TEST_F(OrderedScanTest, WithConditionsWalksTheRowsThatMeetThemInTheSameOrder) {
  using Keep = bool (*)(const Recordset&);
  // Each case gives the conditions to the scan and a predicate that filters a plain recordset walk
  // by hand the same way; a Null fails every predicate except Is Null.
  const struct {
    const char* what;
    std::vector<Where> where;
    Keep keep;
  } cases[] = {
      {"I000 = 1", {{"I000", "=", Value(1)}},
       [](const Recordset& r) { return !r.get("I000").is_null() && r.get("I000").to_int() == 1; }},
      {"A000 == b", {{"A000", "==", Value("b")}},
       [](const Recordset& r) { return !r.get("A000").is_null() && r.get("A000").to_text() == "b"; }},
      {"A000 = b", {{"A000", "=", Value("b")}},
       [](const Recordset& r) { return !r.get("A000").is_null() && (r.get("A000").to_text() == "b" || r.get("A000").to_text() == "B"); }},
      {"I000 Is Null", {{"I000", "Is Null", {}}}, [](const Recordset& r) { return r.get("I000").is_null(); }},
      {"0 <= I000 <= 1", {{"I000", ">=", Value(0)}, {"I000", "<=", Value(1)}},
       [](const Recordset& r) { return !r.get("I000").is_null() && r.get("I000").to_int() <= 1; }},
  };
  auto walk = [&](const char* op, const std::vector<Value>& keys, Keep keep) {
    Recordset rs = db_.open_recordset("T100");
    rs.set_index("Key00");
    // No keys means the walk starts at move_first, the counterpart of start_first.
    if (keys.empty()) {
      rs.move_first();
    } else {
      rs.seek(op, keys);
      if (rs.no_match()) return std::vector<std::string>{};
    }
    std::vector<std::string> out;
    for (; !rs.eof(); rs.move_next()) {
      if (keep(rs)) out.push_back(rs.get("A001").to_text());
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OrderedScan scan(db_, "T100", "Key00", {"L000", "A001"}, c.where);
    scan.start_first();
    const std::vector<std::string> all = scan_walk(scan);
    EXPECT_EQ(all, walk(">=", {}, c.keep));
    // Each condition keeps at least one row, so the equalities above are not met by two empty
    // lists.
    EXPECT_FALSE(all.empty());
    scan.start_at({Value(1), Value("b")});
    EXPECT_EQ(scan_walk(scan), walk(">", {Value(1), Value("b")}, c.keep));
    scan.start_after({Value(1), Value("B"), Value(1)});
    EXPECT_EQ(scan_walk(scan), walk(">", {Value(1), Value("B"), Value(1)}, c.keep));
  }
  // "==" compares texts exactly, so "B" matches r2 alone, where "=" would also take the "b" rows.
  OrderedScan exact(db_, "T100", "Key00", {"L000", "A001"}, {{"A000", "==", Value("B")}});
  exact.start_first();
  EXPECT_EQ(scan_walk(exact), std::vector<std::string>{"r2"});
  EXPECT_EQ(error_number([&] { OrderedScan s(db_, "T100", "Key00", {"L000"}, {{"X000", "=", Value(1)}}); }),
            err::kItemNotFound);
}

// A field read only where another field holds none of some numbers: Null
// in those rows (a Null in the tested field reads it), its value elsewhere,
// whichever way the scan starts and also with conditions.
TEST_F(OrderedScanTest, ReadsAFieldOnlyWhereTheTestedFieldHoldsNoneOfTheValues) {
  // The rows from seek ">=" (1, "b") on, as a recordset walks them.
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  rs.seek(">=", {Value(1), Value("b")});
  std::vector<std::string> expected;
  for (; !rs.eof(); rs.move_next()) {
    const Value kind = rs.get("I000");
    // This mirrors read_unless(1, 0, {1, 3}): A001 shows as Null ("-") where I000 is 1 or 3. A
    // Null I000, as in r5, is none of those numbers, so A001 is still read.
    const bool left_out = !kind.is_null() && (kind.to_int() == 1 || kind.to_int() == 3);
    expected.push_back(left_out ? "-" : rs.get("A001").to_text());
  }
  rs.close();
  // r2 has I000 = 1, so its A001 is left unread; r12 and r8 have I000 = 0 and keep theirs.
  ASSERT_EQ(expected, (std::vector<std::string>{"r5", "-", "r1", "r7", "r12", "r8"}));
  auto walk = [](OrderedScan& scan) {
    std::vector<std::string> out;
    while (scan.next()) out.push_back(scan.value(1).is_null() ? "-" : scan.value(1).to_text());
    return out;
  };
  OrderedScan scan(db_, "T100", "Key00", {"I000", "A001"});
  scan.read_unless(1, 0, {1, 3});
  scan.start_at({Value(1), Value("b")});
  EXPECT_EQ(walk(scan), expected);
  scan.start_after({Value(1), Value("b"), Value(1)});
  // start_after (1, "b", 1) passes r5 (Null I000 sorts below 1) and r2 (equal to the key once case
  // is ignored), so the list loses its first two entries.
  EXPECT_EQ(walk(scan), std::vector<std::string>(expected.begin() + 2, expected.end()));
  // Every row from (1, "b") on has L000 >= 1, so this condition keeps them all. The expected list
  // is the same, which shows read_unless still applies alongside conditions.
  OrderedScan some(db_, "T100", "Key00", {"I000", "A001"}, {{"L000", ">=", Value(1)}});
  some.read_unless(1, 0, {1, 3});
  some.start_at({Value(1), Value("b")});
  EXPECT_EQ(walk(some), expected);
  // The scan reads only two fields, so position 2 is out of range.
  EXPECT_EQ(error_number([&] { scan.read_unless(2, 0, {1}); }), err::kInvalidArgument);
}

TEST_F(OrderedScanTest, RefusesWhatItCannotDo) {
  // An unknown table, index or read field is kItemNotFound; the index with a descending field is
  // refused as an argument instead.
  EXPECT_EQ(error_number([&] { OrderedScan s(db_, "T999", "Key00", {"L000"}); }), err::kItemNotFound);
  EXPECT_EQ(error_number([&] { OrderedScan s(db_, "T100", "Key99", {"L000"}); }), err::kItemNotFound);
  EXPECT_EQ(error_number([&] { OrderedScan s(db_, "T100", "Key00", {"X000"}); }), err::kItemNotFound);
  EXPECT_EQ(error_number([&] { OrderedScan s(db_, "T100", "Desc", {"L000"}); }), err::kInvalidArgument);
  OrderedScan s(db_, "T100", "Key00", {"L000"});
  // A start key holding a Null is refused.
  EXPECT_EQ(error_number([&] { s.start_at({Value(1), Value()}); }), err::kInvalidArgument);
  // start_after with only L000 is refused; every other start_after here is given all three Key00
  // fields.
  EXPECT_EQ(error_number([&] { s.start_after({Value(1)}); }), err::kInvalidArgument);
  // A scan whose starts were all refused has no row to give.
  EXPECT_FALSE(s.next());
}

}  // namespace
}  // namespace zq::db
