// The blocks of data_update_b_sub02 around step 20: blocks 16, 17 and 18
// (block 19 has no work), the confirmation before step 20, steps 21 and 22.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "platform/db/value.h"
#include "platform/ui/ui.h"
#include "runcontrol/ops/row_edits.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"
#include "runcontrol/frame/update_log.h"
#include "upgrade/standard/block_support.h"
#include "upgrade/standard/formula_walks.h"
#include "upgrade/standard/second_stage_blocks.h"
#include "upgrade/standard/second_stage_support.h"

namespace zq::standard {

namespace {

using Set = std::vector<std::pair<std::string, db::Value>>;
using Wheres = std::vector<db::Where>;

// Documents from this number on come with the release; the blocks leave
// them alone.
constexpr int kReleaseDocument = 100000;

// Field names `letter` + three digits for first..last.
std::vector<std::string> numbered(char letter, int first, int last) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) {
    std::string name(1, letter);
    const std::string digits = std::to_string(n);
    name += std::string(3 - digits.size(), '0') + digits;
    out.push_back(std::move(name));
  }
  return out;
}

void set_all(Set& set, const std::vector<std::string>& fields, const db::Value& value) {
  for (const std::string& f : fields) set.emplace_back(f, value);
}

// --- step 22 ------------------------------------------------------------------

constexpr const char* kRoundFourth = "小数第４位四捨五入";
constexpr const char* kRoundThird = "小数第３位四捨五入";

bool rounds_at_fourth(int category) {
  return category == 3 || category == 9 || category == 15 || category == 18;
}

// T130: the new fields from the template; every row gets 0 in the counters
// and L026 the row's L025, the release row that block 14 added in this
// stage as well (its template's values of these fields are not taken).
void document_print_fields(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::FieldSet fields;
  fields.range("I016", "I019").range("L026", "L029");
  rc::clone_template_field(d, templ, "T130", fields, rc::FieldForm::add_if_missing);
  Set zeros;
  set_all(zeros, numbered('I', 16, 19), db::Value(0));
  set_all(zeros, numbered('L', 27, 29), db::Value(0));
  d.update_rows("T130", zeros);
  db::Recordset rows = open_key00(d, "T130");
  // L026 takes the row's own L025: in one pass; when some row cannot take
  // it, the walk in Key00 order meets that row.
  if (!rc::copy_field_within_rows(d, "T130", "L025", "L026")) {
    each_row(rows, [](db::Recordset& row) {
      row.edit();
      row.set("L026", row.get("L025"));
      row.update();
    });
  }
  drop_caches(u, "T130");
}

// T131: the new fields from the template, written in the rows before the
// release's document 100000 (every row when there is none): the texts
// A021..A028 take A020, the levels I070..I078 and I080..I084 take I055 (0
// when empty), and every other new field its fixed value; I055 becomes 0.
// The release row (100000, 0) that block 14 added in this stage takes the
// template's values of the new fields; the other rows from 100000 on are
// left alone.
void rate_rounding_fields(rc::UpgradeContext& u, db::Database& templ) {
  db::Database& d = u.database();
  rc::FieldSet fields;
  fields.range("I056", "I059").range("I066", "I089").range("L031", "L039").range("A021", "A049");
  rc::clone_template_field(d, templ, "T131", fields, rc::FieldForm::add_if_missing);

  std::vector<std::string> levels = numbered('I', 70, 78);
  for (std::string& f : numbered('I', 80, 84)) levels.push_back(std::move(f));
  const std::vector<std::string> texts = numbered('A', 21, 28);

  // The rows before the first row 100000 in Key00 order (where an empty L000
  // sorts first) take the values. They depend on the row alone and no field
  // written is read, so the rows are written in one pass; when some row
  // cannot take its values, the walk meets it there.
  const bool release_row = d.open_recordset("SELECT T131.* FROM T131 WHERE L000 = " +
                                            std::to_string(kReleaseDocument) + " ;")
                               .record_count() > 0;
  const std::vector<std::string> read = {"A020", "I055"};
  std::vector<std::string> written = texts;
  written.insert(written.end(), levels.begin(), levels.end());
  auto values = [&](const std::vector<db::Value>& row) {
    std::vector<db::Value> out(texts.size(), row[0]);
    out.resize(texts.size() + levels.size(), row[1].is_null() ? db::Value(0) : row[1]);
    return std::optional<std::vector<db::Value>>(std::move(out));
  };
  const db::TableDef def = d.table_def("T131");
  bool at_once = true;
  for (const std::string& f : read) at_once = at_once && def.find_field(f) != nullptr;
  for (const std::string& f : written) at_once = at_once && def.find_field(f) != nullptr;
  if (at_once && release_row) {
    at_once = d.rewrite_rows("T131", read, written, values, Wheres{{"L000", "Is Null", db::Value()}}) &&
              d.rewrite_rows("T131", read, written, values, Wheres{{"L000", "<", db::Value(kReleaseDocument)}});
  } else if (at_once) {
    at_once = d.rewrite_rows("T131", read, written, values).has_value();
  }
  if (!at_once) {
    db::Recordset rows = open_key00(d, "T131");
    bool stop = false;
    each_row(rows, [&](db::Recordset& row) {
      if (stop) return;
      if (is_number(row.get("L000"), kReleaseDocument)) {
        stop = true;
        return;
      }
      row.edit();
      const db::Value a020 = row.get("A020");
      for (const std::string& f : texts) row.set(f, a020);
      const db::Value i055 = row.get("I055");
      const db::Value level = i055.is_null() ? db::Value(0) : i055;
      for (const std::string& f : levels) row.set(f, level);
      row.update();
    });
  }

  Set fixed;
  set_all(fixed, numbered('I', 56, 59), db::Value(0));
  set_all(fixed, numbered('I', 66, 69), db::Value(0));
  set_all(fixed, {"I079"}, db::Value(0));
  set_all(fixed, numbered('I', 85, 89), db::Value(0));
  set_all(fixed, numbered('L', 31, 39), db::Value(0));
  const db::Value empty("");
  set_all(fixed, {"A029", "A031", "A033"}, empty);
  fixed.emplace_back("A030", db::Value(rounds_at_fourth(u.rc.gintkub) ? kRoundFourth : kRoundThird));
  set_all(fixed, {"A032", "A034"}, db::Value(kRoundThird));
  set_all(fixed, numbered('A', 35, 49), empty);
  fixed.emplace_back("I055", db::Value(0));
  if (release_row) {
    // The rows the walk wrote: those before the first row 100000 in Key00
    // order, where an empty L000 sorts first.
    d.update_rows("T131", fixed, Wheres{{"L000", "<", db::Value(kReleaseDocument)}});
    d.update_rows("T131", fixed, Wheres{{"L000", "Is Null", db::Value()}});
  } else {
    d.update_rows("T131", fixed);
  }
  rc::complete_template_rows(d, templ, "T131", release_row_copies(u));
  drop_caches(u, "T131");
}

// The third character of a text (characters, not bytes); empty when shorter.
std::string_view third_character(std::string_view text) {
  std::size_t i = 0;
  for (int n = 0; n < 2 && i < text.size(); ++n) db::utf8::next(text, i);
  if (i >= text.size()) return {};
  std::size_t end = i;
  db::utf8::next(text, end);
  return text.substr(i, end - i);
}

// T127: the "K" and "N" entries with a number other than 0 and no A041 get
// A041 "基本".
void basic_kind_of_entries(rc::UpgradeContext& u) {
  db::Recordset rows = open_key00(u.database(), "T127");
  each_row(rows, [](db::Recordset& row) {
    const db::Value a000 = row.get("A000");
    if (a000.kind() != db::Value::Kind::Text) return;
    const std::string_view third = third_character(a000.text());
    if (third != "K" && third != "N") return;
    const db::Value l003 = row.get("L003");
    if (l003.is_null() || is_number(l003, 0) || !row.get("A041").is_null()) return;
    row.edit();
    row.set("A041", db::Value("基本"));
    row.update();
  });
  drop_caches(u, "T127");
}

// Sets `flags` in the rows of `table` whose L000 is one of `documents`, in
// one pass. False, with nothing changed, when the table lacks a field or
// some row cannot take the flags.
bool flag_rate_rows(db::Database& d, const std::string& table, const Set& flags,
                    const std::vector<std::int64_t>& documents) {
  if (documents.empty()) return true;
  const db::TableDef def = d.table_def(table);
  const db::Field* key = def.find_field("L000");
  if (key == nullptr || (key->type != db::DataType::Long && key->type != db::DataType::Integer)) return false;
  std::vector<std::string> written;
  std::vector<db::Value> values;
  for (const auto& [field, value] : flags) {
    if (def.find_field(field) == nullptr) return false;
    written.push_back(field);
    values.push_back(value);
  }
  const std::unordered_set<std::int64_t> listed(documents.begin(), documents.end());
  const auto done = d.rewrite_rows(
      table, {"L000"}, written,
      [&](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
        if (!listed.contains(row[0].to_int())) return std::nullopt;
        return values;
      },
      Wheres{{"L000", "Is Not Null", db::Value()}});
  return done.has_value();
}

}  // namespace

void set_document_and_rate_flags(rc::UpgradeContext& u) {
  db::Database& d = u.database();
  for (const std::string& table : d.table_names()) {
    if (table == "T130") {
      // The documents before the first one from 100000 on in Key00 order;
      // an empty L000 sorts first.
      const Set flags{{"L014", db::Value(2)}, {"L024", db::Value(9)}};
      d.update_rows(table, flags, Wheres{{"L000", "<", db::Value(kReleaseDocument)}});
      d.update_rows(table, flags, Wheres{{"L000", "Is Null", db::Value()}});
    } else if (table == "T131") {
      // The rate rows of each of those documents (an empty L000 fails).
      const Set flags{{"I061", db::Value(2)}, {"I062", db::Value(2)}, {"I063", db::Value(2)},
                      {"I064", db::Value(2)}};
      db::Recordset documents = open_key00(d, "T130");
      if (documents.record_count() == 0) continue;
      std::vector<std::int64_t> numbers;
      for (documents.move_first(); !documents.eof(); documents.move_next()) {
        const db::Value l000 = documents.get("L000");
        if (!l000.is_null() && l000.to_double() >= kReleaseDocument) break;
        numbers.push_back(l000.to_int());
      }
      documents.close();
      // The rate rows of all the documents in one pass; when some row cannot
      // take the flags, document by document, which meets that row.
      if (!flag_rate_rows(d, table, flags, numbers)) {
        for (const std::int64_t document : numbers) {
          d.update_rows(table, flags, Wheres{{"L000", "=", db::Value(static_cast<long long>(document))}});
        }
      }
    }
  }
}

void rename_name_row_109(rc::UpgradeContext& u) {
  if (!has_table(u, "T156")) return;
  db::Recordset rows = open_key00(u.database(), "T156");
  rows.seek("=", {db::Value(0), db::Value(109)});
  if (rows.no_match()) return;
  rows.edit();
  rows.set("M010", db::Value("業務委託"));
  rows.update();
}

void category_4_name_rows(rc::UpgradeContext& u) {
  rc::UpdateDb update(u.rc);
  if (u.rc.gintkub != 4 || !has_table(u, "T156")) return;
  static constexpr std::array<int, 2> kGroups{1, 2};
  rc::refresh_system_rows(u.database(), update.db(), "T156", rc::RefreshForm::per_group, kGroups,
                          rc::CopyScope::group_product_rows, "T156_4");
}

void confirm_long_step(rc::UpgradeContext& u) {
  if (u.rc.continuous()) {
    rc::log_write(u.rc, 0, u.path(), u.name(), "", rc::kLogError, kLongStepRefusedInContinuousRun, "");
    u.decline();
  }
  // The one question of the program without a beep, and with No preselected.
  if (u.rc.ui.message_box(kLongStepQuestion, "確認", ui::Icon::None, ui::Buttons::YesNo, ui::kNo) !=
      ui::kYes) {
    u.decline();
  }
}

void rename_name_rows_108(rc::UpgradeContext& u) {
  u.step_caption("標準(T156) 更新中");
  if (has_table(u, "T156")) {
    db::Database& d = u.database();
    db::Recordset rows = open_key00(d, "T156");
    rows.seek("=", {db::Value(0), db::Value(108)});
    if (!rows.no_match()) {
      rows.close();
      // The rows 108 from (0, 108) on in Key00 order: those of group 0 and
      // of every later group.
      d.update_rows("T156", Set{{"M010", db::Value("高速道路")}},
                    Wheres{{"L001", "=", db::Value(108)}, {"L000", ">=", db::Value(0)}});
    }
  }
  u.step_record(21);
}

void add_rounding_fields_and_print_level_texts(rc::UpgradeContext& u) {
  u.step_caption("標準(T130,T131,T181,T182,T184) 更新中");
  {
    rc::UpdateDb update(u.rc);
    for (const std::string& table : u.database().table_names()) {
      if (table == "T130") {
        document_print_fields(u, update.db());
      } else if (table == "T131") {
        rate_rounding_fields(u, update.db());
      } else if (table == "T181") {
        rewrite_print_level_wording(u, table, {"M020", "M021"});
      } else if (table == "T182") {
        rewrite_print_level_wording(u, table, {"M010", "M011"});
      } else if (table == "T184") {
        rewrite_print_level_wording(u, table, {"M040", "M041", "M042", "M043"});
      } else if (table == "T127") {
        basic_kind_of_entries(u);
      }
    }
  }
  u.step_record(22);
}

}  // namespace zq::standard
