// Block v<18: the rate rows of the documents whose T030 I000 is 0 get the
// text "あり_1ヶ月以上" in T031 M014.
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

void set_monthly_rate_text(rc::UpgradeContext& u) {
  u.step_caption("設計書(T031) 更新中");
  if (has_table(u, "T031")) {
    SlotTable documents(u, kSideSlot, "T030");
    SlotTable rates(u, kTableSlot, "T031");
    documents.each([&](db::Recordset& doc) {
      // A Null I000 is not 0: that document is passed over.
      const db::Value kind = doc.get("I000");
      if (kind.is_null() || kind.to_double() != 0) return;
      const db::Value number(required(u, doc, "L000").to_int());
      db::Recordset& r = rates.rs();
      r.seek(">=", {number});
      if (r.no_match()) return;
      for (; !r.eof(); r.move_next()) {
        const db::Value owner = r.get("L000");
        if (owner.is_null() || owner.to_int() != number.to_int()) break;
        r.edit();
        r.set("M014", db::Value("あり_1ヶ月以上"));
        r.update();
      }
    });
  }
  u.step_record(18);
}

}  // namespace zq::design
