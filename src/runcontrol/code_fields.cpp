/*
 * Checks that a code table and the same table in the template both hold the code fields, throwing
 * UpgradeError for the first field either lacks, then has retype_field_w retype those fields after
 * the template. The CodeTableForm picks which fields are checked, how A003 is handled and which
 * indexes are named for recreation.
 */
#include "runcontrol/code_fields.h"

#include <array>
#include <span>

#include "runcontrol/frame.h"
#include "runcontrol/schema_ops.h"
#include "runcontrol/update_db.h"

namespace zq::rc {

namespace {

constexpr std::array<const char*, 5> kCodeFields{"A003", "A010", "A011", "A012", "A015"};
// A003 is left out of this list, so a twin_a003 table need not hold A003 yet in either database.
constexpr std::array<const char*, 4> kCodeFieldsButA003{"A010", "A011", "A012", "A015"};

void require_code_fields(const db::Database& d, const db::Database& templ, const std::string& table,
                         std::span<const char* const> fields) {
  const db::TableDef def = d.table_def(table);
  const db::TableDef tdef = templ.table_def(table);
  for (const char* f : fields) {
    // For each field the table is checked before the template, so a field missing from both is
    // reported as missing from the table.
    if (def.find_field(f) == nullptr) throw UpgradeError(table + " に " + f + " がありません。");
    if (tdef.find_field(f) == nullptr) throw UpgradeError(template_lacks(table, f));
  }
}

}  // namespace

void retype_code_table(db::Database& d, const db::Database& templ, const std::string& table, CodeTableForm form) {
  if (form == CodeTableForm::twin_a003) {
    require_code_fields(d, templ, table, kCodeFieldsButA003);
    RetypeOptions twin;
    twin.create_only = true;
    // Only in the twin_a003 form does A003 get its own call with create_only set, made before the
    // other four fields are retyped with default options.
    retype_field_w(d, templ, table, FieldSet{"A003"}, twin);
    retype_field_w(d, templ, table, FieldSet{"A010", "A011", "A012", "A015"});
    return;
  }
  require_code_fields(d, templ, table, kCodeFields);
  RetypeOptions options;
  // Only the indexed form names Key03 and Key04 for recreation; the plain form retypes all five
  // fields with default options.
  if (form == CodeTableForm::indexed) options.recreate_indexes = {"Key03", "Key04"};
  retype_field_w(d, templ, table, FieldSet{"A003", "A010", "A011", "A012", "A015"}, options);
}

}  // namespace zq::rc
