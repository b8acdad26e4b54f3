#include "platform/db/workgroup.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "platform/db/ascii.h"
#include "platform/db/connection.h"
#include "platform/db/lock_wait.h"
#include "platform/db/password.h"

namespace zq::db {
namespace {

constexpr const char* kFormat = "zq-workgroup 1";

// A failure of SQLite on the workgroup file: a file locked by another process
// is locked (3260/3218), a full or failing disk or a lack of memory keeps
// its own error, anything else makes the file unusable (3028).
[[noreturn]] void workgroup_failure(const std::string& path, const SQLite::Exception& e) {
  const int code = e.getExtendedErrorCode();
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_READONLY: throw engine_error(code, 0, path, e.what());
    default: throw jet_error(err::kWorkgroupUnusable, {path}, e.what());
  }
}

// Account names are keys without ASCII case, as SQLite's NOCASE folds them.
std::string fold(const std::string& name) { return detail::ascii_lower(name); }

struct Account {
  std::string name;
  bool is_group = false;
  std::string password;
  std::vector<std::string> groups;  // folded keys
};

// Collects the accounts of a new workgroup: the built-in ones, then the
// given groups and users; checks names and memberships.
std::vector<Account> plan_accounts(const std::vector<std::string>& groups,
                                   const std::vector<WorkgroupUser>& users) {
  std::vector<Account> accounts;
  std::map<std::string, size_t> by_key;
  auto add = [&](Account a) {
    if (a.name.empty()) throw jet_error(err::kInvalidName, {a.name});
    by_key.emplace(fold(a.name), accounts.size());
    accounts.push_back(std::move(a));
  };
  add({"Admins", true, "", {}});
  add({"Users", true, "", {}});
  add({"Admin", false, "", {"admins", "users"}});
  const size_t builtin_count = accounts.size();

  for (const std::string& g : groups) {
    auto it = by_key.find(fold(g));
    if (it != by_key.end()) {
      // Naming a built-in group again is harmless; anything else clashes.
      if (it->second < builtin_count && accounts[it->second].is_group) continue;
      throw jet_error(err::kAccountExists, {"'" + g + "'"});
    }
    add({g, true, "", {}});
  }
  std::set<std::string> seen_users;
  for (const WorkgroupUser& u : users) {
    std::string key = fold(u.name);
    if (!seen_users.insert(key).second) {
      throw jet_error(err::kAccountExists, {"'" + u.name + "'"});
    }
    Account* target = nullptr;
    auto it = by_key.find(key);
    if (it != by_key.end()) {
      // The built-in user "Admin" may be given a password and more groups.
      if (accounts[it->second].is_group || it->second >= builtin_count) {
        throw jet_error(err::kAccountExists, {"'" + u.name + "'"});
      }
      target = &accounts[it->second];
      target->password = u.password;
    } else {
      add({u.name, false, u.password, {"users"}});
      target = &accounts.back();
    }
    for (const std::string& g : u.groups) {
      auto git = by_key.find(fold(g));
      if (git == by_key.end() || !accounts[git->second].is_group) {
        throw jet_error(err::kItemNotFound, {"グループ '" + g + "'"});
      }
      target->groups.push_back(fold(g));
    }
  }
  for (Account& a : accounts) {
    std::sort(a.groups.begin(), a.groups.end());
    a.groups.erase(std::unique(a.groups.begin(), a.groups.end()), a.groups.end());
  }
  // Memberships refer to groups by their stored spelling.
  for (Account& a : accounts) {
    for (std::string& g : a.groups) g = accounts[by_key.at(g)].name;
  }
  return accounts;
}

void write_workgroup(const std::string& path, const std::vector<Account>& accounts) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("PRAGMA journal_mode=DELETE");
  // As every writing connection (connection.cpp): the commit's folder
  // flushed too.
  db.exec("PRAGMA synchronous=EXTRA");
  SQLite::Transaction tx(db);
  db.exec(
      "CREATE TABLE zq_workgroup(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
      "CREATE TABLE zq_accounts(name TEXT PRIMARY KEY COLLATE NOCASE,"
      " is_group INTEGER NOT NULL, salt BLOB, iterations INTEGER, digest BLOB);"
      "CREATE TABLE zq_memberships(user TEXT NOT NULL COLLATE NOCASE,"
      " grp TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY(user, grp));");
  SQLite::Statement info(db, "INSERT INTO zq_workgroup(key, value) VALUES('format', ?)");
  info.bind(1, kFormat);
  info.exec();
  SQLite::Statement account(
      db, "INSERT INTO zq_accounts(name, is_group, salt, iterations, digest) VALUES(?, ?, ?, ?, ?)");
  SQLite::Statement member(db, "INSERT INTO zq_memberships(user, grp) VALUES(?, ?)");
  for (const Account& a : accounts) {
    account.bind(1, a.name);
    account.bind(2, a.is_group ? 1 : 0);
    if (a.is_group) {
      // Groups have no password.
      account.bind(3);
      account.bind(4);
      account.bind(5);
    } else {
      PasswordVerifier v = make_password_verifier(a.password);
      account.bind(3, v.salt.data(), static_cast<int>(v.salt.size()));
      account.bind(4, v.iterations);
      account.bind(5, v.digest.data(), static_cast<int>(v.digest.size()));
    }
    account.exec();
    account.reset();
    for (const std::string& g : a.groups) {
      member.bind(1, a.name);
      member.bind(2, g);
      member.exec();
      member.reset();
    }
  }
  tx.commit();
}

// Opens an existing workgroup file for reading: 3024 when missing, the
// system's error when it cannot be looked at, 3028 when it is not a
// workgroup file.
std::optional<SQLite::Database> open_workgroup(const std::string& path) {
  require_regular_file(path);
  try {
    std::optional<SQLite::Database> db;
    db.emplace(path, SQLite::OPEN_READONLY);
    if (const int rc = wait_for_locks(db->getHandle()); rc != SQLITE_OK) {
      throw SQLite::Exception(db->getHandle(), rc);
    }
    SQLite::Statement q(*db, "SELECT value FROM zq_workgroup WHERE key = 'format'");
    if (!q.executeStep() || q.getColumn(0).getString() != kFormat) {
      throw jet_error(err::kWorkgroupUnusable, {path});
    }
    return db;
  } catch (const SQLite::Exception& e) {
    workgroup_failure(path, e);
  }
}

}  // namespace

void create_workgroup(const std::string& path, const std::vector<std::string>& groups,
                      const std::vector<WorkgroupUser>& users) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    throw jet_error(err::kFileExists, {path});
  }
  std::vector<Account> accounts = plan_accounts(groups, users);
  try {
    write_workgroup(path, accounts);
  } catch (...) {
    std::filesystem::remove(path, ec);  // leave no half-made workgroup behind
    throw;
  }
}

void verify_workgroup_login(const std::string& path, const std::string& user,
                            const std::string& password) {
  std::optional<SQLite::Database> db = open_workgroup(path);
  std::optional<PasswordVerifier> verifier;
  try {
    SQLite::Statement q(
        *db, "SELECT salt, iterations, digest FROM zq_accounts WHERE name = ? AND is_group = 0");
    q.bind(1, user);
    if (q.executeStep()) {
      auto bytes = [&](int column) {
        SQLite::Column c = q.getColumn(column);
        const auto* p = static_cast<const std::uint8_t*>(c.getBlob());
        return std::vector<std::uint8_t>(p, p + c.getBytes());
      };
      verifier.emplace();
      verifier->salt = bytes(0);
      auto iterations = stored_iterations(static_cast<std::int64_t>(q.getColumn(1).getInt64()));
      if (!iterations) throw jet_error(err::kWorkgroupUnusable, {path}, "password verifier");
      verifier->iterations = *iterations;
      verifier->digest = bytes(2);
    }
  } catch (const SQLite::Exception& e) {
    workgroup_failure(path, e);
  }
  // One message for an unknown account and a wrong password, as Jet gives.
  if (!verifier || !check_password(*verifier, password)) {
    throw jet_error(err::kNotWorkgroupAccount);
  }
}

std::vector<WorkgroupAccount> read_workgroup(const std::string& path) {
  std::optional<SQLite::Database> db = open_workgroup(path);
  std::vector<WorkgroupAccount> out;
  try {
    SQLite::Statement q(*db,
                        "SELECT name, is_group FROM zq_accounts ORDER BY is_group DESC, name");
    SQLite::Statement m(*db, "SELECT grp FROM zq_memberships WHERE user = ? ORDER BY grp");
    while (q.executeStep()) {
      WorkgroupAccount a;
      a.name = q.getColumn(0).getString();
      a.is_group = q.getColumn(1).getInt() != 0;
      m.bind(1, a.name);
      while (m.executeStep()) a.groups.push_back(m.getColumn(0).getString());
      m.reset();
      out.push_back(std::move(a));
    }
  } catch (const SQLite::Exception& e) {
    workgroup_failure(path, e);
  }
  return out;
}

}  // namespace zq::db
