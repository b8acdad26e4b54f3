// The work database upgrade: work tables re-created from the templates,
// access rights, records, the walk over S000 and the failure path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/error.h"
#include "runcontrol/ops/access_rights.h"
#include "system_fixture.h"
#include "upgrade/system/system_upgrade.h"

namespace zq::upgrade::testing {
namespace {

// Every test starts from the update template and a system database already at version 10, so only
// the work database is behind when data_update_link runs.
class WorkUpgrade : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    make_file(update_path, fixture("zqw_system.json"));
    // The system list from zqsys.json holds the "\LINK" row that leads the walk to work_path;
    // NothingToDo erases its first row to take that row away.
    nlohmann::json s = fixture("zqsys.json");
    set_version(s, 10);
    make_file(system_path, s);
  }

  // Without U430, the description also loses the entry at index 1 of its "permissions" along with
  // the table, so the file can still be built.
  void make_work(int version, bool with_u430 = true) {
    nlohmann::json w = fixture("work.json");
    set_version(w, version);
    if (!with_u430) {
      auto& t = w["tables"];
      // Erasing invalidates `it`, so the loop must break at the first match rather than go on.
      for (auto it = t.begin(); it != t.end(); ++it) {
        if ((*it)["name"] == "U430") {
          t.erase(it);
          break;
        }
      }
      w["permissions"].erase(1);
    }
    make_file(work_path, w);
  }

  // Each call opens the file in a fresh workspace, so it reads the rights the upgrade left on
  // disk; the result is the permission bits of `user` on `doc`.
  long rights(const std::string& doc, const std::string& user, const char* container = "Tables") {
    db::Workspace ws;
    return ws.open_database(work_path, false, false, kPw).permissions(container, doc, user);
  }

  std::string owner(const std::string& doc) {
    db::Workspace ws;
    return ws.open_database(work_path, false, false, kPw).owner("Tables", doc);
  }

  // The template's shape, with or without its fields' descriptions.
  nlohmann::ordered_json template_shape(const std::string& table, bool field_descriptions) {
    nlohmann::ordered_json t = table_shape(update_path, table);
    if (!field_descriptions) {
      for (auto& f : t["fields"]) f.erase("description");
    }
    return t;
  }
};

TEST_F(WorkUpgrade, EachStartVersionRecreatesItsTables) {
  struct Case {
    int version;
    bool u430;  // U430 and U436 re-created
    // When false (start version 6), U530 is compared without descriptions and no "更新=6" record is
    // written.
    bool u530_descriptions;
    std::vector<std::string> records;
  };
  // From 2, U430 and U436 are re-created too; from 3 and 5 they keep their old shape; from 6 only
  // the step that records "更新=7" runs before the version write.
  const Case cases[] = {
      {2, true, true, {"更新=7", "更新=6", "バージョン=7"}},
      {3, false, true, {"更新=7", "更新=6", "バージョン=7"}},
      {5, false, true, {"更新=7", "更新=6", "バージョン=7"}},
      {6, false, false, {"更新=7", "バージョン=7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Each case starts from a fresh work file and an empty log, so shapes and records belong to
    // that case alone.
    std::filesystem::remove(work_path);
    reset_log();
    make_work(c.version);
    // Taken before the upgrade, so a version that skips U430 can be shown to leave it exactly as
    // it was, not merely different from the template.
    const nlohmann::ordered_json old_u430 = table_shape(work_path, "U430");

    data_update_link(*ctx);
    EXPECT_EQ(ctx->run, 7);
    EXPECT_EQ(version_of(work_path, "作業"), 7);

    for (const char* t : {"U500", "U510", "U520"}) {
      EXPECT_EQ(table_shape(work_path, t), template_shape(t, false)) << t;
    }
    EXPECT_EQ(table_shape(work_path, "U530"), template_shape("U530", c.u530_descriptions));
    for (const char* t : {"U430", "U436"}) {
      if (c.u430) {
        EXPECT_EQ(table_shape(work_path, t), template_shape(t, false)) << t;
      } else {
        // This proves the fixture's U430 and U436 differ from the template, which gives the
        // equality in the re-created case its meaning.
        EXPECT_NE(table_shape(work_path, t), template_shape(t, false)) << t;
      }
    }
    if (!c.u430) {
      EXPECT_EQ(table_shape(work_path, "U430"), old_u430);
    }

    // Pass B on every work table, U530 included; U030 stays open to "Users".
    for (const char* t : {"U500", "U530"}) {
      // "Users" lose all rights while "Admins" keep full access and own the table, on U530 as much
      // as on U500.
      EXPECT_EQ(rights(t, "Users"), 0) << t;
      EXPECT_EQ(rights(t, "Admins"), rc::kFullAccess) << t;
      EXPECT_EQ(owner(t), "Admins") << t;
    }
    EXPECT_EQ(rights("U030", "Users"), rc::kFullAccess);

    // Whatever step wrote it, every record names the work file and U530 with i001 0, the mark of
    // no error.
    const std::vector<LogRow> records = log();
    std::vector<std::string> a012;
    for (const LogRow& r : records) {
      a012.push_back(r.a012);
      EXPECT_EQ(r.a010, work_path);
      EXPECT_EQ(r.a011, "U530");
      EXPECT_EQ(r.i001, 0);
    }
    EXPECT_EQ(a012, c.records);
    // The first and last records carry the database message; the U530 message appears only when
    // U530 was re-created.
    EXPECT_EQ(records.front().m010, "zq作業.mdb を更新しました。");
    if (c.u530_descriptions) {
      EXPECT_EQ(records[1].m010, "zq作業.mdb U530 を更新しました。");
    }
    EXPECT_EQ(records.back().m010, "zq作業.mdb を更新しました。");
  }
}

// From version 3, every document in "Databases" grants "Users" exactly the open right, while table
// rights stay as pass B left them.
TEST_F(WorkUpgrade, BelowFourUsersMayOpenTheDatabase) {
  make_work(3);
  data_update_link(*ctx);
  db::Workspace ws;
  db::Database d = ws.open_database(work_path, false, false, kPw);
  for (const std::string& doc : d.document_names("Databases")) {
    EXPECT_EQ(d.permissions("Databases", doc, "Users"), rc::kOpenDatabase) << doc;
  }
  EXPECT_EQ(d.permissions("Tables", "U430", "Users"), 0);
  EXPECT_EQ(d.permissions("Tables", "U030", "Users"), rc::kFullAccess);
}

// A work file without U430 still reaches version 7, and U430 is created from the template.
TEST_F(WorkUpgrade, MissingU430IsNoFailure) {
  make_work(2, /*with_u430=*/false);
  data_update_link(*ctx);
  EXPECT_EQ(ctx->run, 7);
  EXPECT_EQ(version_of(work_path, "作業"), 7);
  EXPECT_EQ(table_shape(work_path, "U430"), template_shape("U430", false));
}

// From version 4, the U530 caption is the single step text shown.
TEST_F(WorkUpgrade, CaptionShownOnceBelowSix) {
  make_work(4);
  data_update_link(*ctx);
  EXPECT_EQ(ui.step_texts(), std::vector<std::string>{"U530 作成中"});
}

TEST_F(WorkUpgrade, NothingToDo) {
  // Current database: opened and closed, no record.
  make_work(7);
  const std::string before = dump(work_path);
  data_update_link(*ctx);
  // Equal dumps show the file was opened and closed without a write.
  EXPECT_EQ(dump(work_path), before);
  EXPECT_TRUE(log().empty());

  // No "\LINK" row, or one naming no file: nothing, no record.
  std::filesystem::remove(work_path);
  make_work(2);
  nlohmann::json s = fixture("zqsys.json");
  auto& rows = table(s, "S000")["rows"];
  // Erasing the first row removes "\LINK", so the walk has no work file to go to.
  rows.erase(rows.begin());
  std::filesystem::remove(system_path);
  make_file(system_path, s);
  data_update_link(*ctx);
  EXPECT_EQ(version_of(work_path, "作業"), 2);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(ctx->run, 7);
  // Even when nothing is done, no database is left open in slot 1.
  EXPECT_FALSE(ctx->db[1].is_open());
}

TEST_F(WorkUpgrade, SingleDatabaseModeTakesTheNamedFile) {
  const std::string other = root + "other/work.mdb";
  std::filesystem::create_directories(root + "other");
  nlohmann::json w = fixture("work.json");
  make_file(other, w);
  make_work(2);
  ctx->strkub = "link";
  ctx->gstrfile = other;
  data_update_link(*ctx);
  EXPECT_EQ(version_of(other, "作業"), 7);
  // In single database mode the "\LINK" file is not touched and stays at 2.
  EXPECT_EQ(version_of(work_path, "作業"), 2);
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front().a010, other);
}

// A template that is missing fails the upgrade at its table: the record
// names it, the file is as it was, and the walk stops.
TEST_F(WorkUpgrade, FailureNamesTheTableAndLeavesTheFile) {
  // Without the U520 template the re-creation fails at that table; the loop breaks after erasing
  // for the same iterator reason as make_work.
  make_work(2);
  nlohmann::json upd = fixture("zqw_system.json");
  auto& tables = upd["tables"];
  for (auto it = tables.begin(); it != tables.end(); ++it) {
    if ((*it)["name"] == "U520") {
      tables.erase(it);
      break;
    }
  }
  std::filesystem::remove(update_path);
  make_file(update_path, upd);
  const std::string before = dump(work_path);

  data_update_link(*ctx);
  EXPECT_EQ(ctx->run, -1);
  // The dump equal to the one taken before shows every change, also those before U520, was rolled
  // back.
  EXPECT_EQ(dump(work_path), before);
  const std::vector<LogRow> records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(records[0].a010, work_path);
  EXPECT_EQ(records[0].a011, "U520");
  EXPECT_FALSE(records[0].m011.empty());
}

// A folder or a FIFO where the work database should be is no database to
// pass over: the walk fails with a record naming the path and why.
TEST_F(WorkUpgrade, APathThatHoldsNoFileFailsTheWalk) {
  const struct {
    const char* what;
    std::string reason;
  } cases[] = {{"folder", "はフォルダです。ファイルを指定してください。"},
               {"fifo", "はファイルでもフォルダでもありません。"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all clears the folder or FIFO the previous case left at work_path; otherwise
    // create_directory or mkfifo would meet an existing path.
    std::filesystem::remove_all(work_path);
    if (std::string(c.what) == "folder") {
      std::filesystem::create_directory(work_path);
    } else {
      // mkfifo returns 0 on success; the assertion ends the case if the FIFO cannot be made.
      ASSERT_EQ(::mkfifo(work_path.c_str(), 0600), 0);
    }
    // The previous case left run at -1, so it is set back to see this case's failure.
    ctx->run = 7;
    // The log is not reset between cases, so each case is checked to add exactly one record.
    const std::size_t before = log().size();
    data_update_link(*ctx);
    EXPECT_EQ(ctx->run, -1);
    const std::vector<LogRow> records = log();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().i001, 1);
    EXPECT_EQ(records.back().a010, work_path);
    EXPECT_EQ(records.back().m011, "'" + work_path + "' " + c.reason);
    EXPECT_FALSE(ctx->db[1].is_open());
  }
}

// With the system database gone the list cannot be read: the single error record names neither a
// file nor a table.
TEST_F(WorkUpgrade, UnreadableListIsAnErrorRecord) {
  std::filesystem::remove(system_path);
  data_update_link(*ctx);
  EXPECT_EQ(ctx->run, -1);
  const std::vector<LogRow> records = log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].i001, 1);
  EXPECT_EQ(records[0].a010, "");
  EXPECT_EQ(records[0].a011, "");
}

}  // namespace
}  // namespace zq::upgrade::testing
