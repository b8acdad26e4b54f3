/*
 * Checks value conversion in the database layer: a table of convert_for_field cases, each with
 * either a result or an error number, then the rounding and text forms of Value's own conversions,
 * and date_serial with date_parts as inverses. Rounding is half to even throughout, booleans
 * convert as -1 and 0, currency is held scaled by 10000, and text sizes count encoded bytes. One
 * test reads a serial computed during static initialisation, so the date code must work before
 * main.
 */
#include "platform/db/value.h"

#include <gtest/gtest.h>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::error_number;

// One row of the conversion table; size is the field size used only by text-like targets.
struct ConvertCase {
  Value in;
  DataType type;
  int size;
  Value expected;  // ignored when error != 0
  int error;
};

TEST(ConvertForField, ConvertsAsJetOnAssignment) {
  // Currency cases show the scale of 10000: 1.23456 becomes 12345.6 scaled and rounds to 12346,
  // "7" becomes 70000, and 15000 scaled prints as "1.5".
  const ConvertCase cases[] = {
      // text to numbers
      {Value("12"), DataType::Long, 0, Value(12), 0},
      {Value(" -7 "), DataType::Integer, 0, Value(-7), 0},
      {Value("2.5"), DataType::Long, 0, Value(2), 0},  // half to even
      {Value("3.5"), DataType::Long, 0, Value(4), 0},
      {Value("1.5E2"), DataType::Double, 0, Value(150.0), 0},
      {Value("abc"), DataType::Long, 0, Value(), err::kDataTypeConversion},
      {Value(""), DataType::Double, 0, Value(), err::kDataTypeConversion},
      // ranges
      {Value(32767), DataType::Integer, 0, Value(32767), 0},
      {Value(32768), DataType::Integer, 0, Value(), err::kOverflow},
      {Value(-32769), DataType::Integer, 0, Value(), err::kOverflow},
      {Value(2147483647LL), DataType::Long, 0, Value(2147483647LL), 0},
      {Value(2147483648LL), DataType::Long, 0, Value(), err::kOverflow},
      {Value(256), DataType::Byte, 0, Value(), err::kOverflow},
      {Value(-1), DataType::Byte, 0, Value(), err::kOverflow},
      // Booleans are -1/0
      {Value(true), DataType::Long, 0, Value(-1), 0},
      {Value(false), DataType::Integer, 0, Value(0), 0},
      {Value(5), DataType::Boolean, 0, Value(true), 0},
      {Value("False"), DataType::Boolean, 0, Value(false), 0},
      {Value("yes please"), DataType::Boolean, 0, Value(), err::kDataTypeConversion},
      {Value(true), DataType::Text, 10, Value("-1"), 0},
      // numbers to text
      {Value(42), DataType::Text, 10, Value("42"), 0},
      {Value(0.1), DataType::Text, 10, Value("0.1"), 0},
      {Value(1e20), DataType::Text, 10, Value("1E+20"), 0},
      {Value(-2.5), DataType::Memo, 0, Value("-2.5"), 0},
      {Value::currency_scaled(15000), DataType::Text, 10, Value("1.5"), 0},
      // currency and single
      {Value(1.23456), DataType::Currency, 0, Value::currency_scaled(12346), 0},
      {Value("7"), DataType::Currency, 0, Value::currency_scaled(70000), 0},
      {Value(0.1), DataType::Single, 0, Value(0.1), 0},
      {Value(1e40), DataType::Single, 0, Value(), err::kOverflow},
      // dates
      {Value("2024/01/05"), DataType::Date, 0, Value::date(45296), 0},
      {Value("2024-01-05 12:00:00"), DataType::Date, 0, Value::date(45296.5), 0},
      {Value("1899/12/30"), DataType::Date, 0, Value::date(0), 0},
      {Value("2024/02/30"), DataType::Date, 0, Value(), err::kDataTypeConversion},
      {Value::date(45296.5), DataType::Text, 30, Value("2024/01/05 12:00:00"), 0},
      {Value::date(45296), DataType::Text, 30, Value("2024/01/05"), 0},
      // text sizes in CP932 bytes
      {Value("abcde"), DataType::Text, 5, Value("abcde"), 0},
      {Value("abcdef"), DataType::Text, 5, Value(), err::kFieldTooSmall},
      {Value("\xE8\xA8\xAD\xE8\xA8\x88\xE6\x9B\xB8"), DataType::Text, 5, Value(), err::kFieldTooSmall},
      {Value("\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xEF\xBD\xB4\xEF\xBD\xB5"), DataType::Text, 5,
       Value("\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xEF\xBD\xB4\xEF\xBD\xB5"), 0},
      {Value(std::string(300, 'x')), DataType::Text, 0, Value(), err::kFieldTooSmall},  // size 0 means 255
      // Null passes to every type
      {Value(), DataType::Long, 0, Value(), 0},
      {Value(), DataType::Text, 5, Value(), 0},
  };
  // Counts rows so SCOPED_TRACE reports the array index of a failing case.
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(row++);
    // For error rows only the error number is compared, since the conversion throws and gives no
    // value.
    if (c.error != 0) {
      EXPECT_EQ(error_number([&] { convert_for_field(c.in, c.type, c.size); }), c.error);
    } else {
      EXPECT_EQ(convert_for_field(c.in, c.type, c.size), c.expected);
    }
  }
}

// to_int rounds half to even like the field conversion: 2.5 gives 2, -2.5 gives -2, currency 25000
// (2.5) gives 2 and 35000 (3.5) gives 4; true becomes -1.
TEST(Value, VbConversions) {
  EXPECT_EQ(Value(2.5).to_int(), 2);
  EXPECT_EQ(Value(-2.5).to_int(), -2);
  EXPECT_EQ(Value(true).to_int(), -1);
  EXPECT_EQ(Value::currency_scaled(25000).to_int(), 2);
  EXPECT_EQ(Value::currency_scaled(35000).to_int(), 4);
  EXPECT_EQ(Value(true).to_text(), "True");
  EXPECT_EQ(Value(1234567.0).to_text(), "1234567");
  EXPECT_EQ(Value(1.5e-7).to_text(), "1.5E-07");
  EXPECT_EQ(error_number([] { Value().to_int(); }), err::kInvalidUseOfNull);
  EXPECT_EQ(error_number([] { Value("x").to_double(); }), err::kTypeMismatch);
}

// Computed during static initialisation, before main() and possibly before
// the date code's own file is initialised.
const double kSerialBeforeMain = date_serial(2024, 1, 5);

// The serial was computed before main, so any dependence of date_serial on another file's static
// initialisation would show up here as a wrong value.
TEST(DateSerial, GivesTheSameDayBeforeMain) { EXPECT_DOUBLE_EQ(kSerialBeforeMain, 45296.0); }

// The serial's integer part is the day and its fraction the time of day, both counted from serial
// 0: 18:00 adds 0.75, and the day before the base at 06:00 gives -1.25, not -0.75, so the
// fraction's sign follows the day's.
TEST(DateSerial, RoundTripsPartsIncludingBeforeTheBaseDay) {
  struct Case {
    int y, m, d, h, mi, s;
    double serial;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0}, {1900, 1, 1, 0, 0, 0, 2.0}, {2024, 1, 5, 18, 0, 0, 45296.75},
      {1899, 12, 29, 6, 0, 0, -1.25}, {9999, 12, 31, 0, 0, 0, 2958465.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(date_serial(c.y, c.m, c.d, c.h, c.mi, c.s), c.serial);
    int y, m, d, h, mi, s;
    // Splitting the serial must give back exactly the parts it was built from, including for
    // negative serials.
    date_parts(c.serial, y, m, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, m, d, h, mi, s}), (std::vector<int>{c.y, c.m, c.d, c.h, c.mi, c.s}));
  }
}

}  // namespace
}  // namespace zq::db
