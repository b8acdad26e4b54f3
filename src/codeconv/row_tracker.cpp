/*
 * Keeps a walk from converting a row twice. Each index key is encoded as a string, and a count is
 * kept of the rows moved to each new key. When the walk reaches such a key, the row there is
 * passed by once. The index field names are read once, in the constructor, from the table
 * definition of database slot 2.
 */
#include "codeconv/row_tracker.h"

#include <cstdio>

#include "codeconv/conversion_run.h"
#include "codeconv/field_read.h"
#include "runcontrol/run_context.h"

namespace zq::codeconv {

namespace {

std::string hex_double(double d) {
  char buf[64];
  // `%a` writes the exact binary value, so two doubles encode alike only when equal.
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

}  // namespace

std::string encode_key(const std::vector<db::Value>& key) {
  std::string out;
  for (const auto& v : key) {
    std::string part;
    switch (v.kind()) {
      case db::Value::Kind::Null:
        part = "N";
        break;
      case db::Value::Kind::Boolean:
      case db::Value::Kind::Integer:
        part = "I" + std::to_string(v.to_int());
        break;
      case db::Value::Kind::Currency:
        part = "C" + std::to_string(v.currency_scaled());
        break;
      case db::Value::Kind::Double:
        part = "F" + hex_double(v.to_double());
        break;
      case db::Value::Kind::Date:
        part = "D" + hex_double(v.date_serial());
        break;
      case db::Value::Kind::Text:
        part = "T" + v.to_text();
        break;
      case db::Value::Kind::Binary:
        part = "B" + std::string(v.bytes().begin(), v.bytes().end());
        break;
    }
    // Each part is prefixed with its length, so part boundaries cannot blur: the key {"ab"}
    // encodes as "3:Tab".
    out += std::to_string(part.size());
    out += ':';
    out += part;
  }
  return out;
}

RowTracker::RowTracker(ConversionRun& run, db::Recordset& rs, const RowRule& rule)
    : run_(run), rs_(rs), rule_(rule) {
  const db::TableDef def = run.ctx().db[2].table_def(rs.table_name());
  // With no such index, fields_ stays empty, every key is empty and equal, and no row is ever
  // reported as moved.
  if (const db::Index* index = def.find_index(rs.index())) {
    for (const auto& f : index->fields) fields_.push_back(f.name);
  }
}

std::vector<db::Value> RowTracker::key() const { return read_all(rs_, fields_); }

RowTracker::Outcome RowTracker::convert_current() {
  Outcome out;
  std::vector<db::Value> before = key();
  if (!moved_.empty()) {
    auto it = moved_.find(encode_key(before));
    if (it != moved_.end()) {
      // A count per key lets two rows moved to the same key each be passed once; the entry goes at
      // zero.
      if (--it->second == 0) moved_.erase(it);
      return out;
    }
  }
  // The key is read before the rule runs, because the rule may rewrite index fields and move the
  // row.
  if (!apply_row_rule(run_, rs_, rule_)) return out;
  std::vector<db::Value> after = key();
  const std::string before_code = encode_key(before);
  const std::string after_code = encode_key(after);
  if (before_code != after_code) {
    // The row is remembered under its new key, where the walk may reach it later; `before` lets
    // the caller seek past the old place.
    ++moved_[after_code];
    out.moved = true;
    out.before = std::move(before);
  }
  return out;
}

}  // namespace zq::codeconv
