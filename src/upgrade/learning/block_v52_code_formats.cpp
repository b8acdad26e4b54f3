// Step 52 and the code formats of category 10 (which step 69 applies): the
// values of the "...Format" items of the general settings, rewritten in
// place where the rows exist.
#include <string>
#include <string_view>

#include "platform/db/recordset.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/settings_step.h"
#include "upgrade/learning/blocks_v52_v69.h"

namespace zq::learning {

namespace {

const Group kIni{"INI", -1};
constexpr std::string_view kStandardFormat = "標単Format";

// The installations whose standard code format stays as it is.
bool keeps_standard_format(int c) { return c == 3 || c == 9 || c == 15 || c == 18; }

struct CodeFormat {
  std::string_view kind;  // the item is the kind's name followed by "Format"
  std::string_view format;
};

// Category 10, in the order they are written; "標基Format" is emptied, not
// removed.
constexpr CodeFormat kCategory10Formats[] = {
    {"体系", "0#号明細書"},   {"内訳", "内訳表000#号"}, {"特単", "00#号単価表"},
    {"特基", "特基礎000#号"}, {"特損", "特損料000#号"}, {"標単", "00#号代価表"},
    {"機械", "00#号単価表"},  {"標基", ""},             {"標損", "標損料000#号"},
};

}  // namespace

void set_standard_code_format(rc::UpgradeContext& u) {
  if (keeps_standard_format(u.rc.gintkub)) {
    u.step_record(52, kSettingsTable);
    return;
  }
  run_settings_step(u, {52, "標準コードフォーマット 更新中", std::nullopt}, [](SettingsTable& t) {
    for (int level : kAllLevels) {
      if (!t.find(level, kIni, kStandardFormat)) continue;
      db::Recordset& rs = t.rows();
      // The section as the row spells it (Key00 finds "ini" too).
      t.show_updating(rs.get("A000").to_text());
      rs.edit();
      rs.set("M010", db::Value("単価表00#号"));
      rs.update();
    }
  });
}

void apply_category10_code_formats(SettingsTable& t) {
  for (int level : kAllLevels) {
    for (const CodeFormat& f : kCategory10Formats) {
      const int one[] = {level};
      set_item_value(t, one, kIni, std::string(f.kind) + "Format", f.format);
    }
  }
}

}  // namespace zq::learning
