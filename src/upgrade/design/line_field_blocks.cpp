#include "upgrade/design/line_field_blocks.h"

#include <string>

#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"
#include "upgrade/design/block_support.h"

namespace zq::design {

void add_zeroed_line_fields(rc::UpgradeContext& u, std::string_view first, std::string_view last) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T040")) {
    rc::clone_template_field(u.database(), upd.db(), "T040", rc::FieldSet().range(first, last),
                             rc::FieldForm::add_if_missing);
    // "C060".."C065": the letter and the numbers 60 to 65 in three digits.
    const char letter = first.front();
    const int from = std::stoi(std::string(first.substr(1)));
    const int to = std::stoi(std::string(last.substr(1)));
    {
      SlotTable lines(u, kTableSlot, "T040");
      lines.edit_each([&](db::Recordset& line) {
        for (int n = from; n <= to; ++n) {
          std::string name(1, letter);
          const std::string digits = std::to_string(n);
          name += std::string(3 - digits.size(), '0') + digits;
          line.set(name, db::Value(0));
        }
      });
    }
    drop_caches(u, "T040");
  }
  u.compact = true;
}

}  // namespace zq::design
