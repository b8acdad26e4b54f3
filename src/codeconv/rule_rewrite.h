// What the set-based forms of the walks share: the rule of a walk applied to
// the rows a set-based rewrite reads, and the comparisons by which a walk
// read in index order tells where its seeks land.
//
// A set-based form does what its walk does, or nothing: where the walk would
// do more than convert rows (warn, fail on a Null, meet a row that cannot
// take its new code) the form gives up by throwing NotAtOnce before it has
// changed anything, and the walk then goes row by row and does it there.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codeconv/row_rule.h"
#include "platform/db/database.h"
#include "platform/db/schema.h"
#include "platform/db/value.h"

namespace zq::codeconv {

class ConversionRun;

// Thrown from a set-based form where the walk has to go row by row instead.
struct NotAtOnce {};

// A list of a table's fields without repeats, each under the name the table
// gives it.
class FieldList {
 public:
  explicit FieldList(const db::TableDef& def) : def_(def) {}
  // The list of `first`, in that order (NotAtOnce when a field is named
  // twice).
  FieldList(const db::TableDef& def, const std::vector<std::string>& first);
  // Position of field `name`, added at the end when new. A name the table
  // lacks is left to the walk, which meets it there (NotAtOnce).
  std::size_t at(std::string_view name);
  const std::vector<std::string>& names() const { return names_; }

 private:
  const db::TableDef& def_;
  std::vector<std::string> names_;
};

// Fields (as the table names them) that must hold a value in every row, and
// further fields that must hold one in the rows whose `type_field` lies from
// `low` to `high`.
struct NullTest {
  std::vector<std::string> fields;
  std::string type_field;
  int low = 0;
  int high = 0;
  std::vector<std::string> in_range;
};

// Whether some row of the table holds a Null where `test` wants a value,
// found by one selection that reads no row into values. Nothing when that
// cannot be told (a name that is not plain, a failing selection): the caller
// then takes it that some row may.
std::optional<bool> holds_null(db::Database& d, const std::string& table, const NullTest& test);

// The fields, as the table names them, that a walk's rule reads where a
// Null fails it: appended to `out`. False when the table lacks one.
bool rule_needs(const db::TableDef& def, const RowRule& rule, std::vector<std::string>& out);

// A walk's rule over the rows of a set-based rewrite. The constructor adds
// the fields the rule tests and writes to `read`; apply() is given a row of
// those fields and returns the new values of written(), in that order, or
// nothing when the rule leaves the row as it is. It throws NotAtOnce where
// the row by row conversion would fail: a Null code that must be read, a
// code whose conversion row gives no new code.
class RuleRewrite {
 public:
  RuleRewrite(ConversionRun& run, const db::TableDef& def, const RowRule& rule, FieldList& read);

  const std::vector<std::string>& written() const { return written_names_; }
  std::optional<std::vector<db::Value>> apply(const std::vector<db::Value>& row);

 private:
  struct Target {
    std::size_t field;
    std::vector<std::size_t> also;
    std::vector<std::size_t> extra;
  };
  std::optional<std::string> converted(std::size_t i, const db::Value& current);

  ConversionRun& run_;
  const RowRule& rule_;
  std::vector<std::size_t> tested_;
  std::vector<Target> targets_;
  std::vector<std::string> written_names_;
  std::vector<std::size_t> written_;
  // The new text of each old text a target field held, worked out once: a
  // table repeats few codes over many rows.
  std::vector<std::unordered_map<std::string, std::optional<std::string>>> known_;
};

// The order of two values of one index field, as the index orders them:
// Null first, texts in Jet's order, numbers and dates by value. Throws NotAtOnce for
// values the index could order otherwise (another kind, or kinds that
// differ).
int compare_in_index(const db::Value& a, const db::Value& b);

// Whether a row lies after the seek key `key` (values of the first index
// fields, none of them Null), the row's first `index_fields` values being
// its index key: whether a seek ">" with `key` reaches it or passes over it.
// A key shorter than the index counts lower than every row that begins with
// it.
bool after_seek_key(const std::vector<db::Value>& row, std::size_t index_fields, const std::vector<db::Value>& key);

// Whether `type` is a field type whose values compare_in_index orders as
// the index does.
bool ordered_as_index(db::DataType type);

// Whether index `index` of `def` is made of the fields `key`, in that
// order, each ascending and of a kind compare_in_index orders as the index
// does.
bool index_made_of(const db::TableDef& def, const db::Index& index, const std::vector<std::string>& key);

// Runs a set-based form: what it returns, or false where it gave up
// (NotAtOnce) or the engine failed, which the walk then meets itself.
bool run_at_once(const std::function<bool()>& form);

// Whether `v` is a number that field `f` compares by value: a condition
// "==" with it on the field holds where the walk's comparison holds, and
// raises no error.
bool compares_by_value(const db::Field& f, const db::Value& v);

}  // namespace zq::codeconv
