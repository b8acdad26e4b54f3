#include "upgrade/other/settings_groups.h"

#include <string>
#include <vector>

#include "platform/db/database.h"
#include "runcontrol/frame.h"

namespace zq::other {

namespace {
constexpr const char* kKey00 = "Key00";
}  // namespace

bool in_group(const db::Recordset& rs, const Group& g) {
  const db::Value v = rs.get("A000");
  if (v.is_null()) return false;
  const std::string name = v.to_text();
  return g.match == GroupMatch::exact ? name == g.name : name.starts_with(g.name);
}

void walk_group(db::Recordset& rs, const Group& g, const std::function<void(db::Recordset&)>& visit) {
  std::vector<db::Value> key{db::Value(std::string(g.name))};
  if (g.after) key.emplace_back(*g.after);
  rs.seek(">", key);
  if (rs.no_match()) return;
  while (!rs.eof() && in_group(rs, g)) {
    visit(rs);
    rs.move_next();
  }
}

void delete_group(db::Recordset& rs, const Group& g) {
  walk_group(rs, g, [](db::Recordset& row) { row.del(); });
}

void copy_group(db::Recordset& target, db::Recordset& source, const Group& g) {
  walk_group(source, g, [&target](db::Recordset& row) { rc::copy_current_row(target, row); });
}

db::Recordset open_target(rc::UpgradeContext& u, std::string_view table) {
  db::Recordset rs = u.database().open_recordset(std::string(table));
  rs.set_index(kKey00);
  return rs;
}

VariantRefresh::VariantRefresh(rc::UpgradeContext& u, std::string_view table, rc::SuffixRule rule)
    : update_(u.rc), target_(open_target(u, table)) {
  variant_ = update_.db().open_recordset(std::string(table) + rc::template_suffix(u.rc, rule));
  variant_.set_index(kKey00);
}

VariantRefresh::~VariantRefresh() {
  try {
    target_.close();
    variant_.close();
  } catch (...) {
    // Closing only releases the handles.
  }
}

void VariantRefresh::replace(const Group& g) {
  delete_group(target_, g);
  copy_group(target_, variant_, g);
}

}  // namespace zq::other
