/*
 * Builds database and workgroup files from parsed JSON descriptions, and writes such files back
 * out as ordered JSON dumps. The reading helpers check each key and type and throw FixtureError
 * with a path such as "$.tables[1].rows[3]". Database errors raised while building are rethrown as
 * Error with that same path put in front. Each table is parsed in full before it is created, then
 * its properties and rows are added. Permissions and owners follow once all tables exist, all
 * inside one transaction. The dump writers mirror the readers: they leave out keys whose value the
 * reader would default anyway.
 */
#include "platform/db/json_fixture.h"

#include <filesystem>
#include <initializer_list>
#include <set>
#include <system_error>

#include "platform/db/connection.h"
#include "platform/db/json_value.h"
#include "platform/db/workgroup.h"

namespace zq::db {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The one property that gets its own "description" key in tables and fields; properties_json only
// pulls it out when it is a non-null Text.
constexpr const char* kDescription = "Description";

// --- reading a description ---

[[noreturn]] void fail(const std::string& where, const std::string& why) {
  // The message is the path and the reason joined by ": ", so every format error names where in
  // the description it lies.
  throw FixtureError(where + ": " + why);
}

// Rejects keys the format does not know, so that a misspelt key is an error
// and not a silently missing setting.
void check_keys(const json& j, const std::string& where, std::initializer_list<const char*> known) {
  if (!j.is_object()) fail(where, "expected an object");
  // Any key not in `known` fails on the first such key found; an empty object passes.
  for (const auto& item : j.items()) {
    bool ok = false;
    for (const char* k : known) ok = ok || item.key() == k;
    if (!ok) fail(where, "unknown key \"" + item.key() + "\"");
  }
}

// Null when the key is absent, so callers can tell a missing key from one that is present but
// wrong.
const json* member(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string get_string(const json& j, const char* key, const std::string& where, bool required) {
  const json* v = member(j, key);
  // A missing optional key reads as the empty string, so an empty value and an absent one cannot
  // be told apart.
  if (!v) {
    if (required) fail(where, std::string("missing \"") + key + "\"");
    return "";
  }
  if (!v->is_string()) fail(where + "." + key, "expected a text");
  return v->get<std::string>();
}

bool get_bool(const json& j, const char* key, const std::string& where) {
  const json* v = member(j, key);
  // An absent flag is false, which is why the dump writers leave out every false flag.
  if (!v) return false;
  if (!v->is_boolean()) fail(where + "." + key, "expected true or false");
  return v->get<bool>();
}

// An integer within lo..hi (JSON integers may lie beyond any C++ one).
long get_long(const json& j, const char* key, const std::string& where, long lo, long hi) {
  const json* v = member(j, key);
  // An absent key reads as 0; callers that need the key present check for it themselves (see the
  // permissions entries).
  if (!v) return 0;
  if (!v->is_number_integer()) fail(where + "." + key, "expected an integer");
  // An unsigned JSON integer is compared only against hi, since it can be no lower than lo when lo
  // is negative or zero; a signed one is checked against both ends.
  const bool in_range = v->is_number_unsigned() ? v->get<std::uint64_t>() <= static_cast<std::uint64_t>(hi)
                                                : v->get<std::int64_t>() >= lo && v->get<std::int64_t>() <= hi;
  if (!in_range) fail(where + "." + key, "expected " + std::to_string(lo) + " to " + std::to_string(hi));
  // The value is known to fit in lo..hi at this point, so reading it as int64 cannot wrap.
  return static_cast<long>(v->get<std::int64_t>());
}

// Attributes and permissions are Jet Longs.
constexpr long kLongMin = -2147483647L - 1;
constexpr long kLongMax = 2147483647L;

const json& get_array(const json& j, const char* key, const std::string& where) {
  // A static empty array lets a missing key return a reference like a present one, so callers just
  // loop over it.
  static const json kEmpty = json::array();
  const json* v = member(j, key);
  if (!v) return kEmpty;
  if (!v->is_array()) fail(where + "." + key, "expected an array");
  return *v;
}

// Builds the path of one array element, e.g. where "$", key "tables", i 2 gives "$.tables[2]".
std::string at(const std::string& where, const char* key, size_t i) {
  return where + "." + key + "[" + std::to_string(i) + "]";
}

DataType get_type(const json& j, const std::string& where) {
  std::string name = get_string(j, "type", where, true);
  // Type names must match kTypeNames exactly, including case.
  auto t = parse_type_name(name);
  if (!t) fail(where + ".type", "unknown type \"" + name + "\"");
  return *t;
}

Value get_value(const json& j, DataType t, const std::string& where) {
  // value_from_json reports its reasons as std::invalid_argument; these are turned into
  // FixtureError with the path and type added.
  try {
    return value_from_json(j, t);
  } catch (const std::invalid_argument& e) {
    // fail never returns, so no return is needed after the catch.
    fail(where, std::string(e.what()) + " for a " + type_name(t) + " value");
  }
}

// "description" stands for the Text property "Description"; "properties"
// lists any others as {"name", "type", "value"}.
std::vector<Property> read_properties(const json& j, const std::string& where) {
  std::vector<Property> out;
  // "description" comes first in the list, so it is set before any property from "properties".
  if (const json* d = member(j, "description")) {
    if (!d->is_string()) fail(where + ".description", "expected a text");
    out.push_back({kDescription, DataType::Text, Value(d->get<std::string>())});
  }
  const json& list = get_array(j, "properties", where);
  for (size_t i = 0; i < list.size(); ++i) {
    std::string w = at(where, "properties", i);
    // Each entry accepts only name, type and value; name and type are required.
    check_keys(list[i], w, {"name", "type", "value"});
    Property p;
    p.name = get_string(list[i], "name", w, true);
    p.type = get_type(list[i], w);
    const json* v = member(list[i], "value");
    // A missing "value" gives a null property of the given type.
    p.value = v ? get_value(*v, p.type, w + ".value") : Value::null();
    out.push_back(std::move(p));
  }
  return out;
}

// `position` is the index in the "fields" array and becomes the field's ordinal position.
Field read_field(const json& j, const std::string& where, int position) {
  // "description" and "properties" are accepted here but read by read_properties in build_table,
  // not by this function.
  check_keys(j, where, {"name", "type", "size", "required", "allow_zero_length", "default",
                        "attributes", "description", "properties"});
  Field f;
  f.name = get_string(j, "name", where, true);
  f.type = get_type(j, where);
  // Only a Text field may have a size; without the key it keeps Field's default.
  if (member(j, "size")) {
    if (f.type != DataType::Text) fail(where + ".size", "only a Text field has a size");
    f.size = static_cast<int>(get_long(j, "size", where, 0, 255));
  }
  f.required = get_bool(j, "required", where);
  f.allow_zero_length = get_bool(j, "allow_zero_length", where);
  // An empty or missing "default" gives an empty default_value, which field_json leaves out again.
  f.default_value = get_string(j, "default", where, false);
  f.attributes = get_long(j, "attributes", where, kLongMin, kLongMax);
  f.ordinal_position = position;
  return f;
}

Index read_index(const json& j, const std::string& where) {
  check_keys(j, where, {"name", "fields", "primary", "unique", "ignore_nulls", "required"});
  Index x;
  x.name = get_string(j, "name", where, true);
  const json& fields = get_array(j, "fields", where);
  // An absent "fields" key counts as empty and fails here too.
  if (fields.empty()) fail(where + ".fields", "an index needs at least one field");
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string w = at(where, "fields", i);
    // The object form exists for names that begin with "-" or "+", which the string form would
    // strip.
    if (fields[i].is_object()) {
      // {"field": name, "descending": bool}: the name is taken as written.
      check_keys(fields[i], w, {"field", "descending"});
      x.fields.push_back({get_string(fields[i], "field", w, true), get_bool(fields[i], "descending", w)});
      continue;
    }
    if (!fields[i].is_string()) fail(w, "expected a field name or {\"field\", \"descending\"}");
    std::string name = fields[i].get<std::string>();
    // A leading "-" orders the field descending (and "+" ascending).
    bool descending = !name.empty() && name[0] == '-';
    if (!name.empty() && (name[0] == '-' || name[0] == '+')) name.erase(0, 1);
    x.fields.push_back({name, descending});
  }
  x.primary = get_bool(j, "primary", where);
  x.unique = get_bool(j, "unique", where);
  x.ignore_nulls = get_bool(j, "ignore_nulls", where);
  x.required = get_bool(j, "required", where);
  return x;
}

// Adds the rows of one table: arrays in field order, or objects by name
// (fields left out take their defaults).
void add_rows(Database& db, const TableDef& def, const json& rows, const std::string& where) {
  // With no rows no recordset is opened at all.
  if (rows.empty()) return;
  Recordset rs = db.open_recordset(def.name);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::string w = at(where, "rows", i);
    const json& row = rows[i];
    try {
      // Each row is a new record, and values are set only through the field definitions in `def`.
      rs.add_new();
      if (row.is_array()) {
        // An array row must give exactly one value per field, in field order; for 3 fields, [1,
        // "a"] fails.
        if (row.size() != def.fields.size()) {
          fail(w, "expected " + std::to_string(def.fields.size()) + " values, one per field");
        }
        for (size_t k = 0; k < row.size(); ++k) {
          const Field& f = def.fields[k];
          rs.set(f.name, get_value(row[k], f.type, w + "[" + std::to_string(k) + "]"));
        }
      } else if (row.is_object()) {
        for (const auto& item : row.items()) {
          // An object key must name a field of the table; fields it leaves out are never set and
          // so keep what the database gives them.
          const Field* f = def.find_field(item.key());
          if (!f) fail(w, "no field \"" + item.key() + "\" in table " + def.name);
          rs.set(f->name, get_value(item.value(), f->type, w + "." + item.key()));
        }
      } else {
        fail(w, "expected an array or an object");
      }
      // Each row is written on its own update; the transaction opened in create_database_from_json
      // holds all of them.
      rs.update();
    } catch (const Error& e) {
      // Database errors keep their number, and the row's path is put in front of the description.
      throw Error(e.number(), w + ": " + e.description());
    }
  }
  rs.close();
}

void build_table(Database& db, const json& j, const std::string& where) {
  // Everything below up to create_table only reads JSON, so a format error anywhere in the table
  // is raised before the table exists.
  check_keys(j, where, {"name", "description", "properties", "fields", "indexes", "rows"});
  TableDef def;
  def.name = get_string(j, "name", where, true);
  std::vector<Property> table_props = read_properties(j, where);
  std::vector<std::vector<Property>> field_props;
  const json& fields = get_array(j, "fields", where);
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string w = at(where, "fields", i);
    def.fields.push_back(read_field(fields[i], w, static_cast<int>(i)));
    // field_props runs in step with def.fields, so index i of one belongs to field i of the other.
    field_props.push_back(read_properties(fields[i], w));
  }
  const json& indexes = get_array(j, "indexes", where);
  for (size_t i = 0; i < indexes.size(); ++i) {
    def.indexes.push_back(read_index(indexes[i], at(where, "indexes", i)));
  }
  // Properties can only be set once the table and its fields exist, so they follow create_table.
  try {
    db.create_table(def);
    for (const Property& p : table_props) db.set_table_property(def.name, p);
    for (size_t i = 0; i < def.fields.size(); ++i) {
      for (const Property& p : field_props[i]) db.set_field_property(def.name, def.fields[i].name, p);
    }
  } catch (const Error& e) {
    throw Error(e.number(), where + ": " + e.description());
  }
  // Rows come last, after the indexes exist, so unique or required index rules are checked as each
  // row is added.
  add_rows(db, def, get_array(j, "rows", where), where);
}

void build_database(Database& db, const json& d) {
  // Tables are built in array order.
  const json& tables = get_array(d, "tables", "$");
  for (size_t i = 0; i < tables.size(); ++i) build_table(db, tables[i], at("$", "tables", i));

  // Permissions and owners are set only after every table exists, so they can refer to any table
  // made above.
  const json& perms = get_array(d, "permissions", "$");
  for (size_t i = 0; i < perms.size(); ++i) {
    std::string w = at("$", "permissions", i);
    check_keys(perms[i], w, {"container", "document", "user", "permissions"});
    // get_long would read a missing "permissions" as 0, so its presence is checked here.
    if (!member(perms[i], "permissions")) fail(w, "missing \"permissions\"");
    try {
      db.set_permissions(get_string(perms[i], "container", w, true),
                         get_string(perms[i], "document", w, true),
                         get_string(perms[i], "user", w, true),
                         get_long(perms[i], "permissions", w, kLongMin, kLongMax));
    } catch (const Error& e) {
      throw Error(e.number(), w + ": " + e.description());
    }
  }
  const json& owners = get_array(d, "owners", "$");
  for (size_t i = 0; i < owners.size(); ++i) {
    std::string w = at("$", "owners", i);
    check_keys(owners[i], w, {"container", "document", "owner"});
    try {
      db.set_owner(get_string(owners[i], "container", w, true),
                   get_string(owners[i], "document", w, true),
                   get_string(owners[i], "owner", w, true));
    } catch (const Error& e) {
      throw Error(e.number(), w + ": " + e.description());
    }
  }
}

// --- writing a dump ---

ordered_json properties_json(const std::vector<Property>& props, ordered_json& object) {
  // The non-Description properties are returned for the caller to put under "properties"; a
  // Description text is written straight into `object` instead.
  ordered_json others = ordered_json::array();
  for (const Property& p : props) {
    // A null or non-Text Description stays in the list, so reading it back gives the same type and
    // value.
    if (p.name == kDescription && p.type == DataType::Text && !p.value.is_null()) {
      object["description"] = p.value.to_text();
      continue;
    }
    ordered_json e;
    e["name"] = p.name;
    e["type"] = type_name(p.type);
    e["value"] = value_to_json(p.value, p.type);
    others.push_back(std::move(e));
  }
  return others;
}

ordered_json field_json(const Field& f) {
  ordered_json j;
  j["name"] = f.name;
  j["type"] = type_name(f.type);
  // Size is written only for Text, since read_field rejects it on any other type.
  if (f.type == DataType::Text) j["size"] = f.size;
  if (f.required) j["required"] = true;
  if (f.allow_zero_length) j["allow_zero_length"] = true;
  if (!f.default_value.empty()) j["default"] = f.default_value;
  if (f.attributes != 0) j["attributes"] = f.attributes;
  // properties_json writes "description" into j, so it comes after the field's other keys.
  ordered_json others = properties_json(f.properties, j);
  if (!others.empty()) j["properties"] = std::move(others);
  return j;
}

ordered_json index_json(const Index& x) {
  ordered_json j;
  j["name"] = x.name;
  ordered_json fields = ordered_json::array();
  for (const IndexField& f : x.fields) {
    // A name that itself starts with a direction sign takes the object form.
    if (!f.name.empty() && (f.name[0] == '-' || f.name[0] == '+')) {
      ordered_json o;
      o["field"] = f.name;
      o["descending"] = f.descending;
      fields.push_back(std::move(o));
    } else {
      // Descending names get a "-" prefix; ascending ones are written bare.
      fields.push_back((f.descending ? "-" : "") + f.name);
    }
  }
  j["fields"] = std::move(fields);
  if (x.primary) j["primary"] = true;
  if (x.unique) j["unique"] = true;
  if (x.ignore_nulls) j["ignore_nulls"] = true;
  if (x.required) j["required"] = true;
  return j;
}

// Rows walk the primary index, else the first unique index, else the order
// in which they were added.
const Index* row_order_index(const TableDef& def) {
  // If several indexes are primary, the first in def.indexes wins; the same goes for unique ones
  // below.
  for (const Index& x : def.indexes) {
    if (x.primary) return &x;
  }
  for (const Index& x : def.indexes) {
    if (x.unique) return &x;
  }
  return nullptr;
}

ordered_json rows_json(Database& db, const TableDef& def) {
  ordered_json rows = ordered_json::array();
  Recordset rs = db.open_recordset(def.name);
  // Without a primary or unique index, the recordset's own order is used.
  if (const Index* x = row_order_index(def)) rs.set_index(x->name);
  // move_first is only called on a recordset that has records.
  if (!rs.eof()) rs.move_first();
  while (!rs.eof()) {
    ordered_json row = ordered_json::array();
    // Rows are always written as arrays in field order, never in the object form.
    for (const Field& f : def.fields) row.push_back(value_to_json(rs.get(f.name), f.type));
    rows.push_back(std::move(row));
    rs.move_next();
  }
  rs.close();
  return rows;
}

ordered_json table_json(Database& db, const TableDef& def) {
  ordered_json j;
  j["name"] = def.name;
  // Called right after "name", so a table's "description" key follows its name in the output.
  ordered_json others = properties_json(def.properties, j);
  if (!others.empty()) j["properties"] = std::move(others);
  ordered_json fields = ordered_json::array();
  for (const Field& f : def.fields) fields.push_back(field_json(f));
  j["fields"] = std::move(fields);
  if (!def.indexes.empty()) {
    ordered_json indexes = ordered_json::array();
    for (const Index& x : def.indexes) indexes.push_back(index_json(x));
    j["indexes"] = std::move(indexes);
  }
  ordered_json rows = rows_json(db, def);
  // An empty row list is left out, which add_rows accepts as no rows.
  if (!rows.empty()) j["rows"] = std::move(rows);
  return j;
}

// The DOM builder, noting where the parser gave up: a number beyond a double
// (1e999) fails there too, so its message can name the line and column.
struct DescriptionSax : nlohmann::detail::json_sax_dom_parser<json> {
  using json_sax_dom_parser::json_sax_dom_parser;
  // Called by the SAX parser on malformed input; the position and message are stored instead of
  // thrown.
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& ex) {
    failed = true;
    offset = position;
    what = ex.what();
    // Returning false stops the parse at the first error.
    return false;
  }
  bool failed = false;
  std::size_t offset = 0;
  std::string what;
};

}  // namespace

// Runs the whole build in one transaction. If anything throws, the database is closed, the file at
// `path` is removed and the exception is rethrown.
void create_database_from_json(Workspace& ws, const std::string& path, const json& description) {
  // Top-level keys are checked before the file is created, so a misspelt key leaves no file
  // behind.
  check_keys(description, "$", {"password", "tables", "permissions", "owners"});
  // No "password" gives the empty string.
  std::string password = get_string(description, "password", "$", false);
  Database db = ws.create_database(path, password);
  try {
    // One transaction for the whole file: one write to disk at the end, not
    // one per row.
    db.begin();
    build_database(db, description);
    db.commit();
    db.close();
  } catch (...) {
    db.close();
    std::error_code ec;
    // The error_code form of remove never throws, so a failed removal cannot hide the first
    // exception.
    std::filesystem::remove(path, ec);
    throw;
  }
}

json parse_description_text(std::string_view text) {
  json out;
  // Built with exceptions turned off, so failures come back only through parse_error.
  DescriptionSax sax(out, false);
  json::sax_parse(text, &sax);
  if (!sax.failed) return out;
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < sax.offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  // The position is the character after the failing token.
  if (column > 1) --column;
  std::string why = sax.what;
  // Removes the library's bracketed exception id ("[json.exception...] ") so only its reason is
  // kept.
  if (const auto p = why.find("] "); p != std::string::npos) why.erase(0, p + 2);
  throw FixtureError("line " + std::to_string(line) + ", column " + std::to_string(column) + ": not JSON: " + why);
}

void create_database_from_json_text(Workspace& ws, const std::string& path,
                                    std::string_view json_text) {
  create_database_from_json(ws, path, parse_description_text(json_text));
}

ordered_json dump_database_json(Workspace& ws, const std::string& path, const DumpOptions& options) {
  // Opened shared and read-only; options.password is used only to open the file and is never
  // written out.
  Database db = ws.open_database(path, /*exclusive=*/false, /*read_only=*/true, options.password);
  ordered_json out;
  ordered_json tables = ordered_json::array();
  for (const TableDef& def : db.table_defs()) tables.push_back(table_json(db, def));
  out["tables"] = std::move(tables);

  // Permissions and owners as set: read from the catalog, since documents
  // have no list of the accounts that hold permissions on them. Entries of
  // documents that no longer exist are left out.
  auto conn = db.connection();
  // The (container, document) pairs that exist now, used to drop catalog rows of documents that
  // are gone.
  std::set<std::pair<std::string, std::string>> documents;
  for (const std::string& container : db.container_names()) {
    for (const std::string& document : db.document_names(container)) {
      documents.insert({container, document});
    }
  }
  ordered_json perms = ordered_json::array();
  {
    // ORDER BY gives a fixed order, so the same file dumps to the same text.
    detail::Stmt& q = conn->stmt(
        "SELECT container, document, user_name, permissions FROM __zq_permissions"
        " ORDER BY container, document, user_name");
    while (q.step()) {
      std::string container = q.column_text(0);
      std::string document = q.column_text(1);
      // Catalog rows whose document is not among the current ones are skipped.
      if (!documents.count({container, document})) continue;
      perms.push_back({{"container", container}, {"document", document},
                       {"user", q.column_text(2)}, {"permissions", q.column_int(3)}});
    }
    // The statement is reset before leaving the block, after all its rows are read.
    q.reset();
  }
  ordered_json owners = ordered_json::array();
  {
    detail::Stmt& q =
        conn->stmt("SELECT container, document, owner FROM __zq_owners ORDER BY container, document");
    while (q.step()) {
      std::string container = q.column_text(0);
      std::string document = q.column_text(1);
      if (!documents.count({container, document})) continue;
      owners.push_back({{"container", container}, {"document", document}, {"owner", q.column_text(2)}});
    }
    q.reset();
  }
  // Empty lists are left out, matching get_array, which reads an absent key as an empty array.
  if (!perms.empty()) out["permissions"] = std::move(perms);
  if (!owners.empty()) out["owners"] = std::move(owners);
  db.close();
  return out;
}

void create_workgroup_from_json(const std::string& path, const json& description) {
  // All entries are read and checked before create_workgroup is called, so a format error raises
  // before it is ever reached.
  check_keys(description, "$", {"groups", "users"});
  std::vector<std::string> groups;
  const json& g = get_array(description, "groups", "$");
  for (size_t i = 0; i < g.size(); ++i) {
    if (!g[i].is_string()) fail(at("$", "groups", i), "expected a group name");
    groups.push_back(g[i].get<std::string>());
  }
  std::vector<WorkgroupUser> users;
  const json& u = get_array(description, "users", "$");
  for (size_t i = 0; i < u.size(); ++i) {
    std::string w = at("$", "users", i);
    check_keys(u[i], w, {"name", "password", "groups"});
    WorkgroupUser user;
    user.name = get_string(u[i], "name", w, true);
    // An absent password gives the empty string.
    user.password = get_string(u[i], "password", w, false);
    const json& ug = get_array(u[i], "groups", w);
    for (size_t k = 0; k < ug.size(); ++k) {
      if (!ug[k].is_string()) fail(at(w, "groups", k), "expected a group name");
      user.groups.push_back(ug[k].get<std::string>());
    }
    users.push_back(std::move(user));
  }
  create_workgroup(path, groups, users);
}

ordered_json dump_workgroup_json(const std::string& path) {
  ordered_json groups = ordered_json::array();
  ordered_json users = ordered_json::array();
  // Accounts are sorted into groups and users by is_group, keeping the order read_workgroup
  // returns them in.
  for (const WorkgroupAccount& a : read_workgroup(path)) {
    if (a.is_group) {
      groups.push_back(a.name);
    } else {
      // Users are written with name and groups only.
      users.push_back({{"name", a.name}, {"groups", a.groups}});
    }
  }
  ordered_json out;
  // Both keys are always written, even when empty.
  out["groups"] = std::move(groups);
  out["users"] = std::move(users);
  return out;
}

}  // namespace zq::db
