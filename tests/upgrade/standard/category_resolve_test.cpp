// category_resolve: installation category 5 settled as 1 or 4 by the T176
// row (0, 101, 1997-01-01, 2099-12-31) of the standard database.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "standard_fixture.h"
#include "support/fault_vfs.h"
#include "support/foreign_lock.h"
#include "support/path_faults.h"

namespace zq::standard::testing {
namespace {

// T176 keyed L000, L001, D000, D001 with one row.
Json kind_table(const Json& row) {
  Json t = Json::parse(R"({"name": "T176",
    "fields": [{"name": "L000", "type": "Integer"}, {"name": "L001", "type": "Integer"},
               {"name": "D000", "type": "Date"}, {"name": "D001", "type": "Date"},
               {"name": "M010", "type": "Memo", "allow_zero_length": true}],
    "indexes": [{"name": "Key00", "fields": ["L000", "L001", "D000", "D001"],
                 "primary": true, "unique": true}]})");
  t["rows"] = Json::array({row});
  return t;
}

class CategoryResolve : public StandardTest {
 protected:
  void SetUp() override {
    StandardTest::SetUp();
    standard = root + "data/zq標準.mdb";
    ctx->gintkub = 5;
  }
  std::string standard;
};

TEST_F(CategoryResolve, TheKindRowOfT176DecidesBetween1And4) {
  struct Case {
    const char* what;
    Json row;
    int category;
  };
  const Case cases[] = {
      {"fishing ports", {0, 101, "1997/01/01", "2099/12/31", "漁港漁場関係事業"}, 4},
      {"fishing villages", {0, 101, "1997/01/01", "2099/12/31", "漁業集落環境整備事業"}, 1},
      {"other text", {0, 101, "1997/01/01", "2099/12/31", "漁港漁場関係事業 "}, 1},
      {"Null", {0, 101, "1997/01/01", "2099/12/31", nullptr}, 1},
      {"other dates", {0, 101, "1997/01/01", "2098/12/31", "漁港漁場関係事業"}, 1},
      {"other row", {0, 102, "1997/01/01", "2099/12/31", "漁港漁場関係事業"}, 1},
  };
  make_list(Json::array({{"T154", standard, "T154"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->gintkub = 5;
    make_standard(standard, 38, Json::array({kind_table(c.row)}));
    category_resolve(*ctx);
    EXPECT_EQ(ctx->gintkub, c.category);
    EXPECT_TRUE(slots_free());
  }
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(ctx->run, 7);
}

TEST_F(CategoryResolve, NoStandardDatabaseGivesCategory1Silently) {
  const Json lists[] = {
      Json::array({{"T000", standard, "T000"}}),         // no row "T154"
      Json::array({{"T154", nullptr, "T154"}}),          // Null path
      Json::array({{"T154", "", "T154"}}),               // empty path
      Json::array({{"T154", root + "none.mdb", "T154"}}),  // no file
  };
  for (const Json& list : lists) {
    SCOPED_TRACE(list.dump());
    ctx->gintkub = 5;
    make_list(list);
    category_resolve(*ctx);
    EXPECT_EQ(ctx->gintkub, 1);
    EXPECT_TRUE(slots_free());
  }
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(ui.boxes().empty());
}

// A standard database that cannot be read (wrong password, no T176) leaves
// category 1 and a record of why; the run goes on unharmed.
TEST_F(CategoryResolve, UnreadableStandardDatabaseIsRecorded) {
  make_list(Json::array({{"T154", standard, "T154"}}));
  struct Case {
    const char* what;
    const char* password;
    Json tables;
  };
  const Case cases[] = {
      {"wrong password", "other",
       Json::array({kind_table({0, 101, "1997/01/01", "2099/12/31", "漁港漁場関係事業"})})},
      {"no T176", "", Json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(&c - cases) + ".MDB");
    ctx->gintkub = 5;
    settings.standard_password = c.password;
    Json tables = c.tables;
    tables.push_back(version_table(Json::array({{kStandardLabel, 38}})));
    Json description{{"tables", tables}};
    if (*c.password != '\0') description["password"] = "right";
    make(standard, description);
    category_resolve(*ctx);
    EXPECT_EQ(ctx->gintkub, 1);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].a010, standard);
    EXPECT_EQ(log()[0].a011, "T176");
    EXPECT_EQ(log()[0].i001, 1);
    EXPECT_FALSE(log()[0].m011.empty());
    EXPECT_EQ(ctx->run, 7);
    EXPECT_TRUE(slots_free());
    EXPECT_TRUE(ui.boxes().empty());
  }
}

// A database that cannot be read for a fault of the machine (the standard
// database or the list locked by another program past the engine's wait, a
// failing disk) settles nothing: the run fails before any kind starts, with
// a record naming the file and the engine's reason, and nothing shown yet.
TEST_F(CategoryResolve, FaultOfTheMachineFailsTheRun) {
  test::install_fault_vfs();
  const test::NoLockWait no_wait;
  const std::string list = sys + "ZQsys.mdb";
  make_list(Json::array({{"T154", standard, "T154"}}));
  make_standard(standard, 38,
                Json::array({kind_table({0, 101, "1997/01/01", "2099/12/31", "漁港漁場関係事業"})}));
  struct Case {
    const char* what;
    std::string locked;  // held by another connection; empty: a failing read
    std::string file;    // A010 of the record
    const char* table;
    const char* reason;  // how the engine's text starts
  };
  const Case cases[] = {
      {"standard locked", standard, standard, "T176", "ほかのユーザーまたはプロセスがロックしているため"},
      {"list locked", list, list, "S000", "ほかのユーザーまたはプロセスがロックしているため"},
      {"standard unreadable", "", standard, "T176", "ディスクまたはネットワーク エラーです。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::open_new_log(*ctx, sys + "ZQS" + std::to_string(&c - cases) + ".MDB");
    ctx->run = 7;
    ctx->gintkub = 5;
    {
      std::optional<test::ForeignWriteLock> lock;
      if (!c.locked.empty()) {
        lock.emplace(c.locked);
        ASSERT_TRUE(lock->held());
      } else {
        test::Fault fault(EIO, test::kReads, true);
        fault.file_part = "zq標準.mdb";
        test::arm_fault(fault);
      }
      category_resolve(*ctx);
      test::disarm_fault();
    }
    EXPECT_EQ(ctx->run, -1);
    const std::vector<test::LogRecord> records = log();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].run, 7);
    EXPECT_EQ(records[0].i001, 1);
    EXPECT_EQ(records[0].a010, c.file);
    EXPECT_EQ(records[0].a011, c.table);
    EXPECT_EQ(records[0].m010, "インストール区分を標準データベースから決められませんでした。");
    EXPECT_TRUE(records[0].m011.starts_with(c.reason)) << records[0].m011;
    EXPECT_TRUE(slots_free());
    EXPECT_TRUE(ui.boxes().empty());
  }
  // A path the system cannot look at (here a loop of links) is no missing
  // file either, and a folder or a FIFO where the file should be tells
  // nothing.
  const std::string loop = test::link_loop(root + "loop");
  const std::string fifo = root + "fifo.mdb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string reason;
  } unlooked[] = {
      {loop + "/zq標準.mdb", "'" + loop + "/zq標準.mdb' のシンボリック リンクの参照が多すぎます。"},
      {root, "'" + root + "' はフォルダです。ファイルを指定してください。"},
      {fifo, "'" + fifo + "' はファイルでもフォルダでもありません。"},
  };
  for (const auto& c : unlooked) {
    SCOPED_TRACE(c.path);
    make_list(Json::array({{"T154", c.path, "T154"}}));
    test::open_new_log(*ctx, sys + "ZQS-" + std::to_string(&c - unlooked) + "-unlooked.MDB");
    ctx->run = 7;
    ctx->gintkub = 5;
    category_resolve(*ctx);
    EXPECT_EQ(ctx->run, -1);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].a010, c.path);
    EXPECT_EQ(log()[0].m011, c.reason);
  }
  make_list(Json::array({{"T154", standard, "T154"}}));

  // The same databases, readable again, give 4.
  ctx->run = 8;
  ctx->gintkub = 5;
  category_resolve(*ctx);
  EXPECT_EQ(ctx->gintkub, 4);
  EXPECT_EQ(ctx->run, 8);
}

}  // namespace
}  // namespace zq::standard::testing
