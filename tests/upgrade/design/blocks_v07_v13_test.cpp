/*
 * Each test builds the demo design at the version just below a group of upgrade blocks, fills the
 * rows it needs, runs only those blocks and then checks values, field order, sizes, indexes and
 * field properties of the result. The blocks are picked by threshold through slice, which keeps
 * the order of the design list, so they run in the order the upgrade itself uses. Leftover W
 * fields are added beforehand to show that a retype replaces them.
 */
#include <gtest/gtest.h>

#include "design_fixture.h"

namespace zq::design::testing {
namespace {

class BlocksV07ToV13 : public DemoDesignTest {
 protected:
  // The blocks of thresholds first..last from the design list.
  std::vector<rc::Block> slice(int first, int last) {
    std::vector<rc::Block> out;
    // Both ends of the range are inclusive; a range that no threshold falls in gives an empty
    // list, and run_blocks then has nothing to run.
    for (const rc::Block& b : design_blocks()) {
      if (b.threshold >= first && b.threshold <= last) out.push_back(b);
    }
    return out;
  }
};

// Retyped fields keep their values (Null included) and stand last, in the
// template's order; fields created from the template are Null but for the
// starting values the block writes.
TEST_F(BlocksV07ToV13, RetypesKeepValuesAndNewFieldsStartEmpty) {
  // A022 is Null and A023 is an empty string, so the check below shows the retype keeps the two
  // apart.
  set_rows("T030", {"L000", "A020", "A021", "A022", "A023", "A024", "I010"},
           {{1, "R01", "市道1号線", nullptr, "", "x", 1}});
  set_rows("T031", {"L000", "L001", "A016", "A017", "A020", "I052"}, {{1, 1, "本工事", nullptr, "z", 9}});
  set_rows("T040", {"L000", "L001", "L002", "A016", "A018", "A019", "C030"},
           {{1, 1, 1, "", "土砂", nullptr, 7}});
  // A W field left by an earlier failed run is replaced, not an obstacle.
  design_table("T030")["fields"].push_back({{"name", "A022W"}, {"type", "Long"}});
  // Version 6 lies below thresholds 7 and 8, so both blocks of the slice apply.
  make_design(6);

  ASSERT_TRUE(run_blocks(slice(7, 8)));

  EXPECT_EQ(rows("T030", {"A020", "A021", "A022", "A023", "A024"}),
            (Rows{{"R01", "市道1号線", "<null>", "", "x"}}));
  auto names = field_names("T030");
  EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
            (std::vector<std::string>{"A020", "A021", "A022", "A023", "A024"}));
  EXPECT_EQ(def("T030").find_field("A021")->size, 50);
  EXPECT_EQ(def("T030").find_field("A022W"), nullptr);

  // I052 held 9 before and reads 1 after, so the block overwrites it instead of keeping it, while
  // A016 and A020 keep their values.
  EXPECT_EQ(rows("T031", {"S030", "S035", "S036", "I052", "A016", "A017", "A020", "E010"}),
            (Rows{{"100", "100", "<null>", "1", "本工事", "<null>", "z", "<null>"}}));
  names = field_names("T031");
  EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
            (std::vector<std::string>{"A016", "A017", "A018", "A019", "A020", "E010"}));
  EXPECT_EQ(def("T031").find_field("A016")->size, 40);

  EXPECT_EQ(rows("T040", {"S010", "S030", "S035", "S039", "I050", "I052", "A018"}),
            (Rows{{"100", "100", "100", "<null>", "<null>", "0", "土砂"}}));
  // T000 gains L007 and L008 at the end, Null in each of its three rows.
  const auto t000 = field_names("T000");
  EXPECT_EQ(std::vector<std::string>(t000.end() - 2, t000.end()),
            (std::vector<std::string>{"L007", "L008"}));
  EXPECT_EQ(rows("T000", {"L007"}), (Rows{{"<null>"}, {"<null>"}, {"<null>"}}));
}

TEST_F(BlocksV07ToV13, DocumentSettingsFromTheDocumentList) {
  // Only documents 1 and 2 are listed in T030, so the T031 lines of document 3 stay as they were
  // written.
  set_rows("T030", {"L000", "I010"}, {{1, 5}, {2, 0}});
  const std::vector<std::string> f = {"L000", "L001", "I010", "I011", "L010", "I015", "I016", "I065",
                                      "I061", "M150", "M151", "M152", "M153", "M157"};
  set_rows("T031", f,
           {{1, 1, 1, 2, 100, 4, 5, 0, 0, "ABCDEFGHIJK_標準", nullptr, "ABCDEFGHIJK_標準:1", "x", "BCDEFGHIJKL_標準"},
            {2, 1, 3, 4, 50, nullptr, 6, 0, 0, "ABCDEFGHIJ_標準", "ABCDEFGHIJK_標準x", "ABCDEFGHIJK_標準", nullptr, "ABCDEFGHIJKL_標準"},
            {2, 2, 0, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
            {3, 1, 1, 1, 1, 1, 1, 8, 8, "ABCDEFGHIJK_標準", nullptr, "ABCDEFGHIJK_標準", nullptr, nullptr}});
  make_design(9);

  ASSERT_TRUE(run_blocks(slice(10, 11)));

  // I012, I013, I017 and I018 take the values of I010, I011, I015 and I016, Null included; I065,
  // I061 and I064 become 3, 2 and 2 on every visited line.
  EXPECT_EQ(rows("T031", {"I012", "I013", "L011", "I017", "I018", "I065", "I061", "I064"}),
            (Rows{{"1", "2", "102", "4", "5", "3", "2", "2"},
                  {"3", "4", "50", "<null>", "6", "3", "2", "2"},
                  {"0", "0", "<null>", "0", "0", "3", "2", "2"},
                  // Document 3 is not listed in T030: not visited.
                  {"<null>", "<null>", "<null>", "<null>", "<null>", "8", "8", "<null>"}}));
  // Document 1's M152 and M157 end empty while document 2's stay, and document 3's M fields are
  // untouched.
  EXPECT_EQ(rows("T031", {"M150", "M151", "M152", "M153", "M157"}),
            (Rows{{"ABCDEFGHIJK_標準", "<null>", "", "x", ""},
                  {"ABCDEFGHIJ_標準", "ABCDEFGHIJK_標準x", "ABCDEFGHIJK_標準", "<null>", "ABCDEFGHIJKL_標準"},
                  {"<null>", "<null>", "<null>", "<null>", "<null>"},
                  {"ABCDEFGHIJK_標準", "<null>", "ABCDEFGHIJK_標準", "<null>", "<null>"}}));
  // Both documents get 0 and 9, whatever their I010 was.
  EXPECT_EQ(rows("T030", {"L014", "L021"}), (Rows{{"0", "9"}, {"0", "9"}}));
  // The template's Key01 is added; Key00 stays as it was.
  for (const char* t : {"T010", "T020"}) {
    const db::TableDef d = def(t);
    ASSERT_NE(d.find_index("Key01"), nullptr) << t;
    EXPECT_EQ(d.find_index("Key01")->fields.at(1).name, "A001");
  }
}

TEST_F(BlocksV07ToV13, LineTextsRetypedWithDescriptions) {
  set_rows("T040", {"L000", "L001", "L002", "A016", "A018", "A019"}, {{1, 1, 1, "", "土砂", nullptr}});
  // A leftover A019W must not stop the retype; the check below shows it is gone.
  design_table("T040")["fields"].push_back({{"name", "A019W"}, {"type", "Text"}, {"size", 5}});
  make_design(11);
  ASSERT_TRUE(run_block(12));
  EXPECT_EQ(rows("T040", {"A018", "A019"}), (Rows{{"土砂", "<null>"}}));
  const db::TableDef d = def("T040");
  EXPECT_EQ(d.find_field("A018")->size, 60);
  EXPECT_EQ(d.find_field("A019W"), nullptr);
  db::Workspace ws;
  // A separate workspace opens the file again, so the descriptions are read as stored in the
  // database.
  db::Database opened = ws.open_database(path);
  EXPECT_EQ(opened.field_property("T040", "A018", "Description").to_text(), "摘要1");
  EXPECT_EQ(opened.field_property("T040", "A019", "Description").to_text(), "摘要2");
  EXPECT_EQ(rows("T030", {"L022"}), (Rows{{"1"}, {"1"}}));
}

}  // namespace
}  // namespace zq::design::testing
