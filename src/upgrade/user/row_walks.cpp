/*
 * Two walks that edit the picked rows of a table held in recordset slot kTableSlot. edit_rows
 * edits each row in place as the walk reaches it. edit_rows_by_key reads first and writes
 * afterwards: it gathers the Key00 values of every picked row, then seeks each key and edits that
 * row, so changing key fields cannot disturb the walk.
 */
#include "upgrade/user/row_walks.h"

#include <vector>

#include "platform/db/database.h"
#include "platform/db/schema.h"
#include "runcontrol/run_context.h"

namespace zq::user {

void edit_rows(SlotTable& t, const RowTest& pick, const RowChange& change) {
  // When first() fails there is no row to walk, and nothing is edited.
  if (!t.first()) return;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (!pick(rs)) continue;
    rs.edit();
    change(rs);
    rs.update();
  }
}

void edit_rows_by_key(rc::UpgradeContext& u, const std::string& table, const RowTest& pick,
                      const RowChange& change) {
  std::vector<std::string> key_fields;
  const db::TableDef def = u.database().table_def(table);
  // The key fields are taken in Key00's own order, so each gathered key lines up with the index
  // the later Seek uses.
  if (const db::Index* key = def.find_index("Key00")) {
    for (const db::IndexField& f : key->fields) key_fields.push_back(f.name);
  }
  SlotTable t(u, kTableSlot, table);
  std::vector<std::vector<db::Value>> keys;
  // This pass only reads; no row changes until every key has been gathered.
  if (!t.first()) return;
  for (db::Recordset& rs = t.rs(); !rs.eof(); rs.move_next()) {
    if (!pick(rs)) continue;
    std::vector<db::Value> key;
    for (const std::string& f : key_fields) key.push_back(rs.get(f));
    keys.push_back(std::move(key));
  }
  db::Recordset& rs = t.rs();
  for (const std::vector<db::Value>& key : keys) {
    rs.seek("=", key);
    rs.edit();
    change(rs);
    rs.update();
  }
}

}  // namespace zq::user
