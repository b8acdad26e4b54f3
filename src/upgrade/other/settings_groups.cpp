#include "upgrade/other/settings_groups.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/db/collation.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/ordered_scan.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/row_edits.h"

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

namespace {

// Whether the rows of exact group `g` come first among the rows whose A000
// equals its name in the index's (Jet's) order: then the walk, which stops at
// the first row of another name, meets every row of the group and no other.
// Rows of names that differ only in case share the index's key and lie among
// them ordered by L003. The names are read in Key00 order from where the
// walk's seek lands; a table that cannot be read so counts as not led, but a
// failure of the machine (a failing disk, a lock) fails the step.
bool group_leads_its_equals(db::Database& d, const std::string& table, const Group& g) {
  try {
    db::OrderedScan scan(d, table, "Key00", {"A000"});
    scan.start_at({db::Value(std::string(g.name))});
    bool passed_other = false;
    while (scan.next()) {
      const db::Value& v = scan.value(0);
      if (v.is_null()) return false;
      const std::string name = v.to_text();
      if (db::jet_compare(name, g.name) != 0) break;
      if (name != g.name) {
        passed_other = true;
      } else if (passed_other) {
        return false;
      }
    }
    return true;
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    return false;
  }
}

// Whether the rows a walk of `g` on `rs` meets are exactly those whose A000
// equals the name byte for byte, so that one statement with that condition
// handles them.
bool group_in_one_statement(db::Database& d, const db::Recordset& rs, const Group& g) {
  return g.match == GroupMatch::exact && !g.after && rc::has_exact_fields(d, rs.table_name(), {"A000"}) &&
         group_leads_its_equals(d, rs.table_name(), g);
}

db::Where group_condition(const Group& g) { return {"A000", "==", db::Value(std::string(g.name))}; }

}  // namespace

void delete_group(db::Database& d, db::Recordset& rs, const Group& g) {
  if (group_in_one_statement(d, rs, g)) {
    d.delete_rows(rs.table_name(), {group_condition(g)});
    return;
  }
  walk_group(rs, g, [](db::Recordset& row) { row.del(); });
}

void rewrite_group_text(db::Database& d, db::Recordset& rs, const Group& g, const std::string& field,
                        const std::function<std::optional<std::string>(const db::Value&)>& rewrite) {
  if (group_in_one_statement(d, rs, g)) {
    const auto changed = d.rewrite_rows_in_place(
        rs.table_name(), {field}, {field},
        [&rewrite](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          std::optional<std::string> text = rewrite(row[0]);
          if (!text) return std::nullopt;
          return std::vector<db::Value>{db::Value(std::move(*text))};
        },
        {group_condition(g)});
    if (changed) return;
  }
  // Row by row, where a row that cannot take its new text fails as its
  // update does.
  walk_group(rs, g, [&](db::Recordset& row) {
    std::optional<std::string> text = rewrite(row.get(field));
    if (!text) return;
    row.edit();
    row.set(field, db::Value(std::move(*text)));
    row.update();
  });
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
    : database_(u.database()), update_(u.rc), target_(open_target(u, table)) {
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

void VariantRefresh::remove(const Group& g) { delete_group(database_, target_, g); }

void VariantRefresh::replace(const Group& g) {
  remove(g);
  copy_group(target_, variant_, g);
}

}  // namespace zq::other
