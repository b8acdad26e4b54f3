// Database passwords and files that are not ours.
#include <gtest/gtest.h>

#include <fstream>

#include <sqlite3.h>

#include "db_test_util.h"
#include "platform/db/password.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::read_bytes;

TEST(Password, WrongPasswordIsRefusedAndTheRightOneOpens) {
  testing::TempDir dir;
  const std::string path = dir.file("pw.mdb");
  {
    Workspace ws;
    ws.create_database(path, "s3cret").close();
  }
  EXPECT_EQ(read_bytes(path).find("s3cret"), std::string::npos);  // only a verifier is stored
  Workspace ws;
  EXPECT_EQ(error_number([&] { ws.open_database(path, false, false, "wrong"); }), err::kBadDatabasePassword);
  EXPECT_EQ(error_number([&] { ws.open_database(path); }), err::kBadDatabasePassword);
  Database db = ws.open_database(path, false, false, "s3cret");
  // A second opening in the same run checks the password again.
  EXPECT_EQ(error_number([&] { ws.open_database(path, false, false, "S3CRET"); }), err::kBadDatabasePassword);
  Database again = ws.open_database(path, false, false, "s3cret");

  EXPECT_EQ(error_number([&] { db.change_password("nope", "new"); }), err::kBadDatabasePassword);
  db.change_password("s3cret", "new");
  db.close();
  again.close();
  Workspace ws2;
  EXPECT_EQ(error_number([&] { ws2.open_database(path, false, false, "s3cret"); }), err::kBadDatabasePassword);
  Database db2 = ws2.open_database(path, false, false, "new");
  db2.change_password("new", "");
  db2.close();
  Workspace ws3;
  ws3.open_database(path, false, false, "anything");  // no password: any opens
}

TEST(Password, CheckedAheadTheFilesOpenAsBefore) {
  testing::TempDir dir;
  const std::string a = dir.file("a.mdb");
  const std::string b = dir.file("b.mdb");
  const std::string foreign = dir.file("foreign.mdb");
  {
    Workspace ws;
    ws.create_database(a, "a1").close();
    ws.create_database(b, "b1").close();
  }
  std::ofstream(foreign) << "not a database";
  Workspace ws;
  ws.check_passwords_ahead(
      {{a, "a1"}, {b, "wrong"}, {foreign, "x"}, {dir.file("missing.mdb"), "x"}, {a, "a1"}});
  // A password checked ahead opens its file; any other is refused as ever.
  EXPECT_EQ(error_number([&] { ws.open_database(a, false, false, "A1"); }), err::kBadDatabasePassword);
  Database da = ws.open_database(a, false, false, "a1");
  EXPECT_EQ(error_number([&] { ws.open_database(b, false, false, "wrong"); }), err::kBadDatabasePassword);
  Database db = ws.open_database(b, false, false, "b1");
  EXPECT_EQ(error_number([&] { ws.open_database(foreign, false, false, "x"); }), err::kNotADatabase);
  // An open file is passed over.
  ws.check_passwords_ahead({{a, "a1"}});
  EXPECT_TRUE(da.is_open());
}

TEST(Password, VerifierChecksInConstantShape) {
  const PasswordVerifier v = make_password_verifier("abc", 1000);
  EXPECT_EQ(v.salt.size(), 16u);
  EXPECT_EQ(v.digest.size(), 32u);
  EXPECT_TRUE(check_password(v, "abc"));
  EXPECT_FALSE(check_password(v, "abd"));
  EXPECT_FALSE(check_password(PasswordVerifier{}, "abc"));
  EXPECT_NE(make_password_verifier("abc", 1000).salt, v.salt);
}

TEST(ForeignFiles, AreRefusedWithAClearError) {
  testing::TempDir dir;
  Workspace ws;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.file(name), std::ios::binary) << bytes;
    return dir.file(name);
  };
  std::string jet_header(4096, '\0');
  jet_header.replace(4, 15, "Standard Jet DB");
  const std::string plain_sqlite = dir.file("plain.db");
  {
    sqlite3* h = nullptr;
    sqlite3_open(plain_sqlite.c_str(), &h);
    sqlite3_exec(h, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(h);
  }
  const struct {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"text file", write("notes.mdb", "just some text, not a database\n"), err::kNotADatabase},
      {"Jet file", write("old.mdb", jet_header), err::kNotADatabase},
      {"empty file", write("empty.mdb", ""), err::kNotADatabase},
      {"SQLite without our catalog", plain_sqlite, err::kNotADatabase},
      {"missing file", dir.file("missing.mdb"), err::kFileNotFound},
      {"folder", dir.file(""), err::kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_number([&] { ws.open_database(c.path); }), c.error);
  }
  EXPECT_EQ(read_bytes(dir.file("empty.mdb")), "");  // a refused file is left as it was
  EXPECT_EQ(error_number([&] { ws.create_database(dir.file("notes.mdb")); }), err::kFileExists);
}

}  // namespace
}  // namespace zq::db
