// The registry import of step 24 on a keyed T330, with the run's in-memory
// registry.
#include <gtest/gtest.h>

#include "learning_fixture.h"
#include "upgrade/learning/registry_import.h"

namespace zq::learning::testing {
namespace {

// Builds a T330 row whose last two columns are an empty caption and false.
Json r(int level, const char* section, int sub, const char* item, const char* value) {
  return Json::array({level, section, sub, item, value, "", false});
}
// The five columns that now() returns, all as text, for comparing against.
std::vector<std::string> row(int level, const std::string& section, int sub, const std::string& item,
                             const std::string& value) {
  return {std::to_string(level), section, std::to_string(sub), item, value};
}

class RegistryImport : public SettingsTableTest {
 protected:
  void set(const char* section, const char* key, const char* value) {
    // ASSERT stops the test if the registry refuses the setting.
    ASSERT_TRUE(env.save_setting(ctx->app_name(), section, key, value).ok());
  }
  // The rows of one section.
  Rows section(const std::string& name) {
    Rows out;
    for (auto& row : now()) {
      if (row[1] == name) out.push_back(row);
    }
    return out;
  }
};

// Without registry settings, only VSIT.100.Width and VSIT.100.Height at level 2 go. The level 0
// copy and VSE.1.Width stay.
TEST_F(RegistryImport, NoRegistryOnlyRemovesTheTwoE200ItemsAtTheUserLevel) {
  open(Json::array({r(0, "E200", -1, "VSIT.100.Width", "1"), r(2, "E200", -1, "VSIT.100.Width", "2"),
                    r(2, "E200", -1, "VSIT.100.Height", "3"), r(2, "E200", -1, "VSE.1.Width", "4")}));
  registry_import(*table);
  EXPECT_EQ(now(), (Rows{row(0, "E200", -1, "VSIT.100.Width", "1"), row(2, "E200", -1, "VSE.1.Width", "4")}));
  // The import reports a single progress step.
  EXPECT_EQ(ui.step_texts(), (std::vector<std::string>{"ﾚｼﾞｽﾄﾘ 更新中"}));

  // Pass 5 also removes what pass 3 has just imported.
  set("E200", "VSIT.100.Height", "9");
  set("E200", "VSE.2.Width", "5");
  registry_import(*table);
  EXPECT_EQ(section("E200"), (Rows{row(0, "E200", -1, "VSIT.100.Width", "1"),
                                   row(2, "E200", -1, "VSE.1.Width", "4"),
                                   row(2, "E200", -1, "VSE.2.Width", "5")}));
}

TEST_F(RegistryImport, IniItemsAndTheirDefaultsByCategory) {
  struct Case {
    int category;
    const char* colour;
  };
  // The category, set through gintkub, decides the colour default: 0 and 4 give 0, 9 and 18 give
  // 1.
  for (const Case& c : {Case{0, "0"}, Case{9, "1"}, Case{18, "1"}, Case{4, "0"}}) {
    SCOPED_TRACE(c.category);
    ctx->gintkub = c.category;
    // open() rebuilds the table for each case.
    open(Json::array({r(0, "INI", -1, "FontName", "P"), r(2, "INI", -1, "FontName", "kept")}));
    set("INI", "FontName", "new");
    set("INI", "ﾂｰﾙﾊﾞｰ", "1");
    set("INI", "未登録", "x");  // not a listed item
    set("INI", "標内No", "7");  // a default's key is not imported as an item
    registry_import(*table);
    // The existing FontName rows keep their values over the registry's "new". 未登録 is not imported.
    // 標内No gets its default 1, not the registry's 7.
    EXPECT_EQ(section("INI"),
              (Rows{row(0, "INI", -1, "FontName", "P"), row(2, "INI", -1, "FontName", "kept"),
                    row(2, "INI", -1, "新積算体系標準ﾕｰｻﾞｰ", "0"), row(2, "INI", -1, "標内Format", ""),
                    row(2, "INI", -1, "標内Max", "3000"), row(2, "INI", -1, "標内No", "1"),
                    row(2, "INI", -1, "階層形式単位表示", "1"), row(2, "INI", -1, "階層形式画面色", c.colour),
                    row(2, "INI", -1, "階層形式表示ﾚﾍﾞﾙ", "4"), row(2, "INI", -1, "階層形式詳細表示", "1"),
                    row(2, "INI", -1, "ﾂｰﾙﾊﾞｰ", "1")}));
    // Clears the INI registry section so the next category starts without these settings.
    env.registry().delete_setting(ctx->app_name(), "INI");
  }
}

TEST_F(RegistryImport, WithoutAnIniSectionNoDefaultsButTheOtherSections) {
  open(Json::array());
  set("O010", "VSE.1.Width", "120");
  set("O010", "ActiveBar.Tool1", "on");
  set("O010_tdbgrid_0", "width26", "300");
  set("E100", "Plain", "p");
  set("E100", "ActiveBar.Bar", "O010xyz");
  set("E100", "ActiveBar.Short", "ab");
  set("m01", "a", "/x/one.mdb");
  set("m01", "b", "/x/two.mdb");
  set("m01", "c", "/x/three.mdb");
  set("m01F", "z", "/not/read.mdb");
  registry_import(*table);
  // Each ActiveBar.x key also lands as item x of the section's _activeBar section. There the
  // value's first four characters become the section name, so O010xyz turns into E100xyz and ab
  // into just E100. The m01 values become O010_file items 0, 1 and 2 in key order. m01F is not
  // read, and O010_tdbgrid_0 becomes section O010_tdbgrid with sub 0.
  EXPECT_EQ(now(), (Rows{row(2, "E100", -1, "Plain", "p"), row(2, "E100_activeBar", -1, "Bar", "E100xyz"),
                         row(2, "E100_activeBar", -1, "Short", "E100"),
                         row(2, "O010", -1, "ActiveBar.Tool1", "on"), row(2, "O010", -1, "VSE.1.Width", "120"),
                         row(2, "O010_activeBar", -1, "Tool1", "on"), row(2, "O010_file", -1, "0", "/x/one.mdb"),
                         row(2, "O010_file", -1, "1", "/x/two.mdb"), row(2, "O010_file", -1, "2", "/x/three.mdb"),
                         row(2, "O010_tdbgrid", 0, "width26", "300")}));
  // Rows made here carry an empty caption.
  ASSERT_TRUE(table->find(2, Group{"O010", -1}, "VSE.1.Width"));
  // find() leaves rs[2] on the found row, so M900 is read from it.
  EXPECT_EQ(text_of(ctx->rs[2].get("M900")), "");
}

TEST_F(RegistryImport, ReadsTheApplicationOfTheRegistrySuffixAndCutsCharactersNotBytes) {
  // With the suffix 2, only settings under ctx->app_name() are read, and the one saved under ZQ is
  // ignored.
  ctx->gstrreg = "2";
  open(Json::array());
  ASSERT_TRUE(env.save_setting("ZQ", "T000", "ActiveBar.x", "v").ok());  // another application
  set("T000", "ActiveBar.ﾂｰﾙ", "v");
  set("E100", "ActiveBar.b", "画面ABC");
  registry_import(*table);
  // 画面ABC loses four characters, not four bytes, leaving C after E100.
  EXPECT_EQ(now(), (Rows{row(2, "E100_activeBar", -1, "b", "E100C"), row(2, "T000", -1, "ActiveBar.ﾂｰﾙ", "v"),
                         row(2, "T000_activeBar", -1, "ﾂｰﾙ", "v")}));
}

}  // namespace
}  // namespace zq::learning::testing
