// Category 5 settled before the first kind: a full run of an installation of
// category 5 gives the design-document upgrade the category its standard
// database names, and without the settlement no design block runs at all.
#include <gtest/gtest.h>

#include "kind_wiring.h"
#include "runcontrol/run_modes.h"
#include "upgrade/design/design_fixture.h"

namespace zq::standard::testing {
namespace {

using design::testing::Json;
using design::testing::Rows;
using design::testing::table;

class CategoryWiring : public design::testing::DemoDesignTest {
 protected:
  // The standard database of the demo with the T176 row that names the
  // installation's kind of project.
  void make_standard_naming(const char* kind) {
    Json standard_db = design::testing::demo_fixture("standard.json");
    for (Json& t : standard_db["tables"]) {
      if (t["name"] == "T176") t["rows"][0][4] = kind;  // the row (0, 101, 1997-01-01, 2099-12-31)
    }
    make(standard, standard_db);
    // The standard database's first stage reads its templates.
    Json update = design::testing::demo_fixture("zqw_design.json");
    for (const char* more : {"zqw_codes.json", "zqw_standard.json"}) {
      const Json tables = design::testing::demo_fixture(more)["tables"];
      for (const Json& t : tables) update["tables"].push_back(t);
    }
    make(sys + "ZQW.mdb", update);
  }
  void prepare(const char* kind) {
    make_standard_naming(kind);
    make(sys + "ZQsys.mdb",
         Json{{"tables", {table("S000", {"A000:Text", "A011:Text255", "A012:Text"}, {{"Key00", {"A000"}}},
                                Json::array({{"T000", path, "DSN"}, {"T154", standard, "T154"}}))}}});
    design_table("T030")["rows"][0]["I013"] = 5;
    design_table("T030")["rows"][1]["I013"] = 4;
    make_design(4);
    ctx->gintkub = 5;
  }
  // The kinds of the program, but for the system and work databases, which
  // this installation does not have.
  static rc::KindDrivers kinds() {
    rc::KindDrivers k = make_kind_drivers();
    k.data_update_sys = nullptr;
    k.data_update_link = nullptr;
    return k;
  }
};

TEST_F(CategoryWiring, DesignBlocksSeeTheResolvedCategory) {
  struct Case {
    const char* kind;
    int category;
    Rows i013;  // v<5 lowers 5 to 4 under category 1, 4 to 3 under the others
  };
  const Case cases[] = {{"漁業集落環境整備事業", 1, {{"4"}, {"4"}}},
                        {"漁港漁場関係事業", 4, {{"5"}, {"3"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    prepare(c.kind);
    ui.answer(ui::kNo);  // v<6: no generation-2 conversion

    rc::full_run(*ctx, kinds());

    EXPECT_EQ(ctx->gintkub, c.category);
    EXPECT_EQ(ctx->run, 7);
    EXPECT_EQ(version(), 26);
    EXPECT_EQ(rows("T030", {"I013"}), c.i013);
    EXPECT_EQ(rows("data", {"I000"}, "Key00", standard), (Rows{{"10"}}));
  }
}

TEST_F(CategoryWiring, UnsettledCategoryRunsNoBlock) {
  prepare("漁港漁場関係事業");
  rc::KindDrivers k = kinds();
  k.category_resolve = nullptr;

  rc::full_run(*ctx, k);

  EXPECT_EQ(ctx->run, -1);
  EXPECT_EQ(version(), 4);
  EXPECT_EQ(rows("T030", {"I013"}), (Rows{{"5"}, {"4"}}));
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log()[0].i001, 1);
}

}  // namespace
}  // namespace zq::standard::testing
