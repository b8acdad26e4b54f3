// PosixEnv::run_program on real processes: input in, output and errors back,
// exit status, and the ways a run fails (cannot start, overruns its limit,
// writes too much).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/env/posix_env.h"
#include "support/temp_dir.h"

namespace zq::env {
namespace {

using namespace std::chrono_literals;

class RunProgram : public ::testing::Test {
 protected:
  RunProgram() : env_(new_memory_registry()) {}
  Status run(const Command& cmd, const std::string& input = {}, std::chrono::milliseconds limit = 10s) {
    return env_.run_program(cmd, input, limit, &out_);
  }
  Command sh(const std::string& script) { return {"/bin/sh", {"-c", script}}; }
  test::TempDir dir_;
  PosixEnv env_;
  ProgramOutput out_;
};

TEST_F(RunProgram, HandsInputOverAndCollectsBothStreamsAndTheExitStatus) {
  ASSERT_TRUE(run(sh("cat; echo oops >&2; exit 3"), "ミルベア\n").ok());
  EXPECT_EQ(out_.output, "ミルベア\n");
  EXPECT_EQ(out_.errors, "oops\n");
  EXPECT_EQ(out_.exit_code, 3);

  // Arguments reach the program as they are, unexpanded.
  ASSERT_TRUE(run({"/bin/echo", {"$(echo no)", "a b"}}).ok());
  EXPECT_EQ(out_.output, "$(echo no) a b\n");
  EXPECT_EQ(out_.exit_code, 0);

  ASSERT_TRUE(run(sh("kill -9 $$")).ok());
  EXPECT_EQ(out_.exit_code, 128 + 9);
}

TEST_F(RunProgram, InputAndOutputLargerThanAPipeDoNotBlock) {
  // cat writes while it still reads: both directions must flow at once.
  const std::string big(kMaxProgramOutput - 1, 'x');
  ASSERT_TRUE(run({"/bin/cat", {}}, big).ok());
  EXPECT_EQ(out_.output.size(), big.size());

  // A program that reads nothing and ends: the unread input is dropped, no
  // SIGPIPE reaches this process.
  ASSERT_TRUE(run({"/bin/true", {}}, big).ok());
  EXPECT_EQ(out_.exit_code, 0);
}

TEST_F(RunProgram, Failures) {
  const std::string plain = dir_.write("plain", "x");
  // The cases that must meet the limit have a short one; the others a limit
  // that a loaded machine (or a sanitized build) cannot overrun, so that
  // they fail for their own reason.
  constexpr auto kShort = 300ms;
  constexpr auto kAmple = 20s;
  struct Case {
    const char* what;
    Command cmd;
    int code;
    std::chrono::milliseconds limit;
  } cases[] = {
      {"missing program", {dir_.file("no-such-program"), {}}, ENOENT, kAmple},
      {"not executable", {plain, {}}, EACCES, kAmple},
      {"nothing configured", {}, ENOENT, kAmple},
      {"overruns its limit", sh("sleep 30"), ETIMEDOUT, kShort},
      // The program ends, but what it started keeps its output open: the
      // whole group is stopped at the limit.
      {"leaves a child behind", sh("sleep 30 & echo started"), ETIMEDOUT, kShort},
      {"closes its output and goes on", sh("exec >&- 2>&-; sleep 30"), ETIMEDOUT, kShort},
      {"writes too much", {"/usr/bin/head", {"-c", "2000000", "/dev/zero"}}, EFBIG, kAmple},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto begin = std::chrono::steady_clock::now();
    const Status s = run(c.cmd, "input", c.limit);
    EXPECT_EQ(s.code(), c.code) << s.message();
    // Stopped at the limit, not at the end of its 30 seconds.
    if (c.limit == kShort) {
      EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    }
  }
}

}  // namespace
}  // namespace zq::env
