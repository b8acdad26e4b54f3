// Blocks v<4 and v<5: the rates of T231 rounded to two decimals, and the
// report form "Buzai" of T282 given the line "工事名".
#include <cmath>
#include <cstdint>
#include <set>
#include <string>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

constexpr std::string_view kBuzai = "Buzai";

// Half up to two decimals: 0.125 -> 0.13, -0.125 -> -0.12. Null stays Null.
db::Value round_rate(const db::Value& v) {
  if (v.is_null()) return v;
  return db::Value(std::floor(v.to_double() * 100 + 0.5) / 100);
}

bool is_buzai(const db::Recordset& rs) {
  const db::Value form = rs.get("A001");
  return !form.is_null() && form.to_text() == kBuzai;
}

void set_line(db::Recordset& rs, int line) {
  rs.edit();
  rs.set("L001", db::Value(line));
  rs.update();
}

// The moved lines and the new one carry negative numbers while the first
// pass runs, so that no line is met twice under a number it handles.
void mark_moved_lines(rc::UpgradeContext& u) {
  SlotTable walk(u, kTableSlot, "T282");
  SlotTable added(u, kSideSlot, "T282", "");
  if (!walk.first()) return;
  for (db::Recordset& rs = walk.rs(); !rs.eof(); rs.move_next()) {
    if (!is_buzai(rs)) continue;
    const db::Value line = rs.get("L001");
    if (line.is_null()) continue;
    switch (line.to_int()) {
      case 202: set_line(rs, -203); break;
      case 203: set_line(rs, -204); break;
      case 204: {
        db::Recordset& add = added.rs();
        add.add_new();
        for (const db::Field& f : rs.fields()) add.set(f.name, rs.get(f.name));
        add.set("L001", db::Value(-202));
        add.set("M020", db::Value("工事名"));
        add.set("I030", db::Value(0));
        add.set("A100", db::Value("工事名："));
        add.update();
        set_line(rs, -205);
        break;
      }
      default: break;
    }
  }
}

// Gives the marked lines (every negative line of a Buzai form) their
// numbers: one statement for each negative number, the most negative first,
// as a walk in index order would meet them.
void number_marked_lines(rc::UpgradeContext& u) {
  std::set<std::int64_t> marked;
  {
    SlotTable t(u, kTableSlot, "T282");
    if (!t.first()) return;
    for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
      const db::Value line = rs.get("L001");
      if (is_buzai(rs) && !line.is_null() && line.to_int() < 0) marked.insert(line.to_int());
    }
  }
  for (const std::int64_t line : marked) {
    u.database().update_rows("T282", {{"L001", db::Value(static_cast<long long>(-line))}},
                             {{"A001", "==", db::Value(std::string(kBuzai))},
                              {"L001", "=", db::Value(static_cast<long long>(line))}});
  }
}

}  // namespace

void round_rates(rc::UpgradeContext& u) {
  if (!has_table(u, "T231")) return;
  SlotTable t(u, kTableSlot, "T231");
  if (!t.first()) return;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    rs.edit();
    for (const char* f : {"S020", "S021", "S022"}) rs.set(f, round_rate(rs.get(f)));
    rs.update();
  }
}

void insert_buzai_site_name_line(rc::UpgradeContext& u) {
  if (!has_table(u, "T282")) return;
  mark_moved_lines(u);
  number_marked_lines(u);
}

}  // namespace zq::user
