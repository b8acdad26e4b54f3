/*
 * Builds a workgroup file from a JSON fixture and checks it through the workgroup functions: the
 * accounts it lists, which name and password pairs log on, that Workspace raises the same error on
 * a bad logon, and that the fixture's password is not stored as plain text. Other tests cover
 * files that are missing or not workgroups, fixtures whose account names clash and leave no file,
 * and an Admin password set through the fixture on a file that a later create leaves alone.
 */
#include "platform/db/workgroup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/db/json_fixture.h"
#include "db_test_util.h"
#include "support/temp_dir.h"

namespace zq::db {
namespace {

using test::TempDir;
using testing::error_number;

// One extra group and two users; Admin and the Admins and Users groups are not listed here but
// appear in the dump, so the file creation adds them.
constexpr const char* kWorkgroup = R"({
  "groups": ["Estimators"],
  "users": [
    {"name": "ZQﾕｰｻﾞｰ", "password": "wg-Secret9", "groups": ["Users"]},
    {"name": "Kato", "password": "kato", "groups": ["Estimators", "Admins"]}
  ]
})";

class WorkgroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    create_workgroup_from_json(path_, nlohmann::json::parse(kWorkgroup));
  }
  TempDir dir_;
  // Initialised after dir_ because members are initialised in declaration order, and the path is
  // taken from the temporary folder.
  std::string path_ = dir_.file("ZQSYS.MDW");
};

TEST_F(WorkgroupTest, HoldsBuiltInAndGivenAccounts) {
  nlohmann::json expected = nlohmann::json::parse(R"({
    "groups": ["Admins", "Estimators", "Users"],
    "users": [
      {"name": "Admin", "groups": ["Admins", "Users"]},
      {"name": "Kato", "groups": ["Admins", "Estimators", "Users"]},
      {"name": "ZQﾕｰｻﾞｰ", "groups": ["Users"]}
    ]
  })");
  // Dumping and parsing back compares the content as JSON values; the dump lists no passwords, and
  // it adds Users to the second account, which the fixture gave only Estimators and Admins.
  EXPECT_EQ(nlohmann::json::parse(dump_workgroup_json(path_).dump()), expected);
}

TEST_F(WorkgroupTest, LogonChecksAccountAndPassword) {
  struct Case {
    const char* user;
    const char* password;
    int number;
  } cases[] = {
      {"ZQﾕｰｻﾞｰ", "wg-Secret9", 0},
      {"Admin", "", 0},
      {"admin", "", 0},  // account names ignore ASCII case, as Jet's do
      {"Kato", "kato", 0},
      {"ZQﾕｰｻﾞｰ", "wg-secret9", err::kNotWorkgroupAccount},  // passwords do not
      {"ZQﾕｰｻﾞｰ", "", err::kNotWorkgroupAccount},
      {"Admin", "wg-Secret9", err::kNotWorkgroupAccount},
      {"Nobody", "", err::kNotWorkgroupAccount},
      {"Users", "", err::kNotWorkgroupAccount},  // a group cannot log on
      {"", "", err::kNotWorkgroupAccount},
  };
  // error_number yields 0 when the call raises nothing, so the 0 rows check a successful logon.
  for (const Case& c : cases) {
    EXPECT_EQ(error_number([&] { verify_workgroup_login(path_, c.user, c.password); }), c.number)
        << c.user << " / " << c.password;
  }
}

// Constructing a Workspace performs the logon, so a bad password throws from the constructor.
TEST_F(WorkgroupTest, WorkspaceLogonRaises3029OnMismatch) {
  EXPECT_EQ(error_number([&] { Workspace ws(path_, "ZQﾕｰｻﾞｰ", "wrong"); }),
            err::kNotWorkgroupAccount);
  Workspace ws(path_, "ZQﾕｰｻﾞｰ", "wg-Secret9");
  EXPECT_EQ(ws.user(), "ZQﾕｰｻﾞｰ");
}

// Reads the file's raw bytes and requires that the fixture's password does not appear in them.
TEST_F(WorkgroupTest, StoresNoPasswordInTheClear) {
  std::string bytes = test::read_file(path_);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("wg-Secret9"), std::string::npos);
}

// A missing file and a file that is not a workgroup give different errors, and reading the file
// fails the same way as logging on to it.
TEST(Workgroup, UnusableFiles) {
  TempDir dir;
  EXPECT_EQ(error_number([&] { verify_workgroup_login(dir.file("none.MDW"), "Admin", ""); }),
            err::kFileNotFound);
  test::write_file(dir.file("text.MDW"), "not a workgroup\n");
  EXPECT_EQ(error_number([&] { verify_workgroup_login(dir.file("text.MDW"), "Admin", ""); }),
            err::kWorkgroupUnusable);
  EXPECT_EQ(error_number([&] { read_workgroup(dir.file("text.MDW")); }), err::kWorkgroupUnusable);
}

// User and group names share one namespace that ignores case, and it includes the built-in
// accounts, so each case clashes with another name or with Admin or Users.
TEST(Workgroup, CreationErrorsLeaveNoFile) {
  TempDir dir;
  struct Case {
    const char* json;
    int number;
  } cases[] = {
      {R"({"users": [{"name": "A", "groups": ["Missing"]}]})", err::kItemNotFound},
      {R"({"users": [{"name": "A"}, {"name": "a"}]})", err::kAccountExists},
      {R"({"groups": ["Staff"], "users": [{"name": "Staff"}]})", err::kAccountExists},
      {R"({"groups": ["Admin"]})", err::kAccountExists},
      {R"({"users": [{"name": "Users"}]})", err::kAccountExists},
  };
  for (const Case& c : cases) {
    std::string path = dir.file("bad.MDW");
    EXPECT_EQ(error_number([&] { create_workgroup_from_json(path, nlohmann::json::parse(c.json)); }),
              c.number)
        << c.json;
    // The same path serves every case, which works only because each failed creation leaves no
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(path)) << c.json;
  }
  // An unknown top-level key is a fixture error thrown as FixtureError, not a database error
  // number.
  EXPECT_THROW(create_workgroup_from_json(dir.file("x.MDW"), nlohmann::json::parse(R"({"user": []})")),
               FixtureError);
}

// A user entry named Admin sets the built-in account's password instead of clashing with it, so
// the empty password stops working.
TEST(Workgroup, AdminPasswordCanBeSetAndExistingFileIsKept) {
  TempDir dir;
  std::string path = dir.file("ZQSYS.MDW");
  create_workgroup_from_json(path, nlohmann::json::parse(
                                       R"({"users": [{"name": "Admin", "password": "adm"}]})"));
  EXPECT_EQ(error_number([&] { verify_workgroup_login(path, "Admin", "adm"); }), 0);
  EXPECT_EQ(error_number([&] { verify_workgroup_login(path, "Admin", ""); }),
            err::kNotWorkgroupAccount);
  // Creating over an existing file fails with kFileExists and leaves the file alone, as the later
  // logon with the same password shows.
  EXPECT_EQ(error_number([&] { create_workgroup(path, {}, {}); }), err::kFileExists);
  EXPECT_EQ(error_number([&] { verify_workgroup_login(path, "Admin", "adm"); }), 0);
}

}  // namespace
}  // namespace zq::db
