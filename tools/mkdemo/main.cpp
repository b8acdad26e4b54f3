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
// measuring the upgrade at the size of a large installation (see scale.h).
// --version KIND=N sets the version row of the databases of that kind (a
// password name of the manifest, such as "learning") to N, so that an
// installation can start below a fixture's version.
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
#include "scale.h"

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
    if (o.scale > 0) mkdemo::grow_database(ws, file, *pw->second, kind, o.scale);
    if (const auto v = o.versions.find(kind); v != o.versions.end()) {
      // The databases of the kind that have a version row (the log, say,
      // shares the system database's password and has none).
      zq::db::Database db = ws.open_database(file, false, false, *pw->second);
      if (db.has_table("data")) db.update_rows("data", {{"I000", zq::db::Value(v->second)}});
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
