#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"
#include "platform/db/workgroup.h"
#include "platform/env/status.h"
#include "platform/env/system_calls.h"

namespace zq::db {

namespace fs = std::filesystem;

namespace {

// Idle connections kept per workspace: the update-data database, the
// database being upgraded, the work database and the system list cover what
// a block opens again.
constexpr std::size_t kKeptConnections = 4;

FileIdentity identify(const std::string& key, Connection& conn) {
  FileIdentity id;
  const env::internal::SystemCalls& sys = env::internal::system_calls();
  struct stat st {};
  if (sys.stat(key.c_str(), &st) != 0) return id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.writable = sys.access(key.c_str(), W_OK) == 0;
  id.data_version = conn.data_version();
  return id;
}

// Joins the checks made ahead for the file `key` and keeps what they found:
// the password's digest, and the check's connection as a kept one (unless
// the file has a live connection), so that the opening need not read the
// file's schema again. It serves only while the file is as the check found it.
void join_pending(WorkspaceImpl& w, const std::string& key) {
  std::erase_if(w.pending, [&](const std::unique_ptr<PendingCheck>& p) {
    if (p->key != key) return false;
    p->join();
    for (auto& d : p->found) w.accepted_passwords.push_back(std::move(d));
    std::weak_ptr<Connection>& live = w.connections[key];
    if (p->conn && live.expired()) {
      live = p->conn;
      std::erase_if(w.kept, [&](const KeptConnection& k) { return k.key == key; });
      w.kept.insert(w.kept.begin(), KeptConnection{key, p->conn, p->identity});
      if (w.kept.size() > kKeptConnections) w.kept.resize(kKeptConnections);
    }
    return true;
  });
}

}  // namespace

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
  require_regular_file(path);
  const std::string key = canonical_path(path);
  join_pending(*impl_, key);
  auto& kept = impl_->kept;
  const auto kept_it = std::find_if(kept.begin(), kept.end(), [&](const KeptConnection& k) { return k.key == key; });
  // The identity of a kept connection found as it was: the same after this
  // opening, which neither writes nor reads the file's data.
  std::optional<FileIdentity> same;
  const Connection* same_conn = nullptr;
  if (kept_it != kept.end() && kept_it->conn->openings() == 0) {
    // An idle connection serves again only while the path names the file it
    // has open (not one made anew or put in its place), no other connection
    // has committed to it, and its access is as it was.
    if (kept_it->conn->keepable()) {
      FileIdentity now = identify(key, *kept_it->conn);
      if (now == kept_it->identity) {
        same = std::move(now);
        same_conn = kept_it->conn.get();
      }
    }
    if (!same) kept.erase(kept_it);
  }
  std::shared_ptr<Connection> conn;
  if (auto it = impl_->connections.find(key); it != impl_->connections.end()) conn = it->second.lock();
  if (!conn) {
    conn = std::make_shared<Connection>(key);
    impl_->connections[key] = conn;
  }
  if (!conn->password_matches(password, impl_->accepted_passwords)) {
    throw jet_error(err::kBadDatabasePassword, {path});
  }
  std::erase_if(kept, [&](const KeptConnection& k) { return k.key == key; });
  FileIdentity identity = same && same_conn == conn.get() ? std::move(*same) : identify(key, *conn);
  kept.insert(kept.begin(), KeptConnection{key, conn, std::move(identity)});
  if (kept.size() > kKeptConnections) kept.resize(kKeptConnections);
  auto impl = std::make_shared<DatabaseImpl>(conn, path, read_only);
  std::erase_if(impl_->openings, [](const std::weak_ptr<DatabaseImpl>& w) {
    auto d = w.lock();
    return !d || !d->is_open();
  });
  impl_->openings.push_back(impl);
  return Database(std::move(impl));
}

void Workspace::check_passwords_ahead(const std::vector<std::pair<std::string, std::string>>& files) {
  // The files to check: each once, and none that is open or under way.
  std::vector<std::pair<std::unique_ptr<PendingCheck>, std::string>> checks;
  for (const auto& [path, password] : files) {
    struct stat st {};
    if (env::internal::system_calls().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string key = canonical_path(path);
    if (auto it = impl_->connections.find(key); it != impl_->connections.end() && !it->second.expired()) continue;
    const auto same = [&](const std::unique_ptr<PendingCheck>& p) { return p->key == key; };
    if (std::any_of(impl_->pending.begin(), impl_->pending.end(), same)) continue;
    if (std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return same(c.first); })) continue;
    auto check = std::make_unique<PendingCheck>();
    check->key = std::move(key);
    checks.emplace_back(std::move(check), password);
  }
  // Two files a thread: their passwords' derivations are made at once
  // (Connection::passwords_match). Each thread opens its files with
  // connections of its own, which the files' openings take over once it is
  // done; a file whose opening or check fails is left to its opening.
  for (std::size_t i = 0; i < checks.size(); i += 2) {
    PendingCheck* const a = checks[i].first.get();
    PendingCheck* const b = i + 1 < checks.size() ? checks[i + 1].first.get() : nullptr;
    const std::string password_a = checks[i].second;
    const std::string password_b = b != nullptr ? checks[i + 1].second : std::string();
    try {
      auto thread = std::make_shared<std::jthread>([a, b, password_a, password_b] {
        const auto open = [](PendingCheck* pc) -> std::shared_ptr<Connection> {
          if (pc == nullptr) return nullptr;
          try {
            auto c = std::make_shared<Connection>(pc->key);
            pc->identity = identify(pc->key, *c);
            return c;
          } catch (...) {
            return nullptr;
          }
        };
        std::shared_ptr<Connection> ca = open(a);
        std::shared_ptr<Connection> cb = open(b);
        try {
          if (ca && cb) {
            Connection::passwords_match(*ca, password_a, a->found, *cb, password_b, b->found);
          } else if (ca) {
            ca->password_matches(password_a, a->found);
          } else if (cb) {
            cb->password_matches(password_b, b->found);
          }
        } catch (...) {
          return;  // Left to the openings.
        }
        if (ca) a->conn = std::move(ca);
        if (cb) b->conn = std::move(cb);
      });
      a->thread = thread;
      if (b != nullptr) b->thread = std::move(thread);
    } catch (const std::system_error&) {
      // No thread to be had: the openings check.
      continue;
    }
    impl_->pending.push_back(std::move(checks[i].first));
    if (b != nullptr) impl_->pending.push_back(std::move(checks[i + 1].first));
  }
}

Database Workspace::create_database(const std::string& path, const std::string& password) {
  // Only a path with nothing there is made: one that cannot be looked at
  // may hold a file.
  struct stat st {};
  if (env::internal::system_calls().stat(path.c_str(), &st) == 0) throw jet_error(err::kFileExists, {path});
  if (const int look = errno; !env::nothing_there(look)) throw file_error(look, path, "stat");
  try {
    // Made complete, then closed, so the new file is whole on disk before use.
    Connection made(path, impl_->user, password);
  } catch (...) {
    // No connection holds the file any more: the half-made file goes, as
    // far as it can.
    (void)env::internal::system_calls().unlink(path.c_str());
    throw;
  }
  return open_database(path, false, false, password);
}

void Workspace::close() {
  impl_->pending.clear();
  for (auto& w : impl_->openings)
    if (auto d = w.lock()) d->close();
  impl_->openings.clear();
  impl_->kept.clear();
}

std::shared_ptr<Connection> Workspace::connection_holding(const std::string& path) {
  const std::string key = canonical_path(path);
  // A check made ahead may have the file open on a connection of its own.
  join_pending(*impl_, key);
  const auto it = impl_->connections.find(key);
  return it != impl_->connections.end() ? it->second.lock() : nullptr;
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
