// fields_keep_values: whether every stored text of the retyped fields fits
// its new size, counted in CP932 bytes, however many fields are retyped at
// once; the table itself is left as it was.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "db_test_util.h"

namespace zq::db {
namespace {

using testing::text_field;
using testing::typed_field;

constexpr int kTexts = 70;  // more than one call of the row test takes

std::string name_of(int i) { return "A" + std::to_string(100 + i); }

class FieldsKeepValuesTest : public testing::DbTest {
 protected:
  FieldsKeepValuesTest() : DbTest("keep.mdb") {}

  void SetUp() override {
    DbTest::SetUp();
    std::vector<Field> fields = {typed_field("L000", DataType::Long)};
    for (int i = 0; i < kTexts; ++i) fields.push_back(text_field(name_of(i), 40));
    db_.create_table(testing::table_def("T040", fields));
  }

  // One row whose text `long_at` is `text`; the other texts fit any size.
  void add_row(int long_at, const std::string& text) {
    Recordset rs = db_.open_recordset("T040");
    rs.add_new();
    rs.set("L000", Value(long_at));
    for (int i = 0; i < kTexts; ++i) rs.set(name_of(i), Value(i == long_at ? text : std::string("x")));
    rs.update();
  }

  // Every text retyped to Text(size).
  bool keep(int size) {
    std::vector<std::pair<std::string, Field>> fields;
    for (int i = 0; i < kTexts; ++i) fields.emplace_back(name_of(i), text_field(name_of(i), size));
    return db_.fields_keep_values("T040", fields);
  }
};

TEST_F(FieldsKeepValuesTest, EveryRetypedTextIsCountedInCp932Bytes) {
  // Five kanji: 10 CP932 bytes, 15 in UTF-8. Half-width kana: one byte each.
  const std::string kanji10 = "漢漢漢漢漢";
  const struct {
    int at;
    std::string text;
    bool fits;
  } cases[] = {
      {0, kanji10, true},         {0, kanji10 + "a", false},  {62, kanji10 + "a", false},
      {63, kanji10 + "a", false}, {64, kanji10, true},        {kTexts - 1, kanji10 + "a", false},
      {5, "ｱｲｳｴｵｶｷｸｹｺ", true},   {5, "ｱｲｳｴｵｶｷｸｹｺｻ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + c.text);
    db_.delete_rows("T040", {});
    add_row(c.at, c.text);
    add_row(kTexts, "");  // a row of short texts only
    EXPECT_EQ(keep(10), c.fits);
    EXPECT_TRUE(keep(11));
    // Only checked: the fields keep their old size.
    EXPECT_EQ(db_.table_def("T040").find_field(name_of(c.at))->size, 40);
  }
}

}  // namespace
}  // namespace zq::db
