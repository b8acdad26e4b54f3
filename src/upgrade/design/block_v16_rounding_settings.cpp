// Block v<16: new setting fields of the document list T030 and of the rate
// settings T031, filled in every row: the rounding texts (one of them by
// installation category) and the values moved out of T031 I055.
#include <string>

#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

namespace {

constexpr const char* kRoundAt4 = "小数第４位四捨五入";
constexpr const char* kRoundAt3 = "小数第３位四捨五入";

// "I" and 16 give "I016".
std::string numbered(char letter, int n) {
  // Builds a letter plus three decimal digits, so n is expected to stay within 0..999; 7 gives
  // "007" and 123 gives "123".
  std::string name(1, letter);
  name += static_cast<char>('0' + n / 100);
  name += static_cast<char>('0' + n / 10 % 10);
  name += static_cast<char>('0' + n % 10);
  return name;
}

template <typename Row>
void set_range(Row& row, char letter, int first, int last, const db::Value& v) {
  // Both ends are inclusive: 16 to 19 sets four fields.
  for (int n = first; n <= last; ++n) row.set(numbered(letter, n), v);
}

// Only these four installation categories round the first rounding text at the fourth place; every
// other category rounds at the third.
bool rounds_at_fourth_place(int category) {
  return category == 3 || category == 9 || category == 15 || category == 18;
}

void fill_document_settings(rc::UpgradeContext& u, db::Database& templ) {
  // add_if_missing leaves fields T030 already has as they are, but the fill below still overwrites
  // their values in every row.
  rc::clone_template_field(u.database(), templ, "T030",
                           rc::FieldSet().range("I016", "I019").range("L026", "L029"),
                           rc::FieldForm::add_if_missing);
  fill_every_row(u, "T030", {"L025"}, [](auto& doc) {
    set_range(doc, 'I', 16, 19, db::Value(0));
    // L026 starts as a copy of the same row's L025.
    doc.set("L026", doc.get("L025"));
    set_range(doc, 'L', 27, 29, db::Value(0));
  });
  drop_caches(u, "T030");
}

void fill_rate_settings(rc::UpgradeContext& u, db::Database& templ) {
  rc::clone_template_field(u.database(), templ, "T031",
                           rc::FieldSet()
                               .range("I056", "I059")
                               .range("I066", "I089")
                               .range("L031", "L039")
                               .range("A021", "A049"),
                           rc::FieldForm::add_if_missing);
  // Chosen once for all rows: category 9 puts kRoundAt4 into A030, category 0 puts kRoundAt3.
  const db::Value first_rounding(rounds_at_fourth_place(u.rc.gintkub) ? kRoundAt4 : kRoundAt3);
  fill_every_row(u, "T031", {"A020", "I055"}, [&](auto& row) {
    const db::Value zero(0);
    const db::Value empty("");
    set_range(row, 'I', 56, 59, zero);
    // Zeroing I066..I089 must come before the copies of I055 below; I079 and I085..I089 keep this
    // zero.
    set_range(row, 'I', 66, 89, zero);
    set_range(row, 'L', 31, 39, zero);
    // A021 through A028 each take the row's A020 text.
    set_range(row, 'A', 21, 28, row.get("A020"));
    row.set("A029", empty);
    row.set("A030", first_rounding);
    row.set("A031", empty);
    row.set("A032", db::Value(kRoundAt3));
    row.set("A033", empty);
    row.set("A034", db::Value(kRoundAt3));
    set_range(row, 'A', 35, 49, empty);
    // A Null I055 moves as 0; I055 is read here before it is zeroed further down.
    const db::Value moved = row.get("I055").is_null() ? zero : row.get("I055");
    set_range(row, 'I', 70, 78, moved);
    set_range(row, 'I', 80, 84, moved);
    row.set("I055", zero);
  });
  drop_caches(u, "T031");
}

}  // namespace

void add_document_and_rounding_settings(rc::UpgradeContext& u) {
  u.step_caption("設計書(T030,T031) 更新中");
  {
    // UpdateDb's scope closes before step_record, so version 16 is recorded only after both tables
    // are filled.
    rc::UpdateDb upd(u.rc);
    if (has_table(u, "T030")) fill_document_settings(u, upd.db());
    if (has_table(u, "T031")) fill_rate_settings(u, upd.db());
  }
  u.step_record(16);
}

}  // namespace zq::design
