// Steps 38 to 50: the download-maintenance settings exported to the
// machine-wide registry, the E200 and E610 layouts and several screen
// layouts reloaded from the defaults, general settings removed for the
// categories without internet access, the toolbar sections dropped and the
// download setting reset.
#include <array>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/recordset.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/learning_steps.h"
#include "upgrade/learning/settings_step.h"

namespace zq::learning {

namespace {

const Group kIni{"INI", -1};
constexpr std::string_view kDownload = "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ";
constexpr std::string_view kSummary = "総括表示";
constexpr std::string_view kInternet = "ｲﾝﾀｰﾈｯﾄ";
constexpr int kE200Bases[] = {11, 21, 31, 111, 121, 131, 211, 221, 231};
constexpr int kProductOnly[] = {kProductLevel};
constexpr int kUserOnly[] = {kUserLevel};

// The installations without internet access (categories 3, 9, 15 and 18).
bool offline_category(int c) { return c == 3 || c == 9 || c == 15 || c == 18; }

// The machine-wide key of the installation's general settings.
std::string export_key(const rc::RunContext& ctx) {
  return "SOFTWARE\\velkarin\\" + ctx.app_name() + "\\INI";
}

// The value of a general setting as the program reads it: the highest level
// that has the row decides; a Null there (or no row at all) is the empty text.
std::string effective_setting(SettingsTable& t, std::string_view item) {
  for (int level : {2, 1, 0}) {
    if (!t.find(level, kIni, item)) continue;
    const db::Value v = t.rows().get("M010");
    return v.is_null() ? std::string() : v.to_text();
  }
  return {};
}

// Writes one general setting to the machine-wide key; a refused write is
// recorded with its reason and the step goes on.
void export_setting(rc::UpgradeContext& u, SettingsTable& t, std::string_view item) {
  const std::string key = export_key(u.rc);
  const std::string value = effective_setting(t, item);
  std::string reason;
  if (rc::reg_setvalue(u.rc, rc::kHkeyLocalMachine, key, item, rc::kRegSz, db::Value(value), &reason) == 0) {
    u.info_record("ﾚｼﾞｽﾄﾘ",
                  "HKEY_LOCAL_MACHINE\\" + key + " の " + std::string(item) + "(" + value + ") を書き込めませんでした。",
                  reason);
  }
}

// The number a text begins with, blanks skipped; 0 when there is none.
double leading_number(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(c);
  }
  std::size_t i = 0;
  std::string num;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) num.push_back(s[i++]);
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    num.push_back(s[i++]);
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    num.push_back(s[i++]);
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      num.push_back(s[i++]);
      digits = true;
    }
  }
  if (!digits) return 0;
  if (i + 1 < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exp = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exp.push_back(s[j++]);
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) exp.push_back(s[j++]);
      num += exp;
    }
  }
  try {
    return std::stod(num);
  } catch (const std::out_of_range&) {
    return 0;  // out of range: no number the setting can hold
  }
}

void reload_product_groups(SettingsTable& t, std::initializer_list<Group> groups) {
  for (const Group& g : groups) replace_group(t, g, kProductOnly);
}

// Steps 45 and 46: the user's copies go (except where the category keeps
// them), then level 0 comes from the defaults.
void reset_user_and_reload(SettingsTable& t, std::initializer_list<Group> groups) {
  if (!offline_category(t.ctx().gintkub)) {
    for (const Group& g : groups) delete_group(t, kUserOnly, g);
  }
  reload_product_groups(t, groups);
}

}  // namespace

void export_download_settings(rc::UpgradeContext& u) {
  run_settings_step(u, {38, "初期値 更新中", std::nullopt}, [&u](SettingsTable& t) {
    for (std::string_view item : {kDownload, std::string_view("ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ最低速度"),
                                  std::string_view("ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ推奨速度")}) {
      export_setting(u, t, item);
    }
  });
}

void reload_e200_layouts_and_add_items(rc::UpgradeContext& u) {
  run_settings_step(u, {39, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    db::Recordset& rs = t.rows();
    for (int base : kE200Bases) {
      const Group g{"E200_ss", base};
      replace_group(t, g, kProductOnly);
      if (!t.has_group(kUserLevel, g)) continue;
      // Only the items the group lacks: a repeat finds them present.
      for (int n = 82; n <= 98; ++n) {
        const std::string key = item_key(n);
        if (t.find(kUserLevel, g, key)) continue;
        rs.add_new();
        rs.set("B000", db::Value(0));
        rs.set("L000", db::Value(kUserLevel));
        rs.set("A000", db::Value(g.section));
        rs.set("I000", db::Value(g.sub_kind));
        rs.set("A001", db::Value(key));
        rs.set("M010", db::Value("0"));
        rs.update();
      }
    }
  });
}

void remove_internet_setting(rc::UpgradeContext& u) {
  run_settings_step(u, {40, "初期値 更新中", std::nullopt}, [](SettingsTable& t) {
    if (!offline_category(t.ctx().gintkub)) return;
    delete_item(t, kAllLevels, kIni, kInternet);
  });
}

void reload_e200_layout_variants(rc::UpgradeContext& u) {
  run_settings_step(u, {41, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    for (int m = 0; m <= 10; ++m) {
      for (int base : kE200Bases) replace_group(t, Group{"E200_ss", 1000 * m + base}, kProductOnly);
    }
  });
}

void remove_internet_and_summary_settings(rc::UpgradeContext& u) {
  run_settings_step(u, {42, "初期値 更新中", std::nullopt}, [](SettingsTable& t) {
    if (!offline_category(t.ctx().gintkub)) return;
    delete_item(t, kAllLevels, kIni, kInternet);
    delete_item(t, kAllLevels, kIni, kSummary);
  });
}

void reload_e610_layouts(rc::UpgradeContext& u) {
  run_settings_step(u, {43, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    reload_product_groups(t, {{"E610_ss", 0}, {"E610_ss", 1}});
  });
}

void reload_screen_layouts(rc::UpgradeContext& u) {
  run_settings_step(u, {44, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    reload_product_groups(
        t, {{"F000_ss", 41}, {"F300_ss", 0}, {"E253", -1}, {"E253_ss", 0}, {"I000", -1}});
  });
}

void reset_f000_f300_e253_layouts(rc::UpgradeContext& u) {
  run_settings_step(u, {45, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    reset_user_and_reload(t, {{"F000_ss", 41}, {"F300_ss", 0}, {"E253_ss", 0}});
  });
}

void reset_f000_t000_f300_layouts(rc::UpgradeContext& u) {
  run_settings_step(u, {46, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    reset_user_and_reload(t, {{"F000_ss", 46}, {"T000_ss", 0}, {"F300_ss", 0}});
  });
}

void remove_user_summary_setting(rc::UpgradeContext& u) {
  run_settings_step(u, {47, "初期値 更新中", std::nullopt}, [](SettingsTable& t) {
    if (offline_category(t.ctx().gintkub)) return;
    if (!t.find(1, kIni, kSummary)) return;
    delete_item(t, kUserOnly, kIni, kSummary, /*caption=*/true);
  });
}

void reload_e310_layout(rc::UpgradeContext& u) {
  run_settings_step(u, {48, "初期値 更新中", rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    reload_product_groups(t, {{"E310_ss", 21}});
  });
}

void remove_toolbar_sections(rc::UpgradeContext& u) {
  run_settings_step(u, {49, "初期値 更新中", std::nullopt}, [](SettingsTable& t) {
    for (const char* screen : {"E200", "O010", "O020", "O030", "O031", "O032", "O050", "O060",
                               "O070", "O080", "O090", "O110", "F000"}) {
      delete_group(t, kAllLevels, Group{std::string(screen) + "_activeBar", -1});
    }
  });
}

void reset_download_setting(rc::UpgradeContext& u) {
  if (offline_category(u.rc.gintkub)) {
    u.step_record(50, kSettingsTable);
    return;
  }
  run_settings_step(u, {50, "ﾀﾞｳﾝﾛｰﾄﾞﾒﾝﾃﾅﾝｽ 更新中", std::nullopt}, [&u](SettingsTable& t) {
    bool changed = false;
    db::Recordset& rs = t.rows();
    for (int level : kAllLevels) {
      if (!t.find(level, kIni, kDownload)) continue;
      t.show_updating(rs.get("A000").to_text());
      const db::Value v = rs.get("M010");
      if (leading_number(v.is_null() ? std::string() : v.to_text()) <= 1) continue;
      rs.edit();
      rs.set("M010", db::Value("0"));
      rs.update();
      changed = true;
    }
    // The registry copy written by step 38 follows the table.
    if (changed) export_setting(u, t, kDownload);
  });
}

}  // namespace zq::learning
