// Blocks v<22 and v<23: the print settings of T230 and the rounding texts
// and level settings of T231 added from the templates and filled; the level
// caption "階層形式表示ﾚﾍﾞﾙ" renamed in the formula texts of the report forms;
// the "K" and "N" classification rows of T227 marked "基本"; the secondary
// indexes Key03 to Key05 of the code tables made again from the templates.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "platform/db/value.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/user/row_walks.h"
#include "upgrade/user/second_stage_blocks.h"

namespace zq::user {

namespace {

using Set = std::vector<std::pair<std::string, db::Value>>;

constexpr const char* kRoundAt4 = "小数第４位四捨五入";
constexpr const char* kRoundAt3 = "小数第３位四捨五入";
constexpr const char* kBasic = "基本";

// Field names `letter` + three digits for first..last ('I', 16, 19: I016 ...).
std::vector<std::string> numbered(char letter, int first, int last) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) {
    const std::string digits = std::to_string(n);
    out.push_back(std::string(1, letter) + std::string(3 - digits.size(), '0') + digits);
  }
  return out;
}

void set_all(Set& set, const std::vector<std::string>& fields, const db::Value& value) {
  for (const std::string& f : fields) set.emplace_back(f, value);
}

// The installations whose first rounding text rounds at the fourth place.
bool rounds_at_fourth_place(int category) {
  return category == 3 || category == 9 || category == 15 || category == 18;
}

// Field assignments to an empty table are never made, so that they cannot
// fail on a field the table lacks.
bool has_rows(db::Database& d, const std::string& table) {
  return d.open_recordset(table).record_count() > 0;
}

void drop_caches(rc::UpgradeContext& u, std::string_view table) {
  rc::drop_work_cache(u.rc, u.work_path(), table);
}

// T230: I016..I019 and L026..L029 from the template where missing; the
// counters 0 in every row, L026 the row's L025.
void print_settings(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::clone_template_field(d, templ, "T230", rc::FieldSet().range("I016", "I019").range("L026", "L029"),
                           rc::FieldForm::add_if_missing);
  if (has_rows(d, "T230")) {
    Set zeros;
    set_all(zeros, numbered('I', 16, 19), db::Value(0));
    set_all(zeros, numbered('L', 27, 29), db::Value(0));
    d.update_rows("T230", zeros);
    // L026 takes the row's own L025: in one pass; when some row cannot take
    // it, the walk meets that row.
    if (!rc::copy_field_within_rows(d, "T230", "L025", "L026")) {
      SlotTable t(u, kTableSlot, "T230");
      edit_rows(t, [](const db::Recordset&) { return true; },
                [](db::Recordset& row) { row.set("L026", row.get("L025")); });
    }
  }
  drop_caches(u, "T230");
}

// T231, every row: A021..A028 take A020, the levels I070..I078 and
// I080..I084 take I055 (0 when Null) and I055 becomes 0; every other new
// field its fixed value.
void fill_rounding_settings(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  const db::Value zero(0);
  const db::Value empty("");
  Set fixed;
  set_all(fixed, numbered('I', 56, 59), zero);
  set_all(fixed, numbered('I', 66, 69), zero);
  set_all(fixed, {"I079"}, zero);
  set_all(fixed, numbered('I', 85, 89), zero);
  set_all(fixed, numbered('L', 31, 39), zero);
  set_all(fixed, {"A029", "A031", "A033"}, empty);
  fixed.emplace_back("A030", db::Value(rounds_at_fourth_place(u.rc.gintkub) ? kRoundAt4 : kRoundAt3));
  set_all(fixed, {"A032", "A034"}, db::Value(kRoundAt3));
  set_all(fixed, numbered('A', 35, 49), empty);
  d.update_rows("T231", fixed);

  std::vector<std::string> levels = numbered('I', 70, 78);
  for (std::string& f : numbered('I', 80, 84)) levels.push_back(std::move(f));
  const std::vector<std::string> texts = numbered('A', 21, 28);
  // Each row's new values depend on that row alone: written in one pass;
  // when some row cannot take them, the walk below meets it.
  std::vector<std::string> written = texts;
  written.insert(written.end(), levels.begin(), levels.end());
  written.emplace_back("I055");
  auto values = [&](const std::vector<db::Value>& row) {
    std::vector<db::Value> out(texts.size(), row[0]);
    out.resize(texts.size() + levels.size(), row[1].is_null() ? zero : row[1]);
    out.push_back(zero);
    return std::optional<std::vector<db::Value>>(std::move(out));
  };
  const db::TableDef def = d.table_def("T231");
  bool fields_there = def.find_field("A020") != nullptr;
  for (const std::string& f : written) fields_there = fields_there && def.find_field(f) != nullptr;
  if (fields_there && d.rewrite_rows("T231", {"A020", "I055"}, written, values)) return;
  SlotTable t(u, kTableSlot, "T231");
  edit_rows(t, [](const db::Recordset&) { return true; },
            [&](db::Recordset& row) {
              const db::Value a020 = row.get("A020");
              for (const std::string& f : texts) row.set(f, a020);
              const db::Value i055 = row.get("I055");
              const db::Value level = i055.is_null() ? zero : i055;
              for (const std::string& f : levels) row.set(f, level);
              row.set("I055", zero);
            });
}

// T231: the new number and rounding-text fields from the template where
// missing, filled in every row.
void rounding_settings(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::clone_template_field(
      d, templ, "T231",
      rc::FieldSet().range("I056", "I059").range("I066", "I089").range("L031", "L039").range("A021", "A049"),
      rc::FieldForm::add_if_missing);
  if (has_rows(d, "T231")) fill_rounding_settings(u);
  drop_caches(u, "T231");
}

// The third character of a text (characters, not bytes); empty when shorter.
std::string third_character(const std::string& text) {
  std::size_t i = 0;
  for (int n = 0; n < 2 && i < text.size(); ++n) db::utf8::next(text, i);
  if (i >= text.size()) return {};
  const std::size_t start = i;
  db::utf8::next(text, i);
  return text.substr(start, i - start);
}

// The fields the test of a classification row reads, in the order of `get`.
constexpr const char* kEntryFields[] = {"A000", "L003", "A041"};

// A classification row of kind "K" or "N" (third character of A000, exact)
// with a number other than 0 and no A041 yet. `get(i)` reads field i of
// kEntryFields, each only when the test comes to it.
template <typename Get>
bool unmarked_basic_entry(const Get& get) {
  const db::Value code = get(0);
  if (code.is_null()) return false;
  const std::string third = third_character(code.to_text());
  if (third != "K" && third != "N") return false;
  const db::Value number = get(1);
  return !number.is_null() && number.to_double() != 0 && get(2).is_null();
}

// A041 := "基本" on the unmarked "K" and "N" rows of T227: in one statement
// where L003 is a number (its test cannot fail) and every row takes the
// value, else the walk, which meets the row that cannot.
void mark_basic_entries(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  const db::TableDef def = d.table_def("T227");
  const db::Field* number = def.find_field("L003");
  bool done = false;
  if (def.find_field("A000") != nullptr && def.find_field("A041") != nullptr && number != nullptr &&
      db::is_number_type(number->type)) {
    const std::vector<db::Value> basic{db::Value(kBasic)};
    done = d.rewrite_rows(
                "T227", {std::begin(kEntryFields), std::end(kEntryFields)}, {"A041"},
                [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
                  if (!unmarked_basic_entry([&](int i) { return row[static_cast<std::size_t>(i)]; })) {
                    return std::nullopt;
                  }
                  return basic;
                },
                {{"A041", "Is Null", db::Value()}})
               .has_value();
  }
  if (!done) {
    SlotTable t(u, kTableSlot, "T227");
    edit_rows(
        t,
        [](const db::Recordset& row) { return unmarked_basic_entry([&](int i) { return row.get(kEntryFields[i]); }); },
        [](db::Recordset& row) { row.set("A041", db::Value(kBasic)); });
  }
  drop_caches(u, "T227");
}

}  // namespace

void rounding_settings_and_print_level(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T230,T231,T281,T282,T284) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    for (const std::string& table : u.database().table_names()) {
      if (table == "T230") {
        print_settings(u, upd.db());
      } else if (table == "T231") {
        rounding_settings(u, upd.db());
      } else if (table == "T281") {
        standard::rewrite_print_level_wording(u, table, {"M020", "M021"});
      } else if (table == "T282") {
        standard::rewrite_print_level_wording(u, table, {"M010", "M011"});
      } else if (table == "T284") {
        standard::rewrite_print_level_wording(u, table, {"M040", "M041", "M042", "M043"});
      } else if (table == "T227") {
        mark_basic_entries(u);
      }
    }
  }
  u.step_record(22);
}

void recreate_code_table_indexes(rc::UpgradeContext& u) {
  u.step_caption("ﾕｰｻﾞｰ(T214,T224,T244,T254) 更新中");
  {
    rc::UpdateDb upd(u.rc);
    for (const std::string& table : u.database().table_names()) {
      if (table != "T214" && table != "T224" && table != "T244" && table != "T254") continue;
      for (const char* index : {"Key03", "Key04", "Key05"}) {
        rc::clone_template_index(u.database(), upd.db(), table, rc::IndexForm::replace_by_name, index);
      }
    }
  }
  u.step_record(23);
}

}  // namespace zq::user
