// The parameter component's answer (what the program writes to its standard
// output): any output either reads as an answer or fails with an
// UpgradeError whose reason is Japanese; what reads agrees with the JSON the
// output holds: the same result, and a "設定値" of the same text or number
// (an integer never turns into another number).
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/parameter_component.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zq;
  using Json = nlohmann::ordered_json;
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  rc::Dictionary d;
  d.add("初期値", db::Value("x"));
  bool result = false;
  try {
    result = rc::read_answer(output, d);
  } catch (const rc::UpgradeError& e) {
    const std::string why = e.what();
    fuzz::require(why.find("応答が不正です") != std::string::npos, "a failure that is not a malformed answer");
    fuzz::require(why.find("json.exception") == std::string::npos, "the parser's English text in the reason");
    return 0;
  }
  const Json answer = Json::parse(output, nullptr, /*allow_exceptions=*/false);
  fuzz::require(!answer.is_discarded(), "an answer read from output that is no JSON");
  fuzz::require(answer.is_object() && answer.contains("result") && answer["result"].is_boolean(),
                "an answer read without a true or false result");
  fuzz::require(answer["result"].get<bool>() == result, "the result differs");
  fuzz::require(d.entries().front().key == "初期値", "the request's entries lost their order");
  fuzz::require(d.exists("設定値") == answer.contains("設定値"), "設定値 appears or disappears");
  if (!answer.contains("設定値")) return 0;
  const Json& v = answer["設定値"];
  const db::Value& got = d.item("設定値");
  if (v.is_string()) {
    fuzz::require(got.kind() == db::Value::Kind::Text && got.text() == v.get<std::string>(), "the text differs");
  } else if (v.is_number_unsigned()) {
    fuzz::require(got.kind() == db::Value::Kind::Integer && got.to_text() == std::to_string(v.get<std::uint64_t>()),
                  "the integer differs");
  } else if (v.is_number_integer()) {
    fuzz::require(got.kind() == db::Value::Kind::Integer && got.to_text() == std::to_string(v.get<std::int64_t>()),
                  "the integer differs");
  } else if (v.is_boolean()) {
    fuzz::require(got.kind() == db::Value::Kind::Boolean && got.to_bool() == v.get<bool>(), "the Boolean differs");
  } else if (v.is_null()) {
    fuzz::require(got.is_null(), "null reads as a value");
  } else {
    fuzz::require(v.is_number_float() && got.kind() == db::Value::Kind::Double && got.to_double() == v.get<double>(),
                  "the number differs");
  }
  return 0;
}
