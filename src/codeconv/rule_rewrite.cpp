/*
 * Holds what the set-based forms share. FieldList maps field names to row positions. holds_null
 * asks the database in one query whether a Null blocks a rule. RuleRewrite applies a walk's rule
 * to one read row, caching conversions per field. The comparison helpers check that index order
 * can be reproduced in memory. run_at_once turns a NotAtOnce or a non-environmental engine error
 * into false.
 */
#include "codeconv/rule_rewrite.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "codeconv/conversion_run.h"
#include "platform/db/collation.h"
#include "platform/db/error.h"

namespace zq::codeconv {

FieldList::FieldList(const db::TableDef& def, const std::vector<std::string>& first) : def_(def) {
  for (std::size_t i = 0; i < first.size(); ++i) {
    // A repeated name returns its earlier position: for first = {"A","A"}, the second at("A")
    // gives 0, not 1, and throws.
    if (at(first[i]) != i) throw NotAtOnce{};
  }
}

std::size_t FieldList::at(std::string_view name) {
  const db::Field* f = def_.find_field(name);
  if (f == nullptr) throw NotAtOnce{};
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // Names are compared in the table's own spelling, so two spellings of one field share one
    // position.
    if (names_[i] == f->name) return i;
  }
  names_.push_back(f->name);
  return names_.size() - 1;
}

// The rows of every level count: a condition on the level would have the
// selection go through an index and look up each row it names, a plain
// pass over the table costs less.
std::optional<bool> holds_null(db::Database& d, const std::string& table, const NullTest& test) {
  if (table.empty() || test.fields.empty()) return std::nullopt;
  for (char c : table) {
    // The table name is pasted unquoted into the SQL text, so any name with characters other than
    // letters, digits or underscore gives no answer.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  }
  auto any_null = [](const std::vector<std::string>& fields) {
    std::string any;
    // Fields {"A","B"} give "[A] IS NULL OR [B] IS NULL".
    for (const std::string& f : fields) any += (any.empty() ? "[" : " OR [") + f + "] IS NULL";
    return any;
  };
  std::string where = any_null(test.fields);
  // For type_field T, low 1, high 3 and in_range {X}, this appends " OR ([T] >= 1 AND [T] <= 3 AND
  // ([X] IS NULL))".
  if (!test.type_field.empty() && !test.in_range.empty()) {
    const std::string type = "[" + test.type_field + "]";
    where += " OR (" + type + " >= " + std::to_string(test.low) + " AND " + type + " <= " + std::to_string(test.high) +
             " AND (" + any_null(test.in_range) + "))";
  }
  try {
    return d.selects_rows("SELECT " + table + ".* FROM " + table + " WHERE " + where);
  } catch (const db::Error& e) {
    // Left to the reading of every row, which meets the same failure if
    // there is one; a failure of the machine is passed on at once.
    if (e.environmental()) throw;
    return std::nullopt;
  }
}

bool rule_needs(const db::TableDef& def, const RowRule& rule, std::vector<std::string>& out) {
  for (const FieldRule& f : rule.fields) {
    // kLeave fields tolerate a Null, so only kFail fields are reported.
    if (f.on_null != FieldRule::OnNull::kFail) continue;
    const db::Field* field = def.find_field(f.field);
    if (field == nullptr) return false;
    out.push_back(field->name);
  }
  return true;
}

RuleRewrite::RuleRewrite(ConversionRun& run, const db::TableDef& def, const RowRule& rule, FieldList& read)
    : run_(run), rule_(rule) {
  // tested_[i] is the position of the field that rule.when[i] tests.
  for (const Condition& c : rule.when) tested_.push_back(read.at(c.field));
  // A separate list gives the written fields once each; their positions in the read row are looked
  // up afterwards.
  FieldList write(def);
  for (const FieldRule& f : rule.fields) {
    Target t{read.at(f.field), {}, {}};
    write.at(f.field);
    for (const auto& other : f.also_set) {
      t.also.push_back(read.at(other));
      write.at(other);
    }
    for (const auto& extra : f.extra) {
      t.extra.push_back(read.at(extra.first));
      write.at(extra.first);
    }
    targets_.push_back(std::move(t));
  }
  written_names_ = write.names();
  for (const std::string& w : written_names_) written_.push_back(read.at(w));
  // One cache per target, since each field rule converts differently.
  known_.resize(targets_.size());
}

std::optional<std::string> RuleRewrite::converted(std::size_t i, const db::Value& current) {
  constexpr std::size_t kKnownTexts = 4096;
  const FieldRule& f = rule_.fields[i];
  const std::string text = current.kind() == db::Value::Kind::Text ? current.text() : current.to_text();
  auto it = known_[i].find(text);
  if (it != known_[i].end()) return it->second;
  std::optional<std::string> out;
  try {
    out = converted_text(run_, text, f);
  } catch (const db::Error& e) {
    // A conversion row without a new code: the walk fails there.
    if (e.environmental()) throw;
    // A non-environmental engine error during the lookup hands this row to the row-by-row walk.
    throw NotAtOnce{};
  }
  // Past 4096 entries, conversions are still computed but no longer stored.
  if (known_[i].size() < kKnownTexts) known_[i].emplace(text, out);
  return out;
}

std::optional<std::vector<db::Value>> RuleRewrite::apply(const std::vector<db::Value>& row) {
  for (std::size_t i = 0; i < tested_.size(); ++i) {
    if (!condition_holds(row[tested_[i]], rule_.when[i])) return std::nullopt;
  }
  std::optional<std::vector<db::Value>> values;  // copied at the first change
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const FieldRule& f = rule_.fields[i];
    // Once the row is copied, reads come from the copy, so a target sees values written by earlier
    // targets, such as an also_set field.
    const db::Value& current = values ? (*values)[targets_[i].field] : row[targets_[i].field];
    if (current.is_null()) {
      if (f.on_null == FieldRule::OnNull::kLeave) continue;
      throw NotAtOnce{};
    }
    const std::optional<std::string> text = converted(i, current);
    if (!text) continue;
    if (!values) values = row;
    (*values)[targets_[i].field] = db::Value(*text);
    for (std::size_t at : targets_[i].also) (*values)[at] = db::Value(*text);
    for (std::size_t k = 0; k < f.extra.size(); ++k) (*values)[targets_[i].extra[k]] = f.extra[k].second;
  }
  // No target changed anything, so the row is not written.
  if (!values) return std::nullopt;
  std::vector<db::Value> out;
  out.reserve(written_.size());
  // The output follows written_, in the order of written().
  for (std::size_t at : written_) out.push_back((*values)[at]);
  return out;
}

namespace {

int sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

int compare_in_index(const db::Value& a, const db::Value& b) {
  using Kind = db::Value::Kind;
  // Null sorts first: a = Null, b = 5 gives 0 - 1 = -1; two Nulls give 0.
  if (a.is_null() || b.is_null()) return b.is_null() - a.is_null();
  if (a.kind() == Kind::Text && b.kind() == Kind::Text) return sign(db::jet_compare(a.text(), b.text()));
  if (a.kind() == Kind::Date || b.kind() == Kind::Date) {
    // A date against any other kind cannot be ordered here.
    if (a.kind() != b.kind()) throw NotAtOnce{};
    const double x = a.date_serial();
    const double y = b.date_serial();
    if (std::isnan(x) || std::isnan(y)) throw NotAtOnce{};
    return (x > y) - (x < y);
  }
  if (a.kind() == Kind::Integer && b.kind() == Kind::Integer) {
    const std::int64_t x = a.to_int();
    const std::int64_t y = b.to_int();
    return (x > y) - (x < y);
  }
  const bool numbers = (a.kind() == Kind::Integer || a.kind() == Kind::Double) &&
                       (b.kind() == Kind::Integer || b.kind() == Kind::Double);
  if (!numbers) throw NotAtOnce{};
  // Mixed Integer and Double values are both widened to long double and compared by value.
  const long double x = a.kind() == Kind::Integer ? static_cast<long double>(a.to_int()) : a.to_double();
  const long double y = b.kind() == Kind::Integer ? static_cast<long double>(b.to_int()) : b.to_double();
  if (std::isnan(x) || std::isnan(y)) throw NotAtOnce{};
  return (x > y) - (x < y);
}

bool after_seek_key(const std::vector<db::Value>& row, std::size_t index_fields, const std::vector<db::Value>& key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int c = compare_in_index(row[i], key[i]);
    // The first field that differs decides.
    if (c != 0) return c > 0;
  }
  // If every key field matches, the row lies after the key only when the key is shorter: with a
  // two-field index and key {5}, the row {5,"x"} is after it, but with key {5,"x"} it is not.
  return key.size() < index_fields;
}

bool ordered_as_index(db::DataType type) {
  switch (type) {
    case db::DataType::Text:
    case db::DataType::Memo:
    case db::DataType::Byte:
    case db::DataType::Integer:
    case db::DataType::Long:
    case db::DataType::Single:
    case db::DataType::Double:
    case db::DataType::Date:
      return true;
    default:
      return false;
  }
}

bool compares_by_value(const db::Field& f, const db::Value& v) {
  if (v.kind() != db::Value::Kind::Integer && v.kind() != db::Value::Kind::Double) return false;
  // Currency is excluded even though it is a number type.
  return db::is_number_type(f.type) && f.type != db::DataType::Currency;
}

bool index_made_of(const db::TableDef& def, const db::Index& index, const std::vector<std::string>& key) {
  if (index.fields.size() != key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const db::Field* f = def.find_field(key[i]);
    // Fields are matched by their definition pointer, so differing spellings of one field still
    // match; a descending part or an unordered type rejects the index.
    if (f == nullptr || f != def.find_field(index.fields[i].name) || index.fields[i].descending ||
        !ordered_as_index(f->type)) {
      return false;
    }
  }
  return true;
}

bool run_at_once(const std::function<bool()>& form) {
  try {
    return form();
  } catch (const NotAtOnce&) {
    return false;
  } catch (const db::Error& e) {
    // An environmental failure is passed on rather than hidden behind a row-by-row retry.
    if (e.environmental()) throw;
    return false;
  }
}

}  // namespace zq::codeconv
