// Schema operations: a field, an index or a whole table of a data database
// is made like the table of the same name (the template) in the update-data
// database. Definitions are copied, never stated in code.
//
// Common rules:
//  - the target table is looked up by exact name; a target table the
//    database lacks is passed over silently (nothing happens);
//  - a template table the update-data database lacks is an engine error;
//  - a field is copied as name, type, size, allow-zero-length (text and memo
//    only), required and default value, appended after the target's fields;
//  - an index is copied as name, its fields by name in order, primary,
//    required, unique and ignore-nulls.
// Every error is raised to the calling block.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/schema.h"
#include "platform/db/value.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::rc {

// A set of field names: exact names and inclusive ranges, compared as exact
// texts character code by character code ("C060".."C065" also holds
// "C0601"). Visited in the template's field order.
class FieldSet {
 public:
  FieldSet() = default;
  FieldSet(std::initializer_list<std::string_view> names);

  FieldSet& add(std::string_view name);
  FieldSet& range(std::string_view first, std::string_view last);

  bool contains(std::string_view name) const;
  // The exact names in the order they were given (ranges not included).
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::pair<std::string, std::string>> ranges_;
};

// The field definition a clone creates from a template field.
db::Field cloned_field(const db::Field& templ);
// The index definition a clone creates from a template index.
db::Index cloned_index(const db::Index& templ);

enum class FieldForm {
  replace,         // a same-named target field is deleted first (values lost)
  add_if_missing,  // a target field of that name is left as it is
};

// (Re)creates the fields of `fields` on `table` from the template table of
// the same name (or `template_table`). With `copy_description`, a template
// field's "Description" is set on the target field.
void clone_template_field(db::Database& target, const db::Database& templ, std::string_view table,
                          const FieldSet& fields, FieldForm form, bool copy_description = false,
                          std::string_view template_table = {});

// The value every existing row gets in a field cloned by
// clone_template_field_filled; Null leaves the field as the clone made it.
using FieldFill = std::function<db::Value(std::string_view field)>;

// clone_template_field, then the fields' values written into every row with
// the engine's set-based operations: a new field is appended already holding
// its value, a field the target kept (add_if_missing) is set in one
// statement for all of them.
void clone_template_field_filled(db::Database& target, const db::Database& templ, std::string_view table,
                                 const FieldSet& fields, FieldForm form, const FieldFill& fill);

// Value written into a "W" field for the current row: the old field's value
// by default; a block can compute another.
using RetypeValue = std::function<db::Value(const db::Recordset& row, std::string_view field)>;

struct RetypeOptions {
  RetypeValue value;  // empty: copy the old value
  // Indexes deleted before the old fields go and re-created from the
  // template afterwards (replace by name), e.g. {"Key03", "Key04"}.
  std::vector<std::string> recreate_indexes;
  // Only create the "W" fields (a block that treats this table no further;
  // a later block removes them).
  bool create_only = false;
  // Template fields re-created (replace form) in the same pass that creates
  // the "W" fields, so that all new fields follow the template's order.
  FieldSet clone_alongside;
  // After the renames, each retyped field gets its template field's
  // "Description" (when the template field has one).
  bool copy_description = false;
};

// Gives the fields of `fields` the template's definitions, keeping values:
// each gets a field named with "W" appended (a leftover of a failed run is
// deleted first), the rows are copied in Key00 order, the old fields are
// deleted and the "W" fields take their names (standing last).
// A retype that a run without a transaction left between the deletion of
// the old fields and the renames is resumed first (resume_retype_w): the
// values of a field taken back from its "W" field are kept as they stand,
// never computed again by the options' value rule. The create_only form
// resumes nothing (its "W" fields hold no copy).
void retype_field_w(db::Database& target, const db::Database& templ, std::string_view table,
                    const FieldSet& fields, const RetypeOptions& options = {});

// A "W" field of `table` whose field (the name without "W") is in `fields`
// and is missing from the table holds the only copy of that field's values:
// the copy of a retype through "W" fields was made and the old field
// deleted, the rename was not. Each such field takes its name back (its
// place and definition stay; the retype that follows gives it the
// template's). A "W" field beside its old field is left alone: the retype
// deletes it and copies again. Returns the names taken back, in the table's
// field order; nothing for a table the database lacks.
std::vector<std::string> resume_retype_w(db::Database& target, std::string_view table, const FieldSet& fields);

enum class IndexForm {
  add_if_missing,   // every template index the target lacks
  add_all,          // every template index, untested (one the target has: 3284)
  add_by_name,      // one named index, when the template has it
  replace_by_name,  // one named index: deleted when present, re-created when
                    // the template has it (else the target ends without it)
};

void clone_template_index(db::Database& target, const db::Database& templ, std::string_view table,
                          IndexForm form, std::string_view index_name = {});

enum class TableDelete {
  unconditional,  // the table must exist (else 3265)
  if_present,     // deleted when present
  repeatedly,     // deleted until the database has no table of that name
  none,           // created only; an existing table is an error (3010)
};

// Deletes `table` as `how` says and creates it again, empty, with the
// template's indexes, fields (in order) and "Description" (a template without
// one is an error); with `copy_field_descriptions`, the fields' too.
void recreate_table_from_template(db::Database& target, const db::Database& templ,
                                  std::string_view table, TableDelete how,
                                  bool copy_field_descriptions = false,
                                  std::string_view template_table = {});

}  // namespace zq::rc
