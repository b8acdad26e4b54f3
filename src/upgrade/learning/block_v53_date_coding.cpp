// Step 53: each group that carries a bare update number n (below 1000) gets
// the update key yymmdd * 1000 + n, the date being the update date of the
// header row of its learning code with update number n: looked for in the
// user database, then, when that gave no date, in the standard database. A
// learning code with two such header rows in one database is reported and
// gives no date from that database. Only the day of the update date counts.
#include <cstdio>
#include <string>

#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/learning_table_step.h"

namespace zq::learning {

namespace {

constexpr int kStandardHeaderSlot = 5;
constexpr int kUserHeaderSlot = 6;
// Keys from here on are coded already.
constexpr std::int32_t kFirstCodedKey = 1000;

// The update date of (code, number) in one header table, or 0 (no date). A
// second header row with the number is a duplicate: recorded, and no date.
double update_date_in(LearningTable& t, HeaderTable& headers, const std::string& code, int number) {
  double date = 0;
  headers.walk(code, [&](const HeaderRow& h) {
    const db::Value i010 = h.get("I010");
    if (i010.is_null() || i010.to_int() != number) return true;
    if (date == 0) {
      date = date_only(h.get("D010").date_serial());
      return true;
    }
    date = 0;
    t.u.info_record("更新=53", "zq学習.mdb " + t.name + " 更新番号=" + std::to_string(number),
                    code + "は更新番号の同じものがあります。");
    return false;
  });
  return date;
}

void code_groups(LearningTable& t) {
  rc::RunContext& ctx = t.u.rc;
  HeaderTable standard(ctx.db[kStandardDbSlot], t.partner('1', 4),
                       open_partner(ctx, kStandardHeaderSlot, kStandardDbSlot, t.partner('1', 4), "Key01"));
  HeaderTable user(ctx.db[kUserDbSlot], t.partner('2', 4),
                   open_partner(ctx, kUserHeaderSlot, kUserDbSlot, t.partner('2', 4), "Key01"));

  // Duplicates are recorded group by group: one commit of the log for them all.
  rc::LogBatch records(ctx);
  // The coded groups go above every bare number, where the walk does not
  // read: their moves are made at the end of the walk.
  walk_with_held_moves(t, 0, kFirstCodedKey - 1, [&] {
    bool found = t.seek_first_group();
    while (found) {
      const LearningKey first = read_learning_key(t.rows);
      // Coded keys sort after every bare number, and coding moves a group
      // only there: the rest of the table is coded.
      if (first.l000 >= kFirstCodedKey) break;
      const LearningKey last = t.last_key_of_group(first);
      double date = update_date_in(t, user, first.a000, first.l000);
      if (date == 0) date = update_date_in(t, standard, first.a000, first.l000);
      if (date != 0) t.move_group(first.l000, first.a000, update_key(date, first.l000), first.a000);
      found = t.seek_after(last);
    }
  });
}

}  // namespace

std::int32_t update_key(double date, int number) {
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  db::date_parts(date, y, m, d, hh, mm, ss);
  const int yy = ((y % 100) + 100) % 100;
  return static_cast<std::int32_t>(((yy * 100 + m) * 100 + d) * 1000 + number);
}

void code_update_numbers(rc::UpgradeContext& u) {
  run_learning_table_step(u, 53, {kStandardHeaderSlot, kUserHeaderSlot}, code_groups);
}

}  // namespace zq::learning
