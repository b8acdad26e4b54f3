// Block v<6: the user tables take the field layout of version 6 from their
// templates; T230's A031 becomes the text of L013 with a comma, its rows get
// their date and category defaults; new fields of T250, T270, T276, T282 and
// T284 are reset; the product rows of T286 come from the release.
#include <exception>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user {

namespace {

using Set = std::vector<std::pair<std::string, db::Value>>;

// A031 (the number L013 followed by ","), the dates D016 to D020, and the
// row defaults: D017 2001-04-01 where I010 is not 0, I013 by category where
// it is 0, L013 cleared.
void layout_t230(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::RetypeOptions options;
  options.clone_alongside = rc::FieldSet{}.range("D016", "D020");
  options.value = [&d](const db::Recordset& row, std::string_view) -> db::Value {
    const db::Value i010 = row.get("I010");
    if (!i010.is_null() && i010.to_int() == 0) return db::Value();
    const db::Value l013 = row.get("L013");
    if (l013.is_null()) {
      throw db::Error(db::err::kInvalidUseOfNull,
                      "T230 (" + rc::key00_text(d, "T230", row) + "): L013 が Null のため A031 を作成できません。");
    }
    return db::Value(l013.to_text() + ",");
  };
  rc::retype_field_w(d, templ, "T230", rc::FieldSet{"A031"}, options);

  const db::Value date = db::Value::date(db::date_serial(2001, 4, 1));
  d.update_rows("T230", {{"D017", date}}, {{"I010", "<>", db::Value(0)}});
  d.update_rows("T230", {{"D017", date}}, {{"I010", "Is Null", db::Value()}});
  d.update_rows("T230", {{"I013", db::Value(u.rc.gintkub == 1 ? 5 : 4)}},
                {{"I013", "=", db::Value(0)}});
  d.update_rows("T230", {{"L013", db::Value(0)}});
}

// Fields made again from the template (their values are lost), then the
// values every row takes.
void layout(rc::UpgradeContext& u, db::Database& templ, const std::string& table,
            const rc::FieldSet& fields, const Set& values) {
  rc::clone_template_field(u.database(), templ, table, fields, rc::FieldForm::replace);
  if (!values.empty()) u.database().update_rows(table, values);
}

void layout_t284(rc::UpgradeContext& u, db::Database& templ) {
  layout(u, templ, "T284", rc::FieldSet{"L051", "I050", "A040"}, {{"L051", db::Value(0)}});
  u.database().update_rows("T284", {{"A040", db::Value("ABCJ")}},
                           {{"A010", ">=", db::Value("1080")}, {"A010", "<=", db::Value("1089")}});
}

}  // namespace

void version_six_fields_and_product_rows(rc::UpgradeContext& u) {
  rc::UpdateDb upd(u.rc);
  db::Database& templ = upd.db();
  for (const std::string& table : u.database().table_names()) {
    if (table == "T230") {
      layout_t230(u, templ);
    } else if (table == "T250") {
      layout(u, templ, table, rc::FieldSet{"A040", "I033", "I034", "I035"},
             {{"I033", db::Value(0)}, {"I034", db::Value(0)}, {"I035", db::Value(0)}});
    } else if (table == "T270") {
      layout(u, templ, table, rc::FieldSet{"M010", "M011"}, {});
    } else if (table == "T276") {
      layout(u, templ, table, rc::FieldSet{"A040", "I033", "I034", "I035", "I042", "I043"}, {});
    } else if (table == "T282") {
      layout(u, templ, table, rc::FieldSet{"I060", "A060"},
             {{"I060", db::Value(0)}, {"A060", db::Value("")}});
    } else if (table == "T284") {
      layout_t284(u, templ);
    } else {
      continue;
    }
    rc::drop_work_cache(u.rc, u.work_path(), table);
  }
  if (has_table(u, "T286")) {
    rc::refresh_system_rows(u.database(), templ, "T286", rc::RefreshForm::from_start, {},
                            rc::CopyScope::all_rows);
  }
}

}  // namespace zq::user
