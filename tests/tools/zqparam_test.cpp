// zqparam, the stand-in parameter component: answers the re-initialisation
// request with its initial value, anything else with false.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/env/posix_env.h"

namespace {

using zq::env::ProgramOutput;

// Runs zqparam with `request` on its standard input, with a 30-second limit and an in-memory
// registry. A failed run is reported as a test failure, but its output is still returned so that
// later checks can run.
ProgramOutput ask(const std::string& request) {
  zq::env::PosixEnv env(zq::env::new_memory_registry());
  ProgramOutput out;
  const zq::env::Status s =
      env.run_program({std::string(ZQ_BINARY_DIR) + "/zqparam", {}}, request, std::chrono::seconds(30), &out);
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

// Always holds the mode and a ProKubu of 0. The 初期値 entry is added only when `initial` is
// non-null, which lets a test leave it out.
std::string request(const char* mode, const char* initial) {
  std::string r = R"({"entries": [{"key": "モード", "type": "text", "value": ")" + std::string(mode) +
                  R"("}, {"key": "ProKubu", "type": "integer", "value": 0})";
  if (initial) r += R"(, {"key": "初期値", "type": "text", "value": ")" + std::string(initial) + "\"}";
  return r + "]}";
}

TEST(ZqParam, AnswersWithTheInitialValue) {
  // The reply is one JSON line. It is true, carrying the initial value back, only for this mode
  // with 初期値 present.
  EXPECT_EQ(ask(request("ミルベア設定学習初期化", "初期")).output, "{\"result\":true,\"設定値\":\"初期\"}\n");
  EXPECT_EQ(ask(request("ミルベア設定学習初期化", nullptr)).output, "{\"result\":false}\n");
  EXPECT_EQ(ask(request("other", "x")).output, "{\"result\":false}\n");
  // Input that is not JSON is rejected with exit status 2 instead of a false reply.
  const ProgramOutput bad = ask("not json");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.errors.find("not a request"), std::string::npos);
}

}  // namespace
