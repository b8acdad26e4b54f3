// A toy database kind for the frame's tests: target version 3 and three
// blocks that use the shared operations the way real kinds do.
//   v<1 add_code_field     T010 gets A020 from the template (add if missing)
//   v<2 refresh_products   product rows of group 0 replaced by the template's
//   v<3 index_codes        template indexes added; asks for a compaction
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runcontrol/frame/frame.h"
#include "runcontrol/ops/row_ops.h"
#include "runcontrol/ops/schema_ops.h"
#include "runcontrol/ops/update_db.h"

namespace zq::rc::testing {

inline constexpr const char* kToyLabel = "玩具";

inline void add_code_field(UpgradeContext& u) {
  u.step_caption("玩具(T010) 更新中");
  UpdateDb upd(u.rc);
  clone_template_field(u.database(), upd.db(), "T010", FieldSet{"A020"}, FieldForm::add_if_missing);
  u.step_record(1);
}

inline void refresh_products(UpgradeContext& u) {
  UpdateDb upd(u.rc);
  const int groups[] = {0};
  refresh_system_rows(u.database(), upd.db(), "T010", RefreshForm::per_group, groups,
                      CopyScope::group_product_rows);
  u.step_record(2);
}

inline void index_codes(UpgradeContext& u) {
  UpdateDb upd(u.rc);
  clone_template_index(u.database(), upd.db(), "T010", IndexForm::add_if_missing);
  u.compact = true;
  u.step_record(3, "T010");
}

inline const Block kToyBlocks[] = {
    {1, add_code_field, "add_code_field"},
    {2, refresh_products, "refresh_products"},
    {3, index_codes, "index_codes"},
};

inline KindDescription toy_kind() {
  KindDescription k;
  k.password = DbKind::design;
  k.full_run_label = kToyLabel;
  k.target_version = 3;
  k.file_text = "zq玩具.mdb";
  k.closing = ClosingRecord::version;
  k.compacts = true;
  k.compact_caption = "玩具 最適化中 ";
  k.backup_reminder = "玩具ﾃﾞｰﾀをﾊﾞｰｼﾞｮﾝｱｯﾌﾟする前にﾊﾞｯｸｱｯﾌﾟを必ずしてください。";
  k.backup_done = "玩具ﾃﾞｰﾀのﾊﾞｯｸｱｯﾌﾟが完了しました。";
  return k;
}

// The toy database: version `version` (null for JSON null) and `rows` extra
// product rows in group 1 (to make a larger file).
inline nlohmann::json toy_db_json(const nlohmann::json& version, int extra_rows = 0) {
  nlohmann::json d = nlohmann::json::parse(R"({"tables": [
    {"name": "data",
     "fields": [{"name": "A000", "type": "Text", "size": 50}, {"name": "I000", "type": "Integer"}],
     "indexes": [{"name": "Key00", "fields": ["A000"], "primary": true, "unique": true}]},
    {"name": "T010",
     "fields": [{"name": "L000", "type": "Long"}, {"name": "L001", "type": "Long"},
                {"name": "A010", "type": "Text", "size": 40, "allow_zero_length": true}],
     "indexes": [{"name": "Key00", "fields": ["L000", "L001"], "primary": true, "unique": true}],
     "rows": [[0, 1, "old one"], [0, 2, "old two"], [0, 10000, "mine"], [1, 1, "other group"]]}]})");
  d["tables"][0]["rows"] = nlohmann::json::array({nlohmann::json::array({kToyLabel, version})});
  // From version 1 on the table has the field that block v<1 adds.
  if (version.is_number() && version.get<int>() >= 1) {
    d["tables"][1]["fields"].push_back({{"name", "A020"}, {"type", "Text"}, {"size", 20}});
    for (auto& row : d["tables"][1]["rows"]) row.push_back(nullptr);
  }
  for (int i = 0; i < extra_rows; ++i) {
    d["tables"][1]["rows"].push_back({1, 100 + i, "filler row " + std::to_string(i)});
  }
  return d;
}

inline nlohmann::json toy_update_json() {
  return nlohmann::json::parse(R"({"tables": [
    {"name": "T010", "description": "codes",
     "fields": [{"name": "L000", "type": "Long"}, {"name": "L001", "type": "Long"},
                {"name": "A010", "type": "Text", "size": 40, "allow_zero_length": true},
                {"name": "A020", "type": "Text", "size": 20, "default": "\"x\""}],
     "indexes": [{"name": "Key00", "fields": ["L000", "L001"], "primary": true, "unique": true},
                 {"name": "Key01", "fields": ["A010"]}],
     "rows": [[0, 1, "new one", "n1"], [0, 3, "new three", "n3"], [1, 1, "ignored", "n"]]}]})");
}

}  // namespace zq::rc::testing
