// Access rights on the documents of a database, as the estimation system
// expects them: the product's groups and users locked out of everything but
// what they need. Stored and read back by the engine, not enforced by it.
#pragma once

namespace zq::db {
class Database;
}  // namespace zq::db

namespace zq::rc {

enum class PermissionPass {
  a,  // data databases
  b,  // the work database: also "Users" full access on U030, owner "Admins"
};

inline constexpr long kFullAccess = 0xFFFFF;   // 1048575
inline constexpr long kOpenDatabase = 6;       // open and open exclusively

// Every document but those of "Databases" and the "MSys..." documents of
// "Tables", in this order: "Users" 0, (pass B, Tables/U030: "Users" full),
// "Admins" full, (pass B: owner "Admins"), "Admin" 0, "ZQﾕｰｻﾞｰ" 0.
// With `databases_rule`, the documents of "Databases" then get "Users" 6.
void set_document_permissions(db::Database& database, PermissionPass pass,
                              bool databases_rule = false);

}  // namespace zq::rc
