// The parameter component of the estimation system: an outside program that
// the learning upgrade asks to re-initialise a setting. The request is a
// key-value dictionary; the component answers true or false and may change
// the dictionary (after a true answer the entry "設定値" carries the new
// value).
//
// On this platform the component is the program that the installation
// settings name ("parameter.command"). Each call starts it once, without a
// shell, writes the dictionary's entries to its standard input as JSON and
// reads its answer, one JSON object, from its standard output:
//
//   request  {"entries": [{"key": "モード", "type": "text", "value": "..."},
//                         {"key": "ProKubu", "type": "integer", "value": 1}, ...]}
//   answer   {"result": true, "設定値": "..."}
//
// Entries keep the order in which they were added; "type" is "text",
// "integer", "double", "boolean" or "null". The answer's "result" is a JSON
// Boolean; its "設定値", when present, is a JSON string, number, Boolean or
// null and becomes (or replaces) that entry of the dictionary (an integer
// outside the 64-bit range, which no stored value holds exactly, is refused
// as a malformed answer); other members are ignored. A program that cannot be started, does not end within the
// limit, ends with an exit status other than 0 or answers anything else
// fails the call (UpgradeError with the reason).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"
#include "platform/env/env.h"

namespace zq::rc {

struct RunContext;

// A key-value dictionary as the scripting dictionary keeps it: text keys
// compared exactly, values of any type, entries in the order of adding.
class Dictionary {
 public:
  struct Entry {
    std::string key;
    db::Value value;
  };

  void remove_all() { entries_.clear(); }
  // Adds an entry; a key that is present already is an error.
  void add(std::string_view key, db::Value value);
  bool exists(std::string_view key) const { return find(key) != nullptr; }
  // The value of `key`; an absent key is an error.
  const db::Value& item(std::string_view key) const;
  // Sets the value of `key`, adding the entry at the end when absent.
  void set(std::string_view key, db::Value value);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  const Entry* find(std::string_view key) const;
  std::vector<Entry> entries_;
};

class ParameterComponent {
 public:
  virtual ~ParameterComponent() = default;
  // The component's method: hands it `request` and answers true or false;
  // the component may change the dictionary. A failing call raises
  // UpgradeError.
  virtual bool call(Dictionary& request) = 0;
};

// How long one call may take before the program is stopped and the call
// fails: generous, since the component may have real work to do.
inline constexpr std::chrono::milliseconds kParameterComponentLimit = std::chrono::minutes(5);

// The component as an outside program (see above).
class ProgramComponent : public ParameterComponent {
 public:
  ProgramComponent(env::Env& env, env::Command command,
                   std::chrono::milliseconds limit = kParameterComponentLimit);
  bool call(Dictionary& request) override;

 private:
  env::Env& env_;
  env::Command command_;
  std::chrono::milliseconds limit_;
};

// The JSON request of `request`'s entries.
std::string encode_request(const Dictionary& request);
// Reads the program's answer: the result, with "設定値" set in `request`
// when the answer has it. Malformed output raises UpgradeError.
bool read_answer(std::string_view output, Dictionary& request);

// The run's parameter component (ctx.gobjcomp), created at its first use in
// the run from the installation's "parameter.command" and kept until the
// run ends. An installation that names none raises UpgradeError.
ParameterComponent& parameter_component(RunContext& ctx);

}  // namespace zq::rc
