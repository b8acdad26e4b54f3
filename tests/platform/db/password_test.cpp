// Database passwords and files that are not ours.
#include <algorithm>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "db_test_util.h"
#include "platform/db/password.h"
#include "support/path_faults.h"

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

// The checks made ahead go on while the run works: starting them takes no
// derivation's time; the opening waits for its file's check.
TEST(Password, CheckedAheadTheRunGoesOnWhileTheChecksRun) {
  testing::TempDir dir;
  const std::string a = dir.file("a.mdb");
  {
    Workspace ws;
    ws.create_database(a, "a1").close();
  }
  // A verifier of many iterations, so that its check takes long.
  const PasswordVerifier slow = make_password_verifier("a1", 1000000);
  {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(a.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(h, "UPDATE __zq_meta SET value = ?2 WHERE key = ?1", -1, &s, nullptr), SQLITE_OK);
    const auto set = [&](const char* key, const std::vector<std::uint8_t>& blob) {
      sqlite3_bind_text(s, 1, key, -1, SQLITE_STATIC);
      sqlite3_bind_blob(s, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
      EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
      sqlite3_reset(s);
    };
    set("password_salt", slow.salt);
    set("password_digest", slow.digest);
    sqlite3_bind_text(s, 1, "password_iterations", -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 2, "1000000", -1, SQLITE_STATIC);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
    sqlite3_close(h);
  }
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  ASSERT_TRUE(check_password(slow, "a1"));
  const auto one_check = Clock::now() - start;

  Workspace ws;
  start = Clock::now();
  ws.check_passwords_ahead({{a, "a1"}});
  EXPECT_LT(Clock::now() - start, one_check / 4);
  EXPECT_EQ(error_number([&] { ws.open_database(a, false, false, "a2"); }), err::kBadDatabasePassword);
  start = Clock::now();
  ws.open_database(a, false, false, "a1").close();  // the check ahead let it in
  EXPECT_LT(Clock::now() - start, one_check / 4);
  // A check still under way when the workspace closes is waited for.
  Workspace other;
  other.check_passwords_ahead({{a, "a1"}});
  other.close();
}

// The opening takes over the connection a check ahead opened its file with,
// but only while the file is the one the check found, unchanged since.
TEST(Password, CheckedAheadTheOpeningSeesTheFileAsItIsNow) {
  testing::TempDir dir;
  const std::string a = dir.file("a.mdb");
  const std::string b = dir.file("b.mdb");
  TableDef u;
  u.name = "U";
  Field f;
  f.name = "F";
  f.type = DataType::Long;
  u.fields.push_back(f);
  {
    Workspace ws;
    ws.create_database(a, "a1").close();
    Database db = ws.create_database(b, "b1");
    db.create_table(u);
  }
  {
    Workspace ws;
    ws.check_passwords_ahead({{a, "a1"}});
    Workspace writer;
    writer.open_database(a, false, false, "a1").create_table(u);
    EXPECT_TRUE(ws.open_database(a, false, false, "a1").has_table("U"));
  }
  {
    Workspace ws;
    ws.check_passwords_ahead({{a, "a1"}});
    Workspace other;
    other.open_database(b, false, false, "b1").close();  // any work meanwhile
    std::filesystem::rename(b, a);
    EXPECT_EQ(error_number([&] { ws.open_database(a, false, false, "a1"); }), err::kBadDatabasePassword);
    EXPECT_TRUE(ws.open_database(a, false, false, "b1").has_table("U"));
  }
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

// The digest a verifier holds is PBKDF2-HMAC-SHA256 as the library's own
// PKCS5_PBKDF2_HMAC computes it, for keys shorter and longer than SHA-256's
// block (a longer one is hashed first), salts that end the first block at
// either side of its padding, and iteration counts from one.
TEST(Password, VerifierIsPbkdf2HmacSha256) {
  const std::string passwords[] = {"",
                                   "a",
                                   "s3cret",
                                   std::string(55, 'p'),
                                   std::string(63, 'q'),
                                   std::string(64, 'r'),
                                   std::string(65, 's'),
                                   "パスワード" + std::string(100, 'x')};
  const std::size_t salt_sizes[] = {0, 1, 16, 47, 48, 64, 100};
  const int iteration_counts[] = {1, 2, 3, 1000};
  for (const std::string& password : passwords) {
    for (std::size_t salt_size : salt_sizes) {
      for (int iterations : iteration_counts) {
        SCOPED_TRACE(std::to_string(password.size()) + " bytes, salt " + std::to_string(salt_size) + ", " +
                     std::to_string(iterations) + " iterations");
        PasswordVerifier v;
        v.iterations = iterations;
        for (std::size_t i = 0; i < salt_size; ++i) v.salt.push_back(static_cast<std::uint8_t>(i * 37 + 11));
        v.digest.resize(32);
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), v.salt.data(),
                                    static_cast<int>(v.salt.size()), iterations, EVP_sha256(), 32, v.digest.data()),
                  1);
        if (salt_size == 0) {
          // A verifier always has a salt; an empty one is refused unchecked.
          EXPECT_FALSE(check_password(v, password));
          continue;
        }
        EXPECT_TRUE(check_password(v, password));
        EXPECT_FALSE(check_password(v, password + "!"));
        v.digest[31] ^= 1;
        EXPECT_FALSE(check_password(v, password));
      }
    }
  }
}

// Two verifiers checked at once answer as each checked alone: equal and
// different iteration counts, keys on either side of SHA-256's block, a
// wrong password or digest on either side, and a verifier that cannot be
// used beside one that can.
TEST(Password, TwoVerifiersCheckedAtOnceAnswerAsEachAlone) {
  struct Made {
    std::string password;
    PasswordVerifier v;
  };
  const auto made = [](const std::string& password, std::size_t salt_size, int iterations) {
    Made m{password, {}};
    m.v.iterations = iterations;
    for (std::size_t i = 0; i < salt_size; ++i) m.v.salt.push_back(static_cast<std::uint8_t>(i * 29 + salt_size));
    m.v.digest.resize(32);
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), m.v.salt.data(),
                                static_cast<int>(m.v.salt.size()), std::max(iterations, 1), EVP_sha256(), 32,
                                m.v.digest.data()),
              1);
    return m;
  };
  const Made cases[] = {made("a", 16, 1),     made("s3cret", 16, 2),         made(std::string(65, 's'), 47, 3),
                        made("", 1, 1000),    made("パスワード", 16, 1000), made(std::string(64, 'r'), 64, 1001),
                        made("x", 16, 0),     made("y", 0, 10)};
  for (const Made& a : cases) {
    for (const Made& b : cases) {
      SCOPED_TRACE(a.password + " " + std::to_string(a.v.iterations) + " / " + b.password + " " +
                   std::to_string(b.v.iterations));
      const bool alone_a = check_password(a.v, a.password);
      const bool alone_b = check_password(b.v, b.password);
      EXPECT_EQ(alone_a, a.v.iterations > 0 && !a.v.salt.empty());
      EXPECT_EQ(check_passwords(a.v, a.password, b.v, b.password), (std::array<bool, 2>{alone_a, alone_b}));
      EXPECT_EQ(check_passwords(a.v, a.password + "!", b.v, b.password), (std::array<bool, 2>{false, alone_b}));
      EXPECT_EQ(check_passwords(a.v, a.password, b.v, b.password + "!"), (std::array<bool, 2>{alone_a, false}));
      PasswordVerifier tampered = b.v;
      tampered.digest[0] ^= 0x80;
      EXPECT_EQ(check_passwords(a.v, a.password, tampered, b.password), (std::array<bool, 2>{alone_a, false}));
    }
  }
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

// A file the system cannot look at or open (here behind a loop of links;
// a folder closed to the user reads the same) is no missing file: opening,
// making and logging on fail with the system's own reason, named after the
// path.
TEST(ForeignFiles, APathThatCannotBeLookedAtGivesTheSystemsReason) {
  testing::TempDir dir;
  const std::string path = zq::test::link_loop(dir.file("loop")) + "/x.mdb";
  Workspace ws;
  const std::function<void()> calls[] = {
      [&] { ws.open_database(path); },
      [&] { ws.create_database(path); },
      [&] { Workspace(path, "user", "pw"); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kCannotOpenFile);
      EXPECT_EQ(e.system_error(), ELOOP);
      EXPECT_TRUE(e.environmental());
      EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
    }
  }
}

}  // namespace
}  // namespace zq::db
