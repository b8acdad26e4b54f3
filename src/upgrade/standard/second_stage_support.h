// Small helpers of the second stage's blocks: tables on Key00, row walks,
// exact value tests, the transaction that guards the update-data database's
// scratch lists, and the release rows that one block hands on to another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/row_ops.h"

namespace zq::standard {

// `table` of `database` as a table recordset on Key00.
db::Recordset open_key00(db::Database& database, const std::string& table);

// Calls `visit` on every row from the first, in the recordset's order (its
// index, or the stored order without one).
template <typename Visit>
void each_row(db::Recordset& rs, Visit visit) {
  if (rs.record_count() == 0) return;
  for (rs.move_first(); !rs.eof(); rs.move_next()) visit(rs);
}

// The program's own tests of a field: a number equal to `n`, a text equal to
// `text` (exact, case-sensitive). Null satisfies neither.
bool is_number(const db::Value& v, int n);
bool is_text(const db::Value& v, std::string_view text);

// The non-Null values of `field` in every row of `table`, in Key00 order.
std::vector<std::string> texts_in_key00_order(db::Database& database, const std::string& table,
                                              const std::string& field);

// The release rows that block 14 added to T131 in this stage, without the
// fields that step 22 adds to the table later; step 22, which writes no
// value into them, completes them from their template. Kept in the stage's
// handed_on, which no other block of the standard stages uses.
std::vector<rc::TemplateRowCopy>& release_row_copies(rc::UpgradeContext& u);

// A transaction on the update-data database for the time a block empties and
// fills its scratch lists. Rolled back unless committed.
class ScratchLists {
 public:
  explicit ScratchLists(db::Database& update_db);
  ~ScratchLists();
  ScratchLists(const ScratchLists&) = delete;
  ScratchLists& operator=(const ScratchLists&) = delete;

  void commit();

 private:
  db::Database& db_;
  bool open_ = false;
};

}  // namespace zq::standard
