// Currency from text is exact: decimal digits go straight to the scaled
// 64-bit integer, rounded half to even at the fifth decimal; only values
// outside the type's range overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "db_test_util.h"
#include "platform/db/value.h"

namespace zq::db {
namespace {

TEST(CurrencyText, ConvertsExactlyWithHalfToEven) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* text;
    std::int64_t scaled;
  } cases[] = {
      {"900719925474.0993", 9007199254740993},  // beyond a double's 53 bits
      {"922337203685477.5807", kMax},
      {"-922337203685477.5808", kMin},
      {"0.00015", 2},   // tie: to the even .0002
      {"0.00025", 2},   // tie: to the even .0002
      {"0.000251", 3},  // above the tie
      {"-0.00015", -2},
      {"0.00005", 0},
      {"0.000049999999999999999999", 0},
      {"1.23456", 12346},
      {" 7 ", 70000},
      {"+.5", 5000},
      {"12.", 120000},
      {"1.5E3", 15000000},
      {"25e-5", 2},
      {"1e-999999", 0},
      {"000000000000000000000000001", 10000},
      {"922337203685477.58074", kMax},  // rounds down into range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(convert_for_field(Value(c.text), DataType::Currency, 0).currency_scaled(), c.scaled) << c.text;
  }
}

TEST(CurrencyText, OverflowsOnlyOutsideTheRange) {
  for (const char* text : {"922337203685477.5808", "-922337203685477.5809", "922337203685477.58075",
                           "1e999", "99999999999999999999", "1e15"}) {
    EXPECT_EQ(testing::error_number([&] { convert_for_field(Value(text), DataType::Currency, 0); }), err::kOverflow)
        << text;
  }
  for (const char* text : {"abc", "1.2.3", "1e", "-", ""}) {
    EXPECT_EQ(testing::error_number([&] { convert_for_field(Value(text), DataType::Currency, 0); }),
              err::kDataTypeConversion)
        << text;
  }
}

TEST(CurrencyText, StoredValueReadsBackExactly) {
  testing::TempDir dir;
  Workspace ws;
  const std::string path = dir.file("cur.mdb");
  Database db = ws.create_database(path);
  db.create_table(testing::table_def("T", {testing::typed_field("C", DataType::Currency)}));
  Recordset rs = db.open_recordset("T");
  rs.add_new();
  rs.set("C", "900719925474.0993");
  rs.update();
  rs.move_first();
  EXPECT_EQ(rs.get("C").to_text(), "900719925474.0993");
}

}  // namespace
}  // namespace zq::db
