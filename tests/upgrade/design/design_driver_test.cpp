/*
 * Runs the whole driver data_update_a against a system database whose S000 rows map labels to
 * database paths, a design database and a work database. Each test builds these files, calls the
 * driver once or twice, then checks the design version, the log records, the work tables left and
 * the closed handles. closing_a011 picks the log record carrying A012 "バージョン=26" and returns its
 * A011, the label the run was logged under.
 */
#include <gtest/gtest.h>

#include "design_fixture.h"

namespace zq::design::testing {
namespace {

class DesignDriver : public DemoDesignTest {
 protected:
  // ZQsys.mdb with S000 rows (A000, A011, A012).
  void make_system(const Json& list) {
    Json s000 = Json::parse(R"({"name": "S000",
      "fields": [{"name": "A000", "type": "Text", "size": 10, "required": true},
                 {"name": "A011", "type": "Text", "size": 255, "allow_zero_length": true},
                 {"name": "A012", "type": "Text", "size": 50, "allow_zero_length": true}],
      "indexes": [{"name": "Key00", "fields": ["A000"], "primary": true, "unique": true}]})");
    // Each row is an array of A000, A011 and A012; A000 is the primary key, so labels must differ.
    s000["rows"] = list;
    make(sys + "ZQsys.mdb", Json{{"tables", {s000}}});
  }
  std::string closing_a011() {
    for (const test::LogRecord& r : log()) {
      if (r.a012 == "バージョン=26") return r.a011;
    }
    return "<none>";
  }
};

TEST_F(DesignDriver, FullRunTakesTheWorkPathFromTheLinkRow) {
  struct Case {
    bool link_row;
    std::size_t work_tables_left;
  };
  // Version 12: v<13 to v<24 run, which drop the caches of T000, T030, T031
  // and T040.
  for (const Case& c : {Case{true, 5}, Case{false, 13}}) {
    SCOPED_TRACE(c.link_row);
    Json list = Json::array({{"T000", path, "DSN"}, {"T154", root + "data/zq標準.mdb", "T154"}});
    if (c.link_row) list.push_back({"\\LINK", work, "LINK"});
    make_system(list);
    make_design(12);
    make_work();

    data_update_a(*ctx);

    EXPECT_EQ(version(), 26);
    EXPECT_EQ(closing_a011(), "DSN");
    EXPECT_EQ(work_tables().size(), c.work_tables_left);
    EXPECT_FALSE(ctx->db[1].is_open());
    EXPECT_FALSE(ctx->rs[1].is_open());
  }
}

// The single-database mode upgrades the file of the command line under the
// mode's label, names it "T000" and drops no cache.
TEST_F(DesignDriver, SingleDatabaseModeUsesTheFileAndLabelOfTheCommandLine) {
  const std::string other = root + "other.mdb";
  // The other file holds the mode's label at version 12.
  design["tables"][0]["rows"] = Json::array({{"書出_A_標準", 12}});
  make(other, design);
  make_system(Json::array({{"\\LINK", work, "LINK"}, {"T000", path, "DSN"},
                           {"T154", root + "data/zq標準.mdb", "T154"}}));
  make_work();
  ctx->strkub = "data";
  ctx->gstrfile = other;
  ctx->gstrname = "書出_A_標準";

  data_update_a(*ctx);

  EXPECT_EQ(closing_a011(), "T000");
  EXPECT_EQ(log().at(0).a010, other);
  EXPECT_EQ(work_tables().size(), 13u);
  // The default design file is never made here, and the driver does not create it.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DesignDriver, NoDesignRowOrNoSystemDatabase) {
  make_system(Json::array({{"\\LINK", work, "LINK"}}));
  data_update_a(*ctx);
  EXPECT_TRUE(log().empty());
  // Without a T000 row the driver writes nothing and leaves run at 7.
  EXPECT_EQ(ctx->run, 7);

  std::filesystem::remove(sys + "ZQsys.mdb");
  data_update_a(*ctx);
  // A missing system file sets run to -1 and logs one record with I001 1, the file's path and a
  // message.
  EXPECT_EQ(ctx->run, -1);
  const auto records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(records[0].a010, sys + "ZQsys.mdb");
  EXPECT_FALSE(records[0].m011.empty());
}

}  // namespace
}  // namespace zq::design::testing
