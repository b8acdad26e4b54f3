// Steps 30 to 36: the keyword table T340 re-created, new grid items from the
// defaults, a block of grid items shifted, one option reset, item 74 and the
// new per-screen setting 21, and the E201 item keys cleaned.
//
// The shifts of steps 32 and 35 must move a group once: the frame's
// transaction undoes a failed run as a whole, so a repeat starts from the
// unchanged table.
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "runcontrol/ops/access_rights.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/settings_step.h"

namespace zq::learning {

namespace {

// One item number to add to one group.
struct Entry {
  const char* section;
  int sub_kind;
  int item;
};

void add_missing_entries(SettingsTable& t, std::span<const Entry> entries) {
  for (const Entry& e : entries) {
    // A one-key list per entry, so each item is added on its own.
    const std::vector<std::string> item = item_keys({e.item});
    add_missing_from_update(t, Group{e.section, e.sub_kind}, item);
  }
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Counts UTF-8 characters, not bytes: db::utf8::next moves i past one character per turn. The
  // empty text gives 0.
  for (std::size_t i = 0; i < text.size(); ++n) db::utf8::next(text, i);
  return n;
}

const Group kE201{"INI_E201", -1};

// Items of INI_E201 above 20 move up by one at each level that has the
// group, walking down from the highest; item 21 then comes from the
// defaults.
void insert_e201_item21(SettingsTable& t) {
  db::Recordset& rs = t.rows();
  for (int level : kAllLevels) {
    // Seeking "<" on a key above any item lands on the group's last row at this level, so the walk
    // goes from the highest item down.
    rs.seek("<", {db::Value(level), db::Value(kE201.section), db::Value(kE201.sub_kind),
                  db::Value("9999999999")});
    // A level without the group is skipped entirely and gets no item 21.
    if (!SettingsTable::in_group(rs, level, kE201)) continue;
    // Walking downwards keeps keys distinct: with items 21 and 22, 22 becomes 23 first, then 21
    // becomes 22.
    for (; SettingsTable::in_group(rs, level, kE201); rs.move_previous()) {
      const std::int64_t n = require_number(rs, rs.get("A001"), "A001");
      if (n <= 20) continue;
      t.show_updating(kE201.section);
      rs.edit();
      rs.set("A001", db::Value(item_key(n + 1)));
      rs.update();
    }
    // After the shift no row holds key 21, so the new row copies value and caption from the
    // defaults without a clash; defaults lacking item 21 add nothing.
    if (t.find_default(kE201, item_key(21))) {
      const db::Recordset& d = t.defaults();
      rs.add_new();
      rs.set("L000", db::Value(level));
      rs.set("A000", db::Value(kE201.section));
      rs.set("I000", db::Value(kE201.sub_kind));
      rs.set("A001", db::Value(item_key(21)));
      rs.set("M010", d.get("M010"));
      rs.set("M900", d.get("M900"));
      rs.update();
    }
  }
}

}  // namespace

void recreate_keyword_table(rc::UpgradeContext& u) {
  {
    rc::UpdateDb update(u.rc);
    db::Database& target = u.database();
    // Deleted by exact name until none is left.
    for (bool deleted = true; deleted;) {
      deleted = false;
      for (const std::string& name : target.table_names()) {
        if (name == "T340" || name == "T355") {
          target.delete_table(name);
          deleted = true;
        }
      }
    }
    u.step_caption("T340 作成中");
    rc::recreate_table_from_template(target, update.db(), "T340", rc::TableDelete::none,
                                     /*copy_field_descriptions=*/true);
    rc::set_document_permissions(target, rc::PermissionPass::a);
  }
  u.step_record(30, "T340");
}

void add_new_grid_items(rc::UpgradeContext& u) {
  run_settings_step(u, {31, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const Entry entries[] = {{"E200_ss", 10, 14},  {"E200_ss", 20, 14},  {"E200_ss", 210, 21},
                             {"E200_ss", 210, 22}, {"E200_ss", 220, 21}, {"E200_ss", 220, 22},
                             {"E230_ss", 20, 17},  {"E230_ss", 20, 18},  {"E250_ss", 20, 17},
                             {"E250_ss", 20, 18}};
    add_missing_entries(t, entries);
  });
}

void shift_grid_items_and_add(rc::UpgradeContext& u) {
  run_settings_step(u, {32, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const std::vector<std::string> added = item_keys({21, 22, 23});
    for (const char* section : {"O050_ss", "O060_ss", "O080_ss"}) {
      const Group g{section, 10};
      shift_keys_guarded(t, g, kAllLevels, 33, 21, 9);
      add_missing_from_update(t, g, added);
    }
    const Entry entries[] = {{"E200_ss", 30, 9},  {"E200_ss", 30, 10},  {"E200_ss", 130, 9},
                             {"E200_ss", 130, 10}, {"E200_ss", 230, 9}, {"E200_ss", 230, 10}};
    add_missing_entries(t, entries);
  });
}

void add_e310_grid_item(rc::UpgradeContext& u) {
  run_settings_step(u, {33, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const Entry entries[] = {{"E310_ss", 21, 12}};
    add_missing_entries(t, entries);
  });
}

void reset_product_option(rc::UpgradeContext& u) {
  run_settings_step(u, {34, "初期値 更新中", std::nullopt}, [](SettingsTable& t) {
    const int product[] = {kProductLevel};
    // Only the product level's "Option" is set to " 0", with its leading blank.
    set_item_value(t, product, Group{"H000", -1}, "Option", " 0");
  });
}

void add_item74_and_e201_item21(rc::UpgradeContext& u) {
  run_settings_step(u, {35, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    std::vector<Entry> entries;
    for (int sub : {11, 21, 31, 111, 121, 131, 211, 221, 231}) entries.push_back({"E200_ss", sub, 74});
    add_missing_entries(t, entries);
    // Runs after item 74 is added, in the same step.
    insert_e201_item21(t);
  });
}

void clean_e201_keys(rc::UpgradeContext& u) {
  run_settings_step(u, {36, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    // Defaults without item 21 skip the whole step, so no keys are cleaned either.
    if (!t.find_default(kE201, item_key(21))) return;
    const db::Value value = t.defaults().get("M010");
    const db::Value caption = t.defaults().get("M900");
    db::Recordset& rs = t.rows();
    for (int level : kAllLevels) {
      if (t.has_group(level, kE201)) {
        for (; SettingsTable::in_group(rs, level, kE201); rs.move_next()) {
          // Any key not exactly ten characters long is deleted.
          if (char_count(rs.get("A001").to_text()) != 10) rs.del();
        }
      }
      // Item 21 is edited where it exists and added otherwise, at every level, including levels
      // without the group.
      if (t.find(level, kE201, item_key(21))) {
        rs.edit();
      } else {
        rs.add_new();
        rs.set("L000", db::Value(level));
        rs.set("A000", db::Value(kE201.section));
        rs.set("I000", db::Value(kE201.sub_kind));
        rs.set("A001", db::Value(item_key(21)));
      }
      rs.set("M010", value);
      rs.set("M900", caption);
      rs.update();
    }
  });
}

}  // namespace zq::learning
