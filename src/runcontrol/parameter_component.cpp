/*
 * Talks to an outside parameter program by sending one JSON line on its standard input and reading
 * one JSON answer from its output. A Dictionary holds the request as keys and values in insertion
 * order. encode_request turns it into an object with an "entries" array. ProgramComponent::call
 * runs the configured command with that input under a time limit, and read_answer checks the reply
 * and writes its 設定値 value back into the same dictionary. parameter_component builds the
 * ProgramComponent once from the install settings and keeps it in the context for later calls.
 */
#include "runcontrol/parameter_component.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "platform/env/install_settings.h"
#include "platform/env/text.h"
#include "runcontrol/frame.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

namespace {

using Json = nlohmann::ordered_json;

// Key of the answer's value, used both in the program's JSON reply and as the entry it is written
// back to in the request dictionary.
constexpr std::string_view kAnswerValue = "設定値";

[[noreturn]] void malformed(const std::string& what) {
  throw UpgradeError("パラメータコンポーネントの応答が不正です: " + what);
}

// The first line of what the program wrote to its standard error, as text
// (UTF-8, else CP932; anything else is left out) and cut to 100 characters,
// for the failure's description.
std::string first_line(const std::string& errors) {
  // Without a newline, find returns npos and substr keeps the whole text.
  std::string line = errors.substr(0, errors.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A line that decodes as neither encoding gives an empty result, so call adds no reason to its
  // message.
  const std::optional<std::string> text = env::decode_text(line);
  if (!text) return {};
  std::size_t chars = 0;
  // Counts characters rather than bytes; at the 101st character the text is cut before it, so 150
  // characters become the first 100 plus "...".
  for (std::size_t i = 0; i < text->size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>((*text)[i]) & 0xC0) != 0x80 && ++chars > 100)
      return text->substr(0, i) + "...";
  }
  return *text;
}

}  // namespace

// --- Dictionary ---------------------------------------------------------------

const Dictionary::Entry* Dictionary::find(std::string_view key) const {
  // Linear search in insertion order, with keys compared exactly.
  for (const Entry& e : entries_) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

void Dictionary::add(std::string_view key, db::Value value) {
  // A key already present is an error here, while set below replaces its value instead.
  if (exists(key)) throw UpgradeError("ディクショナリにキー " + std::string(key) + " が既にあります。");
  entries_.push_back({std::string(key), std::move(value)});
}

const db::Value& Dictionary::item(std::string_view key) const {
  const Entry* e = find(key);
  if (!e) throw UpgradeError("ディクショナリにキー " + std::string(key) + " がありません。");
  return e->value;
}

// The value is replaced in place, so the key keeps its position; a new key goes last.
void Dictionary::set(std::string_view key, db::Value value) {
  for (Entry& e : entries_) {
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back({std::string(key), std::move(value)});
}

// --- the protocol ---------------------------------------------------------------

std::string encode_request(const Dictionary& request) {
  // Entries keep the dictionary's order, and ordered_json keeps each entry's members in insertion
  // order: key, type, value.
  Json entries = Json::array();
  for (const Dictionary::Entry& e : request.entries()) {
    Json entry{{"key", e.key}};
    const db::Value& v = e.value;
    switch (v.kind()) {
      case db::Value::Kind::Null:
        entry["type"] = "null";
        entry["value"] = nullptr;
        break;
      case db::Value::Kind::Boolean:
        entry["type"] = "boolean";
        entry["value"] = v.to_bool();
        break;
      case db::Value::Kind::Integer:
        entry["type"] = "integer";
        entry["value"] = v.to_int();
        break;
      case db::Value::Kind::Double:
        entry["type"] = "double";
        entry["value"] = v.to_double();
        break;
      case db::Value::Kind::Text:
        entry["type"] = "text";
        entry["value"] = v.text();
        break;
      // Any other value kind cannot be sent, so the whole request fails before the program is run.
      default:
        throw UpgradeError("ディクショナリのキー " + e.key + " の値はパラメータコンポーネントに渡せません。");
    }
    entries.push_back(std::move(entry));
  }
  // The trailing newline ends the request as one line on the program's input.
  return Json{{"entries", std::move(entries)}}.dump() + "\n";
}

bool read_answer(std::string_view output, Dictionary& request) {
  Json answer;
  try {
    // Empty output also fails parsing; it is reported as no output rather than with the parser's
    // message.
    answer = Json::parse(output);
  } catch (const Json::exception& e) {
    malformed(output.empty() ? std::string("出力がありません") : std::string(e.what()));
  }
  if (!answer.is_object()) malformed("JSON オブジェクトではありません");
  auto result = answer.find("result");
  // The result must be a JSON boolean; a number such as 1 or a string such as "true" is rejected.
  if (result == answer.end() || !result->is_boolean()) malformed("result が true か false ではありません");
  auto value = answer.find(kAnswerValue);
  // A missing 設定値 leaves the dictionary untouched; a present one replaces or adds that entry, and
  // a JSON null stores a Null value.
  if (value != answer.end()) {
    const Json& v = *value;
    if (v.is_string()) {
      request.set(kAnswerValue, db::Value(v.get<std::string>()));
    } else if (v.is_boolean()) {
      request.set(kAnswerValue, db::Value(v.get<bool>()));
    } else if (v.is_number_integer()) {
      request.set(kAnswerValue, db::Value(v.get<long long>()));
    } else if (v.is_number()) {
      request.set(kAnswerValue, db::Value(v.get<double>()));
    } else if (v.is_null()) {
      request.set(kAnswerValue, db::Value());
    } else {
      // Arrays and objects are rejected as values.
      malformed(std::string(kAnswerValue) + " が値ではありません");
    }
  }
  return result->get<bool>();
}

// --- the outside program ------------------------------------------------------

ProgramComponent::ProgramComponent(env::Env& env, env::Command command,
                                   std::chrono::milliseconds limit)
    : env_(env), command_(std::move(command)), limit_(limit) {}

bool ProgramComponent::call(Dictionary& request) {
  const std::string input = encode_request(request);
  env::ProgramOutput out;
  const env::Status s = env_.run_program(command_, input, limit_, &out);
  // A time-out is told apart by its status code, and the limit is shown in whole seconds: 2500 ms
  // shows as 2.
  if (s.code() == ETIMEDOUT) {
    throw UpgradeError("パラメータコンポーネントが " + std::to_string(limit_.count() / 1000) +
                       " 秒以内に終了しませんでした: " + command_.program);
  }
  if (!s.ok()) throw UpgradeError("パラメータコンポーネントを実行できません: " + s.message());
  // A nonzero exit fails even when the program wrote an answer; the answer is read only after a
  // zero exit.
  if (out.exit_code != 0) {
    std::string text = "パラメータコンポーネントが終了コード " + std::to_string(out.exit_code) +
                       " で終了しました: " + command_.program;
    const std::string why = first_line(out.errors);
    if (!why.empty()) text += " (" + why + ")";
    throw UpgradeError(text);
  }
  return read_answer(out.output, request);
}

// Built on first use and reused afterwards; while none exists, a missing settings object or an
// empty command is an error on every call.
ParameterComponent& parameter_component(RunContext& ctx) {
  if (!ctx.gobjcomp) {
    if (!ctx.settings || ctx.settings->parameter_command.empty()) {
      throw UpgradeError(
          "パラメータコンポーネントが設定されていません（インストール設定 zqvup.conf の "
          "parameter.command）。");
    }
    ctx.gobjcomp = std::make_shared<ProgramComponent>(ctx.env, ctx.settings->parameter_command);
  }
  return *ctx.gobjcomp;
}

}  // namespace zq::rc
