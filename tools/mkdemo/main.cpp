// mkdemo: builds a demo installation of the estimation system in a fresh
// folder, from the JSON fixtures of tools/demo/fixtures/ (manifest.json says
// which file each fixture becomes and which password opens it).
//
//   DIR/sys/       system folder and program folder: workgroup ZQSYS.MDW, log
//                  ZQS.MDB, system database ZQsys.mdb, update-data database
//                  ZQW.mdb, installation settings (mode 0600), the program
//                  itself and two stand-ins for the estimation programs;
//                  the stand-in parameter component zqparam, when it lies
//                  beside ZQVUP, copied and named in the settings
//   DIR/data/      one data database of each kind listed in S000
//   DIR/registry   the registry file (setup/path = DIR, and the settings of
//                  the manifest's "registry" fixtures); point ZQ_REGISTRY
//                  at it when running the demo
//
// With --scale ROWS the databases are grown to about ROWS rows in all, for
// measuring the upgrade at the size of a large installation (see "growing an
// installation" below). --version KIND=N sets the version row of the
// databases of that kind (a password name of the manifest, such as
// "learning") to N, so that an installation can start below a fixture's
// version.
//
// The passwords are made up for each demo and kept only in the settings file.
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/json_fixture.h"
#include "platform/env/install_settings.h"
#include "platform/env/posix_env.h"
#include "platform/env/registry.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUsage =
    "usage: mkdemo DIR --program ZQVUP [--fixtures FOLDER] [--category N] [--scale ROWS]\n"
    "              [--version KIND=N]...\n"
    "  DIR        the demo folder; must not exist or be empty\n"
    "  ZQVUP      the program to copy into DIR/sys/\n"
    "  FOLDER     the fixtures (default tools/demo/fixtures)\n"
    "  N          installation category 0..19 (default 0)\n"
    "  ROWS       grow the databases to about ROWS rows in all\n"
    "  KIND=N     version N in the table data of the databases of KIND\n";

struct Options {
  std::string dir;
  std::string program;
  std::string fixtures = "tools/demo/fixtures";
  int category = 0;
  long scale = 0;
  std::map<std::string, int> versions;  // kind -> version row
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json read_json(const fs::path& path) {
  try {
    return zq::db::parse_description_text(read_text(path));
  } catch (const zq::db::FixtureError& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
}

// Replaces ${ROOT} in every text of `j` (values only, never keys).
void substitute_root(json& j, const std::string& root) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    for (std::size_t pos; (pos = s.find("${ROOT}")) != std::string::npos;) s.replace(pos, 7, root);
    j = s;
  } else if (j.is_array() || j.is_object()) {
    for (auto& item : j) substitute_root(item, root);
  }
}

// A random password of 24 hexadecimal digits.
std::string make_password() {
  unsigned char bytes[12];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

zq::env::Status write_script(zq::env::Env& env, const std::string& path, const std::string& name) {
  return env.write_file(path, "#!/bin/sh\necho \"" + name + " would start here (demo)\" >&2\n", 0755);
}

void check(const zq::env::Status& st, const std::string& what) {
  if (!st.ok()) throw std::runtime_error(what + ": " + st.message());
}

// --- growing an installation to a measurable size ---
//
// The fixture rows of a table are copied with their key fields shifted:
// documents (L000) as a whole, and within each document the rows' own
// numbers (the last number of the key), so that every document gets many
// hierarchy nodes and lines and every copy keeps the fixture's shape. Each
// file is grown inside one transaction. Of ROWS rows, 10% are in the
// standard database, 10% in the user database and 20% in the learning
// tables (see grow_kind_tables); of the other 60%, about 54% are lines
// (T040), 18% hierarchy nodes (T000), 8% each T041 and T042, one document
// per 500 rows (T030, T031), 3% each work table U030, U430, U500, and one
// base-price registration per 1,000 rows in the system list.

struct Growth {
  std::string table;
  double share;             // of ROWS; 0 for the per-document tables
  const char* inner_field;  // the number shifted within a document; null: none
};

std::vector<std::vector<zq::db::Value>> read_rows(zq::db::Database& db, const std::string& table) {
  std::vector<std::vector<zq::db::Value>> rows;
  zq::db::Recordset rs = db.open_recordset(table);
  const int n = static_cast<int>(rs.fields().size());
  for (; !rs.eof(); rs.move_next()) {
    std::vector<zq::db::Value> row;
    for (int i = 0; i < n; ++i) row.push_back(rs.get(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

long max_of(const std::vector<std::vector<zq::db::Value>>& rows, int pos) {
  long m = 0;
  for (const auto& r : rows)
    if (!r[static_cast<std::size_t>(pos)].is_null()) m = std::max(m, static_cast<long>(r[static_cast<std::size_t>(pos)].to_int()));
  return m;
}

int field_index(zq::db::Database& db, const std::string& table, const std::string& field) {
  const zq::db::TableDef def = db.table_def(table);
  for (std::size_t i = 0; i < def.fields.size(); ++i)
    if (def.fields[i].name == field) return static_cast<int>(i);
  throw std::runtime_error(table + " has no field " + field);
}

// Adds copies of the rows of `table` until it holds about `target` rows:
// `documents` copies of the documents (L000 shifted by the largest L000 of
// `doc_stride`), each with as many copies of its rows as the target needs
// (`inner` shifted by its largest value).
void grow_table(zq::db::Database& db, const std::string& table, long target, long documents, long doc_stride,
                const char* inner) {
  if (!db.has_table(table)) return;
  const auto rows = read_rows(db, table);
  if (rows.empty()) return;
  const int doc_pos = field_index(db, table, "L000");
  const int inner_pos = inner ? field_index(db, table, inner) : -1;
  const long inner_stride = inner ? std::max(1L, max_of(rows, inner_pos)) : 0;
  const long per_doc =
      inner ? std::max(1L, (target + static_cast<long>(rows.size()) * documents - 1) /
                               (static_cast<long>(rows.size()) * documents))
            : 1;
  zq::db::Recordset rs = db.open_recordset(table);
  for (long d = 0; d < documents; ++d) {
    for (long p = 0; p < per_doc; ++p) {
      if (d == 0 && p == 0) continue;  // the fixture's own rows
      for (const auto& row : rows) {
        rs.add_new();
        for (std::size_t i = 0; i < row.size(); ++i) {
          zq::db::Value v = row[i];
          if (static_cast<int>(i) == doc_pos && !v.is_null()) v = zq::db::Value(static_cast<long long>(v.to_int() + d * doc_stride));
          if (static_cast<int>(i) == inner_pos && !v.is_null()) {
            v = zq::db::Value(static_cast<long long>(v.to_int() + p * inner_stride));
          }
          rs.set(static_cast<int>(i), v);
        }
        rs.update();
      }
    }
  }
}

// Base-price registrations in the system list: copies of the fixture's
// "U110" rows under new codes, pointing at the same files.
void grow_registrations(zq::db::Database& db, long count) {
  const auto rows = read_rows(db, "S000");
  const int code_pos = field_index(db, "S000", "A000");
  std::vector<std::vector<zq::db::Value>> regs;
  for (const auto& r : rows)
    if (r[static_cast<std::size_t>(code_pos)].to_text().rfind("U110", 0) == 0) regs.push_back(r);
  if (regs.empty()) return;
  zq::db::Recordset rs = db.open_recordset("S000");
  for (long k = 0; k < count; ++k) {
    auto row = regs[static_cast<std::size_t>(k) % regs.size()];
    // "U110" and a letter code of its own after the fixture's A..Z.
    std::string code = "U110";
    for (long n = k + 26; ; n = n / 26 - 1) {
      code.insert(4, 1, static_cast<char>('A' + n % 26));
      if (n < 26) break;
    }
    row[static_cast<std::size_t>(code_pos)] = zq::db::Value(code);
    rs.add_new();
    for (std::size_t i = 0; i < row.size(); ++i) rs.set(static_cast<int>(i), row[i]);
    rs.update();
  }
}

// The field whose value a copy shifts: the first Long field of the table's
// primary key (else of Key00), else its first Integer field; with `text`
// its first Text field. Empty when the key has no such field.
std::string shift_field(const zq::db::TableDef& def, bool text) {
  const zq::db::Index* key = nullptr;
  for (const auto& ix : def.indexes)
    if (ix.primary) key = &ix;
  if (key == nullptr) key = def.find_index("Key00");
  if (key == nullptr) return "";
  const auto types = text ? std::vector<zq::db::DataType>{zq::db::DataType::Text}
                          : std::vector<zq::db::DataType>{zq::db::DataType::Long, zq::db::DataType::Integer};
  for (zq::db::DataType want : types) {
    for (const auto& kf : key->fields) {
      const zq::db::Field* f = def.find_field(kf.name);
      if (f != nullptr && f->type == want) return f->name;
    }
  }
  return "";
}

// Grows the tables of a standard, user or learning database to about
// `total` rows together: each table that has rows (but `data`, and for the
// learning database its settings table T330) gets an equal share, in
// copies of its fixture rows whose key number (see shift_field) is moved by
// the copy's number times one stride for the whole file, so that rows that
// belong together in the fixture (same number in several tables) stay
// together in every copy. An Integer key stops at its largest value. The
// learning tables' first number is the update number that their steps
// re-code, so there the copies differ in the learning code instead: the
// copy's number divided by 10 appended to the key's first text and its
// remainder to the key's next text, so that each learning code has ten
// copies of its rows.
void grow_kind_tables(zq::db::Database& db, const std::string& kind, long total) {
  struct Plan {
    std::string table;
    int pos;
    int second;  // the key's next text after `pos` (learning tables), else -1
    bool integer;
    std::vector<std::vector<zq::db::Value>> rows;
  };
  std::vector<Plan> plans;
  long stride = 1;
  const bool text = kind == "learning";
  for (const zq::db::TableDef& def : db.table_defs()) {
    if (def.name == "data" || (kind == "learning" && def.name == "T330")) continue;
    const std::string field = shift_field(def, text);
    if (field.empty()) continue;
    auto rows = read_rows(db, def.name);
    if (rows.empty()) continue;
    const int pos = field_index(db, def.name, field);
    if (!text) stride = std::max(stride, max_of(rows, pos) + 1);
    int second = -1;
    if (text) {
      const zq::db::TableDef shorter = [&] {
        zq::db::TableDef t = def;
        for (auto& ix : t.indexes)
          std::erase_if(ix.fields, [&](const zq::db::IndexField& f) { return f.name == field; });
        return t;
      }();
      const std::string next = shift_field(shorter, true);
      if (!next.empty()) second = field_index(db, def.name, next);
    }
    plans.push_back(
        {def.name, pos, second, def.find_field(field)->type == zq::db::DataType::Integer, std::move(rows)});
  }
  if (plans.empty()) return;
  const long share = total / static_cast<long>(plans.size());
  for (const Plan& p : plans) {
    long copies = std::max(1L, share / static_cast<long>(p.rows.size()));
    if (p.integer) copies = std::min(copies, std::max(1L, (32767 - stride) / stride));
    zq::db::Recordset rs = db.open_recordset(p.table);
    for (long k = 1; k < copies; ++k) {
      for (const auto& row : p.rows) {
        rs.add_new();
        for (std::size_t i = 0; i < row.size(); ++i) {
          zq::db::Value v = row[i];
          if (static_cast<int>(i) == p.pos && !v.is_null()) {
            v = text ? zq::db::Value(v.to_text() + "-" + std::to_string(p.second >= 0 ? k / 10 : k))
                     : zq::db::Value(static_cast<long long>(v.to_int() + k * stride));
          }
          if (static_cast<int>(i) == p.second && !v.is_null()) v = zq::db::Value(v.to_text() + "-" + std::to_string(k % 10));
          rs.set(static_cast<int>(i), v);
        }
        rs.update();
      }
    }
  }
}

void grow_database(zq::db::Workspace& ws, const std::string& file, const std::string& password,
                   const std::string& kind, long scale) {
  const bool own_tables = kind == "standard" || kind == "user" || kind == "learning";
  if (!own_tables && kind != "design" && kind != "work" && !(kind == "system" && file.ends_with("/ZQsys.mdb"))) {
    return;
  }
  zq::db::Database db = ws.open_database(file, false, false, password);
  db.begin();
  const long rest = scale * 60 / 100;  // the design, work and system databases' part
  if (own_tables) {
    grow_kind_tables(db, kind, scale * (kind == "learning" ? 20 : 10) / 100);
  } else if (kind == "design") {
    const long doc_stride = db.has_table("T030") ? max_of(read_rows(db, "T030"), field_index(db, "T030", "L000")) : 1;
    const long documents = std::max(1L, rest / 500 / std::max(1L, doc_stride));
    for (const Growth& g : {Growth{"T040", 0.54, "L002"}, Growth{"T000", 0.18, "L002"},
                            Growth{"T041", 0.08, "L002"}, Growth{"T042", 0.08, "L002"},
                            Growth{"T030", 0, nullptr}, Growth{"T031", 0, nullptr}}) {
      grow_table(db, g.table, static_cast<long>(g.share * static_cast<double>(rest)), documents, doc_stride,
                 g.inner_field);
    }
  } else if (kind == "work") {
    for (const char* t : {"U030", "U430", "U500"}) {
      grow_table(db, t, rest * 3 / 100, 1, 0, "L000");
    }
  } else {
    grow_registrations(db, rest / 1000);
  }
  db.commit();
  db.close();
}

void build(const Options& o) {
  fs::path dir = fs::absolute(o.dir).lexically_normal();
  std::string root = dir.string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (fs::exists(dir) && !fs::is_empty(dir)) throw std::runtime_error(root + " is not empty");
  fs::create_directories(dir / "sys");
  fs::create_directories(dir / "data");
  const std::string sys = root + "/sys/";
  const fs::path fixtures(o.fixtures);
  const json manifest = read_json(fixtures / "manifest.json");

  zq::env::PosixEnv env(zq::env::new_file_registry(root + "/registry"));

  zq::env::InstallSettings settings;
  std::map<std::string, std::string*> passwords = {
      {"workgroup", &settings.workgroup_password}, {"system", &settings.system_password},
      {"design", &settings.design_password},       {"standard", &settings.standard_password},
      {"user", &settings.user_password},           {"learning", &settings.learning_password},
      {"other", &settings.other_password},         {"work", &settings.work_password},
      {"update", &settings.update_password}};
  for (auto& [name, p] : passwords) *p = make_password();
  settings.category = o.category;
  settings.zq_command = {sys + "ZQ.EXE", {}};
  settings.pavisto_command = {sys + "RM.Pavisto.EXE", {}};
  // The stand-in parameter component, built beside the program.
  const fs::path component = fs::path(o.program).parent_path() / "zqparam";
  const bool has_component = fs::exists(component);
  if (has_component) settings.parameter_command = {sys + "zqparam", {}};

  // The workgroup: its users log on with the workgroup password.
  const json& wg = manifest.at("workgroup");
  json wg_desc = read_json(fixtures / wg.at("fixture").get<std::string>());
  for (auto& user : wg_desc.at("users")) user["password"] = settings.workgroup_password;
  zq::db::create_workgroup_from_json(root + "/" + wg.at("file").get<std::string>(), wg_desc);

  zq::db::Workspace ws;
  for (const json& entry : manifest.at("databases")) {
    // "fixture" names one JSON file or a list of them; the tables of a list
    // go into one database (the update-data database gathers the templates
    // of every kind this way).
    const json& names = entry.at("fixture");
    const std::string fixture = names.is_array() ? names.dump() : names.get<std::string>();
    const std::string file = root + "/" + entry.at("file").get<std::string>();
    const std::string kind = entry.at("password").get<std::string>();
    auto pw = passwords.find(kind);
    if (pw == passwords.end()) throw std::runtime_error(fixture + ": unknown password " + kind);
    json desc;
    if (names.is_array()) {
      desc = json{{"tables", json::array()}};
      for (const json& name : names) {
        const json part = read_json(fixtures / name.get<std::string>());
        for (const json& t : part.at("tables")) desc["tables"].push_back(t);
      }
    } else {
      desc = read_json(fixtures / fixture);
    }
    substitute_root(desc, root);
    desc["password"] = *pw->second;
    try {
      zq::db::create_database_from_json(ws, file, desc);
    } catch (const std::exception& e) {
      throw std::runtime_error(fixture + ": " + e.what());
    }
    std::printf("  %s\n", file.c_str());
    if (o.scale > 0) grow_database(ws, file, *pw->second, kind, o.scale);
    if (const auto v = o.versions.find(kind); v != o.versions.end()) {
      zq::db::Database db = ws.open_database(file, false, false, *pw->second);
      db.update_rows("data", {{"I000", zq::db::Value(v->second)}});
      db.close();
    }
  }
  ws.close();

  // Files whose existence alone matters (registrations of the system
  // database point at them).
  if (manifest.contains("empty_files")) {
    for (const json& f : manifest.at("empty_files")) {
      const fs::path path = dir / f.get<std::string>();
      fs::create_directories(path.parent_path());
      check(env.write_file(path.string(), "", 0644), path.string());
    }
  }

  check(zq::env::save_install_settings(env, sys, settings), "installation settings");
  check(env.copy_file(o.program, sys + "zqvup", false), "copy of the program");
  check(write_script(env, sys + "ZQ.EXE", "ZQ.EXE"), "ZQ.EXE");
  check(write_script(env, sys + "RM.Pavisto.EXE", "RM.Pavisto.EXE"), "RM.Pavisto.EXE");
  if (has_component) {
    check(env.copy_file(component.string(), sys + "zqparam", false), "copy of the parameter component");
  } else {
    std::printf("  no %s: the installation names no parameter component\n", component.c_str());
  }
  check(env.save_setting("ZQ", "setup", "path", root), "registry");
  // Settings of the estimation system that the upgrades read from the
  // registry: each fixture lists [section, key, value] of the application "ZQ".
  if (manifest.contains("registry")) {
    for (const json& name : manifest.at("registry")) {
      json desc = read_json(fixtures / name.get<std::string>());
      substitute_root(desc, root);
      for (const json& s : desc.at("settings")) {
        check(env.save_setting("ZQ", s.at(0).get<std::string>(), s.at(1).get<std::string>(),
                               s.at(2).get<std::string>()),
              "registry " + name.get<std::string>());
      }
    }
  }
  std::printf("demo installation in %s\n  program   %szqvup\n  settings  %s\n  registry  %s/registry\n",
              root.c_str(), sys.c_str(), zq::env::install_settings_path(sys).c_str(), root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
      return args[++i];
    };
    try {
      if (a == "--program") {
        o.program = value();
      } else if (a == "--fixtures") {
        o.fixtures = value();
      } else if (a == "--category") {
        o.category = std::stoi(value());
        if (o.category < 0 || o.category > 19) throw std::invalid_argument("category 0..19");
      } else if (a == "--scale") {
        o.scale = std::stol(value());
        if (o.scale < 0) throw std::invalid_argument("scale must not be negative");
      } else if (a == "--version") {
        const std::string v = value();
        const std::size_t eq = v.find('=');
        if (eq == std::string::npos || eq == 0) throw std::invalid_argument("--version needs KIND=N");
        o.versions[v.substr(0, eq)] = std::stoi(v.substr(eq + 1));
      } else if (!a.empty() && a[0] == '-') {
        throw std::invalid_argument("unknown option " + a);
      } else if (o.dir.empty()) {
        o.dir = a;
      } else {
        throw std::invalid_argument("one folder only");
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "mkdemo: %s\n%s", e.what(), kUsage);
      return 2;
    }
  }
  if (o.dir.empty() || o.program.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    build(o);
  } catch (const zq::db::Error& e) {
    std::fprintf(stderr, "mkdemo: error %d: %s\n", e.number(), e.description().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
