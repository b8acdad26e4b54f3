/*
 * Adds the T040 fields named by an inclusive range such as "C060".."C065", fills them, and then
 * checks that each number in the range became a field. The set of zeroed names is built before the
 * clone because the fill callback consults it: names in the set get 0, and other fields of the
 * range get an empty db::Value.
 */
#include "upgrade/design/line_field_blocks.h"

#include <set>
#include <string>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/design/block_support.h"

namespace zq::design {

void add_zeroed_line_fields(rc::UpgradeContext& u, std::string_view first, std::string_view last) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T040")) {
    // "C060".."C065": the letter and the numbers 60 to 65 in three digits.
    const char letter = first.front();
    // With "C060".."C065", from is 60 and to is 65, so the set holds six names; the text after the
    // letter must parse as a number or std::stoi throws.
    const int from = std::stoi(std::string(first.substr(1)));
    const int to = std::stoi(std::string(last.substr(1)));
    std::set<std::string, std::less<>> zeroed;
    for (int n = from; n <= to; ++n) {
      const std::string digits = std::to_string(n);
      // Pads to three digits: n = 7 with letter 'C' gives "C007".
      zeroed.insert(std::string(1, letter) + std::string(3 - digits.size(), '0') + digits);
    }
    rc::clone_template_field_filled(u.database(), upd.db(), "T040", rc::FieldSet().range(first, last),
                                    rc::FieldForm::add_if_missing, [&](std::string_view field) {
                                      return zeroed.contains(field) ? db::Value(0) : db::Value();
                                    });
    // A number the template lacks names no field: the rows cannot take it.
    const db::TableDef def = u.database().table_def("T040");
    for (const std::string& f : zeroed) {
      if (def.find_field(f) == nullptr) {
        throw db::Error(db::err::kItemNotFound, rc::template_lacks("T040", f));
      }
    }
    // The caches are dropped after the schema change so that later reads see the new fields.
    drop_caches(u, "T040");
  }
  u.compact = true;
}

}  // namespace zq::design
