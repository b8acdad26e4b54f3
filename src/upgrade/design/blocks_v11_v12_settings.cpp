// Blocks v<11 and v<12: fixed settings of the documents, and the types of
// two line texts.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/design_blocks.h"

namespace zq::design {

namespace {

// I061 to I064 of the settings rows of the documents T030 lists, in one
// set-based write: where both tables number their documents with whole
// numbers and no document's number is Null, a settings row belongs to a
// listed document exactly when the walk by document meets it. False, with
// nothing changed, otherwise or when some row cannot take the values.
bool settings_at_once(rc::UpgradeContext& u, SlotTable& documents) {
  if (!whole_numbers(u.database().table_def("T030").find_field("L000"))) return false;
  std::set<std::int64_t> listed;
  bool null_number = false;
  documents.each([&](db::Recordset& doc) {
    const db::Value number = doc.get("L000");
    if (number.is_null()) {
      null_number = true;
    } else {
      listed.insert(number.to_int());
    }
  });
  if (null_number) return false;
  if (listed.empty()) return true;
  const std::vector<std::string> written = {"I061", "I062", "I063", "I064"};
  return write_document_rates_at_once(u, listed, written, std::vector<db::Value>(written.size(), db::Value(2)));
}

}  // namespace

void fixed_document_settings(rc::UpgradeContext& u) {
  if (has_table(u, "T030")) {
    u.database().update_rows("T030", {{"L014", db::Value(0)}, {"L021", db::Value(9)}});
  }
  if (has_table(u, "T031")) {
    SlotTable documents(u, kSideSlot, "T030");
    SlotTable settings(u, kTableSlot, "T031");
    if (settings_at_once(u, documents)) return;
    each_row_of_each_document(documents, settings, [](db::Recordset&, db::Recordset& row) {
      row.edit();
      for (const char* f : {"I061", "I062", "I063", "I064"}) row.set(f, db::Value(2));
      row.update();
    });
  }
}

void document_flag_and_line_text_types(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T030")) {
    u.database().update_rows("T030", {{"L022", db::Value(1)}});
  }
  if (has_table(u, "T040")) {
    require_template_fields(upd.db(), "T040", {"A018", "A019"});
    rc::RetypeOptions options;
    options.copy_description = true;
    rc::retype_field_w(u.database(), upd.db(), "T040", rc::FieldSet{"A018", "A019"}, options);
    drop_caches(u, "T040");
  }
}

}  // namespace zq::design
