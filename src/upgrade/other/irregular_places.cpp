#include "upgrade/other/irregular_places.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"

namespace zq::other {

namespace {

constexpr GroupMatch kExact = GroupMatch::exact;
constexpr GroupMatch kPrefix = GroupMatch::prefix;

constexpr const char* kAliasGroup = "ｴｲﾘｱｽ関数";
constexpr const char* kNightWorkGroup = "規格_労務（夜間等）補正";

// The text of a row's A010, or nullopt when it is Null.
std::optional<std::string> value_text(const db::Recordset& rs) {
  const db::Value v = rs.get("A010");
  if (v.is_null()) return std::nullopt;
  return v.to_text();
}

// Copies every field of the variant's current row onto the target's
// current row (fields by name, nulls included).
void overwrite_row(db::Recordset& target, const db::Recordset& source) {
  target.edit();
  const std::vector<db::Field>& fields = source.fields();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) target.set(fields[i].name, source.get(i));
  target.update();
}

// The names a "単価の種類" group lists: the group itself, then each item's
// A010 (Null: an empty name), in item order.
std::vector<std::string> price_kind_names(db::Recordset& rs) {
  std::vector<std::string> names{"単価の種類"};
  walk_group(rs, Group{"単価の種類", kExact}, [&names](db::Recordset& row) {
    const db::Value v = row.get("A010");
    names.push_back(v.is_null() ? std::string() : v.to_text());
  });
  return names;
}

}  // namespace

// Every group of the variant table is replaced by the variant's rows; below
// 10 the group "コードフォーマット" goes too, even when the variant has it.
// Groups that only the database holds keep their rows. No caption, no record.
void refresh_every_variant_group(Step& s, const Place& p) {
  VariantRefresh r(s.u, s.table, p.rule);
  db::Recordset& variant = r.variant();
  if (variant.record_count() > 0) {
    std::string previous;
    for (variant.move_first(); !variant.eof(); variant.move_next()) {
      const db::Value name = variant.get("A000");
      if (!name.is_null() && name.to_text() != previous) {
        previous = name.to_text();
        r.remove(Group{previous, kExact});
      }
      rc::copy_current_row(r.target(), variant);
    }
  }
  if (s.u.below(10)) r.remove(Group{"コードフォーマット", kExact});
}

// A010 takes the definition of the template T400's A010, every row keeping
// its value. A template without A010 fails the step.
void retype_value_field(Step& s, const Place&) {
  rc::UpdateDb update(s.u.rc);
  if (update.db().table_def(s.table).find_field("A010") == nullptr) {
    throw db::Error(db::err::kItemNotFound, rc::template_lacks(s.table, "A010"));
  }
  rc::retype_field_w(s.u.database(), update.db(), s.table, rc::FieldSet{"A010"});
}

// The report group names; under category 1 the group "新積算_集計区分"
// goes as well.
void refresh_report_groups(Step& s, const Place& p) {
  VariantRefresh r(s.u, s.table, p.rule);
  r.replace(Group{"帳票ｸﾞﾙｰﾌﾟ名", kExact});
  if (s.u.rc.gintkub == 1) r.remove(Group{"新積算_集計区分", kExact});
}

// The items of "歩掛" after item 3; items 1 to 3 stay as they are.
void refresh_labour_after_three(Step& s, const Place& p) {
  VariantRefresh r(s.u, s.table, p.rule);
  r.replace(Group{"歩掛", kExact, 3});
}

// "単価の種類" and every group it names: the groups the old list names go;
// those the release's list names come from the variant.
void refresh_price_kinds(Step& s, const Place& p) {
  {
    VariantRefresh r(s.u, s.table, p.rule);
    for (const std::string& name : price_kind_names(r.target())) {
      r.remove(Group{name, kExact});
    }
    for (const std::string& name : price_kind_names(r.variant())) {
      r.replace(Group{name, kExact});
    }
  }
  settings_record(s, p.record, p.brackets);
}

// Category 0 has no item 2 of "特殊製品". The record is written under every
// category.
void drop_special_product_two(Step& s, const Place& p) {
  show_caption(s, p);
  if (s.u.rc.gintkub == 0) {
    db::Recordset rs = open_target(s.u, s.table);
    rs.seek("=", {db::Value(std::string("特殊製品")), db::Value(2)});
    if (!rs.no_match()) rs.del();
  }
  settings_record(s, p.record, p.brackets);
}

// The description of each alias function becomes a key list: M900 "abc"
// becomes "説明=abc;" (Null or empty stays); then the rounding groups
// "端数処理（有効桁）..." are refreshed from T400_0.
void wrap_alias_descriptions(Step& s, const Place& p) {
  show_caption(s, p);
  {
    VariantRefresh r(s.u, s.table, p.rule);
    rewrite_group_text(s.u.database(), r.target(), Group{kAliasGroup, kExact}, "M900",
                       [](const db::Value& m900) -> std::optional<std::string> {
                         if (m900.is_null() || m900.to_text().empty()) return std::nullopt;
                         return "説明=" + m900.to_text() + ";";
                       });
    r.replace(Group{"端数処理（有効桁）", kPrefix});
  }
  settings_record(s, p.record, p.brackets);
}

// Items 216 to 218 of "ｴｲﾘｱｽ関数" move up by one and item 219 goes; walking
// down from 219 frees each key before a row moves onto it.
void shift_alias_user_functions(Step& s, const Place& p) {
  show_caption(s, p);
  {
    db::Recordset rs = open_target(s.u, s.table);
    for (int n = 219; n >= 216; --n) {
      rs.seek("=", {db::Value(std::string(kAliasGroup)), db::Value(n)});
      if (rs.no_match()) continue;
      if (n == 219) {
        rs.del();
      } else {
        rs.edit();
        rs.set("L003", db::Value(n + 1));
        rs.update();
      }
    }
  }
  settings_record(s, p.record, p.brackets);
}

// Item 1 of "特殊製品" takes the variant's row, field by field, when both
// the table and the variant have it; nothing is added.
void refresh_special_product_one(Step& s, const Place& p) {
  show_caption(s, p);
  {
    VariantRefresh r(s.u, s.table, p.rule);
    const std::vector<db::Value> key{db::Value(std::string("特殊製品")), db::Value(1)};
    r.target().seek("=", key);
    if (!r.target().no_match()) {
      r.variant().seek("=", key);
      if (!r.variant().no_match()) overwrite_row(r.target(), r.variant());
    }
  }
  settings_record(s, p.record, p.brackets);
}

// The variant's items 3 to 7 of "規格_労務（夜間等）補正" whose value the
// group lacks are appended after the group's last item (a row appended for
// one item counts for the next). A variant value that is Null fails the step.
void add_missing_night_work_rows(Step& s, const Place& p) {
  show_caption(s, p);
  {
    VariantRefresh r(s.u, s.table, p.rule);
    const Group g{kNightWorkGroup, kExact};
    int last = 0;
    walk_group(r.target(), g, [&last](db::Recordset& row) { last = static_cast<int>(row.get("L003").to_int()); });
    for (int n = 3; n <= 7; ++n) {
      r.variant().seek("=", {db::Value(std::string(kNightWorkGroup)), db::Value(n)});
      if (r.variant().no_match()) continue;
      const std::optional<std::string> text = value_text(r.variant());
      if (!text) {
        throw db::Error(db::err::kInvalidUseOfNull,
                        "Null の使い方が不正です。(" + std::string(kNightWorkGroup) + " " +
                            std::to_string(n) + ")");
      }
      bool present = false;
      walk_group(r.target(), g, [&](db::Recordset& row) {
        if (value_text(row) == text) present = true;
      });
      if (present) continue;
      r.target().add_new();
      const std::vector<db::Field>& fields = r.variant().fields();
      for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        r.target().set(fields[i].name, r.variant().get(i));
      }
      r.target().set("L003", db::Value(++last));
      r.target().update();
    }
  }
  settings_record(s, p.record, p.brackets);
}

// The group's rows whose value is one of the old day and night labels go.
void drop_old_night_work_rows(Step& s, const Place& p) {
  show_caption(s, p);
  {
    db::Recordset rs = open_target(s.u, s.table);
    walk_group(rs, Group{kNightWorkGroup, kExact}, [](db::Recordset& row) {
      const std::optional<std::string> v = value_text(row);
      if (!v) return;
      for (const char* old : {"昼1:", "昼2:", "夜:", "夜1:", "夜2:"}) {
        if (*v == old) {
          row.del();
          return;
        }
      }
    });
  }
  settings_record(s, p.record, p.brackets);
}

// Items 1 and 2 of the group get their labels in brackets.
void bracket_night_work_labels(Step& s, const Place& p) {
  show_caption(s, p);
  {
    db::Recordset rs = open_target(s.u, s.table);
    const std::pair<int, std::pair<const char*, const char*>> changes[] = {
        {1, {"時間外：", "【時間外】"}}, {2, {"夜間：", "【夜間】"}}};
    for (const auto& [item, texts] : changes) {
      rs.seek("=", {db::Value(std::string(kNightWorkGroup)), db::Value(item)});
      if (rs.no_match() || value_text(rs) != texts.first) continue;
      rs.edit();
      rs.set("A010", db::Value(std::string(texts.second)));
      rs.update();
    }
  }
  settings_record(s, p.record, p.brackets);
}

}  // namespace zq::other
