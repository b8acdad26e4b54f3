// The places of data_update_e_sub03 on T430 and T436, each handled in its
// own visit: below 17 the table is re-created from the update-data
// database's table of the same name (with the access rights of the whole
// database, pass A); then its rows are replaced by the update-data rows, with
// three fixes of T430 for installation categories 1 and 4, and its
// description follows the update-data table's.
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "runcontrol/ops/access_rights.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/other/settings_places.h"

namespace zq::other {

namespace {

constexpr Labels kEvery = Labels::every;
constexpr const char* kDescription = "Description";

std::vector<db::Value> t430_key(const char* group, int item) {
  return {db::Value(0), db::Value(-1), db::Value(std::string(group)), db::Value(item)};
}

// Place 10.
void recreate_product_table(Step& s, const Place&) {
  rc::UpdateDb update(s.u.rc);
  rc::recreate_table_from_template(s.u.database(), update.db(), s.table, rc::TableDelete::unconditional);
  rc::set_document_permissions(s.u.database(), rc::PermissionPass::a);
}

// Under categories 1 and 4 T430 shows the user's name in print and a number
// for alias 101, and has no cover item 37.
void adjust_t430_for_category(db::Recordset& rs) {
  rs.seek("=", t430_key("ｴｲﾘｱｽ関数", 101));
  if (!rs.no_match()) {
    rs.edit();
    rs.set("M010", db::Value(std::string("数値")));
    rs.update();
  }
  rs.seek("=", t430_key("印刷", 9));
  if (!rs.no_match()) {
    rs.edit();
    rs.set("A010", db::Value(std::string("ﾕｰｻﾞｰ名")));
    rs.set("A011", db::Value(std::string("ﾕｰｻﾞｰ名")));
    rs.update();
  }
  rs.seek("=", t430_key("出力帳票表紙", 37));
  if (!rs.no_match()) rs.del();
}

// Place 11. A table without a description (one that place 10 never made)
// takes the update-data table's as well.
void refresh_product_rows(Step& s, const Place& p) {
  s.u.step_caption("その他 更新中");
  {
    rc::UpdateDb update(s.u.rc);
    s.u.database().delete_rows(s.table);
    db::Recordset target = open_target(s.u, s.table);
    db::Recordset templ = update.db().open_recordset(s.table);
    templ.set_index("Key00");
    rc::copy_rows_from_update_db(target, templ);
    const int category = s.u.rc.gintkub;
    if ((category == 1 || category == 4) && s.table == "T430") adjust_t430_for_category(target);
    templ.close();
    target.close();
    const db::Value description = update.db().table_property(s.table, kDescription);
    s.u.database().set_table_property(s.table, db::Property{kDescription, db::DataType::Text, description});
  }
  place_record(s, p.record, "zqその他.mdb T430 T436 を更新しました。");
}

const std::vector<Place>& table() {
  static const std::vector<Place> places{
      {10, 17, kEvery, {}, {}, {}, "", 0, "", recreate_product_table},
      {11, 282, kEvery, {}, {}, {}, "", 282, "", refresh_product_rows},
  };
  return places;
}

}  // namespace

std::span<const Place> product_table_places() { return table(); }

}  // namespace zq::other
