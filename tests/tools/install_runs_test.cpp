// The answers the benchmarks give a full run follow the questions that the
// versions of the installation make that run ask.
#include <gtest/gtest.h>

#include <string>

#include "../../bench/install_runs.h"
#include "support/temp_dir.h"

namespace {

using zq::bench::answers_for;
using zq::bench::Versions;

Versions with(Versions v, const std::string& label, int version) {
  v[label] = version;
  return v;
}

TEST(InstallRuns, AnswersFollowTheQuestionsOfTheVersions) {
  const Versions fixtures = {{"ｼｽﾃﾑ", 2},      {"作業", 2}, {"設計書", 4}, {"基本_標準", 1},
                             {"基本_ﾕｰｻﾞｰ", 2}, {"学習", 4}, {"その他", 12}};
  const Versions second_run = {{"ｼｽﾃﾑ", 10},      {"作業", 7},  {"設計書", 26}, {"基本_標準", 10},
                               {"基本_ﾕｰｻﾞｰ", 10}, {"学習", 69}, {"その他", 282}};
  const std::string design_backup = "/b/zq設計書.mdb\n";
  const std::string later_backups = "/b/zqﾕｰｻﾞｰ.mdb\n/b/zq学習.mdb\n/b/zqその他.mdb\nno\n";
  struct Case {
    const char* what;
    Versions versions;
    std::string answers;
  };
  const Case cases[] = {
      {"the fixtures: the code conversion of generation 2", fixtures,
       design_backup + "yes\n" + later_backups},
      {"design 1: generations 0 and 1, then generation 2", with(fixtures, "設計書", 1),
       design_backup + "yes\nyes\n" + later_backups},
      {"design 0", with(fixtures, "設計書", 0), design_backup + "yes\nyes\n" + later_backups},
      {"design 6: no conversion", with(fixtures, "設計書", 6), design_backup + later_backups},
      {"second stages: the long step", second_run, "yes\n/b/zqﾕｰｻﾞｰ.mdb\nno\n"},
      {"standard 19", with(second_run, "基本_標準", 19), "yes\n/b/zqﾕｰｻﾞｰ.mdb\nno\n"},
      {"standard 20: past the long step", with(second_run, "基本_標準", 20), "/b/zqﾕｰｻﾞｰ.mdb\nno\n"},
      {"standard 1: its first stage asks nothing", with(second_run, "基本_標準", 1), "/b/zqﾕｰｻﾞｰ.mdb\nno\n"},
      {"every kind at its target", with(with(second_run, "基本_標準", 38), "基本_ﾕｰｻﾞｰ", 37), "no\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(answers_for(c.versions, "/b"), c.answers) << c.what;
}

// A rerun into the folder of a run that was cut short: each backup whose
// file is there asks whether to overwrite it, right after its file name,
// and is answered No; a partial copy beside it asks nothing.
TEST(InstallRuns, AnExistingBackupIsNotOverwritten) {
  const zq::test::TempDir dir;
  const std::string b = dir.path();
  zq::test::write_file(dir.file("zq設計書.mdb"), "x");
  zq::test::write_file(dir.file("zq学習.mdb"), "x");
  zq::test::write_file(dir.file(".zqその他.mdb.part123.0"), "x");
  const Versions fixtures = {{"ｼｽﾃﾑ", 2},      {"作業", 2}, {"設計書", 1}, {"基本_標準", 1},
                             {"基本_ﾕｰｻﾞｰ", 2}, {"学習", 4}, {"その他", 12}};
  EXPECT_EQ(answers_for(fixtures, b), b + "/zq設計書.mdb\nno\nyes\nyes\n" + b + "/zqﾕｰｻﾞｰ.mdb\n" + b +
                                          "/zq学習.mdb\nno\n" + b + "/zqその他.mdb\nno\n");
}

}  // namespace
