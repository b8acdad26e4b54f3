// Runs the zqdb program as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using zq::test::TempDir;

// Exit code of the shell command as decoded below, or -1 when it did not exit normally, plus the
// text it wrote to each stream.
struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `zqdb <args>` through the shell, with `env` (assignments) before it.
Result zqdb(const TempDir& dir, const std::string& args, const std::string& env = "") {
  // Both streams go to fixed files in the test's folder, so each call overwrites the last call's
  // output and the test only sees the latest run.
  std::string out = dir.file("stdout");
  std::string err = dir.file("stderr");
  std::string cmd = env + " '" + std::string(ZQ_BINARY_DIR) + "/zqdb' " + args + " >'" + out +
                    "' 2>'" + err + "'";
  // std::system returns a wait status; WEXITSTATUS is read only after WIFEXITED confirms a normal
  // exit.
  int status = std::system(cmd.c_str());
  Result r;
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = zq::test::read_file(out);
  r.err = zq::test::read_file(err);
  return r;
}

TEST(Zqdb, CreateThenDumpGivesTheSameDescription) {
  TempDir dir;
  std::string text = zq::test::fixture_text("every_type.json");
  zq::test::write_file(dir.file("fixture.json"), text);
  json expected = json::parse(text);
  std::string password = expected["password"];
  // The fixture's password is used to build the file and is left out of the expected dump, because
  // dump is checked both for matching the rest and for never printing the password.
  expected.erase("password");

  Result r = zqdb(dir, "create '" + dir.file("a.mdb") + "' --from '" + dir.file("fixture.json") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;

  // Password from the environment, then from a file.
  r = zqdb(dir, "dump '" + dir.file("a.mdb") + "'", "ZQDB_PASSWORD='" + password + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), expected);
  EXPECT_EQ(r.out.find(password), std::string::npos);

  zq::test::write_file(dir.file("pw"), password + "\n");
  r = zqdb(dir, "dump '" + dir.file("a.mdb") + "' --password-file '" + dir.file("pw") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), expected);

  // A wrong password fails with exit 1, and the error text must carry the code 3031.
  r = zqdb(dir, "dump '" + dir.file("a.mdb") + "'", "ZQDB_PASSWORD=wrong");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("3031"), std::string::npos) << r.err;
}

TEST(Zqdb, CreateReadsStandardInputAndReportsErrors) {
  TempDir dir;
  zq::test::write_file(dir.file("in.json"),
                       R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Long"}],
                           "rows": [[1], [2]]}]})");
  // `--from -` makes create read the description from standard input, which the shell fills from
  // in.json.
  Result r = zqdb(dir, "create '" + dir.file("b.mdb") + "' --from - <'" + dir.file("in.json") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = zqdb(dir, "dump '" + dir.file("b.mdb") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out)["tables"][0]["rows"], json::parse("[[1], [2]]"));

  // The file exists now: creating it again fails and keeps it.
  r = zqdb(dir, "create '" + dir.file("b.mdb") + "' --from - <'" + dir.file("in.json") + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("3204"), std::string::npos) << r.err;

  // The type name is misspelt on purpose; the error must name the JSON path of the bad value.
  zq::test::write_file(dir.file("bad.json"), R"({"tables": [{"name": "T", "fields": [{"name": "A", "type": "Lng"}]}]})");
  r = zqdb(dir, "create '" + dir.file("c.mdb") + "' --from '" + dir.file("bad.json") + "'");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("tables[0].fields[0].type"), std::string::npos) << r.err;
}

TEST(Zqdb, WorkgroupHasBuiltInAndGivenAccounts) {
  TempDir dir;
  zq::test::write_file(dir.file("wg.json"),
                       R"({"users": [{"name": "ZQﾕｰｻﾞｰ", "password": "wg-Secret9", "groups": ["Users"]}]})");
  // The input gives one user only; the dump must also list the built-in Admin account and the
  // Admins and Users groups.
  Result r = zqdb(dir, "workgroup '" + dir.file("ZQSYS.MDW") + "' --from '" + dir.file("wg.json") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = zqdb(dir, "dump-workgroup '" + dir.file("ZQSYS.MDW") + "'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), json::parse(R"({"groups": ["Admins", "Users"], "users": [
    {"name": "Admin", "groups": ["Admins", "Users"]}, {"name": "ZQﾕｰｻﾞｰ", "groups": ["Users"]}]})"));
  // The raw workgroup file must not contain the given password as plain text.
  EXPECT_EQ(zq::test::read_file(dir.file("ZQSYS.MDW")).find("wg-Secret9"), std::string::npos);
}

TEST(Zqdb, UsageErrors) {
  TempDir dir;
  const char* cases[] = {
      "",
      "create",
      "create x.mdb",                       // no --from
      "dump x.mdb --from y.json",           // --from is for building
      "dump x.mdb --password secret",       // no password on the command line
      "workgroup x.MDW --from",             // option without value
      "frobnicate x.mdb",
  };
  // Every malformed command line must exit with 2 and print usage text on stderr, while `--help`
  // alone exits with 0.
  for (const char* args : cases) {
    Result r = zqdb(dir, args);
    EXPECT_EQ(r.exit_code, 2) << args << "\n" << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
  }
  EXPECT_EQ(zqdb(dir, "--help").exit_code, 0);
}

}  // namespace
