/*
 * Copies learning settings from the registry into T330 at the user level, section by section. An
 * Import object reads each section's pairs with ctx.env.get_all_settings under the run's
 * application name. registry_import runs the passes in a fixed order: INI items and defaults,
 * whole screen sections, E100's plain keys, the E200 removals, grid columns, toolbar keys, then
 * recent-file lists. Every write goes through add_registry_setting, which adds a row only when its
 * key is absent. So a value already in the table, or written by an earlier pass, wins over later
 * ones.
 */
#include "upgrade/learning/registry_import.h"

#include <string>

#include "platform/db/utf8.h"
#include "platform/env/env.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/run_context.h"

namespace zq::learning {

namespace {

// Sub-kinds of the imported rows.
constexpr int kNamed = -1;
// Sub-kind of the grid-column rows; every other row this import writes uses kNamed.
constexpr int kGridColumns = 0;

// Ten characters long, which is why the toolbar passes drop 10 characters from each key.
constexpr std::string_view kToolbarPrefix = "ActiveBar.";

// Keys of section "INI" that are imported; every other key is ignored.
constexpr std::string_view kIniItems[] = {
    "ﾂｰﾙﾊﾞｰ", "ｽﾃｰﾀｽﾊﾞｰ", "ﾌｧﾝｸｼｮﾝ", "出力会社名", "ﾊﾞｯｸ画面", "現在位置",
    "FontBold", "FontItalic", "FontName", "FontSize", "ActiveBarFontBold", "ActiveBarFontItalic",
    "ActiveBarFontName", "ActiveBarFontSize", "ｽﾀｰﾄﾒﾆｭｰ", "選択ｲﾒｰｼﾞ", "選択ｽﾀｲﾙ", "ﾂｰﾙｲﾒｰｼﾞ",
    "ﾂｰﾙｽﾀｲﾙ", "出力住所", "出力氏名", "日付の書式", "内訳Format", "特単Format",
    "特基Format", "特損Format", "体系Format", "内訳No", "特単No", "特基No",
    "特損No", "体系No", "水替計算式", "ｲﾝﾀｰﾈｯﾄ", "Webﾍﾟｰｼﾞ", "階層選択",
    "端数処理", "ﾒﾓﾘﾁｪｯｸ", "数量条件未入力", "標準帳票ﾊﾟﾀｰﾝ表示", "設計書書き出しﾒｯｾｰｼﾞ", "電卓自動表示",
    "標基Format", "標損Format", "標基No", "標損No", "入力形式", "明細行数",
    "単価(基本単価)", "単価(市場単価)", "新積算体系入力", "標基Max", "標損Max",
};

// Settings of "INI" added where missing when the registry has an "INI"
// section: the value for categories 3, 9, 15 and 18, and for every other.
struct IniDefault {
  std::string_view key;
  // Used when is_category3 holds for ctx.gintkub; otherwise the value in `other` is used.
  std::string_view category3;
  std::string_view other;
};
// Added after the imported INI items, and only when the registry's INI section is non-empty. Since
// add_registry_setting skips present rows, a key the registry or the table already holds keeps its
// value.
constexpr IniDefault kIniDefaults[] = {
    {"標内Format", "", ""},
    {"標内No", "1", "1"},
    {"標内Max", "3000", "3000"},
    {"新積算体系標準ﾕｰｻﾞｰ", "0", "0"},
    {"階層形式画面色", "1", "0"},
    {"階層形式表示ﾚﾍﾞﾙ", "4", "4"},
    {"階層形式詳細表示", "1", "1"},
    {"階層形式単位表示", "1", "1"},
};

// Screen sections imported whole ("E100" is not among them: its plain keys
// and its toolbar keys are imported apart).
constexpr std::string_view kScreenSections[] = {
    "C000", "C010", "D000", "D010", "X100", "E101", "E102", "E103", "E104", "E105",
    "E106", "E120", "E130", "E140", "E150", "E160", "E190", "E200", "E201", "E202",
    "E208", "E209", "E210", "E220", "E230", "E250", "E252", "E253", "E256", "E259",
    "E270", "E280", "E290", "E300", "E304", "E310", "E311", "E312", "E356", "F000",
    "F001", "F010", "F100", "F200", "G000", "G100", "H000", "I000", "I010", "I100",
    "K000", "K010", "N000", "O000", "O010", "O011", "O020", "O021", "O022", "O030",
    "O031", "O032", "O033", "O034", "O039", "O050", "O051", "O052", "O053", "O054",
    "O055", "O056", "O057", "O058", "O059", "O060", "O070", "O071", "O072", "O080",
    "O090", "O091", "O092", "O093", "O110", "O111", "O120", "P100", "P101", "P102",
    "P103", "P200", "P300", "P900", "P901", "R000", "S000", "S010", "S100", "S200",
    "T000", "T050", "T100", "T200", "T201", "T210", "T220", "T300", "T310", "T400",
    "T500", "T510", "T600", "T610", "U000", "U050", "U060", "V000", "W000", "X000",
    "X010",
};

// Screens whose grid columns are imported (registry section: the target
// section followed by "_0").
constexpr std::string_view kGridScreens[] = {"O010", "O020", "O022"};

// Screens whose toolbar keys ("ActiveBar." ...) go to their "_activeBar"
// sections.
constexpr std::string_view kToolbarScreens[] = {
    "E200", "O010", "O020", "O030", "O031", "O032", "O050", "O060",
    "O080", "O070", "O090", "O110", "O120", "T000", "F000",
};

// Recent-file lists: the screen and the registry section holding its list.
struct FileList {
  std::string_view screen;
  std::string_view section;
};
constexpr FileList kFileLists[] = {
    {"E200", "m00F"}, {"O010", "m01"},  {"O020", "m02F"}, {"O030", "m03F"}, {"O031", "m04"},
    {"O032", "m05F"}, {"O050", "m06F"}, {"O060", "m07"},  {"O080", "m08F"}, {"O070", "m09F"},
    {"O090", "m10"},  {"O110", "m11F"}, {"O120", "m12F"},
};

// Deleted at the user level only, after the screen sections, so it also removes the copies of
// these keys that the E200 screen section just imported.
constexpr std::string_view kE200Removed[] = {"VSIT.100.Width", "VSIT.100.Height"};

bool is_category3(int category) {
  return category == 3 || category == 9 || category == 15 || category == 18;
}

// `text` without its first `n` characters (not bytes).
std::string_view drop_chars(std::string_view text, int n) {
  // Advances i one UTF-8 character per step and stops early at the end of the text, so an n beyond
  // the character count gives an empty view.
  std::size_t i = 0;
  for (int k = 0; k < n && i < text.size(); ++k) db::utf8::next(text, i);
  return text.substr(i);
}

bool is_toolbar_key(std::string_view key) { return key.starts_with(kToolbarPrefix); }

class Import {
 public:
  // app_ copies the run's application name once; every section read uses it.
  explicit Import(SettingsTable& t) : t_(t), ctx_(t.ctx()), app_(t.ctx().app_name()) {}

  env::SettingPairs section(std::string_view name) {
    return ctx_.env.get_all_settings(app_, name);
  }

  void ini_items() {
    // An empty or absent INI section skips both the listed items and the defaults below.
    const env::SettingPairs pairs = section("INI");
    if (pairs.empty()) return;
    // Each registry key is compared exactly with kIniItems; keys not listed are dropped.
    for (const auto& [key, value] : pairs) {
      for (std::string_view listed : kIniItems) {
        if (key == listed) {
          add_registry_setting(t_, "INI", kNamed, key, value);
          break;
        }
      }
    }
    // For example, gintkub 9 picks the category3 column, so 階層形式画面色 gets "1" instead of "0".
    const bool c3 = is_category3(ctx_.gintkub);
    for (const IniDefault& d : kIniDefaults) {
      add_registry_setting(t_, "INI", kNamed, d.key, c3 ? d.category3 : d.other);
    }
  }

  void screens() {
    // Each listed section is copied key by key under the same section name with kNamed; a section
    // the registry lacks gives no pairs.
    for (std::string_view code : kScreenSections) {
      for (const auto& [key, value] : section(code)) add_registry_setting(t_, code, kNamed, key, value);
    }
  }

  void e100_settings() {
    // Toolbar keys of E100 are left to toolbars(), which rewrites their values.
    for (const auto& [key, value] : section("E100")) {
      if (!is_toolbar_key(key)) add_registry_setting(t_, "E100", kNamed, key, value);
    }
  }

  void remove_e200_items() {
    const Group e200{"E200", kNamed};
    // delete_item takes a list of levels; here the list holds only the user level.
    const int user_level[] = {kUserLevel};
    for (std::string_view item : kE200Removed) delete_item(t_, user_level, e200, item);
  }

  void grid_columns() {
    for (std::string_view code : kGridScreens) {
      // For example, O010 reads registry section "O010_tdbgrid_0" and writes to group
      // ("O010_tdbgrid", kGridColumns).
      const std::string target = std::string(code) + "_tdbgrid";
      for (const auto& [key, value] : section(target + "_0")) {
        add_registry_setting(t_, target, kGridColumns, key, value);
      }
    }
  }

  void toolbars() {
    for (std::string_view code : kToolbarScreens) {
      const std::string target = std::string(code) + "_activeBar";
      // Reads the plain screen section again, keeping only keys with the toolbar prefix. These are
      // stored under <code>_activeBar without the prefix, so "ActiveBar.X" becomes key "X".
      for (const auto& [key, value] : section(code)) {
        if (is_toolbar_key(key)) {
          add_registry_setting(t_, target, kNamed, drop_chars(key, 10), value);
        }
      }
    }
    // E100's toolbar: its values name the screen in their first four
    // characters, which become "E100".
    for (const auto& [key, value] : section("E100")) {
      // For example, a value "ABCDrest" is stored as "E100rest".
      if (is_toolbar_key(key)) {
        add_registry_setting(t_, "E100_activeBar", kNamed, drop_chars(key, 10),
                             "E100" + std::string(drop_chars(value, 4)));
      }
    }
  }

  void file_lists() {
    for (const FileList& f : kFileLists) {
      // Rows are keyed by position: the n-th pair becomes key "0", "1", and so on. So the order
      // get_all_settings returns decides the numbering, and the registry's own key names are
      // discarded.
      const std::string target = std::string(f.screen) + "_file";
      const env::SettingPairs pairs = section(f.section);
      for (std::size_t n = 0; n < pairs.size(); ++n) {
        add_registry_setting(t_, target, kNamed, std::to_string(n), pairs[n].second);
      }
    }
  }

 private:
  SettingsTable& t_;
  rc::RunContext& ctx_;
  std::string app_;
};

}  // namespace

void add_registry_setting(SettingsTable& t, std::string_view section, int sub_kind,
                          std::string_view key, std::string_view value) {
  // Group copies the section into a std::string, so the string_view arguments need only live for
  // the call.
  const Group g{std::string(section), sub_kind};
  // The seek moves T330's current row; nothing is overwritten, whether the row came from the table
  // or from an earlier pass.
  if (t.find(kUserLevel, g, key)) return;
  add_row(t, kUserLevel, g, key, value);
}

void registry_import(SettingsTable& t) {
  // Set once, before all passes.
  rc::set_step_line(t.ctx(), "ﾚｼﾞｽﾄﾘ 更新中");
  Import im(t);
  // The order matters. ini_items runs first so imported INI values take precedence over its
  // defaults. remove_e200_items runs after screens so it also deletes the E200 sizes that screens
  // just copied.
  im.ini_items();
  im.screens();
  im.e100_settings();
  im.remove_e200_items();
  im.grid_columns();
  im.toolbars();
  im.file_lists();
}

}  // namespace zq::learning
