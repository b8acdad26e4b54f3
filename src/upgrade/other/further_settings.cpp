// The places of data_update_e_sub02 on T400, for every label: seven group
// refreshes and the removal of the key "代理店" from the key lists in M900.
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "runcontrol/common/helpers.h"
#include "upgrade/other/settings_places.h"

namespace zq::other {

namespace {

using rc::SuffixRule;
constexpr Labels kEvery = Labels::every;
constexpr GroupMatch kPrefix = GroupMatch::prefix;

constexpr const char* kAgentKey = "代理店";

// Rows whose lists keep the key whatever it holds.
bool keeps_agent_key(const std::string& group) {
  return group == "ｴｲﾘｱｽ関数" || group.starts_with("自動読込");
}

// Place 8: the entry "代理店=...;" leaves every list that holds it with a
// value (the first such entry of a list), outside the alias functions and
// the automatic-reading groups.
void remove_agent_entries(Step& s, const Place& p) {
  show_caption(s, p);
  // The list without the entry, or nothing when the row keeps its list.
  const auto without_entry = [](const db::Value& a000, const db::Value& m900) -> std::optional<std::string> {
    if (keeps_agent_key(a000.is_null() ? std::string() : a000.to_text())) return std::nullopt;
    std::string list = m900.is_null() ? std::string() : m900.to_text();
    std::string value;
    rc::key_get(list, kAgentKey, value);
    if (value.empty()) return std::nullopt;
    rc::key_set(list, kAgentKey, "");
    return list;
  };
  // Each row on its own: in one statement when every row changed can take
  // its list, else row by row, where a row that cannot (or a table that
  // cannot be read so) fails the step. A failure of the machine fails the
  // step at once.
  std::optional<long> at_once;
  try {
    at_once = s.u.database().rewrite_rows(
        s.table, {"A000", "M900"}, {"M900"},
        [&without_entry](const std::vector<db::Value>& row) -> std::optional<std::vector<db::Value>> {
          std::optional<std::string> list = without_entry(row[0], row[1]);
          if (!list) return std::nullopt;
          return std::vector<db::Value>{db::Value(std::move(*list))};
        });
  } catch (const db::Error& e) {
    if (e.environmental()) throw;
    at_once.reset();
  }
  if (!at_once) {
    db::Recordset rs = open_target(s.u, s.table);
    if (rs.record_count() > 0) {
      for (rs.move_first(); !rs.eof(); rs.move_next()) {
        const std::optional<std::string> list = without_entry(rs.get("A000"), rs.get("M900"));
        if (!list) continue;
        rs.edit();
        rs.set("M900", db::Value(*list));
        rs.update();
      }
    }
  }
  settings_record(s, p.record, p.brackets);
}

const std::vector<Place>& place_table() {
  // clang-format off
  static const std::vector<Place> places{
    // place, threshold, labels, groups, match, variant rule, caption, record, brackets, function
    {1, 177, kEvery, {"計算設定説明"}, kPrefix, SuffixRule::r0, "計算設定説明 更新中", 177, "[計算設定説明]"},
    {2, 200, kEvery, {"青浪県労務賃金調書対象"}, kPrefix, SuffixRule::r0, "青浪県労務賃金調書対象 更新中", 200,
     "[青浪県労務賃金調書対象]"},
    {3, 169, kEvery, {"県コード"}, kPrefix, SuffixRule::r1_4_0, "県コード 更新中", 169, "[県コード]"},
    {4, 237, kEvery, {"分類_", "エリア_", "無筋有筋_", "昼夜_"}, kPrefix, SuffixRule::r1_4_0,
     "処分場検索 更新中", 237, "[処分場検索]"},
    {5, 213, kEvery, {"青浪県業務委託労務賃金調書対象"}, kPrefix, SuffixRule::r1_4_0,
     "青浪県業務委託労務賃金調書対象 更新中", 213, "[青浪県業務委託労務賃金調書対象]"},
    {6, 282, kEvery, {"新営補正率", "改修補正率"}, kPrefix, SuffixRule::r1_4_0, "新営補正率 改修補正率 更新中",
     282, "[新営補正率 改修補正率]"},
    {7, 281, kEvery, {"週休補正区分"}, kPrefix, SuffixRule::r1_4_0, "週休補正区分 更新中", 281, "[週休補正区分]"},
    {8, 270, kEvery, {}, kPrefix, SuffixRule::r0, "T400 更新中", 270, "[代理店]", remove_agent_entries},
  };
  // clang-format on
  return places;
}

}  // namespace

std::span<const Place> further_settings_places() { return place_table(); }

}  // namespace zq::other
