// Step 67: three columns inserted into sheet layouts. At every level that
// has the group, the columns from the insertion point move up by three
// (a missing column leaves "0" at its new place), the columns pushed past
// the layout's end are dropped, and the three freed columns take the value
// of the column just before them.
#include <string>
#include <vector>

#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "upgrade/learning/settings_step.h"
#include "upgrade/learning/blocks_v65_v67.h"

namespace zq::learning {

namespace {

struct Insertion {
  std::vector<int> dropped_first;  // deleted before the moves
  int moved_by_two = 0;            // 0: none
  int dropped_next = 0;            // 0: none
  int top = 0;                     // the moves by three, from top down to first
  int first = 0;                   // the first new column
};

// The last layout columns: 79 is kept at 81, 78, 80 and 81 make room.
const Insertion kEstimateSheet{{81, 80}, 79, 78, 77, 44};
const Insertion kCostSheet{{}, 0, 0, 39, 28};

void delete_at(SettingsTable& t, int level, const Group& g, int item) {
  if (t.find(level, g, item_key(item))) t.rows().del();
}

void insert_at_level(SettingsTable& t, const Group& g, int level, const Insertion& ins) {
  for (int item : ins.dropped_first) delete_at(t, level, g, item);
  if (ins.moved_by_two != 0) move_or_create_key(t, g, level, ins.moved_by_two, 2);
  if (ins.dropped_next != 0) delete_at(t, level, g, ins.dropped_next);
  for (int k = ins.top; k >= ins.first; --k) move_or_create_key(t, g, level, k, 3);

  std::string fill = "0";
  if (t.find(level, g, item_key(ins.first - 1))) {
    const db::Value v = t.rows().get("M010");
    fill = v.is_null() ? std::string() : v.to_text();
  }
  for (int item = ins.first + 2; item >= ins.first; --item) {
    if (!t.find(level, g, item_key(item))) add_row(t, level, g, item_key(item), fill, "", true);
  }
}

void insert_columns(SettingsTable& t, const Group& g, const Insertion& ins) {
  for (int level : kAllLevels) {
    if (t.has_group(level, g)) insert_at_level(t, g, level, ins);
  }
}

}  // namespace

void insert_three_columns(rc::UpgradeContext& u) {
  run_settings_step(u, {67, "初期値、設定値 更新中", std::nullopt}, [](SettingsTable& t) {
    for (int offset = 0; offset <= 10000; offset += 1000) {
      for (int base : {11, 21, 31, 111, 121, 131, 211, 221, 231}) {
        insert_columns(t, Group{"E200_ss", offset + base}, kEstimateSheet);
      }
    }
    for (const char* section : {"E230_ss", "E250_ss"}) insert_columns(t, Group{section, 21}, kCostSheet);
  });
}

}  // namespace zq::learning
