// demoinfo: shows what a demo installation (made by mkdemo) holds, without
// the version-up program: the data version of every database listed in its
// system database, and its update log.
//
//   demoinfo versions DIR   one line per version row: version, file, [label]
//   demoinfo log DIR        one line per record of the update log
//
// The passwords come from the installation settings in DIR/sys/.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/recordset.h"
#include "platform/env/install_settings.h"
#include "platform/env/posix_env.h"
#include "platform/env/registry.h"

namespace {

using zq::db::Database;
using zq::db::Recordset;

// Reads a demo installation through the database layer and prints either its data versions or its
// update log. main trims trailing slashes from DIR, loads the installation settings from DIR/sys/
// and dispatches to versions or log. A database error or any other exception ends the run with
// exit code 1, and a bad command line with 2. versions prints the system database's own version
// rows first, then walks the list S000 and prints each listed database whose code has a known
// password. log prints table T000 of ZQS.MDB under a header line.
constexpr const char* kUsage = "usage: demoinfo versions|log DIR\n";

// Every version row of table `data` of the database at `path`.
void print_versions(zq::db::Workspace& ws, const std::string& path, const std::string& password) {
  // Errors are caught for each database and printed on its line, so one unreadable file does not
  // stop versions from listing the rest.
  try {
    Database d = ws.open_database(path, false, true, password);
    Recordset rs = d.open_recordset("data");
    rs.set_index("Key00");
    // The empty check comes before move_first, so the loop only starts on a table that has rows.
    if (rs.record_count() == 0) {
      std::printf("  -  %s (no version row)\n", path.c_str());
      return;
    }
    for (rs.move_first(); !rs.eof(); rs.move_next()) {
      std::printf("%3s  %s  [%s]\n", rs.get("I000").to_text().c_str(), path.c_str(),
                  rs.get("A000").to_text().c_str());
    }
  } catch (const zq::db::Error& e) {
    std::printf("  -  %s error %d: %s\n", path.c_str(), e.number(), e.description().c_str());
  }
}

void versions(const std::string& sys, const zq::env::InstallSettings& s) {
  // Any S000 code missing from this map is skipped in the loop below. The pointers refer into `s`,
  // which outlives the loop.
  const std::map<std::string, const std::string*> by_code = {
      {"\\LINK", &s.work_password},    {"T000", &s.design_password}, {"T154", &s.standard_password},
      {"T254", &s.user_password},      {"T330", &s.learning_password},
      {"T400", &s.other_password}};
  zq::db::Workspace ws;
  const std::string system_db = sys + "ZQsys.mdb";
  print_versions(ws, system_db, s.system_password);
  Database d = ws.open_database(system_db, false, true, s.system_password);
  Recordset list = d.open_recordset("S000");
  list.set_index("Key00");
  if (list.record_count() == 0) return;
  for (list.move_first(); !list.eof(); list.move_next()) {
    auto pw = by_code.find(list.get("A000").to_text());
    if (pw == by_code.end()) continue;
    // A011 holds the listed database's path, and A000 holds the code that chose its password.
    print_versions(ws, list.get("A011").to_text(), *pw->second);
  }
}

void log(const std::string& sys, const zq::env::InstallSettings& s) {
  zq::db::Workspace ws;
  Database d = ws.open_database(sys + "ZQS.MDB", false, true, s.system_password);
  Recordset rs = d.open_recordset("T000");
  rs.set_index("Key00");
  std::printf("run  seq  date                 kind  A010 | A011 | A012 | M010 | M011\n");
  if (rs.record_count() == 0) {
    std::printf("(no records)\n");
    return;
  }
  for (rs.move_first(); !rs.eof(); rs.move_next()) {
    // An I001 of zero prints as info, and any other value prints as error.
    std::printf("%-4s %-4s %-20s %-5s %s | %s | %s | %s | %s\n", rs.get("L000").to_text().c_str(),
                rs.get("L001").to_text().c_str(), rs.get("D000").to_text().c_str(),
                rs.get("I001").to_int() != 0 ? "error" : "info", rs.get("A010").to_text().c_str(),
                rs.get("A011").to_text().c_str(), rs.get("A012").to_text().c_str(),
                rs.get("M010").to_text().c_str(), rs.get("M011").to_text().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string what = argv[1];
  std::string dir = argv[2];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string sys = dir + "/sys/";
  try {
    zq::env::PosixEnv env(zq::env::new_memory_registry());
    const zq::env::InstallSettings settings = zq::env::load_install_settings(env, sys);
    if (what == "versions") {
      versions(sys, settings);
    } else if (what == "log") {
      log(sys, settings);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  } catch (const zq::db::Error& e) {
    std::fprintf(stderr, "demoinfo: error %d: %s\n", e.number(), e.description().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demoinfo: %s\n", e.what());
    return 1;
  }
  return 0;
}
