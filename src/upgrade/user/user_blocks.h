// The version blocks of the user upgrade and what they share: a table of the
// user database held in a recordset slot for the length of a scope.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"

namespace zq::user {

// Recordset slots of the blocks: the table being changed, and a second
// cursor or the template read alongside it.
inline constexpr int kTableSlot = 2;
inline constexpr int kSideSlot = 3;

// A table of the user database (db 2) opened into a recordset slot, on an
// index (none: the order rows were added); closed and cleared when the scope
// ends, also when the block fails.
class SlotTable {
 public:
  SlotTable(rc::UpgradeContext& u, int slot, const std::string& table,
            const std::string& index = "Key00");
  ~SlotTable();
  SlotTable(const SlotTable&) = delete;
  SlotTable& operator=(const SlotTable&) = delete;

  db::Recordset& rs();
  // Moves to the first row; false when the table is empty.
  bool first();

 private:
  rc::UpgradeContext& u_;
  int slot_;
};

// True when the user database has a table of exactly that name.
bool has_table(rc::UpgradeContext& u, std::string_view table);

// `field` of the current row read as a whole number. A Null ends the stage:
// the error names the table, the row's key and the field.
std::int64_t number_in_row(rc::UpgradeContext& u, const db::Recordset& row, std::string_view field);

// Rewrites the formula texts of the report forms with data_update_cal in
// `mode`: M040, M050, M060 of T284; M010, M011 of T282; M020 of the T281
// rows whose A010 (trailing blanks aside) is "0", "1" or "2" (a Null A010
// is an error). Tables the database lacks are passed over.
void rename_formula_fields(rc::UpgradeContext& u, int mode);

// The name tables T216, T226, T246, T256, T266 and T286 dated 1997-01-01 to
// 2099-12-31: every row whose start or end holds another date.
void date_name_tables(rc::UpgradeContext& u);

// --- first stage ---
// Code conversion of generations 0 and 1, product rows of T216, T231 rates
// as fractions, fields A014 and A050 of T276, remark references in the
// formula texts of T284, T282 and T281.
void convert_codes_rates_and_remark_references(rc::UpgradeContext& u);
// T231 rates rounded to two decimals.
void round_rates(rc::UpgradeContext& u);
// The "Buzai" report form of T282 gets the line "工事名" as line 202.
void insert_buzai_site_name_line(rc::UpgradeContext& u);
// The field layout of version 6 for T230, T250, T270, T276, T282, T284 and
// the product rows of T286.
void version_six_fields_and_product_rows(rc::UpgradeContext& u);
// I013 of T230 lowered by one (5 to 4 under category 1, else 4 to 3); the
// name tables dated 1997-01-01 to 2099-12-31.
void lower_categories_and_widen_dates(rc::UpgradeContext& u);
// 'ｺｰﾄﾞ_編集' added to the detail spare-information calls of the report forms.
void add_edit_code_argument(rc::UpgradeContext& u);
// The code conversion of generation 2.
void convert_codes_generation_two(rc::UpgradeContext& u);
// A020 to A024 of T230 retyped and S030 to S039 of T231 made again from the
// templates; numeric names enclosed in the formula texts of the T250 and
// T260 families; T286 rows for the report forms of code "2010".
void version_ten_fields_names_and_forms(rc::UpgradeContext& u);

// --- second stage ---
// Block 19: the reference tables of the 25x, 26x and 27x families take the
// layout of version 19 (shared texts of T253 into T251, T251 name references
// re-keyed, T261 created, the rows of T252, T262 and T272 converted into
// their new fields or moved into the first tables, retired fields and old
// third-table rows removed), T231 rounding texts marked, T250's retired memo
// fields removed; asks for a compaction.
void restructure_reference_tables(rc::UpgradeContext& u);

}  // namespace zq::user
