// Step 51: the learning rows still filed under the code of their table move
// to the learning code and update number of the table's header row. A table
// code whose second character is "0" belongs to the standard database, one
// whose second character is "Z" to the user database; a code without a
// header row keeps its group where it is.
#include <cstdint>
#include <string>

#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning {

namespace {

constexpr int kStandardHeaderSlot = 5;
constexpr int kUserHeaderSlot = 6;

struct Target {
  std::string code;  // empty: the group stays
  std::int16_t number = 0;
};

// The second character of a code (0 when it has none).
std::uint32_t second_character(const std::string& code) {
  std::size_t i = 0;
  if (code.empty()) return 0;
  db::utf8::next(code, i);
  return i < code.size() ? db::utf8::next(code, i) : 0;
}

// The header row of table code `code` in the database the code belongs to.
Target header_target(db::Recordset& standard, db::Recordset& user, const std::string& code) {
  Target t;
  db::Recordset* headers = nullptr;
  const std::uint32_t second = second_character(code);
  if (second == U'0') headers = &standard;
  if (second == U'Z') headers = &user;
  if (headers == nullptr) return t;
  headers->seek("=", {db::Value(0), db::Value(code)});
  if (headers->no_match()) return t;
  t.code = required_text(*headers, "A004");
  t.number = static_cast<std::int16_t>(headers->get("I010").to_int());
  return t;
}

// Walks the groups of level 0 in Key00 order. A group moved to a code that
// sorts after its own at level 0 is met again further on and handled as a
// group of its own.
void rekey_groups(LearningTable& t) {
  rc::RunContext& ctx = t.u.rc;
  db::Recordset& standard =
      open_partner(ctx, kStandardHeaderSlot, kStandardDbSlot, t.partner('1', 4), "Key00");
  db::Recordset& user = open_partner(ctx, kUserHeaderSlot, kUserDbSlot, t.partner('2', 4), "Key00");

  // The moves go out of level 0 and are made at the end of the walk; a
  // move within level 0, which the walk would meet again, has the walk
  // start again with each move made at once.
  walk_with_held_moves(t, 0, 0, [&] {
    bool found = t.seek_first_group();
    while (found) {
      const LearningKey first = read_learning_key(t.rows);
      if (first.l000 != 0) break;  // the rows at level 0 come first
      const LearningKey last = t.last_key_of_group(first);
      const Target target = header_target(standard, user, first.a000);
      const bool in_place = target.code == first.a000 && target.number == 0;
      if (!target.code.empty() && !in_place) t.move_group(0, first.a000, target.number, target.code);
      found = t.seek_after(last);
    }
  });
}

}  // namespace

void rekey_learning_rows(rc::UpgradeContext& u) {
  run_learning_table_step(u, 51, {kStandardHeaderSlot, kUserHeaderSlot}, rekey_groups);
}

void rekey_learning_rows_handing_on(rc::UpgradeContext& u) {
  run_learning_table_step(u, 51, {kStandardHeaderSlot, kUserHeaderSlot}, [](LearningTable& t) {
    t.hand_on = true;
    rekey_groups(t);
  });
}

}  // namespace zq::learning
