#include "runcontrol/ops/parameter_component.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/env/install_settings.h"
#include "platform/env/text.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kAnswerValue = "設定値";

[[noreturn]] void malformed(const std::string& what) {
  throw UpgradeError("パラメータコンポーネントの応答が不正です: " + what);
}

// The first line of what the program wrote to its standard error, as text
// (UTF-8, else CP932; anything else is left out) and cut to 100 characters,
// for the failure's description.
std::string first_line(const std::string& errors) {
  std::string line = errors.substr(0, errors.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::optional<std::string> text = env::decode_text(line);
  if (!text) return {};
  std::size_t chars = 0;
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
  for (const Entry& e : entries_) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

void Dictionary::add(std::string_view key, db::Value value) {
  if (exists(key)) throw UpgradeError("ディクショナリにキー " + std::string(key) + " が既にあります。");
  entries_.push_back({std::string(key), std::move(value)});
}

const db::Value& Dictionary::item(std::string_view key) const {
  const Entry* e = find(key);
  if (!e) throw UpgradeError("ディクショナリにキー " + std::string(key) + " がありません。");
  return e->value;
}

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
      default:
        throw UpgradeError("ディクショナリのキー " + e.key + " の値はパラメータコンポーネントに渡せません。");
    }
    entries.push_back(std::move(entry));
  }
  return Json{{"entries", std::move(entries)}}.dump() + "\n";
}

namespace {

// Reads the answer's top-level members "result" and "設定値" as the parser
// meets them (a later member of the same name replaces an earlier one);
// every other member, and what lies inside it, is passed over. The parser's
// events keep the text of each number, so an integer outside the 64-bit
// range is refused by its own digits instead of being read as something
// else.
class AnswerReader : public nlohmann::json_sax<Json> {
 public:
  struct Member {
    bool present = false;
    bool scalar = false;  // false: an object or an array
    db::Value value;
  };
  Member result;
  Member setting;
  std::string error;  // the parser's or a value's reason; empty while all is well

  bool null() override { return scalar(db::Value()); }
  bool boolean(bool val) override { return scalar(db::Value(val)); }
  bool number_integer(number_integer_t val) override { return scalar(db::Value(static_cast<long long>(val))); }
  bool number_unsigned(number_unsigned_t val) override {
    if (val > static_cast<number_unsigned_t>(std::numeric_limits<long long>::max())) {
      return out_of_range(std::to_string(val));
    }
    return scalar(db::Value(static_cast<long long>(val)));
  }
  bool number_float(number_float_t val, const string_t& text) override {
    // An integer literal reaches here only when it lies outside the 64-bit range.
    if (text.find_first_of(".eE") == string_t::npos) return out_of_range(text);
    return scalar(db::Value(val));
  }
  bool string(string_t& val) override { return scalar(db::Value(std::move(val))); }
  bool binary(binary_t&) override { return scalar(db::Value()); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) top_is_object_ = true;
    return open();
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& val) override {
    if (depth_ == 1) {
      target_ = val == "result" ? &result : val == kAnswerValue ? &setting : nullptr;
    }
    return true;
  }
  // The parser's own texts are English; the reason is given in Japanese.
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) override {
    if (!error.empty()) return false;
    constexpr int kNumberOverflow = 406;
    if (e.id == kNumberOverflow) {
      error = "数値 " + token + " が範囲を超えています";
    } else {
      error = "JSON として読めません (" + std::to_string(position) + " バイト目)";
    }
    return false;
  }

  bool top_is_object() const { return top_is_object_; }

 private:
  bool scalar(db::Value v) {
    if (depth_ == 1 && target_) *target_ = {true, true, std::move(v)};
    return true;
  }
  bool out_of_range(const std::string& digits) {
    if (depth_ != 1 || target_ != &setting) return scalar(db::Value());
    error = std::string(kAnswerValue) + " の数値 " + digits + " は保存できる整数の範囲 (" +
            std::to_string(std::numeric_limits<long long>::min()) + " から " +
            std::to_string(std::numeric_limits<long long>::max()) + ") を超えています";
    return false;
  }
  bool open() {
    if (depth_ == 1 && target_) *target_ = {true, false, db::Value()};
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool top_is_object_ = false;
  Member* target_ = nullptr;
};

}  // namespace

bool read_answer(std::string_view output, Dictionary& request) {
  AnswerReader reader;
  if (!Json::sax_parse(output, &reader)) {
    malformed(output.empty() ? std::string("出力がありません") : reader.error);
  }
  if (!reader.top_is_object()) malformed("JSON オブジェクトではありません");
  if (!reader.result.present || !reader.result.scalar || reader.result.value.kind() != db::Value::Kind::Boolean) {
    malformed("result が true か false ではありません");
  }
  if (reader.setting.present) {
    if (!reader.setting.scalar) malformed(std::string(kAnswerValue) + " が値ではありません");
    request.set(kAnswerValue, std::move(reader.setting.value));
  }
  return reader.result.value.to_bool();
}

// --- the outside program ------------------------------------------------------

ProgramComponent::ProgramComponent(env::Env& env, env::Command command,
                                   std::chrono::milliseconds limit)
    : env_(env), command_(std::move(command)), limit_(limit) {}

bool ProgramComponent::call(Dictionary& request) {
  const std::string input = encode_request(request);
  env::ProgramOutput out;
  const env::Status s = env_.run_program(command_, input, limit_, &out);
  if (s.code() == ETIMEDOUT) {
    throw UpgradeError("パラメータコンポーネントが " + std::to_string(limit_.count() / 1000) +
                       " 秒以内に終了しませんでした: " + command_.program);
  }
  if (!s.ok()) throw UpgradeError("パラメータコンポーネントを実行できません: " + s.message());
  if (out.exit_code != 0) {
    std::string text = "パラメータコンポーネントが終了コード " + std::to_string(out.exit_code) +
                       " で終了しました: " + command_.program;
    const std::string why = first_line(out.errors);
    if (!why.empty()) text += " (" + why + ")";
    throw UpgradeError(text);
  }
  return read_answer(out.output, request);
}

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
