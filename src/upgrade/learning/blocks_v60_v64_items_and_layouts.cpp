// Steps 60 to 64: new items in sheet layouts, sheet defaults reloaded, the
// E400 grid's column order, the T000 layout's new columns and two INI_E210
// settings. Every step runs in the T330 step frame with the category's
// defaults table open (step 60 reads no row of it, but the table must be
// there).
#include "upgrade/learning/blocks_v60_v64_items_and_layouts.h"

#include <array>
#include <string>
#include <vector>

#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/ops/row_ops.h"
#include "upgrade/learning/settings_step.h"
#include "upgrade/learning/settings_table.h"

namespace zq::learning {

namespace {

constexpr int kProductOnly[] = {kProductLevel};
constexpr int kUpperLevels[] = {1, 2};

SettingsStep with_defaults(int number) { return {number, "初期値 更新中", rc::SuffixRule::r1_3_4_0}; }

// Adds (level, g, item) with value "0" and an empty caption where missing:
// at level 0 always, at `upper` levels only where the level holds rows of
// the group at that moment.
void add_zero_item(SettingsTable& t, const Group& g, int item, bool level0, Levels upper) {
  const std::array<std::string, 1> items{item_key(item)};
  if (level0) add_missing_default(t, g, kProductLevel, items);
  for (int level : upper) {
    if (t.has_group(level, g)) add_missing_default(t, g, level, items);
  }
}

// --- step 60 ------------------------------------------------------------------

void insert_items_14_17_18(SettingsTable& t, const Group& g) {
  for (int k = 37; k <= 39; ++k) delete_item(t, kAllLevels, g, item_key(k));
  shift_keys_plain(t, g, kAllLevels, 36, 16, 3);
  for (int item : {17, 18}) add_zero_item(t, g, item, true, kUpperLevels);
  shift_keys_plain(t, g, kAllLevels, 15, 14, 1);
  add_zero_item(t, g, 14, true, kUpperLevels);
}

// --- step 61 ------------------------------------------------------------------

// The E400 grid columns the column-order change looks at, in order.
constexpr std::array<int, 13> kOrderedColumns{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 25};

std::string order_key(int column) { return std::to_string(column) + "order"; }

// Whether every looked-at column of the group holds its own number as its
// position (a Null reads as empty text and fails).
bool in_first_order(SettingsTable& t, int level, const Group& g) {
  for (int column : kOrderedColumns) {
    if (!t.find(level, g, order_key(column))) return false;
    if (rc::snull(t.ctx(), kTableSlot, "M010").to_text() != std::to_string(column)) return false;
  }
  return true;
}

// Column 25 to position 6, columns 6 to 17 one position to the right.
void move_column_25_to_sixth(SettingsTable& t, int level, const Group& g) {
  for (int column : kOrderedColumns) {
    const int position = column == 25 ? 6 : column + 1;
    set_item_value(t, std::array{level}, g, order_key(column), std::to_string(position));
  }
}

// --- step 63 ------------------------------------------------------------------

// One pass of the T000 renumbering: the keys cleared, the items hi down to
// lo moved up by d, the new items added.
struct ColumnPass {
  std::vector<int> cleared;
  int hi, lo, d;
  std::vector<int> added;
};

const ColumnPass kT000Passes[] = {
    {{42, 41, 40, 39, 38, 37}, 34, 29, 8, {36, 35}},
    {{34, 33, 32}, 28, 26, 6, {31, 30}},
    {{29, 28, 27}, 25, 23, 4, {26, 25}},
    {{24, 23}, 22, 20, 2, {21, 20}},
};

// --- step 64 ------------------------------------------------------------------

struct E210Item {
  int item;
  const char* caption;
};
constexpr E210Item kE210Items[] = {{28, "ｽｸﾗｯﾌﾟ費"}, {29, "週休補正区分"}};

}  // namespace

void insert_e230_e250_items_14_17_18(rc::UpgradeContext& u) {
  run_settings_step(u, with_defaults(60), [](SettingsTable& t) {
    for (const char* screen : {"E230", "E250"}) insert_items_14_17_18(t, Group{std::string(screen) + "_ss", 21});
  });
}

void reload_e250_layouts_and_order_e400_grid(rc::UpgradeContext& u) {
  run_settings_step(u, with_defaults(61), [](SettingsTable& t) {
    replace_group(t, Group{"E250_ss", 50}, kProductOnly);
    replace_group(t, Group{"E250_ss", 51}, kProductOnly);
    for (int sub_kind : {1, 2}) {
      const Group grid{"E400_tdbgrid", sub_kind};
      for (int level : kAllLevels) {
        if (in_first_order(t, level, grid)) move_column_25_to_sixth(t, level, grid);
      }
    }
  });
}

void reload_e190_layout(rc::UpgradeContext& u) {
  run_settings_step(u, with_defaults(62),
                    [](SettingsTable& t) { replace_group(t, Group{"E190_ss", 0}, kProductOnly); });
}

void add_t000_layout_columns(rc::UpgradeContext& u) {
  run_settings_step(u, with_defaults(63), [](SettingsTable& t) {
    const Group g{"T000_ss", 30};
    replace_group(t, g, kProductOnly);
    for (const ColumnPass& pass : kT000Passes) {
      for (int k : pass.cleared) delete_item(t, kUpperLevels, g, item_key(k));
      shift_keys_plain(t, g, kUpperLevels, pass.hi, pass.lo, pass.d);
      for (int k : pass.added) add_zero_item(t, g, k, false, kUpperLevels);
    }
  });
}

void add_e210_items_28_29(rc::UpgradeContext& u) {
  run_settings_step(u, with_defaults(64), [](SettingsTable& t) {
    const Group g{"INI_E210", -1};
    for (const E210Item& e : kE210Items) {
      const std::string key = item_key(e.item);
      // Level 0: the whole default row, every field by name.
      if (!t.find(kProductLevel, g, key) && t.find_default(g, key)) {
        rc::copy_current_row(t.rows(), t.defaults());
      }
      for (int level : kUpperLevels) {
        if (t.has_group(level, g) && !t.find(level, g, key)) add_row(t, level, g, key, "-1", e.caption);
      }
    }
  });
}

}  // namespace zq::learning
