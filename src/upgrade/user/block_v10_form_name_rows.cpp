// Block v<10, report forms of code "2010": each gets a name row of its own in
// T286, in the group (L000 0, L002 2010, L004 1), numbered after the user's
// rows and the group's last row, valid from 1997-01-01 to 2099-12-31.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "upgrade/user/block_v10.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

constexpr std::int64_t kFormCode = 2010;

bool equals(const db::Value& v, std::int64_t n) { return !v.is_null() && v.to_int() == n; }

// The character at `index` (counted in characters) of `text`; empty when the
// text is shorter.
std::string char_at(std::string_view text, std::size_t index) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size(); ++n) {
    const std::size_t start = i;
    db::utf8::next(text, i);
    if (n == index) return std::string(text.substr(start, i - start));
  }
  return {};
}

// The user number after the last row of group L000 0 in Key00 order; at
// least the first user row.
std::int64_t next_user_row(rc::UpgradeContext& u, db::Recordset& names) {
  std::int64_t next = 1;
  names.set_index("Key00");
  names.seek("<", {db::Value(1)});
  if (!names.no_match() && equals(names.get("L000"), 0)) next = number_in_row(u, names, "L001") + 1;
  return next < rc::kFirstUserRow ? rc::kFirstUserRow : next;
}

// The number after the last row of the group (0, 2010, 1) in Key01 order.
std::int64_t next_group_row(rc::UpgradeContext& u, db::Recordset& names) {
  names.set_index("Key01");
  names.seek("<", {db::Value(0), db::Value(kFormCode), db::Value(2)});
  if (!names.no_match() && equals(names.get("L000"), 0) && equals(names.get("L002"), kFormCode) &&
      equals(names.get("L004"), 1)) {
    return number_in_row(u, names, "L003") + 1;
  }
  return 1;
}

}  // namespace

void derive_form_name_rows(rc::UpgradeContext& u) {
  SlotTable names(u, kTableSlot, "T286");
  db::Recordset& out = names.rs();
  std::int64_t row_number = next_user_row(u, out);
  std::int64_t group_number = next_group_row(u, out);

  SlotTable forms(u, kSideSlot, "T284");
  if (!forms.first()) return;
  const db::Value first_day = db::Value::date(db::date_serial(1997, 1, 1));
  const db::Value last_day = db::Value::date(db::date_serial(2099, 12, 31));
  for (db::Recordset& form = forms.rs(); !form.eof(); form.move_next()) {
    const db::Value a010 = form.get("A010");
    if (a010.is_null() || a010.to_text() != "2010") continue;
    const db::Value a004 = form.get("A004");
    if (a004.is_null()) {
      throw db::Error(db::err::kInvalidUseOfNull, "T284 (" + rc::key00_text(u.database(), "T284", form) +
                                                      "): A004 が Null のため T286 の行を作れません。");
    }
    const std::string code = a004.to_text();
    try {
      out.add_new();
      out.set("L000", db::Value(0));
      out.set("L001", db::Value(row_number));
      out.set("L002", db::Value(kFormCode));
      out.set("L003", db::Value(group_number));
      out.set("L004", db::Value(1));
      out.set("D000", first_day);
      out.set("D001", last_day);
      out.set("A006", db::Value(char_at(code, 0)));
      out.set("A007", db::Value(char_at(code, 1)));
      out.set("A008", db::Value(char_at(code, 2)));
      out.set("A010", db::Value(code));
      out.update();
    } catch (const db::Error& e) {
      // The row named, the cause (and whether it is one of the machine) kept.
      throw db::Error(e.number(),
                      "T286: T284 (" + rc::key00_text(u.database(), "T284", form) + ") の行を追加できません。" +
                          e.description(),
                      e.engine_code(), e.system_error());
    }
    ++row_number;
    ++group_number;
  }
}

}  // namespace zq::user
