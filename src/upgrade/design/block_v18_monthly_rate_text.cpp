// Block v<18: the rate rows of the documents whose T030 I000 is 0 get the
// text "あり_1ヶ月以上" in T031 M014.
#include <cstdint>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks_late.h"

namespace zq::design {

namespace {

constexpr const char* kMonthlyRate = "あり_1ヶ月以上";

}  // namespace

void set_monthly_rate_text(rc::UpgradeContext& u) {
  u.step_caption("設計書(T031) 更新中");
  if (has_table(u, "T031")) {
    SlotTable documents(u, kSideSlot, "T030");
    SlotTable rates(u, kTableSlot, "T031");
    // The documents of kind 0 in T030 order. A Null I000 is not 0: that
    // document is passed over.
    std::vector<std::int64_t> numbers;
    documents.each([&](db::Recordset& doc) {
      const db::Value kind = doc.get("I000");
      if (kind.is_null() || kind.to_double() != 0) return;
      numbers.push_back(required(u, doc, "L000").to_int());
    });
    if (!numbers.empty() &&
        !write_document_rates_at_once(u, {numbers.begin(), numbers.end()}, {"M014"}, {db::Value(kMonthlyRate)})) {
      // Row by row, document by document, meeting a row that cannot take
      // the text there.
      for (const std::int64_t n : numbers) {
        const db::Value number(n);
        db::Recordset& r = rates.rs();
        r.seek(">=", {number});
        if (r.no_match()) continue;
        for (; !r.eof(); r.move_next()) {
          const db::Value owner = r.get("L000");
          if (owner.is_null() || owner.to_int() != n) break;
          r.edit();
          r.set("M014", db::Value(kMonthlyRate));
          r.update();
        }
      }
    }
  }
  u.step_record(18);
}

}  // namespace zq::design
