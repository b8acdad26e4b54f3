// Step 20 of the standard database's second stage: the three table families
// T151-T153, T161-T163 and T171-T173 reorganised.
//
//  1. the link rows of T153 that point at a shared text (kind 10, L011
//     negative) become lines of T151;
//  2. one walk over the table definitions in name order, one branch per table:
//     T131  rounding texts "小数第..." marked with "※";
//     T150  fields M024, M025 removed;
//     T151  old references of group 0 re-keyed through T154/T156, Key02 gone;
//     T152, T162, T172  fields A013 to A015 filled by row kind, the rows of
//           kinds -10 to -12 moved into T151/T161/T171, Key03 and twelve old
//           fields removed (T161 is first created, with the access rights of
//           every document, before T162);
//     T153, T163, T173  rows of kind 10 deleted (after their families' T152,
//           T162, T172, which still look them up);
//  3. the step record "更新=20", and the stage compacts the file at its end.
//
// The step expects the layout before it; a repeat after a failed run starts
// from unchanged data because the frame's transaction undoes the failed run.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/value.h"
#include "runcontrol/frame.h"

namespace zq::db {
class Database;
class Recordset;
}  // namespace zq::db

namespace zq::standard {

// The version block of step 20 (threshold 20).
void reorganise_table_families(rc::UpgradeContext& u);

namespace step20 {

// The branch for T152, T162 and T172; `templ` is the update-data database.
void restructure_detail_table(rc::UpgradeContext& u, db::Database& templ, const std::string& table);

// Value helpers shared by the step's files.
// X's value, or the empty text when X is Null.
db::Value or_empty(const db::Value& v);
// "A000-L003" of the current row followed by `what` (Nulls as empty texts).
std::string row_caption(const db::Recordset& row, std::string_view what);
// The row's value of `field` that the step cannot do without: Null fails the
// step with a text naming the table, the row and the field.
long long required_number(const db::Database& d, const std::string& table, const db::Recordset& row,
                          const char* field);
std::string required_text(const db::Database& d, const std::string& table, const db::Recordset& row,
                          const char* field);
// True when `v` is not Null and equals `n`.
bool number_is(const db::Value& v, long long n);
// True when `v` is not Null and is the same key text as `text` (the index
// order's equality: ASCII letters without case).
bool same_key_text(const db::Value& v, std::string_view text);
// `table` opened as a table recordset on `index`.
db::Recordset open_on(db::Database& d, const std::string& table, const std::string& index);

}  // namespace step20

}  // namespace zq::standard
