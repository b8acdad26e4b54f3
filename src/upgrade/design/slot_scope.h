// Slots held for the length of a scope: a recordset opened on a table of any
// database of the run (the design database, the standard database, the
// update-data database), closed and cleared when the scope ends, also when a
// block fails.
#pragma once

#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"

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
