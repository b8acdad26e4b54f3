/*
 * Applies a row rule to the current recordset row. Every condition must hold first. Then each
 * field rule has its code looked up through the run, and where a new code comes back, that value,
 * its copies and its extra fields are written in one edit and update per field. converted_text is
 * also what the set-based rewrite calls, so both forms produce the same new text for a given old
 * text.
 */
#include "codeconv/row_rule.h"

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"

namespace zq::codeconv {

std::vector<std::pair<std::string, db::Value>> zero_mark(int generation) {
  // Only the zeroing generation gets the extra field; any other generation yields an empty list,
  // so a field rule's extra then sets nothing.
  if (generation != kZeroingGeneration) return {};
  return {{"A007", db::Value("0")}};
}

namespace {

bool holds_one(const db::Value& v, Condition::Op op, const db::Value& want) {
  // A Null on either side fails every operator, so a Null entry in a kIn list never matches.
  if (v.is_null() || want.is_null()) return false;
  // The wanted value's kind picks text or numeric comparison; any op other than kGe, kIn included,
  // is an equality test.
  if (want.kind() == db::Value::Kind::Text) {
    return op == Condition::Op::kGe ? v.to_text() >= want.to_text() : v.to_text() == want.to_text();
  }
  return op == Condition::Op::kGe ? v.to_double() >= want.to_double()
                                  : v.to_double() == want.to_double();
}

bool convert_field(ConversionRun& run, db::Recordset& rs, const FieldRule& f) {
  const db::Value current = rs.get(f.field);
  // With kFail a Null is not skipped but read through required_text.
  if (current.is_null() && f.on_null == FieldRule::OnNull::kLeave) return false;
  const std::string text = current.is_null() ? required_text(rs, f.field) : current.to_text();
  const std::optional<std::string> converted = converted_text(run, text, f);
  if (!converted) return false;
  const std::string& value = *converted;
  // Each field gets its own edit and update, so a later field rule reads the row after the earlier
  // one was written.
  rs.edit();
  rs.set(f.field, db::Value(value));
  for (const auto& other : f.also_set) rs.set(other, db::Value(value));
  for (const auto& [name, v] : f.extra) rs.set(name, v);
  rs.update();
  return true;
}

}  // namespace

bool condition_holds(const db::Value& v, const Condition& c) {
  for (const auto& want : c.values) {
    if (holds_one(v, c.op, want)) return true;
  }
  return false;
}

bool condition_holds(const db::Recordset& rs, const Condition& c) { return condition_holds(rs.get(c.field), c); }

std::optional<std::string> converted_text(ConversionRun& run, const std::string& text, const FieldRule& f) {
  const std::string code = lookup_key(f.shape, text);
  // With test_prefix, an empty code or one whose first character is not the run's prefix is left
  // as it is.
  if (f.test_prefix && (code.empty() || code.front() != run.prefix())) return std::nullopt;
  const auto new_code = run.lookup(code);
  if (!new_code) return std::nullopt;
  std::string value = reshape(f.shape, run.generation(), text, *new_code);
  if (f.mark_cr) value.insert(value.begin(), '\r');
  return value;
}

bool apply_row_rule(ConversionRun& run, db::Recordset& rs, const RowRule& rule) {
  for (const auto& c : rule.when) {
    if (!condition_holds(rs, c)) return false;
  }
  bool changed = false;
  // The call comes before `||` so every field rule runs even after one has already changed the
  // row.
  for (const auto& f : rule.fields) changed = convert_field(run, rs, f) || changed;
  return changed;
}

}  // namespace zq::codeconv
