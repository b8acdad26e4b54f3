// Block v<4 of the system database: the registrations leave the slot rows.
// Before, a slot row (T11007 ...) named a file and table itself, and old
// registrations had "U" codes. Afterwards every registration is an "X" row,
// each slot row holds empty A011 and A012, and a "V" row per slot keeps what
// the slot row held.
#include <string>
#include <string_view>

#include "runcontrol/ops/database_list.h"
#include "upgrade/system/list_cursor.h"
#include "upgrade/system/system_blocks.h"

namespace zq::upgrade {

namespace {

struct SlotFamily {
  std::string_view prefix;  // "T" + family digits
  int slots;
  int group_base;  // I010 of slot s is group_base + s
};

constexpr SlotFamily kSlotFamilies[] = {
    {"T110", 50, 50},
    {"T210", 50, 100},
    {"T120", 5, 20},
    {"T220", 5, 30},
};

constexpr std::string_view kOldRegistrations[] = {"U110", "U210", "U120", "U220"};

std::string with_letter(char letter, std::string_view prefix) {
  return letter + std::string(dblist::family_digits(prefix));
}

// "U" registrations, in Key00 order, become X<family>00000, 00001, ...
void recode_old_registrations(ListCursor& list) {
  for (std::string_view prefix : kOldRegistrations) {
    const std::string x = with_letter('X', prefix);
    int n = 0;
    // The recoded row leaves the "U" range, so the next one is again the
    // first after the prefix.
    while (list.seek(">", prefix) && has_prefix(list.code(), prefix)) {
      list.set("A000", db::Value(dblist::registration_code(x, n++)));
    }
  }
}

void empty_slot(ListCursor& list, const SlotFamily& family, int slot) {
  std::string file;
  std::string name;
  if (list.seek("=", dblist::slot_code(family.prefix, slot))) {
    file = list.text("A011");
    name = list.text("A012");
    db::Recordset& rs = list.rs();
    rs.edit();
    rs.set("A011", db::Value(""));
    rs.set("A012", db::Value(""));
    rs.set("I010", db::Value(family.group_base + slot));
    rs.update();
  }
  // The "V" row is made also for a missing slot row (then empty).
  const std::string v = dblist::slot_code(with_letter('V', family.prefix), slot);
  if (!list.seek("=", v)) {
    list.add({{"A000", db::Value(v)}, {"A011", db::Value(file)}, {"A012", db::Value(name)}});
  }
  if (file.empty() || name.empty()) return;
  const std::string x = with_letter('X', family.prefix);
  int m = 0;
  while (list.seek("=", dblist::registration_code(x, m))) ++m;
  list.add({{"A000", db::Value(dblist::registration_code(x, m))},
            {"A011", db::Value(file)},
            {"A012", db::Value(name)}});
}

}  // namespace

void move_slot_registrations(rc::UpgradeContext& u) {
  ListCursor list(u.rc);
  recode_old_registrations(list);
  for (const SlotFamily& family : kSlotFamilies) {
    for (int s = 0; s < family.slots; ++s) empty_slot(list, family, s);
  }
}

}  // namespace zq::upgrade
