/*
 * Reads and writes the install settings file zqvup.conf in a given folder through FakeEnv, whose
 * program folder is where a program named without a folder is looked for. Loading parses key=value
 * lines into InstallSettings and collects warnings, or throws InstallSettingsError naming the file
 * and, where there is one, the key, never a password. Saving checks the values, writes the file
 * with mode 0600 and omits the optional parameter command when it is empty.
 */
#include "platform/env/install_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/env/fake_env.h"
#include "support/temp_dir.h"

namespace zq::env {
namespace {

// Every accepted key once; spaces around "=" and the value are dropped, as the workgroup and
// category lines show, and command values split into quoted words with backslash escapes.
constexpr const char* kGood =
    "# comment\n"
    "workgroup.password = wg-secret\n"
    "system.password=sys-secret\n"
    "design.password=des=ign\n"  // only the first "=" splits
    "standard.password=std\n"
    "user.password=usr\n"
    "learning.password=\n"       // an empty password is allowed
    "other.password=oth\n"
    "work.password=wrk\n"
    "update.password=upd\n"
    "category = 19\n"
    "zq.command=/opt/zq/bin/zq --restart\n"
    "pavisto.command=\"RM Pavisto\" \"a \\\"quoted\\\" arg\"\n";

class InstallSettingsTest : public ::testing::Test {
 protected:
  // Programs named without a folder resolve against this folder.
  InstallSettingsTest() { env_.set_program_folder("/opt/zq/sys/"); }
  // Writes the file, then sets its mode, so each test controls whether the loader sees it as
  // readable by others.
  void write(const std::string& text, mode_t mode = 0600) {
    std::string p = dir_.write("zqvup.conf", text);
    ::chmod(p.c_str(), mode);
  }
  test::TempDir dir_;
  FakeEnv env_;
};

TEST_F(InstallSettingsTest, LoadsEveryKey) {
  write(kGood);
  InstallSettings s = load_install_settings(env_, dir_.path());
  EXPECT_EQ(s.workgroup_password, "wg-secret");
  EXPECT_EQ(s.system_password, "sys-secret");
  EXPECT_EQ(s.design_password, "des=ign");
  EXPECT_EQ(s.learning_password, "");
  EXPECT_EQ(s.update_password, "upd");
  EXPECT_EQ(s.category, 19);
  // This command already names a folder, so its path is kept as written.
  EXPECT_EQ(s.zq_command, (Command{"/opt/zq/bin/zq", {"--restart"}}));
  // A program named without a folder lies beside this program.
  EXPECT_EQ(s.pavisto_command, (Command{"/opt/zq/sys/RM Pavisto", {"a \"quoted\" arg"}}));
  EXPECT_TRUE(s.warnings.empty());
}

TEST_F(InstallSettingsTest, SaveWritesAPrivateFileThatLoadsBack) {
  write(kGood);
  InstallSettings s = load_install_settings(env_, dir_.path());
  // The file is removed so the save creates it, making the 0600 mode the save's own and not the
  // one write set.
  ASSERT_TRUE(::remove((dir_.file("zqvup.conf")).c_str()) == 0);
  ASSERT_TRUE(save_install_settings(env_, dir_.path(), s).ok());
  struct stat st {};
  ASSERT_EQ(::stat((dir_.file("zqvup.conf")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  InstallSettings back = load_install_settings(env_, dir_.path());
  EXPECT_EQ(back.design_password, s.design_password);
  EXPECT_EQ(back.pavisto_command, s.pavisto_command);
  EXPECT_EQ(back.category, 19);

  // A password starting with a space is refused with EINVAL, as is category 20, outside the 0 to
  // 19 range the loader also enforces.
  s.user_password = " padded";
  EXPECT_EQ(save_install_settings(env_, dir_.path(), s).code(), EINVAL);
  s.user_password = "ok";
  s.category = 20;
  EXPECT_EQ(save_install_settings(env_, dir_.path(), s).code(), EINVAL);
}

TEST_F(InstallSettingsTest, TheParameterComponentIsOptional) {
  write(kGood);
  InstallSettings s = load_install_settings(env_, dir_.path());
  // A missing parameter.command loads as an empty command, and saving it writes no parameter key
  // at all.
  EXPECT_TRUE(s.parameter_command.empty());
  ASSERT_TRUE(save_install_settings(env_, dir_.path(), s).ok());
  EXPECT_EQ(test::read_file(dir_.file("zqvup.conf")).find("parameter"), std::string::npos);

  write(std::string(kGood) + "parameter.command = zqparam \"--mode x\"\n");
  s = load_install_settings(env_, dir_.path());
  EXPECT_EQ(s.parameter_command, (Command{"/opt/zq/sys/zqparam", {"--mode x"}}));
  ASSERT_TRUE(save_install_settings(env_, dir_.path(), s).ok());
  EXPECT_EQ(load_install_settings(env_, dir_.path()).parameter_command, s.parameter_command);
}

// Mode 0644 still loads, but gives one warning that must not contain any password from the file.
TEST_F(InstallSettingsTest, WarnsWhenOthersCanReadIt) {
  write(kGood, 0644);
  InstallSettings s = load_install_settings(env_, dir_.path());
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_NE(s.warnings[0].find("ほかのユーザーも読めます。chmod 600"), std::string::npos);
  EXPECT_EQ(s.warnings[0].find("secret"), std::string::npos);
}

TEST_F(InstallSettingsTest, ErrorsNameFileAndKeyButNoPassword) {
  // Replaces only the first occurrence, enough since each target text appears once in kGood.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string good = kGood;
  struct Case {
    std::string text;
    std::string key;     // the key the error must name ("" for the file)
    std::string phrase;  // part of the message
  } cases[] = {
      {replace(good, "user.password=usr\n", ""), "user.password", "キー user.password がありません。"},
      {good + "usr.password=x\n", "usr.password", "キー usr.password は使えません。"},
      {good + "system.password=sys-secret2\n", "system.password", "2 回書かれています"},
      {replace(good, "category = 19", "category = 20"), "category", "0 から 19 の整数"},
      {replace(good, "category = 19", "category = -1"), "category", "0 から 19 の整数"},
      {replace(good, "category = 19", "category = 1x"), "category", "0 から 19 の整数"},
      {replace(good, "category = 19", "category ="), "category", "0 から 19 の整数"},
      {replace(good, "zq.command=/opt", "zq.command=\"/opt"), "zq.command", "引用符が閉じていません"},
      {replace(good, "work.password=wrk", "wrk-secret"), "", "9 行目が「キー=値」の形ではありません"},
  };
  for (const auto& c : cases) {
    write(c.text);
    try {
      load_install_settings(env_, dir_.path());
      ADD_FAILURE() << "no error for key " << c.key;
    } catch (const InstallSettingsError& e) {
      std::string what = e.what();
      EXPECT_EQ(e.key(), c.key);
      EXPECT_EQ(e.file(), dir_.file("zqvup.conf"));
      EXPECT_NE(what.find(dir_.file("zqvup.conf")), std::string::npos) << what;
      EXPECT_NE(what.find(c.phrase), std::string::npos) << what;
      EXPECT_EQ(what.find("secret"), std::string::npos) << "password shown: " << what;
    }
  }
}

// No file is written here, so loading fails with an empty key and a message naming the path it
// looked for.
TEST_F(InstallSettingsTest, MissingFile) {
  try {
    load_install_settings(env_, dir_.path());
    FAIL() << "no error";
  } catch (const InstallSettingsError& e) {
    EXPECT_TRUE(e.key().empty());
    const std::string what = e.what();
    EXPECT_NE(what.find("インストール設定を読めません: ファイルまたはフォルダ '" + dir_.file("zqvup.conf") +
                        "' が見つかりません。"),
              std::string::npos)
        << what;
  }
}

}  // namespace
}  // namespace zq::env
