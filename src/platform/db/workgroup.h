// Workgroup files (the installation's ZQSYS.MDW): accounts (users and groups),
// memberships and password verifiers, in one SQLite file of their own. A new
// workgroup always holds the user "Admin" (empty password) and the groups
// "Admins" and "Users"; every user belongs to "Users".
//
// Account names compare as Jet compares them (ASCII letters without case);
// passwords compare exactly. No password is stored, only its verifier.
#pragma once

#include <string>
#include <vector>

#include "platform/db/database.h"

namespace zq::db {

namespace err {
inline constexpr int kWorkgroupUnusable = 3028;  // not a workgroup file, or unreadable
inline constexpr int kAccountExists = 3390;
}  // namespace err

// Checks a logon against the workgroup file at `path`: 3024 when the file is
// missing, 3028 when it is no workgroup file, 3029 when `user` is no user of
// the workgroup (groups cannot log on) or `password` is not its password.
void verify_workgroup_login(const std::string& path, const std::string& user,
                            const std::string& password);

struct WorkgroupAccount {
  std::string name;
  bool is_group = false;
  std::vector<std::string> groups;  // a user's groups, in name order
};

// Every account of the workgroup at `path`, groups first, each part in name
// order (3024 when missing, 3028 when no workgroup file).
std::vector<WorkgroupAccount> read_workgroup(const std::string& path);

}  // namespace zq::db
