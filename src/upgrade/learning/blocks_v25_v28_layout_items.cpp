// Steps 25 to 28: spreadsheet layouts replaced by the category's defaults,
// per-screen settings switched off, and grid, layout and option items
// re-keyed for the release's new items.
//
// The re-keying steps move rows once: the frame's transaction undoes a
// failed run as a whole, so a repeat starts from the unchanged table.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/settings_step.h"

namespace zq::learning {

namespace {

using KeyPairs = std::vector<std::pair<int, int>>;  // old -> new item number; 0: deleted

// Turns number pairs into a key rule: each old item's key maps to the new item's key, and a new
// number of 0 maps to the empty key, so {4, 0} sends item_key(4) to "" and the item counts as
// deleted.
KeyRule numbered_table(const KeyPairs& pairs) {
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& [from, to] : pairs) table.emplace_back(item_key(from), to == 0 ? "" : item_key(to));
  return key_table(std::move(table));
}

// Remaps the group at every level that has it, then gives those levels the
// default items they lack.
void remap_and_fill(SettingsTable& t, const Group& g, Levels levels, const KeyRule& rule,
                    const ValueRule& value = {}) {
  // Only the levels that remap_keys reports as having had the group are filled, so a level that
  // never had the group gains no default items here.
  const std::vector<int> had = remap_keys(t, g, levels, rule, value);
  add_missing_group_from_update(t, g, had);
}

// --- step 27, pass 1: grid widths and orders of columns 26 to 46 ------------

bool in_shifted_range(const std::string& key, std::string_view prefix) {
  // The bounds are compared as text, so only a two-digit column number after the prefix falls
  // inside; the three ranges together cover 26 to 46 without a gap.
  const std::string p(prefix);
  return (key >= p + "26" && key <= p + "29") || (key >= p + "30" && key <= p + "39") ||
         (key >= p + "40" && key <= p + "46");
}

// The column number of a shifted key plus one, as two digits.
std::string next_column(const std::string& key, std::string_view prefix) {
  // Reads the two digits after the prefix and adds one, so "order29" becomes "order30" and
  // "width46" becomes "width47"; the zero pad matters only below 10.
  const int n = std::stoi(key.substr(prefix.size(), 2)) + 1;
  std::string digits = std::to_string(n);
  if (digits.size() < 2) digits.insert(0, "0");
  return std::string(prefix) + digits;
}

std::string grid_key(const db::Recordset&, const std::string& key) {
  for (std::string_view prefix : {std::string_view("width"), std::string_view("order")}) {
    // Width is tried before order; a key in neither range keeps its name, so "width25" stays
    // "width25".
    if (in_shifted_range(key, prefix)) return next_column(key, prefix);
  }
  return key;
}

// An order item's position one higher; widths keep their values.
db::Value grid_value(const db::Recordset& row) {
  const std::string key = row.get("A001").to_text();
  const db::Value v = row.get("M010");
  // Only items whose A001 begins with "order" get a new value.
  if (!key.starts_with("order")) return v;
  const std::int64_t n = require_number(row, v, "M010");
  // The raised position must fit a 16-bit integer: 32766 becomes 32767, while 32767 would give
  // 32768 and throws the not-a-number error for M010.
  if (n + 1 > 32767 || n + 1 < -32768) throw_not_a_number(row, "M010", v);
  return db::Value(std::to_string(n + 1));
}

void shift_grid_columns(SettingsTable& t) {
  // Levels 1 and 2 only: the product level 0 keeps its grid columns and is not filled from the
  // defaults.
  const int upper[] = {1, 2};
  for (const char* screen : {"O010", "O020"}) {
    remap_and_fill(t, Group{std::string(screen) + "_tdbgrid", 0}, upper, grid_key, grid_value);
  }
}

// --- step 27, pass 2: grid-layout items ---------------------------------------

const KeyPairs kTableA = {{65, 66}, {66, 67}, {67, 68}, {68, 70}, {69, 71}, {71, 73}};
// kTableB is the last two pairs of kTableA.
const KeyPairs kTableB = {{69, 71}, {71, 73}};
// kTableC is kTableA with the extra pair 70 to 72.
const KeyPairs kTableC = {{65, 66}, {66, 67}, {67, 68}, {68, 70}, {69, 71}, {70, 72}, {71, 73}};
const KeyPairs kTableD = {{35, 36}};
// kTableE and kTableG each delete a single item, 4 and 3.
const KeyPairs kTableE = {{4, 0}};
const KeyPairs kTableG = {{3, 0}};

void rekey_layout_items(SettingsTable& t) {
  struct Entry {
    const char* section;
    int sub_kind;
    const KeyPairs* table;  // nullptr: every item deleted
  };
  const Entry entries[] = {
      {"E200_ss", 11, &kTableA},  {"E200_ss", 21, &kTableA},  {"E200_ss", 31, &kTableA},
      {"E200_ss", 111, &kTableB}, {"E200_ss", 121, &kTableA}, {"E200_ss", 131, &kTableA},
      {"E200_ss", 211, &kTableC}, {"E200_ss", 221, &kTableC}, {"E200_ss", 231, &kTableC},
      {"E230_ss", 21, &kTableD},  {"E250_ss", 21, &kTableD},  {"E300_ss", 21, &kTableE},
      {"E301_ss", 21, nullptr},   {"E310_ss", 21, &kTableG},
  };
  for (const Entry& e : entries) {
    // A null table gets a rule that maps every key to the empty text, so every item of E301_ss 21
    // is deleted before the fill from the defaults.
    const KeyRule rule = e.table != nullptr
                             ? numbered_table(*e.table)
                             : KeyRule([](const db::Recordset&, const std::string&) { return std::string(); });
    remap_and_fill(t, Group{e.section, e.sub_kind}, kAllLevels, rule);
  }
}

// --- step 27, pass 3: option items by caption ---------------------------------

void rekey_options_by_caption(SettingsTable& t) {
  for (const char* section : {"INI_E201", "INI_E210", "INI_E220"}) {
    const Group g{section, -1};
    // g is captured by reference; it lives for one pass of the loop, and remap_and_fill runs
    // inside that pass, so the rule never outlives it.
    const KeyRule by_caption = [&t, &g](const db::Recordset& row, const std::string& key) {
      const db::Value caption = row.get("M900");
      if (caption.is_null()) {
        // A row with no caption stops the step instead of being deleted, because it cannot be
        // matched.
        throw db::Error(db::err::kInvalidUseOfNull,
                        "T330 " + g.section + " の項目 " + key + " に M900 (名称) がありません。");
      }
      db::Recordset& d = t.defaults();
      // Seeking ">" on the group's key without an item lands on the product level's first row of
      // the group in the defaults; each call repositions the shared defaults recordset.
      d.seek(">", {db::Value(kProductLevel), db::Value(g.section), db::Value(g.sub_kind)});
      for (; SettingsTable::in_group(d, kProductLevel, g); d.move_next()) {
        const db::Value c = d.get("M900");
        // The first default with the same caption gives the new key; no match returns the empty
        // key, which deletes the row.
        if (!c.is_null() && c.to_text() == caption.to_text()) return d.get("A001").to_text();
      }
      return std::string();
    };
    remap_and_fill(t, g, kAllLevels, by_caption);
  }
}

}  // namespace

void replace_layout_groups(rc::UpgradeContext& u) {
  run_settings_step(u, {25, "初期値 更新中", rc::SuffixRule::r1_4_0}, [](SettingsTable& t) {
    const Group groups[] = {{"T000_ss", 30}, {"E200_ss", 130}, {"E230_ss", 20}, {"E250_ss", 20}};
    for (const Group& g : groups) replace_group(t, g, kAllLevels);
  });
}

void switch_off_e201_settings(rc::UpgradeContext& u) {
  run_settings_step(u, {26, "初期値 更新中", std::nullopt}, [](SettingsTable& t) {
    const int c = t.ctx().gintkub;
    // Only installation categories 3, 9, 15 and 18 switch these settings off; every other category
    // leaves the step unchanged.
    if (c != 3 && c != 9 && c != 15 && c != 18) return;
    const Group g{"INI_E201", -1};
    db::Recordset& rs = t.rows();
    for (int level : kAllLevels) {
      if (!t.has_group(level, g)) continue;
      // The loop walks from the current position, so it relies on has_group leaving rs on the
      // group's first row at that level.
      for (; SettingsTable::in_group(rs, level, g); rs.move_next()) {
        // A001 must read as a number, or the step throws; items 6 to 8 are set to "0" and the rest
        // are skipped.
        const std::int64_t n = require_number(rs, rs.get("A001"), "A001");
        if (n < 6 || n > 8) continue;
        t.show_updating(g.section);
        rs.edit();
        rs.set("M010", db::Value("0"));
        rs.update();
      }
    }
  });
}

void rekey_grid_and_option_items(rc::UpgradeContext& u) {
  run_settings_step(u, {27, "初期値 更新中", rc::SuffixRule::r1_4_0}, [](SettingsTable& t) {
    // The three passes run in this order inside the same step.
    shift_grid_columns(t);
    rekey_layout_items(t);
    rekey_options_by_caption(t);
  });
}

void remap_layout_items(rc::UpgradeContext& u) {
  run_settings_step(u, {28, "初期値 更新中", rc::SuffixRule::r3_0}, [](SettingsTable& t) {
    const KeyPairs table_a = {{10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16}, {16, 17}};
    KeyPairs table_b = table_a;
    // table_b is table_a plus 17 to 20, used for the 20-series layouts.
    table_b.emplace_back(17, 20);
    const KeyPairs table_c = {{11, 14}};
    const KeyPairs table_d = {{1, 0}};
    struct Entry {
      const char* section;
      int sub_kind;
      // A reference is enough: the tables are locals of this lambda and outlive the loop over
      // entries.
      const KeyPairs& table;
    };
    const Entry entries[] = {
        {"E200_ss", 10, table_a}, {"E200_ss", 110, table_a}, {"E200_ss", 210, table_a},
        {"E200_ss", 20, table_b}, {"E200_ss", 120, table_b}, {"E200_ss", 220, table_b},
        {"E300_ss", 21, table_c}, {"O050_ss", 0, table_d},
    };
    for (const Entry& e : entries) {
      remap_and_fill(t, Group{e.section, e.sub_kind}, kAllLevels, numbered_table(e.table));
    }
  });
}

}  // namespace zq::learning
