/*
 * Ties a run-context recordset slot to a scope: the constructor opens the table into the slot and
 * sets its index, and the destructor releases the slot, so a block that throws still frees it. The
 * helpers read the current row's full index key and compare Values so that Null matches nothing.
 */
#include "upgrade/design/slot_scope.h"

#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"

namespace zq::design {

SlotRecordset::SlotRecordset(rc::RunContext& ctx, int slot, db::Database& database,
                             const std::string& table, const std::string& index)
    : ctx_(ctx), slot_(slot), database_(database) {
  // The recordset is opened before set_index because the index is set on the recordset the slot
  // now holds.
  ctx_.rs[slot_] = database_.open_recordset(table);
  ctx_.rs[slot_].set_index(index);
}

SlotRecordset::~SlotRecordset() { rc::release_rs_slot(ctx_, slot_); }

db::Recordset& SlotRecordset::rs() { return ctx_.rs[slot_]; }

std::vector<db::Value> index_key(const db::Database& database, const db::Recordset& rs) {
  std::vector<db::Value> key;
  const db::TableDef def = database.table_def(rs.table_name());
  const db::Index* ix = def.find_index(rs.index());
  // An index name absent from the table's definition throws kItemNotFound, with a message naming
  // the table and the index.
  if (ix == nullptr) {
    throw db::Error(db::err::kItemNotFound, rs.table_name() + " に索引 " + rs.index() + " がありません。");
  }
  for (const db::IndexField& f : ix->fields) key.push_back(rs.get(f.name));
  return key;
}

std::string text_or_empty(const db::Value& v) { return v.is_null() ? std::string() : v.to_text(); }

// The compare goes through to_double, so a stored 3.0 equals n = 3.
bool equals_number(const db::Value& v, long long n) { return !v.is_null() && v.to_double() == n; }

bool equals_text(const db::Value& v, const std::string& text) {
  return !v.is_null() && v.to_text() == text;
}

}  // namespace zq::design
