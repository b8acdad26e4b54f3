// The crash test's checks (bench/crash_checks.h) on small installations and
// dumps with planted faults: each check must find its fault, and pass what
// a sound run leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash_checks.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace zb = zq::bench;
namespace zc = zq::bench::crash;

// The text the next run gives a closing record under way of run `run` whose
// file it finds at version `found` (records_under_way.h: not_stood_text).
std::string not_stood_text(const std::string& file_text, int run, int found) {
  return file_text + std::string(zq::rc::kNotStoodHead) + std::to_string(run) + std::string(zq::rc::kNotStoodMiddle) +
         std::to_string(found) + std::string(zq::rc::kNotStoodTail);
}
using nlohmann::json;

// A database with its version row at `version`.
std::string versioned_db(int version) {
  return R"({"tables": [{"name": "data", "fields": [{"name": "A000", "type": "Text", "size": 20},
              {"name": "I000", "type": "Long"}], "rows": [["基本", )" +
         std::to_string(version) + "]]}]}";
}

void exec(sqlite3* h, const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message != nullptr ? message : "";
  sqlite3_free(message);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
}

// An installation whose one database, data/zqa.mdb, went from version 1
// (state 0) to 2 (state 1) and stayed there (state 2); `inst` starts as
// state 2.
class CrashChecksOnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const int versions[] = {1, 2, 2};
    for (int k = 0; k < 3; ++k) {
      const fs::path files = root / ("files" + std::to_string(k));
      fs::create_directories(files / "data");
      zq::db::Workspace ws;
      zq::test::make_db_from_json(ws, (files / "data" / "zqa.mdb").string(), versioned_db(versions[k]));
      states.files.push_back(files);
      states.dumps.push_back(root / ("state" + std::to_string(k)));
      zb::dump_installation(passwords, files, states.dumps.back());
    }
    zb::restore(states.files[2], inst);
  }

  zc::RunFindings after_runs() { return zc::look_after_runs(passwords, inst, root / "look", root / "after", states); }

  void plant(const std::string& rel, const std::string& bytes = "") {
    fs::create_directories((inst / rel).parent_path());
    std::ofstream(inst / rel, std::ios::binary) << bytes;
  }

  // An update log (L000, L001, D000, A010, I001, M010) with the JSON `rows`.
  static std::string log_db(const std::string& rows) {
    return R"({"tables": [{"name": "T000", "fields": [{"name": "L000", "type": "Long"}, {"name": "L001", "type": "Long"},
              {"name": "D000", "type": "Date"}, {"name": "A010", "type": "Text", "size": 255},
              {"name": "I001", "type": "Integer"}, {"name": "M010", "type": "Memo"}],
              "indexes": [{"name": "Key00", "fields": ["L000", "L001"], "primary": true, "unique": true}],
              "rows": )" + rows + "}]}";
  }

  // The uninterrupted runs' states 1 and 2 with the log `rows`.
  void log_in_states(const std::string& rows) {
    for (std::size_t k = 1; k < 3; ++k) {
      fs::create_directories(states.files[k] / "sys");
      zq::db::Workspace ws;
      zq::test::make_db_from_json(ws, (states.files[k] / "sys" / "ZQS.MDB").string(), log_db(rows));
      zb::dump_installation(passwords, states.files[k], states.dumps[k]);
    }
  }

  // The installation's log, replaced by one with `rows`.
  void log_in_installation(const std::string& rows) {
    fs::create_directories(inst / "sys");
    fs::remove(inst / "sys" / "ZQS.MDB");
    zq::db::Workspace ws;
    zq::test::make_db_from_json(ws, (inst / "sys" / "ZQS.MDB").string(), log_db(rows));
  }

  zq::test::TempDir dir;
  fs::path root = dir.path();
  fs::path inst = root / "inst";
  zb::Passwords passwords{std::vector<std::string>{""}};
  zc::States states;
};

// The next run must meet the journal a kill left: the check opens copies.
TEST_F(CrashChecksOnFiles, KillIsLookedAtOnCopiesThatKeepItsJournal) {
  // A write transaction that spilled into the file, copied with its journal
  // while open: a killed run's hot journal.
  const fs::path live = root / "live";
  zb::restore(states.files[0], live);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open((live / "data" / "zqa.mdb").string().c_str(), &h), SQLITE_OK);
  exec(h, "PRAGMA cache_size=1");
  exec(h, "BEGIN");
  exec(h, "CREATE TABLE spill(x)");
  for (int i = 0; i < 100; ++i) exec(h, "INSERT INTO spill VALUES (randomblob(4000))");
  zb::restore(live, inst);
  exec(h, "ROLLBACK");
  sqlite3_close(h);
  const fs::path db = inst / "data" / "zqa.mdb";
  const std::string written = zb::read_file(db);
  ASSERT_NE(written, zb::read_file(states.files[0] / "data" / "zqa.mdb"));
  ASSERT_TRUE(fs::exists(db.string() + "-journal"));

  const zc::KillFindings k =
      zc::look_after_kill(passwords, inst, root / "killed", root / "look", root / "now", states);
  EXPECT_EQ(k.journals, std::vector<std::string>{"data/zqa.mdb-journal"});
  EXPECT_TRUE(k.unreadable.empty());
  EXPECT_TRUE(k.half_upgraded.empty());  // rolled back to state 0, on the copy
  EXPECT_TRUE(fs::exists(db.string() + "-journal"));
  EXPECT_TRUE(zb::read_file(db) == written) << "the installation's file was rolled back";
  EXPECT_TRUE(fs::exists(root / "killed" / "data" / "zqa.mdb-journal"));
}

TEST_F(CrashChecksOnFiles, FindsEveryTransientFileLeft) {
  ASSERT_TRUE(after_runs().sound());
  // Lock files stay for the next run.
  plant("sys/temp/0123456789abcdef.lock");
  plant("registry.lock");
  ASSERT_TRUE(after_runs().sound());

  const struct {
    const char* path;
    const char* what;
  } cases[] = {
      {"sys/temp/0123456789abcdef-4242-fedcba9876543210.mdb", "file in the work folder"},
      {"sys/temp/0123456789abcdef-4242-fedcba9876543210.mdb-journal", "journal"},
      {"data/zqa.mdb-journal", "journal"},
      {"sys/temp/0123456789abcdef.pending", "pending mark"},
      {"backup/k1/.zqa.mdb.part4242.0", "partial copy"},
      {"data/.zqa.mdb.part4242.3", "partial copy"},
      {"sys/.zqvup.conf.tmp4242.0", "temporary file"},
      {".registry.tmp4242.12", "temporary file"},
      {"sys/temp/notes.txt", "file in the work folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    plant(c.path);
    const zc::RunFindings r = after_runs();
    ASSERT_EQ(r.left.size(), 1u);
    EXPECT_EQ(r.left[0].what, c.what);
    EXPECT_EQ(r.left[0].path, c.path);
    EXPECT_TRUE(r.differs.empty());
    fs::remove(inst / c.path);
  }
}

TEST_F(CrashChecksOnFiles, BackupsHoldTheirDatabaseAsBeforeAnUpgrade) {
  const std::string before = zb::read_file(states.files[0] / "data" / "zqa.mdb");
  const std::string upgraded = zb::read_file(states.files[1] / "data" / "zqa.mdb");
  // State 0's content in other bytes: a schema change undone.
  const fs::path rewritten = root / "rewritten.mdb";
  fs::copy_file(states.files[0] / "data" / "zqa.mdb", rewritten);
  sqlite3* h = nullptr;
  ASSERT_EQ(sqlite3_open(rewritten.string().c_str(), &h), SQLITE_OK);
  exec(h, "CREATE TABLE other(x)");
  exec(h, "DROP TABLE other");
  sqlite3_close(h);
  ASSERT_NE(zb::read_file(rewritten), before);

  const struct {
    const char* path;
    std::string bytes;
    bool sound;
  } cases[] = {
      {"backup/k1/zqa.mdb", before, true},
      {"backup/2024/zqa.mdb", zb::read_file(rewritten), true},
      {"backup/c1/zqa.mdb", upgraded, false},  // a copy of no state a run upgraded
      {"backup/k1/zqa.mdb", before.substr(0, before.size() / 2), false},
      {"backup/k1/zqb.mdb", before, false},  // no database of its name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + std::string(c.sound ? " sound" : " unsound"));
    plant(c.path, c.bytes);
    const zc::RunFindings r = after_runs();
    EXPECT_EQ(r.backups.empty(), c.sound) << (r.backups.empty() ? "" : r.backups[0]);
    EXPECT_TRUE(r.left.empty());
    fs::remove(inst / c.path);
  }
}

// The update log of the installation after the further runs is compared
// with the uninterrupted runs' (the last state's).
TEST_F(CrashChecksOnFiles, TheUpdateLogAfterTheRunsIsComparedWithTheUninterruptedRuns) {
  const std::string upgraded = R"([1, 1, "2024/04/01 09:00:00", "/i/data/zqa.mdb", 0, "zqa.mdb を更新しました。"])";
  const std::string compacted = R"([1, 2, "2024/04/01 09:00:01", "/i/data/zqa.mdb", 0, "zqa.mdb  最適化をしました。"])";
  log_in_states("[" + upgraded + ", " + compacted + "]");
  // A kill after the record of the compaction and before its mark went: the
  // next run compacted again.
  zb::restore(states.files[2], inst);
  log_in_installation(R"([[5, 1, "2024/05/01 10:00:00", "/i/data/zqa.mdb", 0, "zqa.mdb を更新しました。"],
                          [5, 2, "2024/05/01 10:00:01", "/i/data/zqa.mdb", 0, "zqa.mdb  最適化をしました。"],
                          [6, 1, "2024/05/01 10:01:00", "/i/data/zqa.mdb", 0, "zqa.mdb  最適化をしました。"]])");
  EXPECT_TRUE(after_runs().sound());

  // A kill between the mark's deletion and the record: the record is lost.
  log_in_installation("[" + upgraded + "]");
  const zc::RunFindings r = after_runs();
  EXPECT_FALSE(r.sound());
  EXPECT_EQ(r.log.missing, std::vector<std::string>{"info | /i/data/zqa.mdb |  |  | zqa.mdb  最適化をしました。 | "});
  EXPECT_TRUE(r.log.foreign.empty());
  EXPECT_TRUE(r.differs.empty());
}

// A record that an upgrade did not stand, which the run after a kill wrote,
// is judged against the dumps taken right after the kill: the file's
// version there is the one the record must name, and it must be below the
// version the uninterrupted run in the killed run's place reached (the
// record names none here, as a first stage's). The kill here is in run 1,
// which took data/zqa.mdb from 1 (state 0) to 2 (state 1).
TEST_F(CrashChecksOnFiles, ARecordThatAnUpgradeDidNotStandIsJudgedByTheDumpsOfTheKill) {
  const std::string db = (inst / "data" / "zqa.mdb").string();
  auto row = [&](int run, int seq, const std::string& message) {
    return json::array({run, seq, "2024/04/01 09:00:00", db, 0, message}).dump();
  };
  log_in_states("[" + row(1, 1, "zqa.mdb を更新しました。") + "]");
  const struct {
    const char* what;
    std::string said;   // the record's text
    std::size_t state;  // the state the kill left (its dumps are the kill's)
    bool sound;
  } cases[] = {
      {"the version the kill left, its upgrade undone", not_stood_text("zqa.mdb", 5, 1), 0, true},
      {"the same without the run", "zqa.mdb の更新は確定しませんでした。ファイルはバージョン 1 でした。", 0, true},
      {"a version the file did not have at the kill", not_stood_text("zqa.mdb", 5, 2), 0, false},
      {"an upgrade that stood at the kill", not_stood_text("zqa.mdb", 5, 2), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_in_installation("[" + row(5, 1, c.said) + ", " + row(6, 1, "zqa.mdb を更新しました。") + "]");
    const zc::AtKill kill{states.dumps[c.state], 1};
    const zc::RunFindings r = zc::look_after_runs(passwords, inst, root / "look", root / "after", states, &kill);
    EXPECT_EQ(r.log.wrongly_not_stood.size(), c.sound ? 0u : 1u);
    EXPECT_EQ(r.sound(), c.sound);
    EXPECT_TRUE(r.log.foreign.empty());
    EXPECT_TRUE(r.log.missing.empty());
  }
}

// --- dumps after a kill --------------------------------------------------------------

json table(const std::string& name, json rows, const char* field = "A000") {
  return {{"name", name}, {"fields", json::array({{{"name", field}, {"type", "Text"}, {"size", 10}}})}, {"rows", rows}};
}

json right(const std::string& document, int permissions) {
  return {{"container", "Tables"}, {"document", document}, {"user", "Users"}, {"permissions", permissions}};
}

json owner(const std::string& document) { return {{"container", "Tables"}, {"document", document}, {"owner", "Admins"}}; }

json work_data(int version) { return table("data", json::array({json::array({"作業", version})})); }

// Whether half_upgraded takes the dump `now` of `name` for one of `states`.
bool known(const std::string& name, const json& now, const std::vector<json>& states, const fs::path& root) {
  std::vector<fs::path> folders;
  for (std::size_t k = 0; k < states.size(); ++k) {
    folders.push_back(root / ("state" + std::to_string(k)));
    fs::create_directories(folders.back());
    std::ofstream(folders.back() / name) << states[k].dump(1) << "\n";
  }
  fs::create_directories(root / "now");
  std::ofstream(root / "now" / name) << now.dump(1) << "\n";
  const bool sound = zc::half_upgraded(root / "now", folders).empty();
  fs::remove_all(root / "now");
  for (const fs::path& f : folders) fs::remove_all(f);
  return sound;
}

// The work database's caches are deleted by the other kinds' upgrades,
// outside their own transactions: a kill leaves the state of the work
// database's version with caches not yet deleted, and nothing else.
TEST(CrashChecks, WorkDatabaseHoldsTheStateOfItsVersionAndCachesNotYetDropped) {
  zq::test::TempDir dir;
  const json cache = table("U030", json::array({json::array({"c"})}));
  const json before = {{"tables", json::array({work_data(3), cache, table("U430", json::array({json::array({"old"})}))})},
                       {"permissions", json::array({right("U030", 1), right("U430", 1)})}};
  const json after = {
      {"tables", json::array({work_data(7), table("U430", json::array({json::array({"new"})})), table("U510", json::array())})},
      {"permissions", json::array({right("U430", 0), right("U510", 0), right("data", 0)})},
      {"owners", json::array({owner("U430"), owner("U510")})}};
  const std::vector<json> states = {before, after, after};

  auto edit = [](json d, auto change) {
    change(d);
    return d;
  };
  auto drop = [](json& d, const std::string& name) {
    auto& t = d["tables"];
    for (auto it = t.begin(); it != t.end(); ++it)
      if ((*it)["name"] == name) {
        t.erase(it);
        return;
      }
  };
  const struct {
    const char* what;
    json now;
    bool sound;
  } cases[] = {
      {"the state before", before, true},
      {"the state after", after, true},
      {"after, with a cache not yet dropped and the rights the upgrade gave it",
       edit(after,
            [&](json& d) {
              d["tables"].push_back(cache);
              d["permissions"].push_back(right("U030", 0));
              d["owners"].push_back(owner("U030"));
            }),
       true},
      {"after, with a table of the state before",
       edit(after, [&](json& d) { d["tables"][1] = before["tables"][2]; }), false},
      {"after, a table missing", edit(after, [&](json& d) { drop(d, "U510"); }), false},
      {"before, a cache dropped", edit(before, [&](json& d) { drop(d, "U030"); }), false},
      {"after, with a cache of other rows",
       edit(after, [&](json& d) { d["tables"].push_back(table("U030", json::array({json::array({"x"})}))); }), false},
      {"after, with a table of no state that is no cache",
       edit(after, [&](json& d) { d["tables"].push_back(table("T030", json::array())); }), false},
      {"after, a table's rights changed", edit(after, [&](json& d) { d["permissions"][0] = right("U430", 1); }), false},
      {"a version of no state", edit(after, [&](json& d) { d["tables"][0] = work_data(5); }), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(known("data_zq作業.mdb.json", c.now, states, dir.path()), c.sound) << c.what;
  }
}

// The update-data database keeps its templates; the rows of its scratch
// lists are a run's own.
TEST(CrashChecks, UpdateDataDatabaseHoldsItsTemplateTables) {
  zq::test::TempDir dir;
  const json state = {{"tables", json::array({table("T040", json::array({json::array({"a"})})),
                                              table("T182", json::array({json::array({"x"})}))})}};
  auto edit = [&state](auto change) {
    json d = state;
    change(d);
    return d;
  };
  const struct {
    const char* what;
    json now;
    bool sound;
  } cases[] = {
      {"the state", state, true},
      {"other rows in a scratch list",
       edit([](json& d) { d["tables"][1]["rows"] = json::array({json::array({"y"}), json::array({"z"})}); }), true},
      {"a scratch list emptied", edit([](json& d) { d["tables"][1].erase("rows"); }), true},
      {"a template row changed", edit([](json& d) { d["tables"][0]["rows"][0][0] = "b"; }), false},
      {"a template table missing", edit([](json& d) { d["tables"].erase(0); }), false},
      {"a scratch list of another shape", edit([](json& d) { d["tables"][1] = table("T182", json::array(), "A001"); }),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(known("sys_ZQW.mdb.json", c.now, {state, state, state}, dir.path()), c.sound) << c.what;
  }
}

// The update log holds every record of the uninterrupted runs, compared on
// their texts; a step's record may be there more often (a kill after the
// log took it and before its work was done for good), none may be missing
// and none may be of a kind the uninterrupted runs never write. A closing
// record may be there no more often than they wrote it, or under way (its
// upgrade being committed) in its place. A backup's record need only be
// there once, or under way; every backup file must be named by one, and
// every record of a backup made must name a file that is there.
TEST(CrashChecks, UpdateLogHoldsEveryRecordOfTheUninterruptedRuns) {
  zq::test::TempDir dir;
  // A record: run, sequence number, time, kind (I001), A010, A011, A012, M010, M011.
  auto record = [](int run, int seq, int kind, const std::string& a010, const std::string& a011,
                   const std::string& a012, const std::string& m010, const std::string& m011 = "") {
    return json::array({run, seq, true, "2024/04/01 09:00:" + std::to_string(10 + seq), a010, a011, a012, kind,
                        m010, m011});
  };
  const std::string db = "/i/data/zqa.mdb";
  const json backup = record(1, 1, 0, db, "/i/backup/ref1/zqa.mdb", "", "バージョンアップのためファイルをバックアップしました。");
  const json step = record(1, 2, 0, db, "T000", "更新=2", "zqa.mdb を更新しました。");
  const json closing = record(1, 3, 0, db, "T000", "バージョン=3", "zqa.mdb を更新しました。");
  const json compacted = record(1, 4, 0, db, "T000", "", "zqa.mdb  最適化をしました。");
  const json other = record(2, 1, 0, "/i/data/zqb.mdb", "T000", "更新=2", "zqa.mdb を更新しました。");
  // A record of a code conversion: no closing record, though it says so.
  const json converted = record(1, 5, 0, db, "T042", "", "zqa.mdb  新単価表コードを更新しました。");
  const json reference = json::array({backup, converted, step, closing, compacted, other, other});
  auto log = [](const json& rows) {
    json fields = json::array();
    for (const char* f : {"L000", "L001", "I000", "D000", "A010", "A011", "A012", "I001", "M010", "M011"}) {
      fields.push_back({{"name", f}});
    }
    return json{{"tables", json::array({{{"name", "T000"}, {"fields", fields}, {"rows", rows}}})}};
  };
  // `rows` with each record's run, sequence number and time changed.
  auto rerun = [](json rows) {
    for (auto& r : rows) {
      r[0] = r[0].get<int>() + 6;
      r[1] = r[1].get<int>() + 100;
      r[3] = "2025/01/01 00:00:00";
    }
    return rows;
  };
  auto with = [](json rows, const json& row) {
    rows.push_back(row);
    return rows;
  };
  auto without = [](json rows, const json& row) {
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      if (*it == row) {
        rows.erase(it);
        break;
      }
    }
    return rows;
  };
  json backup_k1 = backup;
  backup_k1[5] = "/i/backup/k1/zqa.mdb";
  json under_way_k1 = backup_k1;
  under_way_k1[8] = "バージョンアップのためファイルをバックアップしています。";
  json committing = closing;
  committing[8] = "zqa.mdb の更新を確定しています。";
  // Of a database the uninterrupted runs never upgraded.
  json committing_other = committing;
  committing_other[4] = "/i/data/zqc.mdb";
  // As the next run settles a closing record under way of run 1 whose file
  // it finds at version 2.
  json not_stood = closing;
  not_stood[8] = not_stood_text("zqa.mdb", 1, 2);
  json not_stood_other = not_stood;
  not_stood_other[4] = "/i/data/zqc.mdb";
  json error = compacted;
  error[7] = 1;
  json other_text = step;
  other_text[8] = "zqa.mdb を更新しませんでした。";
  const std::vector<std::string> ref1 = {"backup/ref1/zqa.mdb"};
  const std::vector<std::string> k1 = {"backup/k1/zqa.mdb"};
  const struct {
    const char* what;
    json now;  // the rows of the log; null: no log
    std::vector<std::string> backups;  // backup files of the installation
    std::size_t missing, foreign, unrecorded, unbacked, unstood, under_way;
  } cases[] = {
      {"the same records, other runs, numbers and times", rerun(reference), ref1, 0, 0, 0, 0, 0, 0},
      {"the compaction recorded twice (killed before its mark went)", with(reference, compacted), ref1, 0, 0, 0, 0, 0,
       0},
      {"an upgrade's records twice, the first closing one under way (killed before its commit)",
       with(with(with(reference, converted), step), committing), ref1, 0, 0, 0, 0, 0, 1},
      {"an upgrade's closing record twice: the first upgrade did not stand", with(with(reference, step), closing),
       ref1, 0, 0, 0, 0, 1, 0},
      // The next run gives it its usual text: under way it stands in for
      // nothing.
      {"the closing record under way, its upgrade committed (killed before its text)",
       with(without(reference, closing), committing), ref1, 1, 0, 0, 0, 0, 1},
      {"an upgrade's records twice, the first closing one said not to have stood",
       with(with(with(reference, converted), step), not_stood), ref1, 0, 0, 0, 0, 0, 0},
      {"a closing record said not to have stood, of another database",
       with(reference, not_stood_other), ref1, 0, 1, 0, 0, 0, 0},
      {"a closing record under way of another database", with(without(reference, closing), committing_other), ref1,
       1, 1, 0, 0, 0, 1},
      {"the backup in the killed run's folder", with(without(reference, backup), backup_k1), k1, 0, 0, 0, 0, 0, 0},
      {"the backup twice in one folder, the second kept", with(reference, backup), ref1, 0, 0, 0, 0, 0, 0},
      {"the copy a kill cut off from its record's text, kept by the next run",
       with(without(reference, backup), under_way_k1), k1, 0, 0, 0, 0, 0, 1},
      {"a backup under way whose copy never came", with(reference, under_way_k1), ref1, 0, 0, 0, 0, 0, 1},
      {"the compaction's record missing", without(reference, compacted), ref1, 1, 0, 0, 0, 0, 0},
      {"the backup's record missing", without(reference, backup), {}, 1, 0, 0, 0, 0, 0},
      {"a backup that no record names", without(reference, backup), k1, 1, 0, 1, 0, 0, 0},
      {"a backup that no record names beside a recorded one", reference, {"backup/ref1/zqa.mdb", "backup/k1/zqa.mdb"},
       0, 0, 1, 0, 0, 0},
      {"a record of a backup that is not there", reference, {}, 0, 0, 0, 1, 0, 0},
      {"a record once that the runs wrote twice", without(reference, other), ref1, 1, 0, 0, 0, 0, 0},
      {"an error record", with(reference, error), ref1, 0, 1, 0, 0, 0, 0},
      {"a record of another text", with(without(reference, step), other_text), ref1, 1, 1, 0, 0, 0, 0},
      {"no log", nullptr, {}, 0, 0, 0, 0, 0, 0},
  };
  const fs::path ref_dir = fs::path(dir.path()) / "reference";
  const fs::path now_dir = fs::path(dir.path()) / "now";
  const fs::path inst = fs::path(dir.path()) / "i";
  fs::create_directories(ref_dir);
  std::ofstream(ref_dir / zc::log_dump_name()) << log(reference).dump(1) << "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(now_dir);
    fs::create_directories(now_dir);
    fs::remove_all(inst);
    for (const std::string& b : c.backups) {
      fs::create_directories((inst / b).parent_path());
      std::ofstream(inst / b) << "copy";
    }
    if (!c.now.is_null()) std::ofstream(now_dir / zc::log_dump_name()) << log(c.now).dump(1) << "\n";
    const zc::LogFindings f = zc::log_faults(now_dir, ref_dir, inst);
    EXPECT_EQ(f.unreadable, c.now.is_null());
    EXPECT_EQ(f.missing.size(), c.missing);
    EXPECT_EQ(f.foreign.size(), c.foreign);
    EXPECT_EQ(f.unrecorded.size(), c.unrecorded);
    EXPECT_EQ(f.unbacked.size(), c.unbacked);
    EXPECT_EQ(f.unstood.size(), c.unstood);
    EXPECT_EQ(f.under_way.size(), c.under_way);
    EXPECT_EQ(f.sound(), c.missing + c.foreign + c.unrecorded + c.unbacked + c.unstood == 0 && !c.now.is_null());
  }
  // A dump that is no log, where the uninterrupted runs have one.
  std::ofstream(now_dir / zc::log_dump_name()) << "error 3031\n";
  EXPECT_TRUE(zc::log_faults(now_dir, ref_dir, inst).unreadable);
  // Without a log of the uninterrupted runs: nothing to compare.
  EXPECT_TRUE(zc::log_faults(now_dir, fs::path(dir.path()) / "none", inst).sound());
}

// A kind without a closing record (the other settings) writes a record
// under way ahead of its commit and takes it back once the commit stands.
// Its steps in a run without that record (or an error record) claim an
// upgrade that stood: more such runs of a file than the uninterrupted runs
// made means records of an upgrade that did not stand, as a kill between
// the log's commit and the upgrade's leaves them when the kind writes no
// record under way. One that stayed, with its steps, is a record under way.
TEST(CrashChecks, StepsOfAKindWithoutAClosingRecordClaimOnlyUpgradesThatStood) {
  using zc::LogRecord;
  const std::string db = "/i/data/zqその他.mdb";
  auto record = [&](long run, const std::string& step, const std::string& message, bool error = false) {
    LogRecord r;
    r.run = run;
    r.error = error;
    r.file = db;
    r.object = "T400";
    r.step = step;
    r.message = message;
    return r;
  };
  const LogRecord backup = [&] {
    LogRecord r = record(1, "", "バージョンアップのためファイルをバックアップしました。");
    r.object = "/i/backup/ref1/zqその他.mdb";
    return r;
  }();
  const std::vector<LogRecord> steps = {record(1, "更新=193", "zqその他.mdb T400 [丸め桁]を更新しました。"),
                                        record(1, "更新=282", "zqその他.mdb T430 T436 を更新しました。")};
  const LogRecord committing = record(1, "バージョン=282", "zqその他.mdb の更新を確定しています。");
  const LogRecord not_stood = record(1, "バージョン=282", not_stood_text("zqその他.mdb", 1, 0));
  // The same of a record written after a failure of its run (L000 -1).
  const LogRecord not_stood_of_no_run =
      record(1, "バージョン=282", "zqその他.mdb の更新は確定しませんでした。ファイルはバージョン 0 でした。");
  const LogRecord error = record(1, "", "", /*error=*/true);
  // The reference: one upgrade, its steps and no closing record.
  std::vector<LogRecord> reference = {backup};
  reference.insert(reference.end(), steps.begin(), steps.end());
  // The steps of run `run`, then `also`.
  auto run_of = [&](long run, std::vector<LogRecord> also = {}) {
    std::vector<LogRecord> out;
    for (LogRecord r : steps) {
      r.run = run;
      out.push_back(r);
    }
    for (LogRecord& r : also) r.run = run;
    out.insert(out.end(), also.begin(), also.end());
    return out;
  };
  auto joined = [](std::vector<LogRecord> a, const std::vector<LogRecord>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> copies = {"backup/ref1/zqその他.mdb"};
  const struct {
    const char* what;
    std::vector<LogRecord> now;
    std::size_t unstood_upgrades, foreign, under_way;
  } cases[] = {
      {"the same records", reference, 0, 0, 0},
      {"the same in another run", joined({backup}, run_of(7)), 0, 0, 0},
      {"recorded twice, the first without a trace of its commit (killed between the two commits)",
       joined(reference, run_of(7)), 1, 0, 0},
      {"recorded twice, the first with its record under way", joined(joined(reference, {committing}), run_of(7)), 0,
       0, 1},
      {"recorded twice, the first rolled back with its error record",
       joined(joined(reference, {error}), run_of(7)), 0, 1, 0},
      {"its record under way left for an upgrade that stood", joined(reference, {committing}), 0, 0, 1},
      {"recorded twice, the first with its record under way said not to have stood",
       joined(joined(reference, {not_stood}), run_of(7)), 0, 0, 0},
      {"the same, said of no run", joined(joined(reference, {not_stood_of_no_run}), run_of(7)), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const zc::LogFindings f = zc::compare_logs(reference, c.now, copies);
    EXPECT_EQ(f.unstood_upgrades.size(), c.unstood_upgrades);
    EXPECT_EQ(f.foreign.size(), c.foreign);
    EXPECT_EQ(f.under_way.size(), c.under_way);
    EXPECT_TRUE(f.missing.empty());
    EXPECT_EQ(f.sound(), c.unstood_upgrades + c.foreign == 0);
  }
}

// Each record left under way is judged as the next run's frame settles
// it: a closing record under way whose file stands at or above its version
// should have taken its usual text, one whose file stands below should say
// that its upgrade did not stand, unless a later upgrade of the file
// follows it or the version cannot be told; a backup under way whose copy
// is whole should have taken its usual text.
TEST(CrashChecks, ARecordLeftUnderWayIsJudgedAsTheSettlingRuleDoes) {
  using zc::LogRecord;
  const std::string db = "/i/data/zqa.mdb";
  const std::string copy = "/i/backup/k1/zqa.mdb";
  auto record = [&](const std::string& step, const std::string& message, const std::string& object = "T000") {
    LogRecord r;
    r.run = 1;
    r.file = db;
    r.object = object;
    r.step = step;
    r.message = message;
    return r;
  };
  const LogRecord committing = record("バージョン=3", "zqa.mdb の更新を確定しています。");
  const LogRecord first_stage = record("", "zqa.mdb の更新を確定しています。");
  const LogRecord step = record("更新=1", "zqa.mdb を更新しました。");
  const LogRecord copying = record("", "バージョンアップのためファイルをバックアップしています。", copy);
  LogRecord made_later = record("", "バージョンアップのためファイルをバックアップしました。", copy);
  made_later.run = 2;
  const LogRecord made_same_run = record("", "バージョンアップのためファイルをバックアップしました。", copy);
  const struct {
    const char* what;
    std::vector<LogRecord> now;
    std::optional<int> version;  // of the file now
    bool whole;                  // the copy holds its database
    std::size_t unsettled;
  } cases[] = {
      {"its upgrade stands", {committing}, 3, false, 1},
      {"the file stands above it", {committing}, 5, false, 1},
      {"the file stands below it", {committing}, 2, false, 1},
      {"the version cannot be told", {committing}, std::nullopt, false, 0},
      {"a later upgrade of the file follows", {committing, step}, 3, false, 0},
      {"a first stage's, without its version", {first_stage}, 3, false, 0},
      {"a copy that is whole", {copying}, 3, true, 1},
      {"a copy that is not", {copying}, 3, false, 0},
      {"a copy a later run made and recorded", {copying, made_later}, 3, true, 0},
      {"a copy recorded as made in the same run", {copying, made_same_run}, 3, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zc::UnderWayJudge judge;
    judge.version = [&](const std::string& file) { return file == db ? c.version : std::nullopt; };
    judge.whole_copy = [&](const std::string& object, const std::string& file) {
      return c.whole && object == copy && file == db;
    };
    const zc::LogFindings f = zc::compare_logs({}, c.now, {"backup/k1/zqa.mdb"}, judge);
    EXPECT_EQ(f.unsettled.size(), c.unsettled);
    EXPECT_EQ(f.sound(), c.unsettled == 0 && f.foreign.empty());
    // Nothing is judged without a judge.
    EXPECT_TRUE(zc::compare_logs({}, c.now, {"backup/k1/zqa.mdb"}).unsettled.empty());
  }
}

// A closing record under way that the next run settled as the record of an
// upgrade that did not stand must name the version its file stood at as the
// kill left it, and that version must be below the one the upgrade was
// going to: its step's, or for a first stage's, which names none, the one
// the uninterrupted run in the killed run's place reached. A version that
// cannot be told backs no such record.
TEST(CrashChecks, ARecordThatAnUpgradeDidNotStandMustMatchWhatTheKillLeft) {
  using zc::LogRecord;
  const std::string db = "/i/data/zqa.mdb";
  const std::string standard = "/i/data/zq標準.mdb";
  auto record = [](const std::string& file, const std::string& step, const std::string& message) {
    LogRecord r;
    r.run = 1;
    r.file = file;
    r.object = "T000";
    r.step = step;
    r.message = message;
    return r;
  };
  // The uninterrupted runs: zqa.mdb upgraded to 3, zq標準.mdb's first stage.
  const std::vector<LogRecord> reference = {record(db, "バージョン=3", "zqa.mdb を更新しました。"),
                                            record(standard, "", "zq標準.mdb を更新しました。")};
  auto not_stood = [&](const std::string& text) { return record(db, "バージョン=3", text); };
  auto first_stage = [&](const std::string& text) { return record(standard, "", text); };
  const std::string without_run = "zqa.mdb の更新は確定しませんでした。ファイルはバージョン ";
  const struct {
    const char* what;
    LogRecord said;
    std::optional<int> at_kill;  // the file's version as the kill left it
    std::optional<int> aimed;    // the version the uninterrupted run reached
    bool sound;
  } cases[] = {
      {"the version at the kill, below its step's", not_stood(not_stood_text("zqa.mdb", 1, 2)), 2, 3, true},
      {"the same without the run", not_stood(without_run + "2 でした。"), 2, 3, true},
      {"a version the file did not have at the kill", not_stood(not_stood_text("zqa.mdb", 1, 1)), 2, 3, false},
      {"the same without the run", not_stood(without_run + "1 でした。"), 2, 3, false},
      {"the file at its step's version: the upgrade stood", not_stood(not_stood_text("zqa.mdb", 1, 3)), 3, 3,
       false},
      {"the file above its step's version", not_stood(not_stood_text("zqa.mdb", 1, 4)), 4, 4, false},
      {"its step's version rules, not the version reached", not_stood(not_stood_text("zqa.mdb", 1, 3)), 3, 5,
       false},
      {"the version at the kill cannot be told", not_stood(not_stood_text("zqa.mdb", 1, 2)), std::nullopt, 3,
       false},
      {"a first stage below the version reached", first_stage(not_stood_text("zq標準.mdb", 1, 1)), 1, 10, true},
      {"a first stage that stood", first_stage(not_stood_text("zq標準.mdb", 1, 10)), 10, 10, false},
      {"a first stage whose aim cannot be told", first_stage(not_stood_text("zq標準.mdb", 1, 1)), 1, std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.said.is_not_stood());
    zc::UnderWayJudge judge;
    judge.version_at_kill = [&](const std::string& file) {
      return file == c.said.file ? c.at_kill : std::optional<int>(0);
    };
    judge.version_aimed = [&](const std::string& file) {
      return file == c.said.file ? c.aimed : std::optional<int>(0);
    };
    // The record, then the next run's upgrades.
    std::vector<LogRecord> now = {c.said};
    for (LogRecord r : reference) {
      r.run = 2;
      now.push_back(r);
    }
    const zc::LogFindings f = zc::compare_logs(reference, now, {}, judge);
    ASSERT_EQ(f.wrongly_not_stood.size(), c.sound ? 0u : 1u);
    if (!c.sound) {
      EXPECT_TRUE(f.wrongly_not_stood[0].starts_with(c.said.text())) << f.wrongly_not_stood[0];
    }
    EXPECT_TRUE(f.foreign.empty());
    EXPECT_EQ(f.sound(), c.sound);
    // Nothing is judged without the version at the kill.
    EXPECT_TRUE(zc::compare_logs(reference, now).sound());
  }
}

// The installation's judge reads a database's version from its dump, and
// takes a copy for whole only when it holds, byte for byte, its database
// as one of the uninterrupted runs' states before the last held it.
TEST(CrashChecks, TheInstallationsJudgeReadsVersionsAndCopies) {
  zq::test::TempDir dir;
  const fs::path root(dir.path());
  const fs::path ran_in = root / "i";
  const fs::path files = root / "look";
  const fs::path dumps = root / "after";
  zc::States states;
  for (int k = 0; k < 2; ++k) {
    states.files.push_back(root / ("state" + std::to_string(k)));
    fs::create_directories(states.files.back() / "data");
    std::ofstream(states.files.back() / "data/zqa.mdb") << "state " << k;
  }
  fs::create_directories(files / "backup/k1");
  fs::create_directories(dumps);
  auto data = [](const nlohmann::json& rows) {
    nlohmann::json table = nlohmann::json::object();
    table["name"] = "data";
    table["fields"] = nlohmann::json::parse(R"([{"name": "A000"}, {"name": "I000"}])");
    table["rows"] = rows;
    nlohmann::json dump = nlohmann::json::object();
    dump["tables"] = nlohmann::json::array({table});
    return dump;
  };
  std::ofstream(dumps / zb::dump_name("data/zqa.mdb")) << data(nlohmann::json::parse(R"([["a", 3]])")).dump() << "\n";
  std::ofstream(dumps / zb::dump_name("data/zqb.mdb")) << data(nlohmann::json::parse(R"([["a", 3], ["b", 4]])")).dump() << "\n";
  std::ofstream(dumps / zb::dump_name("data/zqc.mdb")) << data(nlohmann::json::parse(R"([["a", null]])")).dump() << "\n";
  const zc::UnderWayJudge judge = zc::installation_judge(ran_in, files, dumps, &states);
  EXPECT_EQ(judge.version((ran_in / "data/zqa.mdb").string()), 3);
  EXPECT_EQ(judge.version((ran_in / "data/zqb.mdb").string()), std::nullopt);  // rows that differ
  EXPECT_EQ(judge.version((ran_in / "data/zqc.mdb").string()), std::nullopt);  // Null
  EXPECT_EQ(judge.version((ran_in / "data/zqd.mdb").string()), std::nullopt);  // no dump
  EXPECT_EQ(judge.version("/elsewhere/data/zqa.mdb"), std::nullopt);
  const std::string copy = (ran_in / "backup/k1/zqa.mdb").string();
  const std::string database = (ran_in / "data/zqa.mdb").string();
  EXPECT_FALSE(judge.whole_copy(copy, database));  // not there
  std::ofstream(files / "backup/k1/zqa.mdb") << "state 0";
  EXPECT_TRUE(judge.whole_copy(copy, database));
  std::ofstream(files / "backup/k1/zqa.mdb") << "state 1";  // the last state: no run upgraded from it
  EXPECT_FALSE(judge.whole_copy(copy, database));
  std::ofstream(files / "backup/k1/zqa.mdb") << "state";
  EXPECT_FALSE(judge.whole_copy(copy, database));
  // Without a kill, nothing to judge a record that an upgrade did not stand
  // by; a kill of a run that left no state is a mistake of the caller.
  EXPECT_FALSE(judge.version_at_kill);
  const zc::AtKill unknown_run{dumps, 2};
  EXPECT_THROW(zc::installation_judge(ran_in, files, dumps, &states, &unknown_run), std::invalid_argument);
  EXPECT_THROW(zc::installation_judge(ran_in, files, dumps, nullptr, &unknown_run), std::invalid_argument);
}

}  // namespace
