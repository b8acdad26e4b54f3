// Category 5 settled before the first kind: a full run of an installation of
// category 5 gives the design-document upgrade the category its standard
// database names, and without the settlement no design block runs at all.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kind_wiring.h"
#include "platform/db/database.h"
#include "platform/env/install_settings.h"
#include "runcontrol/run/run_modes.h"
#include "runcontrol/run/startup.h"
#include "upgrade/standard/standard_upgrade.h"
#include "support/foreign_lock.h"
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

// A standard database that another program holds locked past the engine's
// wait as the run starts, and lets go of as soon as the category has been
// read: the run, full or continuous, fails before any kind starts (status
// 2, with the failure box where the mode has a closing box), with a record
// naming the file and the lock, and every database stays as it was, also
// the design documents, which a run that went on would upgrade under a
// guessed category. The next run settles 4.
TEST_F(CategoryWiring, LockedStandardDatabaseFailsTheRunUntilTheLockIsGone) {
  prepare("漁港漁場関係事業");
  settings.category = 5;
  settings.workgroup_password = "wg-pw";
  db::create_workgroup(sys + "ZQSYS.MDW", {"Admins", "Users"}, {{"ZQﾕｰｻﾞｰ", "wg-pw", {"Users"}}});
  ASSERT_TRUE(env::save_install_settings(env, sys, settings).ok());
  const std::vector<std::string> t176_fields = {"L000", "L001", "D000", "D001", "M010"};
  const Rows t176 = rows("T176", t176_fields, "Key00", standard);
  const Rows standard_version = rows("data", {"A000", "I000"}, "Key00", standard);
  const test::NoLockWait no_wait;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {{"full run", {}, {std::string(rc::kFailedText)}}, {"continuous run", {"U"}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::ScriptedUi shown;
    int status = 0;
    {
      auto lock = std::make_unique<test::ForeignWriteLock>(standard);
      ASSERT_TRUE(lock->held());
      rc::KindDrivers k = kinds();
      k.category_resolve = [&lock](rc::RunContext& r) {
        category_resolve(r);
        lock.reset();
      };
      status = rc::run_program(env, shown, c.args, [&k](rc::RunContext& r) { rc::run_modes(r, k); });
      EXPECT_EQ(lock, nullptr) << "the category was never read";
    }
    EXPECT_EQ(status, 2);
    std::vector<std::string> boxes;
    for (const auto& b : shown.boxes()) boxes.push_back(b.text);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(version(), 4);
    EXPECT_EQ(rows("T030", {"I013"}), (Rows{{"5"}, {"4"}}));
    EXPECT_EQ(rows("data", {"A000", "I000"}, "Key00", standard), standard_version);
    EXPECT_EQ(rows("T176", t176_fields, "Key00", standard), t176);
    const std::vector<test::LogRecord> records = log();
    ASSERT_EQ(records.size(), static_cast<std::size_t>(&c - cases + 1));
    EXPECT_EQ(records.back().i001, 1);
    EXPECT_EQ(records.back().a010, standard);
    EXPECT_EQ(records.back().a011, "T176");
    EXPECT_TRUE(records.back().m011.starts_with("ほかのユーザーまたはプロセスがロックしているため"))
        << records.back().m011;
  }

  ui.answer(ui::kNo);  // v<6: no generation-2 conversion
  rc::full_run(*ctx, kinds());
  EXPECT_EQ(ctx->gintkub, 4);
  EXPECT_EQ(version(), 26);
  EXPECT_EQ(rows("T030", {"I013"}), (Rows{{"5"}, {"3"}}));
  EXPECT_EQ(rows("T176", t176_fields, "Key00", standard), t176);
}

}  // namespace
}  // namespace zq::standard::testing
