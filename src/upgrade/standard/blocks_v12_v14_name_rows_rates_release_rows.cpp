// The blocks of data_update_b_sub01: 31, 12, 13 and 14 (block 15 has no
// work).
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/template_suffix.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/standard/block_support.h"
#include "upgrade/standard/second_stage_blocks.h"
#include "upgrade/standard/second_stage_support.h"

namespace zq::standard {

namespace {

using Set = std::vector<std::pair<std::string, db::Value>>;
using Wheres = std::vector<db::Where>;

// The first document number that the release itself supplies (row 100000 of
// T130, rows (100000, n) of T131).
constexpr int kReleaseDocument = 100000;

// The product rows of T156 in `groups` deleted; the category's name rows
// (T156_1 for category 1, else T156_0) copied in: all of them, or only the
// product rows of the same groups.
void refresh_name_rows(rc::UpgradeContext& u, std::span<const int> groups, rc::CopyScope scope) {
  rc::UpdateDb update(u.rc);
  if (!has_table(u, "T156")) return;
  rc::refresh_system_rows(u.database(), update.db(), "T156", rc::RefreshForm::per_group, groups,
                          scope, variant_of(u, "T156", rc::SuffixRule::r1_0));
}

// Fields re-created from the same-named update-data table (values lost).
void replace_fields(rc::UpgradeContext& u, db::Database& templ, std::string_view table,
                    const rc::FieldSet& fields) {
  rc::clone_template_field(u.database(), templ, table, fields, rc::FieldForm::replace);
}

// --- block 14 ----------------------------------------------------------------

// T130 and T131: the release's document 100000, and T131's rounding and
// rate flags made again with their starting values (before the release row
// comes in, which keeps the update data's values). Each release row is
// copied from the update data when the standard table lacks it (a row the
// update data lacks adds nothing), with the fields the table has now. The
// release's templates already carry the fields that step 22 adds to both
// tables: step 22 writes its values into every row of T130, this one too,
// but leaves T131's rows from 100000 on alone, so the T131 row is handed on
// for step 22 to give it the template's values of the fields it adds.
void release_document_and_rate_flags(rc::UpgradeContext& u, db::Database& templ,
                                     const std::string& table) {
  if (table == "T130") {
    rc::add_template_row(u.database(), templ, table, {db::Value(kReleaseDocument)});
    return;
  }
  rc::clone_template_field_filled(
      u.database(), templ, table, rc::FieldSet{"I012", "I013", "L011", "I017", "I018"},
      rc::FieldForm::replace,
      [](std::string_view field) { return db::Value(field == "I013" || field == "I018" ? 2 : 0); });
  if (std::optional<rc::TemplateRowCopy> copy =
          rc::add_template_row(u.database(), templ, table, {db::Value(kReleaseDocument), db::Value(0)})) {
    release_row_copies(u).push_back(std::move(*copy));
  }
  drop_caches(u, table);
}

// T184: M043 made again with "0" in every row; M050 and M060 take the names
// M041 and M042 (a database without them fails here).
void item_formula_fields(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  // M043 made again already holding "0": one pass over the rows.
  rc::clone_template_field_filled(d, templ, "T184", rc::FieldSet{"M043"}, rc::FieldForm::replace,
                                  [](std::string_view) { return db::Value("0"); });
  d.rename_field("T184", "M050", "M041");
  d.rename_field("T184", "M060", "M042");
  drop_caches(u, "T184");
}

// T182: the "Trans" forms of kind 2 are marked with I012 2 (exact spelling).
void mark_trans_forms(rc::UpgradeContext& u) {
  if (rc::has_exact_fields(u.database(), "T182", {"A001"}, {"I010"}) &&
      u.database().table_def("T182").find_field("I012") != nullptr) {
    u.database().update_rows("T182", Set{{"I012", db::Value(2)}},
                             Wheres{{"A001", "==", db::Value("Trans")}, {"I010", "=", db::Value(2)}});
    return;
  }
  db::Recordset rows = open_key00(u.database(), "T182");
  each_row(rows, [](db::Recordset& row) {
    if (is_text(row.get("A001"), "Trans") && is_number(row.get("I010"), 2)) {
      row.edit();
      row.set("I012", db::Value(2));
      row.update();
    }
  });
}

// T182: the first list (the update data's T182) holds one row per code A000
// of the forms of kind 2 with I060 1, which are marked with I012 2; then
// every form of kind 2 with a listed code becomes kind 3.
void list_and_raise_kind_2_forms(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  templ.delete_rows("T182");
  db::Recordset list = open_key00(templ, "T182");
  db::Recordset rows = open_key00(d, "T182");
  each_row(rows, [&list](db::Recordset& row) {
    if (!is_number(row.get("I010"), 2) || !is_number(row.get("I060"), 1)) return;
    const db::Value code = row.get("A000");
    const db::Value none(0);
    list.seek("=", {none, code, none, db::Value(""), none});
    if (!list.no_match()) return;
    list.add_new();
    list.set("L000", none);
    list.set("A000", code);
    list.set("I000", none);
    list.set("A001", db::Value(""));
    list.set("L001", none);
    list.update();
  });
  d.update_rows("T182", Set{{"I012", db::Value(2)}},
                Wheres{{"I010", "=", db::Value(2)}, {"I060", "=", db::Value(1)}});

  std::unordered_set<std::string> codes;
  for (const std::string& c : texts_in_key00_order(templ, "T182", "A000")) codes.insert(c);
  // The forms of a listed code in one pass, where the rows can take the
  // kind; otherwise the walk meets the row that cannot. (The condition is
  // built ahead: GCC 12 takes the strings of a temporary built only on
  // some paths of the chain as maybe uninitialised.)
  const Wheres kind_2{{"I010", "=", db::Value(2)}};
  if (rc::has_exact_fields(d, "T182", {}, {"I010"}) && d.table_def("T182").find_field("A000") != nullptr &&
      d.rewrite_rows(
          "T182", {"A000"}, {"I010"},
          [&codes](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
            if (row[0].is_null() || !codes.contains(row[0].to_text())) return std::nullopt;
            return std::vector<db::Value>{db::Value(3)};
          },
          kind_2)) {
    return;
  }
  each_row(rows, [&codes](db::Recordset& row) {
    if (!is_number(row.get("I010"), 2)) return;
    const db::Value code = row.get("A000");
    if (!code.is_null() && codes.contains(code.to_text())) {
      row.edit();
      row.set("I010", db::Value(3));
      row.update();
    }
  });
}

// T184: the items whose A000 is in the first list take M042 into M043 and
// get M042 "0"; the second list (the update data's T184) holds one row per
// A004 of those items, in the order of the first list.
void move_formulas_and_list_kinds(rc::UpgradeContext& u, db::Database& templ) {
  const std::vector<std::string> codes = texts_in_key00_order(templ, "T182", "A000");
  const std::unordered_set<std::string> listed(codes.begin(), codes.end());
  templ.delete_rows("T184");
  db::Recordset second = open_key00(templ, "T184");

  // One walk over the items in their stored order; the kinds are listed
  // afterwards code by code, as the first list orders them.
  std::unordered_map<std::string, std::vector<db::Value>> kinds_of;
  db::Recordset items = u.database().open_recordset("T184");
  each_row(items, [&](db::Recordset& row) {
    const db::Value code = row.get("A000");
    if (code.is_null() || !listed.contains(code.to_text())) return;
    row.edit();
    row.set("M043", row.get("M042"));
    row.set("M042", db::Value("0"));
    row.update();
    kinds_of[code.to_text()].push_back(row.get("A004"));
  });
  for (const std::string& code : codes) {
    for (const db::Value& kind : kinds_of[code]) {
      second.seek("=", {db::Value(0), kind});
      if (!second.no_match()) continue;
      second.add_new();
      second.set("L000", db::Value(0));
      second.set("A000", kind);
      second.update();
    }
  }
}

// T181: the entries whose A001 is in the second list and whose A010 is "2"
// get "3".
void raise_listed_kinds(rc::UpgradeContext& u, db::Database& templ) {
  const std::vector<std::string> kinds = texts_in_key00_order(templ, "T184", "A000");
  const std::unordered_set<std::string> listed(kinds.begin(), kinds.end());
  db::Database& d = u.database();
  if (rc::has_exact_fields(d, "T181", {"A010"}) && d.table_def("T181").find_field("A001") != nullptr &&
      d.rewrite_rows(
          "T181", {"A001"}, {"A010"},
          [&listed](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
            if (row[0].is_null() || !listed.contains(row[0].to_text())) return std::nullopt;
            return std::vector<db::Value>{db::Value("3")};
          },
          Wheres{{"A010", "==", db::Value("2")}})) {
    return;
  }
  db::Recordset rows = d.open_recordset("T181");
  each_row(rows, [&listed](db::Recordset& row) {
    const db::Value kind = row.get("A001");
    if (kind.is_null() || !listed.contains(kind.to_text()) || !is_text(row.get("A010"), "2")) {
      return;
    }
    row.edit();
    row.set("A010", db::Value("3"));
    row.update();
  });
}

}  // namespace

void refresh_name_rows_of_groups_0_to_2(rc::UpgradeContext& u) {
  static constexpr std::array<int, 3> kGroups{0, 1, 2};
  refresh_name_rows(u, kGroups, rc::CopyScope::all_rows);
}

void refresh_name_rows_of_group_0(rc::UpgradeContext& u) {
  static constexpr std::array<int, 1> kGroups{0};
  refresh_name_rows(u, kGroups, rc::CopyScope::group_product_rows);
}

void remake_rate_code_and_kind_fields(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  db::Database& d = u.database();
  for (const std::string& table : d.table_names()) {
    if (table == "T131") {
      if (u.rc.gintkub == 4) d.update_rows(table, Set{{"M030", db::Value()}});
      replace_fields(u, update.db(), table, rc::FieldSet{"E010"});
    } else if (table == "T154") {
      replace_fields(u, update.db(), table, rc::FieldSet{"I011"});
    } else if (table == "T160") {
      rc::FieldSet fields{"A015", "C011", "C012"};
      fields.range("I010", "I015");
      replace_fields(u, update.db(), table, fields);
    } else {
      continue;
    }
    drop_caches(u, table);
  }
}

void add_rows_100000_and_raise_code_2(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  db::Database& templ = update.db();
  // The two lists are the update data's own tables: the run holds them under
  // one transaction of that file while it empties and fills them, so that a
  // second run at the same time neither sees them half made nor mixes its
  // rows into them.
  ScratchLists lists(templ);
  db::Database& d = u.database();
  const std::vector<std::string> tables = d.table_names();
  auto each_table = [&tables](std::initializer_list<const char*> names, auto act) {
    for (const std::string& t : tables) {
      for (const char* n : names) {
        if (t == n) act(t);
      }
    }
  };
  each_table({"T130", "T131"}, [&](const std::string& t) { release_document_and_rate_flags(u, templ, t); });
  each_table({"T184"}, [&](const std::string&) { item_formula_fields(u, templ); });
  each_table({"T182"}, [&](const std::string&) { mark_trans_forms(u); });
  each_table({"T182"}, [&](const std::string&) { list_and_raise_kind_2_forms(u, templ); });
  each_table({"T184"}, [&](const std::string&) { move_formulas_and_list_kinds(u, templ); });
  each_table({"T181"}, [&](const std::string&) { raise_listed_kinds(u, templ); });
  lists.commit();
}

}  // namespace zq::standard
