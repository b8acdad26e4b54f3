// Block v<14: the dedicated-name tables T014 and T024 of each document are
// brought in line with the standard database's T114 and T124. Four passes
// per table: validity dates made standard, rows re-coded to the codes the
// standard now uses, rows that no partner row (T010, T020) refers to
// deleted, and rows that partner rows refer to supplied from the standard.
#include <string>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "runcontrol/ops/database_list.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/common/passwords.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/side_database.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/design/block_support.h"
#include "upgrade/design/dedicated_names.h"
#include "upgrade/design/design_blocks_late.h"
#include "upgrade/design/slot_scope.h"

namespace zq::design {

namespace {

constexpr int kStandardDb = 3;     // the standard database
constexpr int kDesignSlot = 2;     // T014 / T024
constexpr int kStandardSlot = 3;   // T114 / T124
constexpr int kPartnerSlot = 5;    // T010 / T020

constexpr const char* kNoStandard = "専用名称更新中、標準ＭＤＢが開けません。";

// The standard database's path. Under the driver, S000 stands open on the
// design row: the walk goes on from there (that row not examined itself) to
// the row "T154", whose A011 is the path, and leaves the list on that row or
// past the last one, where the driver's own walk resumes. Without a driver
// (the folder mode) the list's row "T154" is looked up in ZQsys.mdb. Empty:
// no such row, or no path in it.
std::string standard_path_from_list(rc::UpgradeContext& u) {
  db::Recordset& list = u.rc.rs[dblist::kSlot];
  if (!list.is_open()) return dblist::standard_database_path(u.rc);
  for (list.move_next(); !list.eof(); list.move_next()) {
    if (dblist::text(list, "A000") == dblist::kStandardRow) return dblist::text(list, "A011");
  }
  return {};
}

// The row of a design table at hand: its document, code and standard code.
struct Row {
  long long document;
  std::string code;
  std::string standard_code;
};

Row read_row(rc::UpgradeContext& u, const db::Recordset& rs) {
  return Row{required(u, rs, "L000").to_int(), required(u, rs, "A000").to_text(),
             required(u, rs, "A004").to_text()};
}

bool seek_equal(db::Recordset& rs, const std::vector<db::Value>& key) {
  rs.seek("=", key);
  return !rs.no_match();
}

// Pass 1: every row's validity becomes 1997-01-01 .. 2099-12-31, unless the
// document already has a row of the same standard code with that validity;
// then the row goes.
void standard_validity(rc::UpgradeContext& u, db::Recordset& rs) {
  rs.set_index("Key00");
  rs.seek(">", {db::Value(0)});
  while (!rs.no_match() && !rs.eof()) {
    const std::vector<db::Value> key = index_key(u.database(), rs);
    const Row row = read_row(u, rs);
    if (differs(rs.get("D000"), standard_from()) || differs(rs.get("D001"), standard_to())) {
      rs.set_index("Key01");
      const bool standard_row_exists =
          seek_equal(rs, {db::Value(row.document), db::Value(row.standard_code), valid_from(),
                          valid_to()});
      rs.set_index("Key00");
      if (seek_equal(rs, {db::Value(row.document), db::Value(row.code)})) {
        if (standard_row_exists) {
          rs.del();
        } else {
          rs.edit();
          rs.set("D000", valid_from());
          rs.set("D001", valid_to());
          rs.update();
        }
      }
    }
    rs.set_index("Key00");
    rs.seek(">", key);
  }
}

// What pass 2 does with a design row.
struct Recoding {
  enum class Action { keep, recode, remove } action;
  std::string target;
};

// The code the standard database uses now for a design row: its standard
// code when the standard table holds it, else the A004 of the first standard
// row whose code begins with the row's code; the row goes when neither is
// found. A row with an empty code that the first test misses stays.
Recoding standard_recoding(rc::UpgradeContext& u, db::Recordset& standard, const Row& row) {
  standard.set_index("Key01");
  standard.seek(">", {db::Value(0), db::Value(row.standard_code)});
  if (!standard.no_match() && equals_number(standard.get("L000"), 0) &&
      equals_text(standard.get("A004"), row.standard_code)) {
    return {Recoding::Action::recode, row.standard_code};
  }
  if (row.code.empty()) return {Recoding::Action::keep, {}};
  standard.set_index("Key00");
  standard.seek(">", {db::Value(0), db::Value(row.code)});
  if (standard.no_match()) return {Recoding::Action::remove, {}};
  const std::string code = required(u, standard, "A000").to_text();
  if (!equals_number(standard.get("L000"), 0) || !code.starts_with(row.code)) {
    return {Recoding::Action::remove, {}};
  }
  return {Recoding::Action::recode, required(u, standard, "A004").to_text()};
}

// Gives the row (document, code) the code `target`. When the document
// already holds another row under `target`, that row stays and the row at
// hand goes, so that a document keeps one row per code.
void recode(db::Recordset& rs, const Row& row, const std::string& target) {
  rs.set_index("Key00");
  if (seek_equal(rs, {db::Value(row.document), db::Value(target)})) {
    if (text_or_empty(rs.get("A000")) == row.code) {
      // The row itself: its code already is the target (but for letter case).
      if (row.code != target) {
        rs.edit();
        rs.set("A000", db::Value(target));
        rs.update();
      }
    } else if (seek_equal(rs, {db::Value(row.document), db::Value(row.code)})) {
      rs.del();
    }
    return;
  }
  if (seek_equal(rs, {db::Value(row.document), db::Value(row.code)})) {
    rs.edit();
    rs.set("A000", db::Value(target));
    rs.update();
  }
}

// Pass 2: every row re-coded to the code the standard database uses; rows
// the standard no longer knows go. The rows are taken in Key01 order
// (document, standard code, dates), whose dates are read and must be there.
// Key01 is not unique, so the rows are listed by their Key00 identity
// (document, code) first and then visited one by one: each exactly once,
// also when two rows share the whole Key01 key. Re-coding changes only the
// row at hand, so the identities of the rows still to come hold.
void recode_to_standard(rc::UpgradeContext& u, db::Recordset& rs, db::Recordset& standard) {
  std::vector<std::pair<long long, std::string>> rows;
  rs.set_index("Key01");
  rs.seek(">", {db::Value(0)});
  for (; !rs.no_match() && !rs.eof(); rs.move_next()) {
    const Row row = read_row(u, rs);
    required(u, rs, "D000").date_serial();
    required(u, rs, "D001").date_serial();
    rows.emplace_back(row.document, row.code);
  }
  for (const auto& [document, code] : rows) {
    rs.set_index("Key00");
    if (!seek_equal(rs, {db::Value(document), db::Value(code)})) continue;
    const Row row = read_row(u, rs);
    const Recoding r = standard_recoding(u, standard, row);
    if (r.action == Recoding::Action::recode) {
      recode(rs, row, r.target);
    } else if (r.action == Recoding::Action::remove) {
      rs.del();
    }
  }
}

// Pass 3: rows that no partner row refers to go.
void delete_unreferenced(rc::UpgradeContext& u, db::Recordset& rs, db::Recordset& partners) {
  rs.set_index("Key00");
  if (rc::rs_movefirst(u.rc, kDesignSlot) != 0) return;
  for (; !rs.eof(); rs.move_next()) {
    const db::Value document = required(u, rs, "L000");
    const db::Value code = db::Value(required(u, rs, "A000").to_text());
    if (!seek_equal(partners, {db::Value(document.to_int()), code})) rs.del();
  }
}

// Pass 4: every row a partner row refers to and the table lacks is copied
// from the standard row that carries the partner's code in A004; a partner
// row the standard cannot supply goes.
void supply_referenced(rc::UpgradeContext& u, db::Recordset& rs, db::Recordset& partners,
                       db::Recordset& standard) {
  partners.set_index("Key00");
  if (rc::rs_movefirst(u.rc, kPartnerSlot) != 0) return;
  rs.set_index("Key00");
  for (; !partners.eof(); partners.move_next()) {
    const long long document = required(u, partners, "L000").to_int();
    const std::string code = required(u, partners, "A000").to_text();
    if (seek_equal(rs, {db::Value(document), db::Value(code)})) continue;
    standard.set_index("Key01");
    standard.seek(">=", {db::Value(0), db::Value(code)});
    if (standard.no_match() || !equals_number(standard.get("L000"), 0) ||
        !equals_text(standard.get("A004"), code)) {
      partners.del();
      continue;
    }
    rs.add_new();
    for (const db::Field& f : standard.fields()) rs.set(f.name, standard.get(f.name));
    rs.set("L000", db::Value(document));
    rs.set("A000", db::Value(code));
    rs.set("D000", valid_from());
    rs.set("D001", valid_to());
    rs.update();
  }
}

// "T014" -> "T114" (standard table), "T010" (partner table).
std::string standard_table_of(const std::string& table) { return "T1" + table.substr(2); }
std::string partner_table_of(const std::string& table) { return table.substr(0, 3) + "0"; }

// The four passes over one table: worked out in memory and written
// set-based where they can be (see dedicated_names.h), else walked.
void align_table(rc::UpgradeContext& u, db::Database& standard_db, const std::string& table) {
  if (align_names_at_once(u, standard_db, {table, partner_table_of(table), standard_table_of(table)})) {
    return;
  }
  SlotRecordset design(u.rc, kDesignSlot, u.database(), table, "Key00");
  SlotRecordset standard(u.rc, kStandardSlot, standard_db, standard_table_of(table), "Key01");
  standard_validity(u, design.rs());
  recode_to_standard(u, design.rs(), standard.rs());
  SlotRecordset partners(u.rc, kPartnerSlot, u.database(), partner_table_of(table), "Key00");
  delete_unreferenced(u, design.rs(), partners.rs());
  supply_referenced(u, design.rs(), partners.rs(), standard.rs());
}

}  // namespace

void align_dedicated_names_with_standard(rc::UpgradeContext& u) {
  const std::string standard_path = standard_path_from_list(u);
  if (standard_path.empty()) {
    rc::log_write(u.rc, 0, u.path(), u.name(), "", rc::kLogError, kNoStandard, rc::kRolledBackNote);
    u.rc.run = -1;
    u.decline();
  }
  rc::SideDatabase standard(u.rc, kStandardDb, standard_path, rc::DbKind::standard);
  for (const char* table : {"T014", "T024"}) {
    if (has_table(u, table)) align_table(u, standard.db(), table);
  }
}

}  // namespace zq::design
