// Steps 55 to 59 and 68 on the settings table T330.
//
// Steps 55 and 58 move the columns of a sheet layout to make room for new
// ones and must move each group once: the frame's transaction undoes a
// failed run as a whole, so a repeat starts from the unchanged table.
#include "upgrade/learning/blocks_v55_v59_v68_sheet_items.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runcontrol/frame/frame.h"
#include "runcontrol/run_context.h"
#include "upgrade/learning/settings_step.h"

namespace zq::learning {

namespace {

constexpr std::string_view kInitialValues = "初期値 更新中";
constexpr std::string_view kInitialAndSettings = "初期値、設定値 更新中";

const Group kIni{"INI", -1};

// The E200_ss layouts b + o, b the outer loop (the sub-kind is a 16-bit
// integer in the table).
std::vector<Group> e200_groups(std::span<const int> bases, std::span<const int> offsets) {
  std::vector<Group> out;
  for (int b : bases) {
    for (int o : offsets) out.push_back(Group{"E200_ss", b + o});
  }
  return out;
}

constexpr int kThousands[] = {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
// The layouts of steps 55 and 59, and of step 58 (the bases 111, 121 and 131
// are not among them).
constexpr int kBases55And59[] = {10, 20, 110, 120, 210, 220};
constexpr int kStep58Bases[] = {11, 21, 31, 211, 221, 231};
// Step 55 leaves the offsets 1000 to 4000 alone.
constexpr int kStep55Offsets[] = {0, 5000, 6000, 7000, 8000, 9000, 10000};

}  // namespace

void add_missing_items_or_zero(SettingsTable& t, const Group& g, std::span<const std::string> items) {
  for (const std::string& item : items) {
    const std::span<const std::string> one(&item, 1);
    add_missing_from_update(t, g, one);
    if (!t.find_default(g, item)) add_missing_default(t, g, kProductLevel, one);
  }
}

void insert_sheet_column_2(rc::UpgradeContext& u) {
  run_settings_step(u, {55, kInitialValues, rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const std::vector<std::string> added = item_keys({2});
    for (const char* section : {"E230_ss", "E250_ss"}) {
      const Group g{section, 20};
      shift_keys_guarded(t, g, kAllLevels, 18, 2, 1);
      add_missing_from_update(t, g, added);
    }
    for (const Group& g : e200_groups(kBases55And59, kStep55Offsets)) {
      shift_keys_guarded(t, g, kAllLevels, 22, 2, 1);
      add_missing_from_update(t, g, added);
    }
  });
}

void remove_web_settings_for_category10(rc::UpgradeContext& u) {
  run_settings_step(u, {56, kInitialValues, std::nullopt}, [](SettingsTable& t) {
    if (t.ctx().gintkub != 10) return;
    const int levels[] = {2, 1, 0};
    delete_item(t, levels, kIni, "ｲﾝﾀｰﾈｯﾄ");
    delete_item(t, levels, kIni, "Webﾍﾟｰｼﾞ");
  });
}

void set_e200_item3_value(rc::UpgradeContext& u) {
  run_settings_step(u, {57, kInitialValues, std::nullopt}, [](SettingsTable& t) {
    for (int sub : {1011, 1021, 1111, 1121, 1211, 1221, 1231}) {
      set_item_value(t, kAllLevels, Group{"E200_ss", sub}, item_key(3), "300");
    }
  });
}

void insert_e200_columns_27_30_31(rc::UpgradeContext& u) {
  run_settings_step(u, {58, kInitialValues, rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const std::vector<std::string> added = item_keys({27, 30, 31, 99});
    for (const Group& g : e200_groups(kStep58Bases, kThousands)) {
      shift_keys_overwrite(t, g, kAllLevels, 76, 29, 3);
      shift_keys_overwrite(t, g, kAllLevels, 28, 27, 1);
      add_missing_items_or_zero(t, g, added);
    }
  });
}

void add_e200_items_21_to_24(rc::UpgradeContext& u) {
  run_settings_step(u, {59, kInitialValues, rc::SuffixRule::r1_3_4_0}, [](SettingsTable& t) {
    const std::vector<std::string> added = item_keys({21, 22, 23, 24});
    for (const Group& g : e200_groups(kBases55And59, kThousands)) {
      add_missing_items_or_zero(t, g, added);
    }
  });
}

void remove_t000_toolbar_for_category19(rc::UpgradeContext& u) {
  run_settings_step(u, {68, kInitialAndSettings, std::nullopt}, [](SettingsTable& t) {
    if (t.ctx().gintkub != 19) return;
    delete_group(t, kAllLevels, Group{"T000_activeBar", -1});
  });
}

}  // namespace zq::learning
