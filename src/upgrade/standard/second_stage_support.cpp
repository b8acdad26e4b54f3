/*
 * Small helpers shared by the second stage's steps: opening a table on Key00, value tests that
 * check the kind as well as the value, the row-copy list carried in the upgrade context, and
 * reading a field's texts in key order. ScratchLists holds a transaction on the update-data
 * database that is rolled back unless committed.
 */
#include "upgrade/standard/second_stage_support.h"

#include <any>

namespace zq::standard {

db::Recordset open_key00(db::Database& database, const std::string& table) {
  db::Recordset rs = database.open_recordset(table);
  rs.set_index("Key00");
  return rs;
}

// Only the numeric kinds qualify, compared as a double: Integer 3 and Double 3.0 match n 3, while
// Text "3" does not.
bool is_number(const db::Value& v, int n) {
  switch (v.kind()) {
    case db::Value::Kind::Boolean:
    case db::Value::Kind::Integer:
    case db::Value::Kind::Double:
    case db::Value::Kind::Currency:
      return v.to_double() == n;
    default:
      return false;
  }
}

bool is_text(const db::Value& v, std::string_view text) {
  return v.kind() == db::Value::Kind::Text && v.text() == text;
}

// The list lives in u.handed_on for later steps of the run. The first call, or one that finds
// another type there, stores an empty list in place of what was held. The reference lasts until
// handed_on is reassigned.
std::vector<rc::TemplateRowCopy>& release_row_copies(rc::UpgradeContext& u) {
  using Copies = std::vector<rc::TemplateRowCopy>;
  if (Copies* copies = std::any_cast<Copies>(&u.handed_on)) return *copies;
  u.handed_on = Copies{};
  return std::any_cast<Copies&>(u.handed_on);
}

std::vector<std::string> texts_in_key00_order(db::Database& database, const std::string& table,
                                              const std::string& field) {
  std::vector<std::string> out;
  db::Recordset rs = open_key00(database, table);
  each_row(rs, [&](db::Recordset& row) {
    const db::Value v = row.get(field);
    // Null values are skipped, so the result can be shorter than the table.
    if (!v.is_null()) out.push_back(v.to_text());
  });
  return out;
}

ScratchLists::ScratchLists(db::Database& update_db) : db_(update_db) {
  db_.begin();
  open_ = true;
}

ScratchLists::~ScratchLists() {
  if (!open_) return;
  try {
    db_.rollback();
  } catch (...) {
    // Closing the file discards the unfinished transaction as well.
  }
}

void ScratchLists::commit() {
  // open_ is cleared only after commit returns, so a commit that throws still leaves the rollback
  // to the destructor.
  db_.commit();
  open_ = false;
}

}  // namespace zq::standard
