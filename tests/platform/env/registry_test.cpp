/*
 * Tests the settings registry through both of its implementations. A parameterized fixture runs
 * one contract against the memory registry and the file registry. Names match regardless of case
 * but keep their first spelling, and sections keep the order of first saves. Deletes work per key
 * or per section, machine values must fit CP932, and awkward characters round-trip unchanged.
 * File-only tests check owner-only persistence without leftovers, sharing between instances,
 * refusing to overwrite a damaged file, and how the default path comes from the environment.
 */
#include "platform/env/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace zq::env {
namespace {

// The behaviour both registries share, run against each of them.
class RegistryContract : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    reg_ = GetParam() ? new_file_registry(dir_.file("cfg/zq/registry")) : new_memory_registry();
  }
  test::TempDir dir_;
  std::unique_ptr<Registry> reg_;
};

TEST_P(RegistryContract, NamesIgnoreCaseAndKeepFirstSpelling) {
  ASSERT_TRUE(reg_->save_setting("ZQ", "setup", "path", "/est").ok());
  EXPECT_EQ(reg_->get_setting("zq", "SETUP", "Path"), "/est");
  // The differently cased names address the stored setting, so the value is replaced while the key
  // keeps its first spelling "path", as the next check shows.
  ASSERT_TRUE(reg_->save_setting("zq", "Setup", "PATH", "/est2").ok());  // same setting
  EXPECT_EQ(reg_->get_all_settings("ZQ", "setup"), (SettingPairs{{"path", "/est2"}}));
  EXPECT_EQ(reg_->get_setting("ZQ", "setup", "other", "dflt"), "dflt");
  EXPECT_EQ(reg_->get_setting("ZQ2", "setup", "path", "dflt"), "dflt");  // apps are apart
}

TEST_P(RegistryContract, SectionKeepsOrderOfFirstSave) {
  for (const char* k : {"b", "a", "c"}) ASSERT_TRUE(reg_->save_setting("ZQ", "s", k, k).ok());
  // "A" updates the existing "a" in place rather than appending a fourth entry, so the order stays
  // b, a, c.
  ASSERT_TRUE(reg_->save_setting("ZQ", "s", "A", "again").ok());
  EXPECT_EQ(reg_->get_all_settings("ZQ", "s"),
            (SettingPairs{{"b", "b"}, {"a", "again"}, {"c", "c"}}));
  EXPECT_TRUE(reg_->get_all_settings("ZQ", "missing").empty());
}

TEST_P(RegistryContract, Delete) {
  ASSERT_TRUE(reg_->save_setting("ZQ", "s", "k1", "1").ok());
  ASSERT_TRUE(reg_->save_setting("ZQ", "s", "k2", "2").ok());
  EXPECT_TRUE(reg_->delete_setting("ZQ", "S", "K1").ok());
  EXPECT_EQ(reg_->get_all_settings("ZQ", "s"), (SettingPairs{{"k2", "2"}}));
  // Deleting a key that is already gone reports ENOENT rather than succeeding.
  EXPECT_EQ(reg_->delete_setting("ZQ", "s", "k1").code(), ENOENT);
  // Without a key the whole section goes, and listing it afterwards gives an empty result, the
  // same as for a section never saved.
  EXPECT_TRUE(reg_->delete_setting("ZQ", "s").ok());  // the whole section
  EXPECT_TRUE(reg_->get_all_settings("ZQ", "s").empty());
}

TEST_P(RegistryContract, MachineValuesMustFitCp932) {
  ASSERT_TRUE(reg_->set_machine_value("SOFTWARE\\velkarin\\ZQ", "名前", "値ｱ").ok());
  EXPECT_EQ(reg_->get_machine_value("software\\VELKARIN\\zq", "名前"), "値ｱ");
  // The emoji has no CP932 form, so the save is refused with EILSEQ and no value is left behind.
  EXPECT_EQ(reg_->set_machine_value("SOFTWARE\\velkarin\\ZQ", "x", "😀").code(), EILSEQ);
  EXPECT_FALSE(reg_->get_machine_value("SOFTWARE\\velkarin\\ZQ", "x"));
}

TEST_P(RegistryContract, TextsSurviveAsWritten) {
  // Tabs, line breaks, backslashes, quotes and separator characters must round-trip in section,
  // key and value alike.
  const std::string odd = "tab\tnew\nline\rback\\slash=;,\"";
  ASSERT_TRUE(reg_->save_setting("ZQ", odd, odd, odd).ok());
  EXPECT_EQ(reg_->get_setting("ZQ", odd, odd), odd);
  ASSERT_TRUE(reg_->save_setting("ZQ", "s", "empty", "").ok());
  EXPECT_EQ(reg_->get_setting("ZQ", "s", "empty", "dflt"), "");  // present, not defaulted
}

// Bool runs each contract test twice: false builds the memory registry and true the file registry.
INSTANTIATE_TEST_SUITE_P(MemoryAndFile, RegistryContract, ::testing::Bool());

TEST(FileRegistry, PersistsPrivatelyWithoutLeftovers) {
  test::TempDir dir;
  std::string path = dir.file("new/zq/registry");
  // A second instance reads the setting under differently cased names, which shows the save
  // reached the file.
  ASSERT_TRUE(new_file_registry(path)->save_setting("ZQ", "mainte", "Mainte.verflg", "1").ok());
  EXPECT_EQ(new_file_registry(path)->get_setting("ZQ", "MAINTE", "mainte.verflg"), "1");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Owner read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Besides the file and its lock file, nothing may remain, such as a temporary file from the
  // save.
  for (const auto& e : std::filesystem::directory_iterator(dir.file("new/zq"))) {
    std::string name = e.path().filename();
    EXPECT_TRUE(name == "registry" || name == "registry.lock") << "left over: " << name;
  }
}

TEST(FileRegistry, SeesWritesOfAnotherInstance) {
  test::TempDir dir;
  auto a = new_file_registry(dir.file("registry"));
  auto b = new_file_registry(dir.file("registry"));
  ASSERT_TRUE(a->save_setting("ZQ", "s", "k1", "1").ok());
  // b saves after a, so b must read the file again before writing it, or k1 would be lost.
  ASSERT_TRUE(b->save_setting("ZQ", "s", "k2", "2").ok());  // keeps a's write
  EXPECT_EQ(a->get_all_settings("ZQ", "s"), (SettingPairs{{"k1", "1"}, {"k2", "2"}}));
}

TEST(FileRegistry, NeverOverwritesADamagedFile) {
  test::TempDir dir;
  std::string path = dir.write("registry", "S\tonly-two-fields\n");
  auto reg = new_file_registry(path);
  EXPECT_EQ(reg->get_setting("ZQ", "s", "k", "dflt"), "dflt");
  // The line has too few fields to parse. Reads fall back to the default, but a save fails with
  // EBADMSG and leaves the file's bytes as they were.
  EXPECT_EQ(reg->save_setting("ZQ", "s", "k", "v").code(), EBADMSG);
  EXPECT_EQ(test::read_file(path), "S\tonly-two-fields\n");
}

TEST(FileRegistry, DefaultPathFromEnvironment) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  } saved[] = {{"ZQ_REGISTRY", "", false}, {"XDG_CONFIG_HOME", "", false}, {"HOME", "", false}};
  // The three variables are saved here and restored at the end, so the test leaves the process
  // environment as it found it.
  for (auto& s : saved)
    if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;

  ::setenv("ZQ_REGISTRY", "/r/explicit", 1);
  ::setenv("XDG_CONFIG_HOME", "/x", 1);
  ::setenv("HOME", "/h", 1);
  // A non-empty ZQ_REGISTRY wins, then XDG_CONFIG_HOME plus zq/registry, then HOME plus
  // .config/zq/registry. An empty ZQ_REGISTRY counts as unset.
  EXPECT_EQ(default_registry_path(), "/r/explicit");
  ::setenv("ZQ_REGISTRY", "", 1);
  EXPECT_EQ(default_registry_path(), "/x/zq/registry");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(default_registry_path(), "/h/.config/zq/registry");

  for (auto& s : saved)
    s.set ? ::setenv(s.name, s.value.c_str(), 1) : ::unsetenv(s.name);
}

}  // namespace
}  // namespace zq::env
