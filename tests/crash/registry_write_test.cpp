// The version-up flag on a real disk: the program (a folder-mode run that
// finds nothing to upgrade, so that the flag is all it writes) under the
// fault library, with each call of the registry's write failing in turn:
// the temporary file's write, its sync, and the sync of the registry's
// folder after the rename. Every one of them leaves the flag unsure to
// last, so the run ends with status 2 and says why on standard error.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_checks.h"
#include "install_runs.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;
namespace zf = zq::bench::faults;

constexpr std::string_view kFlagNotSaved =
    "zqvup: バージョンアップのフラグ（mainte/Mainte.verflg）をレジストリに保存できませんでした。\n";

class RegistryWriteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    inst_ = fs::canonical(fs::path(tmp_.path())) / "inst";
    zb::run_checked({ZQ_BINARY_DIR "/mkdemo", inst_.string(), "--program", ZQ_BINARY_DIR "/zqvup", "--fixtures",
                     ZQ_SOURCE_DIR "/tools/demo/fixtures"},
                    {}, tmp_.file("mkdemo.log"));
    fs::create_directories(inst_ / "empty");
  }

  // Runs the folder mode on the empty folder with the `n`-th counted call
  // failing with EIO (none for 0); its exit status, output in `output`.
  int run(long n, std::string& output) {
    const std::vector<std::string> env = {"ZQ_REGISTRY=" + (inst_ / "registry").string(), "ZQ_UI=terminal"};
    std::vector<std::string> all = zf::shim_environment(ZQ_BINARY_DIR "/libio_fault_shim.so", inst_, n, EIO,
                                                        false, tmp_.file("report"), tmp_.file("trace"));
    all.insert(all.end(), env.begin(), env.end());
    const zb::Run r =
        zb::run_process({(inst_ / "sys" / "zqvup").string(), "M" + (inst_ / "empty").string() + "/"}, all,
                        tmp_.file("run.log"));
    output = zb::read_file(tmp_.file("run.log"));
    return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
  }

  zq::test::TempDir tmp_;
  fs::path inst_;
};

TEST_F(RegistryWriteFaults, EveryCallOfTheFlagsWriteThatFailsFailsTheRun) {
  std::string output;
  ASSERT_EQ(run(0, output), 0) << output;
  // The calls of the uninterrupted run: the registry's write alone.
  std::vector<std::string> calls;
  std::ifstream trace(tmp_.file("trace"));
  for (std::string line; std::getline(trace, line);) calls.push_back(line.substr(line.find(' ') + 1));
  const std::string registry = (inst_ / "registry").string();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_TRUE(calls[0].starts_with("write " + (inst_ / ".registry.tmp").string())) << calls[0];
  EXPECT_TRUE(calls[1].starts_with("fsync " + (inst_ / ".registry.tmp").string())) << calls[1];
  EXPECT_EQ(calls[2], "fsync " + inst_.string());

  const std::string io_error = "の読み書き中に入出力エラーが発生しました。";
  const struct {
    long n;
    std::string named;  // the file or folder the reason names
  } cases[] = {{1, registry}, {2, registry}, {3, inst_.string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(calls[static_cast<std::size_t>(c.n - 1)]);
    EXPECT_EQ(run(c.n, output), 2) << output;
    EXPECT_NE(output.find(std::string(kFlagNotSaved) + "zqvup: '" + c.named + "' " + io_error), std::string::npos)
        << output;
  }
}

}  // namespace
