// Row operations: product rows refreshed from the update-data database, rows
// copied field by field, and settings groups replaced by the defaults of the
// installation category; the text that names a row by its key.
//
// Product rows: in tables keyed by L000 (group) and L001 (item), rows with
// L001 below 10000 come with the product; rows from 10000 up (and rows whose
// L001 is Null) belong to the user and are never deleted here.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::rc {

inline constexpr int kFirstUserRow = 10000;

// The fields of the index Key00 of `table`, in key order (none without it).
std::vector<std::string> key00_fields(const db::Database& database, std::string_view table);

// "L000=1, A000=x": the Key00 fields of the current row of `table` with
// their values (Null written "Null"), for a record or an error that must say
// which row it met.
std::string key00_text(const db::Database& database, std::string_view table, const db::Recordset& row);

// Which fields of the source row a row copy writes.
enum class RowFields {
  every,   // every field of the source row; one the target lacks is an error
  shared,  // the source fields the target has; the others are passed over
};

// Copies the fields of the current row of `source` into the same-named
// fields of a new row of `target` (AddNew, Update). A duplicate key is an
// error; target fields the source lacks take their defaults. With `shared`
// a row from a template that already carries fields the target only gets
// later fits the target as it is now.
void copy_current_row(db::Recordset& target, const db::Recordset& source,
                      RowFields fields = RowFields::every);

// A row that add_template_row copied into a table that lacked some of its
// template's fields: the release's templates already carry the fields that a
// later block adds to the table. The block that adds them completes the row
// (complete_template_rows), so that the row ends as the template has it.
struct TemplateRowCopy {
  std::string table;                     // the table and its template's name
  std::vector<db::Value> key;            // the row's Key00 values
  std::vector<std::string> passed_over;  // template fields the table lacked
};

// Adds the row with the Key00 values `key` of the update-data table `table`
// to the same-named table of `target` when the template has that row and
// the table does not (copy_current_row, RowFields::shared). Returns the copy
// when a row was added.
std::optional<TemplateRowCopy> add_template_row(db::Database& target, db::Database& templ, std::string_view table,
                                                const std::vector<db::Value>& key);

// Each field that a copy into `table` passed over and that the table has now
// takes the template row's value, and leaves the copy's list. Copies into
// other tables, and fields the table still lacks, wait for a later call. A
// row that is no longer there (in the table or in its template) has nothing
// left to complete.
void complete_template_rows(db::Database& target, db::Database& templ, std::string_view table,
                            std::vector<TemplateRowCopy>& copies);

// Decides, row by row, what copy_rows_from_update_db does.
enum class RowPick { copy, skip, stop };
using RowFilter = std::function<RowPick(const db::Recordset& row)>;

enum class CopyStart { first_row, current_row };

// Appends rows of `source` to `target` with copy_current_row, from the first
// row (or from where `source` stands) to its end or until the filter says
// stop. An empty source copies nothing.
void copy_rows_from_update_db(db::Recordset& target, db::Recordset& source,
                              const RowFilter& filter = {},
                              CopyStart start = CopyStart::first_row);

enum class RefreshForm {
  per_group,   // delete the product rows of each listed group
  from_start,  // delete every product row of the table
};
enum class CopyScope {
  all_rows,            // every template row
  group_product_rows,  // only the listed groups' template rows below 10000
};

// Replaces the product rows of `table` (index Key00 on L000, L001, ...) by
// the rows of the template table of the same name (or `template_table`).
void refresh_system_rows(db::Database& target, db::Database& templ, std::string_view table,
                         RefreshForm form, std::span<const int> groups, CopyScope scope,
                         std::string_view template_table = {});

enum class GroupMatch { exact, prefix };

// A settings group: the rows whose leading Key00 fields equal `key`; with
// `prefix`, the last key value is a text the row's field only begins with.
struct SettingsGroup {
  std::vector<db::Value> key;
  GroupMatch match = GroupMatch::exact;
};

// Called for each row before it is deleted (deleting true) or copied;
// blocks show their captions here.
using GroupRowHook = std::function<void(const db::Recordset& row, bool deleting)>;

// Deletes the group from `table` of `target` and copies it from
// `variant_table` of `templ`, both walked in Key00 order from the group's
// first row. A group the variant lacks is only deleted; one the table lacks
// is added.
void replace_group(db::Database& target, db::Database& templ, std::string_view table,
                   std::string_view variant_table, const SettingsGroup& group,
                   const GroupRowHook& hook = {});

}  // namespace zq::rc
