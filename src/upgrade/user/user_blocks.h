// The version blocks of the user upgrade and what they share: a table of the
// user database held in a recordset slot for the length of a scope.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/frame.h"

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

// --- first stage ---
// Code conversion of generations 0 and 1, product rows of T216, T231 rates
// as fractions, fields A014 and A050 of T276, remark references in the
// formula texts of T284, T282 and T281.
void convert_codes_rates_and_remark_references(rc::UpgradeContext& u);
// T231 rates rounded to two decimals.
void round_rates(rc::UpgradeContext& u);
// The "Buzai" report form of T282 gets the line "工事名" as line 202.
void insert_buzai_site_name_line(rc::UpgradeContext& u);

}  // namespace zq::user
