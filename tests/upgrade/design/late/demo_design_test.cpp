// The demo installation's design-document database, upgraded by the design
// driver as a full run does: from version 4 to 26, and a second run changes
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../design_fixture.h"
#include "runcontrol/kind_drivers.h"
#include "runcontrol/run/run_modes.h"

namespace zq::design::testing {
namespace {

// "${ROOT}" in every text of a fixture becomes the installation's root.
void substitute_root(Json& j, const std::string& root) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    for (std::size_t at; (at = s.find("${ROOT}")) != std::string::npos;) s.replace(at, 7, root);
    j = s;
  } else if (j.is_structured()) {
    for (Json& child : j) substitute_root(child, root);
  }
}

class DemoDesign : public DemoDesignTest {
 protected:
  void upgrade_demo(bool expect_v17);
};

TEST_F(DemoDesign, FullRunBringsTheDesignDatabaseTo26AndASecondRunChangesNothing) {
  // Category 4 also passes v<17's check of the standard database.
  for (int category : {0, 4}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    upgrade_demo(category == 4);
  }
}

void DemoDesign::upgrade_demo(bool expect_v17) {
  const std::size_t first = log().size();
  const std::string root_folder = root.substr(0, root.size() - 1);
  Json list = demo_fixture("zqsys.json");
  substitute_root(list, root_folder);
  make(sys + "ZQsys.mdb", list);
  Json work_db = demo_fixture("work.json");
  make(work, work_db);
  make_design(4);
  ui.answer(ui::kNo);  // v<6: no generation-2 conversion

  data_update_a(*ctx);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version(), 26);
  // v<14 kept the dedicated name its partner refers to and supplied the
  // one of T020 from the standard database.
  EXPECT_EQ(rows("T014", {"L000", "A000", "D000"}), (Rows{{"1", "a", "1997/01/01"}}));
  EXPECT_EQ(rows("T024", {"L000", "A000", "A005"}), (Rows{{"1", "b", "舗装標準"}}));
  EXPECT_EQ(rows("T041", {"E010"}), (Rows{{"<null>"}}));
  const std::size_t records = log().size();
  bool v17 = false;
  for (std::size_t i = first; i < records; ++i) v17 = v17 || log()[i].a012 == "更新=17";
  EXPECT_EQ(v17, expect_v17);
  const std::string upgraded = test::read_file(path);

  data_update_a(*ctx);
  EXPECT_EQ(log().size(), records);
  EXPECT_EQ(test::read_file(path), upgraded);
}

// The folder mode hands the frame no database list: blocks v<14 and v<17
// find the standard database through the row "T154" of ZQsys.mdb, so the
// demo's design file, at version 4, reaches 26 there as in a full run.
TEST_F(DemoDesign, FolderModeBringsADesignFileBelow14To26) {
  // The folder mode tells the kinds apart by their passwords.
  settings.design_password = "pw-design";
  settings.user_password = "pw-user";
  settings.standard_password = "pw-standard";
  settings.learning_password = "pw-learning";
  settings.other_password = "pw-other";
  design["password"] = settings.design_password;
  Json list = demo_fixture("zqsys.json");
  substitute_root(list, root.substr(0, root.size() - 1));
  make(sys + "ZQsys.mdb", list);
  rc::KindDrivers kinds;
  kinds.data_update_a_sub = data_update_a_sub;
  for (int category : {0, 4}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    make_design(4);
    ui.answer(ui::kNo);  // v<6: no generation-2 conversion
    const std::size_t first = log().size();
    ctx->command = "M" + path;
    rc::folder_run(*ctx, kinds);
    EXPECT_EQ(ctx->run, 7);
    EXPECT_FALSE(ctx->rs[1].is_open());
    const std::vector<test::LogRecord> records = log();
    std::vector<std::string> steps;
    for (std::size_t i = first; i < records.size(); ++i) {
      EXPECT_EQ(records[i].i001, 0) << records[i].m010 << " " << records[i].m011;
      steps.push_back(records[i].a012);
    }
    auto has = [&steps](const char* step) {
      return std::find(steps.begin(), steps.end(), step) != steps.end();
    };
    EXPECT_TRUE(has("バージョン=26"));
    // Category 4 passes v<17's check of the standard database.
    EXPECT_EQ(has("更新=17"), category == 4);
    db::Workspace ws;
    db::Database d = ws.open_database(path, false, true, settings.design_password);
    db::Recordset version = d.open_recordset("data");
    version.move_first();
    EXPECT_EQ(text_of(version.get("I000")), "26");
    db::Recordset names = d.open_recordset("T024");
    ASSERT_EQ(names.record_count(), 1);
    names.move_first();
    // v<14 supplied the name that T020 refers to from the standard database.
    EXPECT_EQ(text_of(names.get("A005")), "舗装標準");
  }
}

}  // namespace
}  // namespace zq::design::testing
