// The demo installation in each installation category whose blocks take a
// path of their own (category variants of the update-data tables, blocks
// that run for one category only, category 5 settled from the standard
// database): the demo's two full runs, answered as scripts/demo.sh answers
// them, take every kind to its target without an error record. One test per
// category, so that ctest runs them side by side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../bench/install_runs.h"
#include "support/temp_dir.h"

namespace {

namespace bench = zq::bench;

// The error records of the installation's update log, one line each.
std::string error_records(bench::Passwords& passwords, const bench::fs::path& demo) {
  zq::db::Workspace ws;
  zq::db::Database log = passwords.open(ws, demo / "sys" / "ZQS.MDB", true);
  zq::db::Recordset rs = log.open_recordset("T000");
  std::string out;
  for (; !rs.eof(); rs.move_next()) {
    if (rs.get("I001").to_int() == 0) continue;
    out += rs.get("A010").to_text() + " | " + rs.get("A011").to_text() + " | " + rs.get("M011").to_text() + "\n";
  }
  return out;
}

class DemoCategory : public ::testing::TestWithParam<int> {};

TEST_P(DemoCategory, TwoAnsweredRunsTakeEveryKindToItsTarget) {
  const zq::test::TempDir dir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  const bench::fs::path demo = dir.file("demo");
  const std::string bin = ZQ_BINARY_DIR;
  const std::string made_log = dir.file("mkdemo.log");
  const bench::Run made =
      bench::run_process({bin + "/mkdemo", demo.string(), "--program", bin + "/zqvup", "--fixtures",
                          std::string(ZQ_SOURCE_DIR) + "/tools/demo/fixtures", "--category",
                          std::to_string(GetParam())},
                         {}, made_log);
  ASSERT_TRUE(bench::exited_with(made, 0)) << bench::read_file(made_log);

  bench::Passwords passwords(demo);
  for (const char* tag : {"first", "second"}) {
    const bench::FullRun run = bench::full_run(bench::read_versions(passwords, demo), demo, tag, dir.path());
    EXPECT_TRUE(bench::exited_with(run.run, 0))
        << tag << " run\n" << bench::read_file(dir.file(std::string("run-") + tag + ".log"));
  }
  EXPECT_EQ(bench::read_versions(passwords, demo), bench::target_versions());
  EXPECT_EQ(error_records(passwords, demo), "");
}

INSTANTIATE_TEST_SUITE_P(Categories, DemoCategory, ::testing::Values(1, 3, 4, 5, 6, 10, 19),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Category" + std::to_string(info.param);
                         });

}  // namespace
