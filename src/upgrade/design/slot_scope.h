// Slots held for the length of a scope: a recordset opened on a table of any
// database of the run (the design database, the standard database, the
// update-data database), and a second database opened into a database slot.
// Both are closed and cleared when the scope ends, also when a block fails.
#pragma once

#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/passwords.h"

namespace zq::rc {
struct RunContext;
}  // namespace zq::rc

namespace zq::design {

class SlotRecordset {
 public:
  SlotRecordset(rc::RunContext& ctx, int slot, db::Database& database, const std::string& table,
                const std::string& index = "Key00");
  ~SlotRecordset();
  SlotRecordset(const SlotRecordset&) = delete;
  SlotRecordset& operator=(const SlotRecordset&) = delete;

  db::Recordset& rs();
  db::Database& database() { return database_; }

 private:
  rc::RunContext& ctx_;
  int slot_;
  db::Database& database_;
};

// A database opened into `slot` with the password of `kind` (shared,
// writable); closed and cleared at the end of the scope.
class SlotDatabase {
 public:
  SlotDatabase(rc::RunContext& ctx, int slot, const std::string& path, rc::DbKind kind);
  ~SlotDatabase();
  SlotDatabase(const SlotDatabase&) = delete;
  SlotDatabase& operator=(const SlotDatabase&) = delete;

  db::Database& db();

 private:
  rc::RunContext& ctx_;
  int slot_;
};

// The values of the current row's fields of the recordset's current index,
// in index order: the full key that a walk seeks past ("Seek >") to reach
// the next row, whatever the row's handling changed.
std::vector<db::Value> index_key(const db::Database& database, const db::Recordset& rs);

// A text or Null as text: Null gives "".
std::string text_or_empty(const db::Value& v);

// Comparisons in which a Null is neither equal nor different: each is false
// when `v` is Null.
bool equals_number(const db::Value& v, long long n);
bool equals_text(const db::Value& v, const std::string& text);

}  // namespace zq::design
