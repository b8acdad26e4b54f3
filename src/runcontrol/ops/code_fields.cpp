/*
 * Retypes the code fields of one code table to its template's definitions through retype_field_w.
 * It first resumes any retype an earlier run left half done, then checks that both the table and
 * the template hold every field concerned. The form picks the fields and options: twin_a003
 * handles A003 apart from the other four, and indexed also makes Key03 and Key04 again.
 */
#include "runcontrol/ops/code_fields.h"

#include <array>
#include <span>

#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"

namespace zq::rc {

namespace {

constexpr std::array<const char*, 5> kCodeFields{"A003", "A010", "A011", "A012", "A015"};
constexpr std::array<const char*, 4> kCodeFieldsButA003{"A010", "A011", "A012", "A015"};

FieldSet set_of(std::span<const char* const> fields) {
  FieldSet set;
  for (const char* f : fields) set.add(f);
  return set;
}

// A retype that an earlier run left with some values in "W" fields only is
// resumed before the fields are looked for.
void resume_and_require_code_fields(db::Database& d, const db::Database& templ, const std::string& table,
                                    std::span<const char* const> fields) {
  // The resume comes before the presence check, so a field whose values sit only in its "W" field
  // exists again and is not reported as missing.
  resume_retype_w(d, table, set_of(fields));
  const db::TableDef def = d.table_def(table);
  const db::TableDef tdef = templ.table_def(table);
  for (const char* f : fields) {
    if (def.find_field(f) == nullptr) throw UpgradeError(table + " に " + f + " がありません。");
    if (tdef.find_field(f) == nullptr) throw UpgradeError(template_lacks(table, f));
  }
}

}  // namespace

void retype_code_table(db::Database& d, const db::Database& templ, const std::string& table, CodeTableForm form) {
  if (form == CodeTableForm::twin_a003) {
    resume_and_require_code_fields(d, templ, table, kCodeFieldsButA003);
    RetypeOptions twin;
    // With create_only, A003 only gains its empty twin A003W, and its own definition and values
    // stay as they are.
    twin.create_only = true;
    retype_field_w(d, templ, table, FieldSet{"A003"}, twin);
    retype_field_w(d, templ, table, set_of(kCodeFieldsButA003));
    return;
  }
  resume_and_require_code_fields(d, templ, table, kCodeFields);
  RetypeOptions options;
  if (form == CodeTableForm::indexed) options.recreate_indexes = {"Key03", "Key04"};
  retype_field_w(d, templ, table, set_of(kCodeFields), options);
}

}  // namespace zq::rc
