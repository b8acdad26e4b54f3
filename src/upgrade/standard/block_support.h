// What the standard blocks share: the table test, the cache drop, the code
// conversion, product rows refreshed from the update-data database, and the
// key of a row for error texts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/template_suffix.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::standard {

// True when the database being upgraded has a table of exactly this name.
bool has_table(rc::UpgradeContext& u, std::string_view table);

// Deletes the work-database caches of `table` (only in a full run).
void drop_caches(rc::UpgradeContext& u, std::string_view table);

// The standard code conversion of `generation`. A failed conversion has
// written its error record and set the run number to -1; the stage then ends
// without a second record, and its changes are undone.
void convert_codes(rc::UpgradeContext& u, int generation);

// The update-data table that holds the product rows of `table` for this
// installation: `table` followed by the category suffix of `rule`.
std::string variant_of(rc::UpgradeContext& u, std::string_view table, rc::SuffixRule rule);

// Replaces the product rows of `table` (Key00 on L000, L001, ...) by every
// row of the update-data table `source`: the product rows of `groups` (or,
// with no groups, of the whole table) are deleted, and so is any other
// product row that holds the key of a source row; then the source rows are
// appended. A user row (L001 10000 and up) holding a source row's key makes
// the copy fail on the duplicate key.
void refresh_product_rows(rc::UpgradeContext& u, db::Database& templ, std::string_view table,
                          std::string_view source, std::span<const int> groups);

// Report-form rows (T184, T284): the item codes 1086 to 1089, as numbers in
// the text A010, become 1090 to 1093. A text that is no number stays; a
// number outside the 16-bit range is an error naming the row. The rows are
// found first and changed afterwards: a changed code may move its row on in
// the walk's index order.
void move_item_codes(rc::UpgradeContext& u, const std::string& table);

}  // namespace zq::standard
