// Containers and documents: the permissions of users and groups on each
// document and its owner, stored in the catalog and read back exactly as set.
// The layer does not enforce them; the estimation system does.
#include <algorithm>

#include "platform/db/database.h"
#include "platform/db/database_impl.h"
#include "platform/db/error.h"

namespace zq::db {

namespace {

using detail::Stmt;

// The containers in the order container_names returns them; lookups ignore case through
// name_equals, but callers always get and store this spelling.
const std::vector<std::string> kContainers = {"Databases", "Forms",   "Modules", "Relationships",
                                              "Reports",   "Scripts", "SysRel",  "Tables"};
// The one document listed in the Databases container.
constexpr const char* kDatabaseDocument = "MSysDb";

// Every public method passes through here first, so a null or closed handle raises kObjectInvalid
// naming Database before the connection is touched.
DatabaseImpl& open_impl(const std::shared_ptr<DatabaseImpl>& impl) {
  if (!impl || !impl->is_open()) {
    throw jet_error(err::kObjectInvalid, {"Database"});
  }
  return *impl;
}

// The container's name as listed; 3265 when there is none of that name.
const std::string& container_name(const std::string& container) {
  for (const std::string& c : kContainers)
    if (detail::name_equals(c, container)) return c;
  throw jet_error(err::kItemNotFound, {"Container '" + container + "'"});
}

// Checks the container first, so an unknown container raises 3265 naming it. Only Databases and
// Tables hold documents; the others list none, which makes document_name raise for any document
// asked of them.
std::vector<std::string> documents_of(Connection& c, const std::string& container) {
  const std::string& name = container_name(container);
  if (name == "Databases") return {kDatabaseDocument};
  if (name == "Tables") return c.table_names();
  return {};
}

// The document's name as listed; 3265 when the container has none of that name.
std::string document_name(Connection& c, const std::string& container, const std::string& document) {
  for (const std::string& d : documents_of(c, container))
    if (detail::name_equals(d, document)) return d;
  throw jet_error(err::kItemNotFound, {"Document '" + document + "'"});
}

}  // namespace

// open_impl is called only for its check of the handle.
std::vector<std::string> Database::container_names() const {
  open_impl(impl_);
  return kContainers;
}

std::vector<std::string> Database::document_names(const std::string& container) const {
  return documents_of(open_impl(impl_).conn(), container);
}

long Database::permissions(const std::string& container, const std::string& document, const std::string& user) const {
  Connection& c = open_impl(impl_).conn();
  // The document is turned into its listed spelling, so a name given in other case finds the row
  // that set_permissions stored.
  const std::string doc = document_name(c, container, document);
  Stmt& s = c.stmt("SELECT permissions FROM __zq_permissions WHERE container = ?1 AND document = ?2 AND user_name = ?3");
  s.bind_text(1, container_name(container));
  s.bind_text(2, doc);
  s.bind_text(3, user);
  // A user with no stored row gets kNoPermissions.
  long p = perm::kNoPermissions;
  if (s.step()) p = static_cast<long>(s.column_int(0));
  // The statement is cached on the connection and reused, so it is reset before the next caller
  // binds it.
  s.reset();
  return p;
}

void Database::set_permissions(const std::string& container, const std::string& document, const std::string& user,
                               long permissions) {
  DatabaseImpl& d = open_impl(impl_);
  d.check_writable();
  Connection& c = d.conn();
  const std::string doc = document_name(c, container, document);
  // Checked after the container and document, so an unknown name is reported before an empty user.
  if (user.empty()) throw jet_error(err::kInvalidName, {user});
  // No definition changes, so the catalog cache is kept. Outside a transaction the scope's release
  // commits. If exec throws, the scope is left without commit and rolls the insert back.
  OpScope op(c, false);
  Stmt& s = c.stmt("INSERT OR REPLACE INTO __zq_permissions(container, document, user_name, permissions) VALUES (?1, ?2, ?3, ?4)");
  s.bind_text(1, container_name(container));
  s.bind_text(2, doc);
  s.bind_text(3, user);
  s.bind_int(4, permissions);
  s.exec();
  op.commit();
}

std::string Database::owner(const std::string& container, const std::string& document) const {
  Connection& c = open_impl(impl_).conn();
  const std::string doc = document_name(c, container, document);
  Stmt& s = c.stmt("SELECT owner FROM __zq_owners WHERE container = ?1 AND document = ?2");
  s.bind_text(1, container_name(container));
  s.bind_text(2, doc);
  // Without a stored row the document's owner is the file's owner.
  std::string o = c.owner();
  if (s.step()) o = s.column_text(0);
  s.reset();
  return o;
}

void Database::set_owner(const std::string& container, const std::string& document, const std::string& owner) {
  DatabaseImpl& d = open_impl(impl_);
  d.check_writable();
  Connection& c = d.conn();
  const std::string doc = document_name(c, container, document);
  if (owner.empty()) throw jet_error(err::kInvalidName, {owner});
  OpScope op(c, false);
  Stmt& s = c.stmt("INSERT OR REPLACE INTO __zq_owners(container, document, owner) VALUES (?1, ?2, ?3)");
  s.bind_text(1, container_name(container));
  s.bind_text(2, doc);
  s.bind_text(3, owner);
  s.exec();
  op.commit();
}

}  // namespace zq::db
