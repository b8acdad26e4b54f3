// Block v<7: the text fields of the document list take the template's types,
// and the rate fields of T031 and T040 come from the templates with their
// starting values.
#include <string>
#include <string_view>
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

void retype_document_names(rc::UpgradeContext& u, db::Database& templ) {
  require_template_fields(templ, "T030", {"A020", "A021", "A022", "A023", "A024"});
  rc::FieldSet names;
  names.range("A020", "A024");
  rc::retype_field_w(u.database(), templ, "T030", names);
  drop_caches(u, "T030");
}

// The value a rate field of the template starts with: 100 for the listed
// rates, `flag` for I052; every other field of the set stays Null.
rc::FieldFill starting_rates(std::initializer_list<std::string_view> hundred, int flag) {
  std::vector<std::string> names(hundred.begin(), hundred.end());
  return [names, flag](std::string_view field) {
    if (field == "I052") return db::Value(flag);
    for (const std::string& n : names)
      if (n == field) return db::Value(100);
    return db::Value();
  };
}

void settings_rates(rc::UpgradeContext& u, db::Database& templ) {
  rc::FieldSet rates;
  rates.range("S030", "S039");
  rc::clone_template_field_filled(u.database(), templ, "T031", rates, rc::FieldForm::replace,
                                  starting_rates({"S030", "S031", "S032", "S033", "S034", "S035"}, 1));
  u.database().update_rows("T031", {{"I052", db::Value(1)}});
  drop_caches(u, "T031");
}

void line_rates(rc::UpgradeContext& u, db::Database& templ) {
  rc::FieldSet rates{"S010"};
  rates.range("S030", "S039").range("I050", "I055");
  rc::clone_template_field_filled(u.database(), templ, "T040", rates, rc::FieldForm::replace,
                                  starting_rates({"S010", "S030", "S031", "S032", "S033", "S034", "S035"}, 0));
  drop_caches(u, "T040");
}

}  // namespace

void retype_document_names_and_add_rates(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  if (has_table(u, "T030")) retype_document_names(u, upd.db());
  if (has_table(u, "T031")) settings_rates(u, upd.db());
  if (has_table(u, "T040")) line_rates(u, upd.db());
}

}  // namespace zq::design
