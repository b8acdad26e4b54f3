// Rollbacks after a journal write failed: the engine may have rolled the
// whole transaction back already, or may have failed to read its journal
// back. Either way the caller's rollback leaves the file as it was, with no
// journal behind, and the failure that came first stays the one reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/db/db_test_util.h"
#include "journal_faults.h"

namespace zq::db {
namespace {

using testing::error_number;
using testing::JournalFaults;
using testing::read_bytes;

// A table whose whole-table write journals some 800 KB: many writes of the
// journal's buffer, the last of them left gathered at the statement's end.
class EngineRollbackTest : public testing::DbTest {
 protected:
  EngineRollbackTest() : DbTest("rollback.mdb") {}
  void SetUp() override {
    JournalFaults::install(true);
    DbTest::SetUp();
    db_.create_table(testing::table_def("T",
                                        {testing::typed_field("L000", DataType::Long), testing::text_field("A000", 255)},
                                        {testing::index_on("Key00", {"L000"}, true)}));
    db_.begin();
    Recordset rs = db_.open_recordset("T");
    for (int i = 1; i <= 3000; ++i) {
      rs.add_new();
      rs.set("L000", i);
      rs.set("A000", std::string(190, static_cast<char>('a' + i % 26)));
      rs.update();
    }
    rs.close();
    db_.commit();
    committed_ = read_bytes(path_);
  }
  void TearDown() override {
    JournalFaults::disarm();
    JournalFaults::restore_default();
  }

  void rewrite_every_row() { db_.update_rows("T", {{"A000", Value(std::string(190, 'z'))}}); }

  // The file as it was, and nothing the rollback left to do.
  void expect_rolled_back() {
    EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
    EXPECT_TRUE(read_bytes(path_) == committed_);
  }

  std::string committed_;
};

constexpr int kErrors[] = {SQLITE_FULL, SQLITE_IOERR_WRITE};

// The statement's journal write fails inside a nested level: the engine
// gives the whole transaction up. The inner rollback neither raises (a
// missing savepoint would replace the real error) nor lets the caller go on
// outside the transaction.
TEST_F(EngineRollbackTest, ATransactionTheEngineEndedIsRolledBackWithoutAnErrorOfItsOwn) {
  for (const int error : kErrors) {
    SCOPED_TRACE(error);
    db_.begin();
    db_.begin();
    JournalFaults::arm(2, error);
    const int first = error_number([&] { rewrite_every_row(); });
    ASSERT_TRUE(JournalFaults::fired());
    JournalFaults::disarm();
    EXPECT_EQ(first, error == SQLITE_FULL ? err::kDiskFull : err::kDiskIo);
    EXPECT_NO_THROW(db_.rollback());
    EXPECT_TRUE(db_.in_transaction());
    // The outer level is gone too: a write there would commit on its own.
    EXPECT_EQ(error_number([&] { rewrite_every_row(); }), err::kInvalidOperation);
    EXPECT_EQ(error_number([&] { db_.begin(); }), err::kInvalidOperation);
    EXPECT_EQ(error_number([&] { db_.commit(); }), err::kInvalidOperation);
    EXPECT_NO_THROW(db_.rollback());
    EXPECT_FALSE(db_.in_transaction());
    expect_rolled_back();
    // The connection goes on as before.
    db_.begin();
    rewrite_every_row();
    db_.rollback();
    expect_rolled_back();
  }
}

// The write fails only when the rollback reads the journal back (the
// buffer's last bytes go out first): the engine's own rollback stops, and
// leaves its journal on disk. The file is rolled back from it before
// rollback() returns; a nested level's rollback raises the journal's error.
TEST_F(EngineRollbackTest, ARollbackThatCannotReadItsJournalStillLeavesTheFileAsItWas) {
  for (const int error : kErrors) {
    for (const int depth : {1, 2}) {
      SCOPED_TRACE(std::to_string(error) + " at depth " + std::to_string(depth));
      for (int i = 0; i < depth; ++i) db_.begin();
      rewrite_every_row();
      JournalFaults::arm(1, error);
      const int raised = error_number([&] { db_.rollback(); });
      EXPECT_TRUE(JournalFaults::fired());
      JournalFaults::disarm();
      expect_rolled_back();
      if (depth == 2) {
        EXPECT_EQ(raised, error == SQLITE_FULL ? err::kDiskFull : err::kDiskIo);
        EXPECT_EQ(error_number([&] { db_.commit(); }), err::kInvalidOperation);
        db_.rollback();
      }
      EXPECT_FALSE(db_.in_transaction());
      expect_rolled_back();
    }
  }
}

}  // namespace
}  // namespace zq::db
