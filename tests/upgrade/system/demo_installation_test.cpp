// The demo installation's system and work databases, upgraded as a full run
// does (system first, then work, which finds its file through the new list).
#include <gtest/gtest.h>

#include <string>

#include "system_fixture.h"
#include "upgrade/system/system_upgrade.h"

namespace zq::upgrade::testing {
namespace {

using DemoInstallation = SystemFixture;

TEST_F(DemoInstallation, FullRunBringsSystemAndWorkToTheirVersions) {
  make_file(update_path, fixture("zqw_system.json"));
  make_file(system_path, fixture("zqsys.json"));
  make_file(work_path, fixture("work.json"));
  for (const char* f : {"2014年度基礎単価_201406_土木部_57青浪県.mdb",
                        "2014年度基礎単価_201406_土木部_5710青浪県土木部.mdb", "other.mdb",
                        "ﾕｰｻﾞｰ基礎単価.mdb"}) {
    touch(std::string("base/") + f);
  }

  data_update_sys(*ctx);
  data_update_link(*ctx);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version_of(system_path, "ｼｽﾃﾑ"), 10);
  EXPECT_EQ(version_of(work_path, "作業"), 7);
  const std::size_t records = log().size();
  EXPECT_EQ(records, 9u);  // system: 6, work: 3

  data_update_sys(*ctx);
  data_update_link(*ctx);
  EXPECT_EQ(log().size(), records);
}

}  // namespace
}  // namespace zq::upgrade::testing
