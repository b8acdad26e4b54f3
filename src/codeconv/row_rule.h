// What a walk does with each row it reaches: a condition on the row, then
// one or more code fields, each looked up in the conversion table and, when
// found, rewritten by its shape in an edit and update of its own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codeconv/code_shape.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

namespace zq::codeconv {

class ConversionRun;

// A test on one field of the row; a Null never passes.
struct Condition {
  enum class Op { kEq, kGe, kIn };
  std::string field;
  Op op = Op::kEq;
  std::vector<db::Value> values;  // one value, or the set for kIn

  static Condition eq(std::string f, db::Value v) { return {std::move(f), Op::kEq, {std::move(v)}}; }
  static Condition ge(std::string f, db::Value v) { return {std::move(f), Op::kGe, {std::move(v)}}; }
  static Condition in(std::string f, std::vector<db::Value> vs) {
    return {std::move(f), Op::kIn, std::move(vs)};
  }
};

struct FieldRule {
  enum class OnNull { kFail, kLeave };

  std::string field;
  CodeShape shape = CodeShape::kPlain;
  // Look the code up only when its first character is the generation's
  // prefix (exact, case-sensitive).
  bool test_prefix = false;
  OnNull on_null = OnNull::kFail;
  // Further fields that take the same new value (plain).
  std::vector<std::string> also_set = {};
  // Fields set along with a conversion (A007 = "0" in generation 3).
  std::vector<std::pair<std::string, db::Value>> extra = {};
  // Store the new value behind a carriage return, which sorts before every
  // code: the first phase of the two-phase key conversion.
  bool mark_cr = false;
};

// The extra fields of a conversion in `generation`: A007 = "0" in
// generation 3, none in the others.
std::vector<std::pair<std::string, db::Value>> zero_mark(int generation);

struct RowRule {
  std::vector<Condition> when;
  std::vector<FieldRule> fields;
};

bool condition_holds(const db::Recordset& rs, const Condition& c);
bool condition_holds(const db::Value& v, const Condition& c);

// The new text of a field holding `text` under `f`, or nothing when the rule
// leaves it (the code is not one the rule converts, or the conversion table
// has no new code for it).
std::optional<std::string> converted_text(ConversionRun& run, const std::string& text, const FieldRule& f);

// Applies `rule` to the current row of `rs`. Returns true when a field was
// rewritten. The row stays current (at its new place in index order when a
// key field changed).
bool apply_row_rule(ConversionRun& run, db::Recordset& rs, const RowRule& rule);

}  // namespace zq::codeconv
