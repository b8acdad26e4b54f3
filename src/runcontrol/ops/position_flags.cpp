/*
 * Fills the position-flag column A001 of a code table. Set-based writes first blank the rows
 * outside groups -1 and 0. A walk then builds each flag row's text with flag_text and writes it,
 * logging rows whose position does not fit.
 */
#include "runcontrol/ops/position_flags.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {

namespace {

constexpr std::size_t kFlagPositions = 64;

bool in_group(const db::Recordset& row, int group) {
  // Compared as a number, so -1.0 or 0.0 also match; a Null L000 is in no group.
  const db::Value v = row.get("L000");
  return !v.is_null() && v.to_double() == group;
}

bool flags_missing(const db::Recordset& row) {
  const db::Value v = row.get("A001");
  return v.is_null() || v.to_text().empty();
}

// 64 characters "0" with a "1" at `position`; nullopt for a position above
// 64, which the text has no place for.
std::optional<std::string> flag_text(const db::Value& position) {
  std::string flags(kFlagPositions, '0');
  if (position.is_null()) return flags;
  const std::int64_t n = position.to_int();
  if (n <= 0) return flags;
  if (n > static_cast<std::int64_t>(kFlagPositions)) return std::nullopt;
  // Positions count from 1, so I000 = 3 sets index 2 ("001" then 61 "0"), and I000 = 64 sets the
  // last character.
  flags[static_cast<std::size_t>(n - 1)] = '1';
  return flags;
}

}  // namespace

bool carries_position_flags(const db::Recordset& row) { return in_group(row, -1) || in_group(row, 0); }

void write_position_flags(UpgradeContext& u, const std::string& table, FlagRows rows) {
  db::Database& d = u.database();
  db::Recordset rs = d.open_recordset(table);
  rs.set_index("Key00");
  // Returns before any write, so an empty table gets neither update.
  if (rs.record_count() == 0) return;
  const db::Value empty("");
  d.update_rows(table, {{"A001", empty}}, {{"L000", "<>", db::Value(-1)}, {"L000", "<>", db::Value(0)}});
  // The "<>" conditions above, compared as in SQL, do not pick rows whose L000 is Null, so this
  // write covers them.
  d.update_rows(table, {{"A001", empty}}, {{"L000", "Is Null", db::Value()}});

  LogBatch records(u.rc);
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    // In the missing mode, a flag row whose A001 already has text keeps it.
    if (!carries_position_flags(rs) || (rows == FlagRows::missing && !flags_missing(rs))) continue;
    const db::Value position = rs.get("I000");
    const std::optional<std::string> flags = flag_text(position);
    if (!flags) {
      u.info_record("",
                    std::string(u.kind.file_text) + " " + table +
                        " I000 が 64 を超える行の A001 は変更していません。",
                    key00_text(d, table, rs) + ", I000=" + position.to_text());
      continue;
    }
    rs.edit();
    rs.set("A001", db::Value(*flags));
    rs.update();
  }
}

}  // namespace zq::rc
