// The demo installation: mkdemo builds it from the fixtures, zqvup runs on it
// without questions, demoinfo shows its versions and log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace {

using zq::test::TempDir;

struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

Result run(const TempDir& dir, const std::string& command) {
  std::string out = dir.file("stdout");
  std::string err = dir.file("stderr");
  int status = std::system((command + " >'" + out + "' 2>'" + err + "' </dev/null").c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = zq::test::read_file(out);
  r.err = zq::test::read_file(err);
  return r;
}

std::string bin(const std::string& name) { return "'" + std::string(ZQ_BINARY_DIR) + "/" + name + "'"; }

TEST(Demo, BuildsAnInstallationThatTheProgramRunsOn) {
  TempDir dir;
  const std::string demo = dir.file("demo");
  Result made = run(dir, bin("mkdemo") + " '" + demo + "' --program " + bin("zqvup") +
                             " --fixtures '" + ZQ_SOURCE_DIR + "/tools/demo/fixtures'");
  ASSERT_EQ(made.exit_code, 0) << made.err;

  for (const char* f : {"sys/ZQSYS.MDW", "sys/ZQS.MDB", "sys/ZQsys.mdb", "sys/ZQW.mdb", "sys/zqvup",
                        "sys/zqvup.conf", "data/zq設計書.mdb", "data/zq作業.mdb", "registry"}) {
    struct stat st {};
    EXPECT_EQ(::stat((demo + "/" + f).c_str(), &st), 0) << f;
  }
  struct stat conf {};
  ASSERT_EQ(::stat((demo + "/sys/zqvup.conf").c_str(), &conf), 0);
  EXPECT_EQ(conf.st_mode & 0777, 0600u);
  EXPECT_NE(zq::test::read_file(demo + "/registry").find("setup\tpath\t" + demo), std::string::npos);

  Result before = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  ASSERT_EQ(before.exit_code, 0) << before.err;
  for (const char* label : {"ｼｽﾃﾑ", "作業", "設計書", "基本_標準", "基本_ﾕｰｻﾞｰ", "学習", "その他"}) {
    EXPECT_NE(before.out.find(label), std::string::npos) << label;
  }
  EXPECT_EQ(before.out.find("error"), std::string::npos) << before.out;

  Result upgraded = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' '" + demo + "/sys/zqvup' U");
  EXPECT_EQ(upgraded.exit_code, 0) << upgraded.err;
  EXPECT_NE(upgraded.err.find("その他 メンテナンス中"), std::string::npos) << upgraded.err;
  EXPECT_NE(zq::test::read_file(demo + "/registry").find("Mainte.verflg\t1"), std::string::npos);

  Result after = run(dir, bin("demoinfo") + " versions '" + demo + "'");
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_NE(after.out.find(" 10  " + demo + "/sys/ZQsys.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find("  7  " + demo + "/data/zq作業.mdb"), std::string::npos) << after.out;
  EXPECT_NE(after.out.find(" 26  " + demo + "/data/zq設計書.mdb"), std::string::npos) << after.out;

  Result log = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_EQ(log.exit_code, 0) << log.err;

  // A second run finds every database at its version and writes no record.
  Result second = run(dir, "ZQ_UI=terminal ZQ_REGISTRY='" + demo + "/registry' '" + demo + "/sys/zqvup' U");
  EXPECT_EQ(second.exit_code, 0) << second.err;
  Result log2 = run(dir, bin("demoinfo") + " log '" + demo + "'");
  EXPECT_EQ(log2.out, log.out);

  // A demo goes only into a fresh folder.
  Result again = run(dir, bin("mkdemo") + " '" + demo + "' --program " + bin("zqvup") +
                              " --fixtures '" + ZQ_SOURCE_DIR + "/tools/demo/fixtures'");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("not empty"), std::string::npos);
}

}  // namespace
