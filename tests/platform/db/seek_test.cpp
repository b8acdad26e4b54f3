// Positioning of table recordsets: seek with full and partial keys for each
// comparison, walks in both directions, Nulls and descending index fields.
#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::index_on;
using testing::text_field;
using testing::typed_field;

class SeekTest : public testing::DbTest {
 protected:
  SeekTest() : DbTest("seek.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    db_.create_table(testing::table_def("T100",
                                        {typed_field("L000", DataType::Long), text_field("A000", 10),
                                         typed_field("L001", DataType::Long), text_field("A001", 10)},
                                        {index_on("Key00", {"L000", "A000", "L001"}, true)}));
    // Added out of index order; A001 names the row.
    const struct {
      int l0;
      const char* a0;
      int l1;
      const char* label;
    } rows[] = {{4, "C", 3, "r6"}, {1, "A", 2, "r2"}, {2, "A", 1, "r4"},
                {1, "b", 1, "r3"}, {2, "\rX", 1, "r5"}, {1, "A", 1, "r1"}};
    Recordset rs = db_.open_recordset("T100");
    for (const auto& r : rows) {
      rs.add_new();
      rs.set("L000", r.l0);
      rs.set("A000", r.a0);
      rs.set("L001", r.l1);
      rs.set("A001", r.label);
      rs.update();
    }
  }

  // The label of the current row, "" at EOF/BOF or after a failed seek.
  static std::string at(const Recordset& rs) {
    if (rs.eof() || rs.bof()) return "";
    return rs.get("A001").to_text();
  }

  static std::vector<std::string> walk_forward(Recordset& rs) {
    std::vector<std::string> out;
    for (; !rs.eof(); rs.move_next()) out.push_back(at(rs));
    return out;
  }
};

struct SeekCase {
  const char* op;
  std::vector<Value> keys;
  const char* expected;  // label, or "" for no match
};

TEST_F(SeekTest, FullAndPartialKeysForEveryComparison) {
  const SeekCase cases[] = {
      // "=": the first row of the group in index order
      {"=", {1}, "r1"},
      {"=", {2}, "r5"},  // a text beginning with CR sorts first in its group
      {"=", {3}, ""},    // a group that does not exist
      {"=", {0}, ""},    // below the first row
      {"=", {5}, ""},    // above the last row
      {"=", {1, "a"}, "r1"},  // text keys compare without case
      {"=", {1, "B"}, "r3"},
      {"=", {1, "A", 2}, "r2"},
      {"=", {1, "A", 3}, ""},
      {"=", {"1", "A", "2"}, "r2"},  // keys convert to the field types
      // ">=" and ">": missing trailing fields count lower than any value
      {">=", {1, "A", 2}, "r2"},
      {">=", {1, "A", 3}, "r3"},
      {">=", {3}, "r6"},
      {">=", {0}, "r1"},
      {">=", {5}, ""},
      {">", {1}, "r1"},
      {">", {2}, "r5"},
      {">", {3}, "r6"},
      {">", {1, "A"}, "r1"},
      {">", {1, "A", 2}, "r3"},
      {">", {2, "A", 1}, "r6"},
      {">", {4, "C", 3}, ""},  // the end of the table
      {">", {0}, "r1"},
      // "<=" and "<"
      {"<=", {1, "A", 2}, "r2"},
      {"<=", {1, "A", 3}, "r2"},
      {"<=", {2}, "r3"},  // partial: the last row below the group
      {"<=", {0, "Z", 9}, ""},
      {"<=", {9, "Z", 9}, "r6"},
      {"<", {2}, "r3"},
      {"<", {1}, ""},  // the start of the table
      {"<", {4}, "r4"},
      {"<", {9}, "r6"},
      {"<", {1, "A", 2}, "r1"},
      {"<", {2, "A"}, "r5"},
      {"<", {3}, "r4"},  // a missing group: the last row below it
  };
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << row++ << " " << c.op);
    rs.seek(c.op, c.keys);
    EXPECT_EQ(rs.no_match(), std::string(c.expected).empty());
    EXPECT_EQ(at(rs), c.expected);
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(rs.eof());  // no current row after a failed seek
      EXPECT_EQ(error_number([&] { rs.get("A001"); }), err::kNoCurrentRecord);
      EXPECT_EQ(error_number([&] { rs.edit(); }), err::kNoCurrentRecord);
    }
  }
}

TEST_F(SeekTest, WalksGoOnInIndexOrderAfterASeek) {
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  EXPECT_EQ(walk_forward(rs), (std::vector<std::string>{"r1", "r2", "r3", "r5", "r4", "r6"}));

  rs.seek(">", {1, "A", 2});
  EXPECT_EQ(walk_forward(rs), (std::vector<std::string>{"r3", "r5", "r4", "r6"}));
  EXPECT_EQ(error_number([&] { rs.move_next(); }), err::kNoCurrentRecord);

  rs.seek("=", {2});
  rs.move_next();
  EXPECT_EQ(at(rs), "r4");

  rs.seek("<", {2});
  EXPECT_EQ(at(rs), "r3");
  rs.move_next();
  EXPECT_EQ(at(rs), "r5");
  rs.move_previous();
  rs.move_previous();
  EXPECT_EQ(at(rs), "r2");

  // The usual group walk: seek ">" with the full key of the row just handled.
  std::vector<std::string> group;
  rs.seek(">", {1});
  while (!rs.no_match() && rs.get("L000").to_int() == 1) {
    group.push_back(at(rs));
    rs.seek(">", {rs.get("L000"), rs.get("A000"), rs.get("L001")});
  }
  EXPECT_EQ(group, (std::vector<std::string>{"r1", "r2", "r3"}));
}

TEST_F(SeekTest, EndsOfTheTable) {
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  rs.move_last();
  EXPECT_EQ(at(rs), "r6");
  rs.move_next();
  EXPECT_TRUE(rs.eof());
  EXPECT_FALSE(rs.bof());
  rs.move_previous();  // from EOF back to the last row
  EXPECT_EQ(at(rs), "r6");
  rs.move_first();
  rs.move_previous();
  EXPECT_TRUE(rs.bof());
  EXPECT_EQ(error_number([&] { rs.move_previous(); }), err::kNoCurrentRecord);
  rs.move_next();  // from BOF to the first row
  EXPECT_EQ(at(rs), "r1");

  std::vector<std::string> back;
  for (rs.move_last(); !rs.bof(); rs.move_previous()) back.push_back(at(rs));
  EXPECT_EQ(back, (std::vector<std::string>{"r6", "r4", "r5", "r3", "r2", "r1"}));
}

TEST_F(SeekTest, WithoutAnIndexRowsComeInTheOrderTheyWereAdded) {
  Recordset rs = db_.open_recordset("T100");
  EXPECT_EQ(rs.index(), "");
  EXPECT_EQ(walk_forward(rs), (std::vector<std::string>{"r6", "r2", "r4", "r3", "r5", "r1"}));
  EXPECT_EQ(error_number([&] { rs.seek("=", {1}); }), err::kNoCurrentIndex);
  EXPECT_EQ(rs.record_count(), 6);
}

TEST_F(SeekTest, SeekArgumentsAreChecked) {
  Recordset rs = db_.open_recordset("T100");
  rs.set_index("Key00");
  EXPECT_EQ(error_number([&] { rs.seek("=", {1, "A", 1, 1}); }), err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { rs.seek("=", {}); }), err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { rs.seek("<>", {1}); }), err::kInvalidArgument);
  EXPECT_EQ(error_number([&] { rs.seek("=", {"x"}); }), err::kDataTypeConversion);
  EXPECT_EQ(error_number([&] { rs.set_index("Key09"); }), err::kItemNotFound);
}

// Nulls sort below every value, in ascending and descending index fields.
class NullOrderTest : public testing::DbTest {
 protected:
  NullOrderTest() : DbTest("nulls.mdb") {}
  void SetUp() override {
    DbTest::SetUp();
    db_.create_table(testing::table_def("N", {typed_field("K", DataType::Long), text_field("S", 10)},
                                        {index_on("Up", {"K"}), index_on("Down", {"-K"})}));
    Recordset rs = db_.open_recordset("N");
    const std::vector<Value> keys = {3, Value(), 1, Value(), 2};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      rs.add_new();
      rs.set("K", keys[i]);
      rs.set("S", std::string(1, 'r').append(std::to_string(i + 1)));
      rs.update();
    }
  }
  static std::vector<std::string> walk(Recordset& rs, bool forward) {
    std::vector<std::string> out;
    if (forward) {
      for (rs.move_first(); !rs.eof(); rs.move_next()) out.push_back(rs.get("S").to_text());
    } else {
      for (rs.move_last(); !rs.bof(); rs.move_previous()) out.push_back(rs.get("S").to_text());
    }
    return out;
  }
};

TEST_F(NullOrderTest, AscendingAndDescendingWalks) {
  Recordset rs = db_.open_recordset("N");
  rs.set_index("Up");
  EXPECT_EQ(walk(rs, true), (std::vector<std::string>{"r2", "r4", "r3", "r5", "r1"}));
  EXPECT_EQ(walk(rs, false), (std::vector<std::string>{"r1", "r5", "r3", "r4", "r2"}));
  rs.set_index("Down");
  EXPECT_EQ(walk(rs, true), (std::vector<std::string>{"r1", "r5", "r3", "r2", "r4"}));
  EXPECT_EQ(walk(rs, false), (std::vector<std::string>{"r4", "r2", "r3", "r5", "r1"}));
}

TEST_F(NullOrderTest, SeeksAroundNulls) {
  Recordset rs = db_.open_recordset("N");
  rs.set_index("Up");
  const struct {
    const char* op;
    Value key;
    const char* expected;
  } cases[] = {
      {"=", Value(), "r2"}, {">=", Value(), "r2"}, {">", Value(), "r3"}, {"<", Value(1), "r4"},
      {"<", Value(), ""},   {"<=", Value(), "r4"}, {"=", Value(2), "r5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    rs.seek(c.op, {c.key});
    EXPECT_EQ(rs.no_match() ? "" : rs.get("S").to_text(), c.expected);
  }
  rs.seek("=", {Value()});
  rs.move_next();
  EXPECT_EQ(rs.get("S").to_text(), "r4");
  rs.move_next();
  EXPECT_EQ(rs.get("S").to_text(), "r3");
}

}  // namespace
}  // namespace zq::db
