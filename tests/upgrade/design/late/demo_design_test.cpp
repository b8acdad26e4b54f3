// The demo installation's design-document database, upgraded by the design
// driver as a full run does: from version 4 to 26, and a second run changes
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "../design_fixture.h"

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

}  // namespace
}  // namespace zq::design::testing
