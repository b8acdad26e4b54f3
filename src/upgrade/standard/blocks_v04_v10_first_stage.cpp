// The first stage's blocks, below 4 to below 10.
#include "upgrade/standard/blocks_v04_v10_first_stage.h"

#include <array>
#include <utility>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/template_suffix.h"
#include "runcontrol/ops/update_db.h"
#include "upgrade/standard/block_support.h"

namespace zq::standard {

namespace {

using Set = std::vector<std::pair<std::string, db::Value>>;
using Wheres = std::vector<db::Where>;

// The groups whose product rows refresh_product_rows replaces in T156, T166 and T186. Product rows
// of other groups are deleted only when they hold the key of a source row.
constexpr std::array<int, 3> kNameGroups{0, 1, 2};

db::Recordset open_table(rc::UpgradeContext& u, const std::string& table) {
  db::Recordset rs = u.database().open_recordset(table);
  // Key00 order makes edit_each_row walk the rows by their key. The refresh of product rows and
  // the error texts from key00_text use the same key.
  rs.set_index("Key00");
  return rs;
}

// Every row of `table` in Key00 order, edited by `change` and updated.
template <typename Change>
void edit_each_row(rc::UpgradeContext& u, const std::string& table, Change change) {
  db::Recordset rs = open_table(u, table);
  // An empty table returns here, so move_first is never called on a recordset without rows.
  if (rs.record_count() == 0) return;
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    // The callback only sets fields. The edit before it and the update after it are what write
    // each row back.
    rs.edit();
    change(rs);
    rs.update();
  }
}

// Fields re-created from the update-data table of the same name, deleted
// first when present (their values are lost).
void replace_fields(rc::UpgradeContext& u, db::Database& templ, std::string_view table,
                    const rc::FieldSet& fields) {
  rc::clone_template_field(u.database(), templ, table, fields, rc::FieldForm::replace);
}

bool above_zero(const db::Value& v) { return !v.is_null() && v.to_double() > 0; }

// --- v<4 ---------------------------------------------------------------------

// Percentages become fractions: S021 holds the difference to S020, and the
// third rate is 1.35. An empty rate is not above 0 and becomes 0.
void rates_as_fractions(rc::UpgradeContext& u) {
  edit_each_row(u, "T131", [](db::Recordset& row) {
    const db::Value s020 = row.get("S020");
    const db::Value s021 = row.get("S021");
    const bool both = !s020.is_null() && !s021.is_null();
    // S020 is read before it is overwritten, so the difference uses the old percentages. For
    // example, S020 8 and S021 10.5 give S021 0.025 and S020 0.08. If S021 is not above S020, or
    // either is Null, S021 becomes 0.
    const double difference = both ? s021.to_double() - s020.to_double() : 0;
    row.set("S021", db::Value(both && difference > 0 ? difference / 100 : 0.0));
    row.set("S020", db::Value(above_zero(s020) ? s020.to_double() / 100 : 0.0));
    row.set("S022", db::Value(1.35));
  });
}

// --- v<5 ---------------------------------------------------------------------

// T130: L013, a single code number, becomes the code list A031 ("12,") in
// the documents that have codes (I010 not 0; Null counts as not 0), which
// are also dated 2001-04-01; an unset I013 takes the category's value; L013
// is cleared. D016 to D020 are re-created in the same pass.
void documents_code_lists(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::RetypeOptions options;
  options.clone_alongside = rc::FieldSet().range("D016", "D020");
  // The new value of A031 is derived per row while the field is retyped. An empty Value leaves
  // A031 empty for documents without codes. L013 12 gives "12,".
  options.value = [&d](const db::Recordset& row, std::string_view) {
    const db::Value i010 = row.get("I010");
    // A Null I010 does not return here, so such a row counts as having codes and needs a non-empty
    // L013.
    if (!i010.is_null() && i010.to_double() == 0) return db::Value();
    const db::Value l013 = row.get("L013");
    if (l013.is_null()) {
      throw rc::UpgradeError("T130 (" + rc::key00_text(d, "T130", row) + ") の L013 が空です。");
    }
    return db::Value(std::to_string(l013.to_int()) + ",");
  };
  rc::retype_field_w(d, templ, "T130", rc::FieldSet{"A031"}, options);

  const db::Value april_2001 = db::Value::date(db::date_serial(2001, 4, 1));
  d.update_rows("T130", Set{{"D017", april_2001}}, Wheres{{"I010", "<>", db::Value(0)}});
  // A second condition, Is Null, covers the rows with a Null I010, so every row that got a code
  // list also gets the date.
  d.update_rows("T130", Set{{"D017", april_2001}}, Wheres{{"I010", "Is Null", db::Value()}});
  // I013 0 is taken as unset. Category 1 writes 5 and the others write 4; the v<6 block later
  // lowers exactly these values by one.
  d.update_rows("T130", Set{{"I013", db::Value(u.rc.gintkub == 1 ? 5 : 4)}},
                Wheres{{"I013", "=", db::Value(0)}});
  // L013 is cleared only here, after the retype above has read it for every row.
  d.update_rows("T130", Set{{"L013", db::Value(0)}});
}

// --- v<10 --------------------------------------------------------------------

}  // namespace

void convert_codes_rates_and_kind_fields(rc::UpgradeContext& u) {
  if (u.below(3)) convert_codes(u, 0);
  convert_codes(u, 1);
  if (has_table(u, "T131")) rates_as_fractions(u);
  // The update-data database supplies the field definitions and is used only while `update` lives.
  rc::UpdateDb update(u.rc);
  if (has_table(u, "T176")) {
    replace_fields(u, update.db(), "T176", rc::FieldSet{"A014", "A050"});
    drop_caches(u, "T176");
  }
}

void fields_values_and_code_lists(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  db::Database& templ = update.db();
  db::Database& d = u.database();
  // Only tables present in the database are handled. The `continue` branch skips drop_caches for
  // tables this block leaves alone.
  for (const std::string& table : d.table_names()) {
    if (table == "T130") {
      documents_code_lists(u, templ);
    } else if (table == "T150") {
      replace_fields(u, templ, table, rc::FieldSet{"A040", "I033", "I034", "I035"});
      // Replacing a field loses its values, so the new fields are set to 0 in every row.
      d.update_rows(table, Set{{"I033", db::Value(0)}, {"I034", db::Value(0)}, {"I035", db::Value(0)}});
    } else if (table == "T170") {
      replace_fields(u, templ, table, rc::FieldSet{"M010", "M011"});
    } else if (table == "T176") {
      replace_fields(u, templ, table, rc::FieldSet{"A040", "I033", "I034", "I035", "I042", "I043"});
    } else if (table == "T182") {
      replace_fields(u, templ, table, rc::FieldSet{"I060", "A060"});
      d.update_rows(table, Set{{"I060", db::Value(0)}, {"A060", db::Value("")}});
    } else if (table == "T184") {
      replace_fields(u, templ, table, rc::FieldSet{"L051", "I050", "A040"});
      d.update_rows(table, Set{{"L051", db::Value(0)}});
      // In T184 the items 1080 to 1089 get ABCJ before the v<10 block moves 1086 to 1089 up to
      // 1090 to 1093, so the moved rows keep ABCJ.
      d.update_rows(table, Set{{"A040", db::Value("ABCJ")}},
                    Wheres{{"A010", ">=", db::Value("1080")}, {"A010", "<=", db::Value("1089")}});
    } else {
      continue;
    }
    drop_caches(u, table);
  }
}

void refresh_name_and_item_rows(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  for (const std::string& table : u.database().table_names()) {
    if (table == "T156" || table == "T166") {
      refresh_product_rows(u, update.db(), table, variant_of(u, table, rc::SuffixRule::r1_0),
                           kNameGroups);
    } else if (table == "T186") {
      refresh_product_rows(u, update.db(), table, table, kNameGroups);
    }
  }
  if (has_table(u, "T176")) {
    // Empty groups mean the product rows of the whole T176 are replaced by the variant's rows.
    refresh_product_rows(u, update.db(), "T176", variant_of(u, "T176", rc::SuffixRule::r1_0), {});
  }
}

void lower_document_codes_and_category_names(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  const bool category_1 = u.rc.gintkub == 1;
  for (const std::string& table : u.database().table_names()) {
    if (table == "T130") {
      // The same two values that the v<5 block wrote move down by one: 5 becomes 4 in category 1,
      // and 4 becomes 3 otherwise.
      const int from = category_1 ? 5 : 4;
      u.database().update_rows(table, Set{{"I013", db::Value(from - 1)}},
                               Wheres{{"I013", "=", db::Value(from)}});
    } else if (category_1 && (table == "T156" || table == "T166")) {
      // Only category 1 takes groups 0 to 2 again, this time from the "_1" tables, over the rows
      // the v<5 block copied in.
      refresh_product_rows(u, update.db(), table, table + "_1", kNameGroups);
    }
  }
}

void convert_codes_generation_2(rc::UpgradeContext& u) { convert_codes(u, 2); }

void retype_document_texts_and_add_rates(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  db::Database& d = u.database();
  for (const std::string& table : d.table_names()) {
    if (table == "T130") {
      rc::retype_field_w(d, update.db(), table, rc::FieldSet().range("A020", "A024"));
    } else if (table == "T131") {
      replace_fields(u, update.db(), table, rc::FieldSet().range("S030", "S039"));
      // S030 to S035 start at 100. S036 to S039 are re-created but not filled here.
      const db::Value hundred(100);
      d.update_rows(table, Set{{"S030", hundred}, {"S031", hundred}, {"S032", hundred},
                               {"S033", hundred}, {"S034", hundred}, {"S035", hundred},
                               {"I052", db::Value(0)}});
    } else {
      continue;
    }
    drop_caches(u, table);
  }
}

void item_flags_codes_and_rows(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  db::Database& d = u.database();
  for (const std::string& table : d.table_names()) {
    if (table == "T184") {
      replace_fields(u, update.db(), table, rc::FieldSet{"L041"});
      // The replaced field is empty, so every row is set to true before the item codes are moved.
      d.update_rows(table, Set{{"L041", db::Value(true)}});
      move_item_codes(u, table);
      drop_caches(u, table);
    } else if (table == "T186") {
      // The refresh runs before the move below, so copied product rows holding 1086 to 1089 are
      // moved to 1090 to 1093 with all other rows.
      refresh_product_rows(u, update.db(), table, table, {});
      // 1086..1089 become 1090..1093, outside the range: no row moves twice.
      for (int code = 1086; code <= 1089; ++code) {
        // Each pass matches only the current code: 1086 becomes 1090, and no later pass (1087 to
        // 1089) matches 1090.
        d.update_rows(table, Set{{"L002", db::Value(code + 4)}}, Wheres{{"L002", "=", db::Value(code)}});
      }
    }
  }
}

}  // namespace zq::standard
