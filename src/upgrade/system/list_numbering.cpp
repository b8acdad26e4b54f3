// Blocks v<3, v<5 and v<7 of the system database: the running and order
// numbers of S000 and the rows of the tables T161, T261 and T340.
#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/system/list_cursor.h"
#include "upgrade/system/system_blocks.h"

namespace zq::upgrade {

namespace {

// A row for one table of a database, added once, next to its database's
// main row, whose file and group it takes at that moment.
struct TableRow {
  std::string_view main_code;  // the database's row
  int default_group;           // I010 when the list has no main row
  std::string_view code;
  std::string_view description;
  std::string_view kind;
  bool name_without_file;  // A012 is the code even when no file is known
};

constexpr TableRow kStandardExpenses{dblist::kStandardRow, 6, "T161", "標準経費区分ﾌﾟﾛﾊﾟﾃｨ", "B",
                                     false};
constexpr TableRow kUserExpenses{dblist::kUserRow, 7, "T261", "ﾕｰｻﾞｰ経費区分ﾌﾟﾛﾊﾟﾃｨ", "C", false};
constexpr TableRow kLearningKeywords{dblist::kLearningRow, 8, "T340", "学習ｷｰﾜｰﾄﾞ", "D", true};

void add_table_row(ListCursor& list, const TableRow& row) {
  std::string file;
  db::Value group(row.default_group);
  if (list.seek("=", row.main_code)) {
    file = list.text("A011");
    group = list.rs().get("I010");
  }
  const std::string name = row.name_without_file || !file.empty() ? std::string(row.code) : "";
  if (list.seek("=", row.code)) return;
  list.add({{"A000", db::Value(row.code)},
            {"A010", db::Value(row.description)},
            {"A011", db::Value(file)},
            {"A012", db::Value(name)},
            {"A013", db::Value(row.kind)},
            {"A014", db::Value("")},
            {"I000", db::Value(0)},
            {"I010", group},
            {"I011", db::Value(0)}});
}

// Slot rows that take the family's order number without raising it; the
// last slot of each family (49 or 04) raises it like any other row, so a
// family ends with one order number.
bool shares_order_number(std::string_view code) {
  return code_within(code, "T11000", "T11048") || code_within(code, "T12000", "T12003") ||
         code_within(code, "T21000", "T21048") || code_within(code, "T22000", "T22003");
}

}  // namespace

// Running numbers from 10 in Key00 order; the slots 05 to 09 of the short
// families T120 and T220 are given up.
void renumber_from_ten(rc::UpgradeContext& u) {
  // The release opened the update-data database here without reading it;
  // kept, so that a missing one fails this block as it always did.
  rc::UpdateDb upd(u.rc);
  ListCursor list(u.rc);
  if (!list.first()) return;
  db::Recordset& rs = list.rs();
  int counter = 10;
  for (; !rs.eof(); rs.move_next()) {
    const std::string code = list.code();
    if (code == dblist::kWorkRow) continue;
    if (code_within(code, "T12005", "T12009") || code_within(code, "T22005", "T22009")) {
      rs.del();  // move_next goes on with the row that followed
      continue;
    }
    list.set("I011", db::Value(counter++));
  }
}

// Rows T161 and T261; then order numbers from 1 and running numbers from 10
// up to "T446".
void add_expense_rows_and_renumber(rc::UpgradeContext& u) {
  ListCursor list(u.rc);
  add_table_row(list, kStandardExpenses);
  add_table_row(list, kUserExpenses);
  if (!list.first()) return;
  db::Recordset& rs = list.rs();
  int order = 1;
  int running = 10;
  for (; !rs.eof(); rs.move_next()) {
    const std::string code = list.code();
    const bool work = code == dblist::kWorkRow;
    // "\LINK" sorts first but lies above "T446" by character code.
    if (!work && code > dblist::kLastNumbered) break;  // the rest keep their numbers
    rs.edit();
    if (work) {
      rs.set("I000", db::Value(order++));
      rs.set("I011", db::Value(-1));
      running = 10;
    } else if (shares_order_number(code)) {
      rs.set("I000", db::Value(order));
      rs.set("I011", db::Value(running++));
    } else {
      rs.set("I000", db::Value(order++));
      rs.set("I011", db::Value(running++));
    }
    rs.update();
  }
}

// Row T355 goes (the learning upgrade drops the table), row T340 comes; the
// rows after T330 up to "T446" move on by one.
void replace_keyword_row(rc::UpgradeContext& u) {
  {
    ListCursor list(u.rc);
    list.remove("T355");
    add_table_row(list, kLearningKeywords);
    if (list.seek("=", dblist::kLearningRow)) {
      db::Recordset& rs = list.rs();
      int order = list.number("I000") + 1;
      int running = list.number("I011") + 1;
      for (rs.move_next(); !rs.eof(); rs.move_next()) {
        if (list.code() > dblist::kLastNumbered) break;
        rs.edit();
        rs.set("I000", db::Value(order++));
        rs.set("I011", db::Value(running++));
        rs.update();
      }
    }
  }
  u.step_record(7);
}

}  // namespace zq::upgrade
