// Block v<19, the first table T251: rows of group 0 with L003 below -10000
// refer to an entry by name (A000) within a group (-L003) of T256. The name's
// code comes from the standard database's T154, or from the user's T254 when
// the standard one lacks it; the entry of that code in the group gives the
// number the row now refers to (A000 "xx n", L003 -1). A row that cannot be
// resolved is deleted, with a record naming it.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/recordset.h"
#include "platform/db/utf8.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/ops/family_restructure.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/ops/work_cache.h"
#include "upgrade/user/block_v19_support.h"
#include "upgrade/user/standard_database.h"
#include "upgrade/user/user_blocks.h"

namespace zq::user::v19 {

namespace {

// Rows to resolve: group 0, L003 below this.
constexpr std::int64_t kNameReferenceLimit = -10000;

// The first `count` characters of `text`.
std::string first_chars(const std::string& text, int count) {
  std::size_t i = 0;
  for (int k = 0; k < count && i < text.size(); ++k) db::utf8::next(text, i);
  return text.substr(0, i);
}

// The code (A004) of `name` in group 0 of a code table; nullopt when the
// table lacks the name.
std::optional<std::string> code_of(const db::Database& database, db::Recordset& codes,
                                   const std::string& name) {
  codes.seek("=", {db::Value(0), db::Value(name)});
  if (codes.no_match()) return std::nullopt;
  return required_text(database, codes.table_name(), codes, "A004");
}

// L001 of the entry of `code` in group `group` of T256 (L000 0, L002 the
// group, L004 1); 0 when the group has none.
std::int64_t entry_number(rc::UpgradeContext& u, db::Recordset& entries, std::int64_t group,
                          const std::string& code) {
  entries.seek(">", {db::Value(0), db::Value(group), db::Value(1)});
  if (entries.no_match()) return 0;
  for (; !entries.eof(); entries.move_next()) {
    if (!equals(entries.get("L000"), 0) || !equals(entries.get("L002"), group) ||
        !equals(entries.get("L004"), 1)) {
      break;
    }
    if (equals(entries.get("A010"), code)) {
      return required_number(u.database(), entries.table_name(), entries, "L001");
    }
  }
  return 0;
}

struct Resolution {
  std::int64_t number = 0;  // 0: unresolved
  std::string reason;       // why not, for the record
};

}  // namespace

void rekey_name_references(rc::UpgradeContext& u, const std::string& table) {
  const std::string entries_table = partner(table, '6');
  const std::string codes_table = partner(table, '4');
  {
    SlotTable lines(u, kTableSlot, table, "Key02");
    SlotTable entries(u, kSideSlot, entries_table, "Key01");
    const std::string standard_path = standard_database_path(u);
    std::optional<StandardTable> standard;
    if (!standard_path.empty()) standard.emplace(u.rc, standard_path, "T154");
    SlotTable user_codes(u, kUserCodeSlot, codes_table);
    const std::string code_tables = standard ? "T154, " + codes_table : codes_table;

    auto resolve = [&](const std::string& name, std::int64_t group) {
      Resolution out;
      std::optional<std::string> code;
      if (standard) code = code_of(standard->db(), standard->rs(), name);
      if (!code) code = code_of(u.database(), user_codes.rs(), name);
      if (!code) {
        out.reason = "名称「" + name + "」がコード表 (" + code_tables + ") にありません。";
        return out;
      }
      out.number = entry_number(u, entries.rs(), group, *code);
      if (out.number == 0) {
        out.reason = "コード「" + *code + "」の項目が " + entries_table + " の群 " +
                     std::to_string(group) + " にありません。";
      }
      return out;
    };

    db::Recordset& r = lines.rs();
    const std::vector<db::Value> below{db::Value(0), db::Value(kNameReferenceLimit)};
    // From the highest L003 below -10000 down: every handled row leaves the
    // range (deleted, or L003 -1), so seeking again finds the next one.
    rc::RowPace pace;
    for (r.seek("<", below); !r.no_match() && !r.eof(); r.seek("<", below)) {
      const db::Value l003 = r.get("L003");
      if (!equals(r.get("L000"), 0) || l003.is_null() || l003.to_int() >= kNameReferenceLimit) break;
      if (pace.due()) {
        u.step_caption(rc::family_row_caption(r, " 変換中"));
        rc::process_messages(u.rc);
      }
      const std::string name = required_text(u.database(), table, r, "A000");
      const std::int64_t group = std::llabs(l003.to_int());
      const Resolution found = resolve(name, group);
      if (found.number == 0) {
        r.del();
        u.info_record("", std::string(u.kind.file_text) + " " + table +
                              " 名称参照を解決できない行を削除しました。",
                      "A000=" + name + ", L003=" + l003.to_text() + ": " + found.reason);
      } else {
        r.edit();
        r.set("A000", db::Value(first_chars(name, 2) + " " + std::to_string(found.number)));
        r.set("L003", db::Value(-1));
        r.update();
      }
    }
  }
  u.step_caption(table + "ﾌｨｰﾙﾄﾞ 削除中");
  u.database().delete_index(table, "Key02");
  rc::drop_work_cache(u.rc, u.work_path(), table);
}

}  // namespace zq::user::v19
