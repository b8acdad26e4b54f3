// Steps 23 to 30 of the standard database's third step procedure: indexes
// of the code tables, the flag text of T154, the product rows of T176, the
// dated name rows of T156, the rates of T131 and row 1 of T130.
#include <array>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/position_flags.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/template_suffix.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/standard/block_support.h"
#include "upgrade/standard/formula_text.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/standard/blocks_v23_v38.h"

namespace zq::standard {

namespace {

using Set = std::vector<std::pair<std::string, db::Value>>;
using Wheres = std::vector<db::Where>;

// T176 product groups 0 and 1, the ones step 25 reloads from the category's variant.
constexpr std::array<int, 2> kKindGroups01{0, 1};
// The first row of T131 that the rate settings leave alone, and every row
// after it.
constexpr int kRateStopRow = 100000;

// Every seek on the tables and variants here uses a Key00 tuple, so the index is set before the
// recordset is handed out.
db::Recordset open_on_key00(db::Database& d, std::string_view table) {
  db::Recordset rs = d.open_recordset(std::string(table));
  rs.set_index("Key00");
  return rs;
}

// The key (0, number, 1997-01-01, 2099-12-31) of a dated product row.
std::vector<db::Value> dated_row_key(int number) {
  // The dates go in as date values, so the seek compares them with the date fields of the key's
  // third and fourth parts.
  return {db::Value(0), db::Value(number), db::Value::date(db::date_serial(1997, 1, 1)),
          db::Value::date(db::date_serial(2099, 12, 31))};
}

// Every field of the current row of `source` into the same-named field of
// the current (edited or new) row of `target`.
void copy_fields(db::Recordset& target, const db::Recordset& source) {
  const std::vector<db::Field>& fields = source.fields();
  // Fields are read from the source by position and written to the target by name, so the two
  // tables may order their fields differently. The key fields are copied too, so a row added with
  // add_new takes its key from the source.
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) target.set(fields[i].name, source.get(i));
}

std::string name_variant(rc::UpgradeContext& u) { return variant_of(u, "T156", rc::SuffixRule::r1_3_4_0); }

// `field` := `value` in the rows of T131 that come before its row 100000 in
// Key00 order (L000 leads Key00, Null first): every row when there is none.
void set_rates_before_stop_row(rc::UpgradeContext& u, const std::string& field, const db::Value& value) {
  // The shared routine writes the one field on the rows before the first row whose L000 is 100000.
  // For example, I065 in step 27 and M014 in step 28.
  rc::update_rows_before_stop_row(u.database(), "T131", "L000", db::Value(kRateStopRow), {{field, value}});
}

}  // namespace

void copy_template_row(rc::UpgradeContext& u, db::Database& templ, std::string_view table,
                       std::string_view variant, int number) {
  // Both recordsets are opened on Key00 before seeking, because seek matches the four-part key of
  // dated_row_key.
  db::Recordset rs = open_on_key00(u.database(), table);
  db::Recordset src = open_on_key00(templ, variant);
  const std::vector<db::Value> key = dated_row_key(number);
  src.seek("=", key);
  if (src.no_match()) return;
  // The target is sought only after the source row has been found, so a missing template row
  // leaves the target untouched.
  rs.seek("=", key);
  if (rs.no_match()) {
    rs.add_new();
  } else {
    rs.edit();
  }
  copy_fields(rs, src);
  rs.update();
}

void recreate_code_table_indexes(rc::UpgradeContext& u) {
  u.step_caption("標準(T114,T124,T144,T154) 更新中");
  {
    // The update-data database lives only inside the braces, so it is released before step_record
    // writes the step's record.
    rc::UpdateDb update(u.rc, true);
    for (const char* table : {"T114", "T124", "T144", "T154"}) {
      if (!has_table(u, table)) continue;
      for (const char* index : {"Key03", "Key04", "Key05"}) {
        // Each of Key03, Key04 and Key05 is replaced by name on every code table present.
        rc::clone_template_index(u.database(), update.db(), table, rc::IndexForm::replace_by_name, index);
      }
    }
  }
  u.step_record(23);
}

void fill_code_flags(rc::UpgradeContext& u) {
  u.step_caption("標準(T154) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T154")) {
      db::Database& d = u.database();
      rc::clone_template_field(d, update.db(), "T154", rc::FieldSet{"A001"}, rc::FieldForm::add_if_missing);
      // A001 is added to T154 before the flags are written into it. The flag text is built from
      // the position I000.
      rc::write_position_flags(u, "T154", rc::FlagRows::all);
      drop_caches(u, "T154");
    }
  }
  u.step_record(24);
}

void reload_kind_rows_and_rename_level_term(rc::UpgradeContext& u) {
  u.step_caption("標準(T176) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T176")) {
      refresh_product_rows(u, update.db(), "T176", variant_of(u, "T176", rc::SuffixRule::r1_0),
                           kKindGroups01);
    }
    if (has_table(u, "T181")) {
      rewrite_formula_fields(u, "T181", {"M020", "M021"}, kCalFree, kCalLevelFind, kCalLevelReplace,
                             data_update_cal);
      drop_caches(u, "T181");
    }
  }
  u.step_record(25);
}

void copy_name_row_111(rc::UpgradeContext& u) {
  u.step_caption("標準(T156) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T156")) copy_template_row(u, update.db(), "T156", name_variant(u), 111);
  }
  u.step_record(26);
}

void set_rate_rounding(rc::UpgradeContext& u) {
  u.step_caption("標準(T131) 更新中");
  if (has_table(u, "T131")) {
    const int c = u.rc.gintkub;
    // Categories 3, 9, 15 and 18 give I065 the value 2 and every other category gives 3. For
    // example, category 9 gives 2 and category 4 gives 3.
    const bool fourth_place = c == 3 || c == 9 || c == 15 || c == 18;
    set_rates_before_stop_row(u, "I065", db::Value(fourth_place ? 2 : 3));
  }
  u.step_record(27);
}

void set_rate_terms_and_name_row_112(rc::UpgradeContext& u) {
  u.step_caption("標準(T131) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T131")) set_rates_before_stop_row(u, "M014", db::Value("あり_1ヶ月以上"));
    if (has_table(u, "T156")) copy_template_row(u, update.db(), "T156", name_variant(u), 112);
  }
  u.step_record(28);
}

void copy_name_row_108_and_document_row_1(rc::UpgradeContext& u) {
  u.step_caption("標準(T156) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    db::Database& d = u.database();
    if (has_table(u, "T130")) {
      db::Recordset rs = open_on_key00(d, "T130");
      db::Recordset src = open_on_key00(update.db(), "T130");
      // T130 is sought on its leading key part alone, so row 1 means L000 = 1.
      src.seek("=", {db::Value(1)});
      if (!src.no_match()) {
        rs.seek("=", {db::Value(1)});
        // A row 1 missing from the database is copied whole from the template. An existing row
        // takes only A008, and its other fields keep their values.
        if (rs.no_match()) {
          rs.add_new();
          copy_fields(rs, src);
        } else {
          rs.edit();
          rs.set("A008", src.get("A008"));
        }
        rs.update();
      }
    }
    if (has_table(u, "T156")) copy_template_row(u, update.db(), "T156", name_variant(u), 108);
  }
  u.step_record(29);
}

void replace_name_rows_107_and_111(rc::UpgradeContext& u) {
  u.step_caption("標準(T156) 更新中");
  {
    rc::UpdateDb update(u.rc, true);
    if (has_table(u, "T156")) {
      db::Recordset rs = open_on_key00(u.database(), "T156");
      db::Recordset src = open_on_key00(update.db(), name_variant(u));
      // Nothing changes unless the variant has row 107. When it lacks that row, rows 107 and 111
      // of T156 both stay.
      src.seek("=", dated_row_key(107));
      if (!src.no_match()) {
        // The old rows 107 and 111 are deleted before the add, so the added row 107 is the only
        // row with that key.
        for (int number : {107, 111}) {
          rs.seek("=", dated_row_key(number));
          if (!rs.no_match()) rs.del();
        }
        rs.add_new();
        copy_fields(rs, src);
        rs.update();
      }
    }
  }
  u.step_record(30);
}

}  // namespace zq::standard
