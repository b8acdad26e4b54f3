/*
 * Sets the stored access rights of each document of a database, container by container. Each
 * document that is not skipped is first cleared for "Users", then given full access for "Admins"
 * and cleared for "Admin" and the workspace user. Pass B also gives U030 its user access and makes
 * "Admins" the owner.
 */
#include "runcontrol/ops/access_rights.h"

#include <string>

#include "platform/db/database.h"

namespace zq::rc {

namespace {
constexpr const char* kDatabases = "Databases";
constexpr const char* kTables = "Tables";
constexpr const char* kWorkspaceUser = "ZQﾕｰｻﾞｰ";
}  // namespace

void set_document_permissions(db::Database& database, PermissionPass pass, bool databases_rule) {
  for (const std::string& container : database.container_names()) {
    if (container == kDatabases) continue;
    const bool tables = container == kTables;
    for (const std::string& doc : database.document_names(container)) {
      if (tables && doc.starts_with("MSys")) continue;
      database.set_permissions(container, doc, "Users", 0);
      // The "Users" 0 set just above is overwritten here, so in pass B only Tables/U030 ends with
      // full user access.
      if (pass == PermissionPass::b && tables && doc == "U030") {
        database.set_permissions(container, doc, "Users", kFullAccess);
      }
      database.set_permissions(container, doc, "Admins", kFullAccess);
      if (pass == PermissionPass::b) database.set_owner(container, doc, "Admins");
      database.set_permissions(container, doc, "Admin", 0);
      database.set_permissions(container, doc, kWorkspaceUser, 0);
    }
  }
  if (databases_rule) {
    for (const std::string& doc : database.document_names(kDatabases)) {
      database.set_permissions(kDatabases, doc, "Users", kOpenDatabase);
    }
  }
}

}  // namespace zq::rc
