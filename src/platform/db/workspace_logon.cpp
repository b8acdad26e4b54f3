// The workspace of a workgroup user: logs the user on to the workgroup file.

#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/workgroup.h"

namespace zq::db {

Workspace::Workspace(const std::string& workgroup_path, const std::string& user,
                     const std::string& password)
    : impl_(std::make_unique<WorkspaceImpl>()) {
  verify_workgroup_login(workgroup_path, user, password);
  impl_->user = user;
  impl_->workgroup_path = workgroup_path;
}

}  // namespace zq::db
