// The parameter component's protocol: the request as the outside program
// reads it, its answers read back, the failures of a call, and the one
// component of a run.
#include "runcontrol/ops/parameter_component.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>

#include "platform/env/fake_env.h"
#include "platform/env/install_settings.h"
#include "platform/ui/scripted_ui.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"

namespace zq::rc {
namespace {

using Json = nlohmann::ordered_json;

// The message of the UpgradeError that `f` raises ("" when none).
template <class F>
std::string failure_of(F&& f) {
  // Only an UpgradeError is caught and turned into its message; any other exception leaves the
  // helper and fails the test, and a normal return gives the empty string, so an empty result
  // means f did not fail at all.
  try {
    f();
  } catch (const UpgradeError& e) {
    return e.what();
  }
  return "";
}

// A substring test, so each case pins only the part of a description that matters and leaves the
// rest of its wording free.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The request lists its entries in the order they were added, not in key order, each tagged "text"
// or "integer" by the kind of value it holds; an empty text and a quote inside a text both come
// back unchanged.
TEST(ParameterComponentProtocol, TheRequestKeepsOrderAndTypes) {
  Dictionary d;
  d.add("モード", db::Value("ミルベア設定学習初期化"));
  d.add("ProKubu", db::Value(10));
  d.add("ミルベア設定", db::Value(""));
  d.add("初期値", db::Value("a\"b"));
  // A second add of a key already held fails with an UpgradeError, so every key appears once in
  // the request.
  EXPECT_NE(failure_of([&] { d.add("ProKubu", db::Value(1)); }), "");  // one entry per key
  // The entries array compares element by element, so the expected text also fixes the order of
  // the four entries.
  const Json request = Json::parse(encode_request(d));
  EXPECT_EQ(request, Json::parse(R"({"entries": [
      {"key": "モード", "type": "text", "value": "ミルベア設定学習初期化"},
      {"key": "ProKubu", "type": "integer", "value": 10},
      {"key": "ミルベア設定", "type": "text", "value": ""},
      {"key": "初期値", "type": "text", "value": "a\"b"}]})"));
}

// Each accepted answer is a JSON object whose top-level "result" is a boolean; surrounding
// whitespace is allowed, a missing 設定値 leaves the entry absent, integers at both int64 limits
// survive, a duplicated key keeps its last value, and a "result" nested in another object is
// ignored.
TEST(ParameterComponentProtocol, Answers) {
  struct Case {
    const char* output;
    bool result;
    const char* value;  // the entry afterwards as text; nullptr: absent; "<null>": Null
  } cases[] = {
      {R"({"result": true, "設定値": "新"})", true, "新"},
      {"\n {\"result\": true, \"設定値\": \"\"} \n", true, ""},
      {R"({"result": true})", true, nullptr},
      {R"({"result": false, "other": [1]})", false, nullptr},
      {R"({"result": true, "設定値": 12})", true, "12"},
      {R"({"result": true, "設定値": null})", true, "<null>"},
      {R"({"result": true, "設定値": 9223372036854775807})", true, "9223372036854775807"},
      {R"({"result": true, "設定値": -9223372036854775808})", true, "-9223372036854775808"},
      {R"({"result": true, "設定値": 2.5, "x": 18446744073709551615})", true, "2.5"},
      {R"({"result": true, "設定値": 1, "設定値": "後"})", true, "後"},
      {R"({"other": {"result": false}, "result": true})", true, nullptr},
  };
  // Each case starts from a dictionary holding only 初期値, so the check on its first entry shows
  // that reading an answer adds 設定値 after what was there and never reorders it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Dictionary d;
    d.add("初期値", db::Value("x"));
    EXPECT_EQ(read_answer(c.output, d), c.result);
    if (!c.value) {
      EXPECT_FALSE(d.exists("設定値"));
    } else if (std::string(c.value) == "<null>") {
      EXPECT_TRUE(d.item("設定値").is_null());
    } else {
      EXPECT_EQ(d.item("設定値").to_text(), c.value);
    }
    EXPECT_EQ(d.entries().front().key, "初期値");
  }
  // Malformed answers: empty, not an object, a non-boolean or missing result, trailing text, an
  // array, an object as the value, a byte that is no UTF-8, and a result too large for any
  // integer. Each must be refused with the component's own wording.
  for (const char* bad : {"", "true", "{\"result\": 1}", "{\"設定値\": \"x\"}", "{\"result\": true} x",
                          "[{\"result\": true}]", "{\"result\": true, \"設定値\": {\"a\": 1}}",
                          "{\"result\": true, \"設定値\": \"\xff\"}", "{\"result\": 18446744073709551615}"}) {
    SCOPED_TRACE(bad);
    Dictionary d;
    const std::string why = failure_of([&] { read_answer(bad, d); });
    EXPECT_TRUE(contains(why, "応答が不正です")) << why;
    EXPECT_FALSE(contains(why, "json.exception")) << why;  // the parser's English text
  }
  // A number that no stored integer can hold is refused by its own digits,
  // never stored as another number.
  for (const char* digits : {"18446744073709551615", "9223372036854775808", "-9223372036854775809",
                             "123456789012345678901234567890"}) {
    SCOPED_TRACE(digits);
    Dictionary d;
    const std::string why =
        failure_of([&] { read_answer(std::string(R"({"result": true, "設定値": )") + digits + "}", d); });
    // The digits are 2^64−1, 2^63 (one past the largest int64), one below the smallest int64 and a
    // 30-digit number; each is named in the failure exactly as written.
    EXPECT_TRUE(contains(why, "設定値 の数値 " + std::string(digits) + " は")) << why;
    // A refused value leaves no 設定値 entry behind.
    EXPECT_FALSE(d.exists("設定値"));
  }
  // 1e400 lies beyond the range of a double, and the failure quotes the number as it was written.
  Dictionary d;
  EXPECT_TRUE(contains(failure_of([&] { read_answer(R"({"result": true, "設定値": 1e400})", d); }),
                       "数値 1e400 が範囲を超えています"));
}

// env, ui and settings are declared before ctx, so they are built first and the context is given
// objects that already exist; the settings pointer lets each test change settings after
// construction.
class ProgramComponentTest : public ::testing::Test {
 protected:
  ProgramComponentTest() : ctx(env, ui) { ctx.settings = &settings; }
  env::FakeEnv env;
  ui::ScriptedUi ui;
  env::InstallSettings settings;
  RunContext ctx;
};

TEST_F(ProgramComponentTest, FailedCallsSayWhy) {
  settings.parameter_command = {"/opt/zq/param", {}};
  std::string long_reason;
  // 設 takes 3 bytes in UTF-8, so 150 of them make 450 bytes, and the expected cut at 300 bytes is
  // exactly 100 whole characters.
  for (int i = 0; i < 150; ++i) long_reason += "設";
  struct Case {
    const char* what;
    env::Status status;
    int exit_code;
    std::string errors;
    std::string expected;  // the description contains it
  } cases[] = {
      {"cannot start", env::Status(ENOENT, "No such file: /opt/zq/param"), 0, "", "実行できません: No such file"},
      {"times out", env::Status(ETIMEDOUT, "late"), 0, "", "300 秒以内に終了しませんでした"},
      {"exit status", env::Status(), 2, "bad request\r\nmore", "終了コード 2 で終了しました: /opt/zq/param (bad request)"},
      // The reason is cut by characters, not bytes.
      {"long reason", env::Status(), 1, long_reason, "(" + long_reason.substr(0, 300) + "...)"},
      // Bytes that are no text are left out.
      {"not text", env::Status(), 1, "\xff\xff\xff\n", "/opt/zq/param"},
      {"no answer", env::Status(), 0, "", "応答が不正です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler captures the current case by reference and is replaced on every pass, so each
    // call of the component sees only that case's status, exit code and error text.
    env.run_handler = [&](const env::Command&, std::string_view, env::ProgramOutput* out) {
      out->exit_code = c.exit_code;
      out->errors = c.errors;
      return c.status;
    };
    Dictionary d;
    d.add("モード", db::Value("m"));
    const std::string why = failure_of([&] { parameter_component(ctx).call(d); });
    EXPECT_TRUE(contains(why, c.expected)) << why;
    // In the "not text" case, the only one with a nonzero exit and the bare path as its
    // expectation, the description must end with the path, so no parenthesised reason follows; in
    // every other case the suffix is empty and the check always holds.
    EXPECT_TRUE(why.ends_with(c.exit_code != 0 && c.expected == "/opt/zq/param" ? "/opt/zq/param" : ""));
  }
  // The last case's run shows that the configured command was used and that the request went to
  // the program's input with モード as its first entry.
  EXPECT_EQ(env.runs().back().cmd, settings.parameter_command);
  EXPECT_EQ(Json::parse(env.runs().back().input)["entries"][0]["key"], "モード");
}

// Without a parameter command the component is refused with a message naming parameter.command and
// nothing is stored in the context; once created, the same object comes back even after the
// configured command changes.
TEST_F(ProgramComponentTest, CreatedOncePerRunAndOnlyWhenConfigured) {
  EXPECT_TRUE(contains(failure_of([&] { parameter_component(ctx); }), "parameter.command"));
  EXPECT_FALSE(ctx.gobjcomp);
  settings.parameter_command = {"/opt/zq/param", {}};
  ParameterComponent& first = parameter_component(ctx);
  settings.parameter_command = {"/opt/zq/other", {}};
  EXPECT_EQ(&parameter_component(ctx), &first);
}

}  // namespace
}  // namespace zq::rc
