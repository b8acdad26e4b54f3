// Steps 28 to 31 of the user second stage: a blank A008 for the reference
// codes of kinds "D" and "H", the fixed term text of the rates, and the code
// fields of the six code tables given the release's definitions.
#include <string>

#include "platform/db/database.h"
#include "platform/db/schema.h"
#include "platform/db/value.h"
#include "runcontrol/ops/code_fields.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/user/second_stage_steps.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

// T231 rows from this L000 on keep their term text.
constexpr int kRateStopRow = 100000;
constexpr std::string_view kRateTerm = "あり_1ヶ月以上";

// A008 := " " on the rows whose A006 is exactly `kind` and whose A008 is
// Null or anything but one blank; rows that already hold the blank are not
// written.
void blank_a008(db::Database& d, const std::string& table, const char* kind) {
  const db::Value blank(" ");
  d.update_rows(table, {{"A008", blank}}, {{"A006", "==", db::Value(kind)}, {"A008", "Is Null", db::Value()}});
  d.update_rows(table, {{"A008", blank}}, {{"A006", "==", db::Value(kind)}, {"A008", "<>", blank}});
}

}  // namespace

void blank_a008_of_kinds_d_and_h(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T214,T224,T254) 更新中");
  {
    // Nothing is read from the update-data database, but a step that cannot
    // open it fails as every step of this stage does.
    rc::UpdateDb update(u.rc);
    db::Database& d = u.database();
    for (const char* table : {"T214", "T224"}) {
      if (!has_table(u, table)) continue;
      blank_a008(d, table, "D");
      blank_a008(d, table, "H");
    }
  }
  u.step_record(28);
}

void set_rate_terms_below_100000(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T231) 更新中");
  if (has_table(u, "T231")) {
    rc::update_rows_before_stop_row(u.database(), "T231", "L000", db::Value(kRateStopRow),
                                    {{"M014", db::Value(std::string(kRateTerm))}});
  }
  u.step_record(29);
}

void retype_code_fields(rc::UpgradeContext& u) {
  {
    rc::UpdateDb update(u.rc);
    for (const std::string& table : u.database().table_names()) {
      if (table != "T214" && table != "T224" && table != "T244" && table != "T254" && table != "T264" &&
          table != "T274") {
        continue;
      }
      rc::retype_code_table(u.database(), update.db(), table,
                            table == "T274"   ? rc::CodeTableForm::twin_a003
                            : table == "T264" ? rc::CodeTableForm::plain
                                              : rc::CodeTableForm::indexed);
      rc::drop_work_cache(u.rc, u.work_path(), table);
    }
  }
  u.compact = true;
  u.step_record(30);
}

void drop_leftover_t274_field(rc::UpgradeContext& u) {
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T274")) {
      db::Database& d = u.database();
      if (update.db().table_def("T274").find_field("A003") != nullptr &&
          d.table_def("T274").find_field("A003W") != nullptr) {
        d.delete_field("T274", "A003W");
      }
      rc::drop_work_cache(u.rc, u.work_path(), "T274");
    }
  }
  u.compact = true;
  u.step_record(31);
}

}  // namespace zq::user
