#include <filesystem>

#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/workgroup.h"

namespace zq::db {

namespace fs = std::filesystem;

std::string canonical_path(const std::string& path) {
  std::error_code ec;
  const fs::path p(path);
  fs::path c = fs::canonical(p, ec);
  if (!ec) return c.string();
  c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? path : c.string();
}

Workspace::Workspace() : impl_(std::make_unique<WorkspaceImpl>()) {}

Workspace::Workspace(const std::string& workgroup_path, const std::string& user,
                     const std::string& password)
    : impl_(std::make_unique<WorkspaceImpl>()) {
  verify_workgroup_login(workgroup_path, user, password);
  impl_->user = user;
}

Workspace::~Workspace() {
  if (impl_) close();
}

Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

const std::string& Workspace::user() const { return impl_->user; }

Database Workspace::open_database(const std::string& path, bool exclusive, bool read_only,
                                  const std::string& password) {
  (void)exclusive;  // SQLite locks the file itself; openings within a run share one connection
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    throw jet_error(err::kFileNotFound, {path});
  }
  const std::string key = canonical_path(path);
  std::shared_ptr<Connection> conn;
  if (auto it = impl_->connections.find(key); it != impl_->connections.end()) conn = it->second.lock();
  if (!conn) {
    conn = std::make_shared<Connection>(key);
    impl_->connections[key] = conn;
  }
  if (!conn->password_matches(password, impl_->accepted_passwords)) {
    throw jet_error(err::kBadDatabasePassword, {path});
  }
  auto impl = std::make_shared<DatabaseImpl>(conn, path, read_only);
  std::erase_if(impl_->openings, [](const std::weak_ptr<DatabaseImpl>& w) {
    auto d = w.lock();
    return !d || !d->is_open();
  });
  impl_->openings.push_back(impl);
  return Database(std::move(impl));
}

Database Workspace::create_database(const std::string& path, const std::string& password) {
  std::error_code ec;
  if (fs::exists(path, ec)) throw jet_error(err::kFileExists, {path});
  try {
    // Made complete, then closed, so the new file is whole on disk before use.
    Connection made(path, impl_->user, password);
  } catch (...) {
    fs::remove(path, ec);
    throw;
  }
  return open_database(path, false, false, password);
}

void Workspace::close() {
  for (auto& w : impl_->openings)
    if (auto d = w.lock()) d->close();
  impl_->openings.clear();
}

bool Workspace::is_open(const std::string& path) const {
  const std::string key = canonical_path(path);
  for (auto& w : impl_->openings) {
    auto d = w.lock();
    if (d && d->is_open() && d->conn_ptr()->path() == key) return true;
  }
  return false;
}

}  // namespace zq::db
