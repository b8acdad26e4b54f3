#include "codeconv/code_shape.h"

#include <gtest/gtest.h>

#include "codeconv/generation.h"

namespace zq::codeconv {
namespace {

struct ShapeCase {
  CodeShape shape;
  int generation;
  const char* field;
  const char* key;       // the code looked up
  const char* new_code;  // what the conversion table answers
  const char* result;    // the field afterwards
};

TEST(CodeShape, RewritesEachShapeByGeneration) {
  const ShapeCase cases[] = {
      {CodeShape::kHead6, 3, "KLMNPQS123", "S123", "N77", "KLMN0QN77"},
      {CodeShape::kHead6, 0, "KLMNPQB123", "B123", "B9", "KLMNPQB9"},
      {CodeShape::kHead6, 2, "KLMNPQB123", "B123", "B9", "KLMNPQB9"},
      {CodeShape::kHead3, 3, "XYZS12", "S12", "N5", "X0ZN5"},
      {CodeShape::kHead3, 1, "XYZB12", "B12", "C3", "XYZC3"},
      {CodeShape::kPlain, 0, "B123", "B123", "B9", "B9"},
      {CodeShape::kPlain, 3, "S123", "S123", "N1", "N1"},
      // Head characters are counted as characters, not bytes.
      {CodeShape::kHead3, 0, "工事BB1", "B1", "B2", "工事BB2"},
      {CodeShape::kHead6, 3, "あいうえおかS1", "S1", "N", "あいうえ0かN"},
      // A field no longer than its head holds no code.
      {CodeShape::kHead6, 0, "KLMNPQ", "", "B1", "KLMNPQB1"},
      {CodeShape::kHead3, 3, "XY", "", "N", "X0N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(lookup_key(c.shape, c.field), c.key);
    EXPECT_EQ(reshape(c.shape, c.generation, c.field, c.new_code), c.result);
  }
}

TEST(Generation, PicksTableAndPrefix) {
  EXPECT_EQ(conversion_table_name(0), "H000");
  EXPECT_EQ(conversion_table_name(3), "H003");
  EXPECT_FALSE(conversion_table_name(4).has_value());
  EXPECT_FALSE(conversion_table_name(-1).has_value());
  EXPECT_EQ(code_prefix(0), 'B');
  EXPECT_EQ(code_prefix(2), 'B');
  EXPECT_EQ(code_prefix(3), 'S');
}

}  // namespace
}  // namespace zq::codeconv
