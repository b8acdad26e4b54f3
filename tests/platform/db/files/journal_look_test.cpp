// The connection's own looks at the rollback journal beside its file: the
// opening's (a blank journal a killed writer left goes) and the one after
// a rollback (a journal left is settled), when the system refuses them. The
// tests run as root, whom no file mode stops, so the refusals come from the
// table of the layer's system calls (support/system_call_faults.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/db_test_util.h"
#include "support/system_call_faults.h"

namespace zq::db {
namespace {

using test::SystemCall;
using test::SystemCallFaults;

class JournalLookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Workspace ws;
    Database db = ws.create_database(path_);
    db.create_table(testing::table_def("T", {testing::text_field("Name", 10)}));
  }

  testing::TempDir dir_;
  const std::string path_ = std::filesystem::weakly_canonical(dir_.file("a.mdb")).string();
  const std::string journal_ = path_ + "-journal";
};

// A blank journal (here an empty one, as a writer killed before its
// journal's first sync leaves it) that cannot be looked at or removed: the
// opening fails with the system's reason, naming the journal and the call,
// and the journal stays; a folder closed to the user keeps it, as the
// engine would, and the file opens.
TEST_F(JournalLookTest, ABlankJournalThatCannotBeLookedAtOrRemovedIsNamed) {
  struct Case {
    const char* what;
    SystemCall call;
    int error;
    int number;         // 0: the file opens
    const char* cause;  // the call the error names
  };
  const Case cases[] = {
      {"open EACCES", SystemCall::open, EACCES, err::kCannotOpenFile, "open"},
      {"open EIO", SystemCall::open, EIO, err::kDiskIo, "open"},
      {"read EIO", SystemCall::read, EIO, err::kDiskIo, "read"},
      {"unlink EIO", SystemCall::unlink, EIO, err::kDiskIo, "unlink"},
      {"unlink EBUSY", SystemCall::unlink, EBUSY, err::kCannotOpenFile, "unlink"},
      {"unlink EACCES", SystemCall::unlink, EACCES, 0, ""},
      {"unlink EROFS", SystemCall::unlink, EROFS, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(journal_, "");
    SystemCallFaults faults;
    faults.fail(c.call, journal_, c.error);
    Workspace ws;
    try {
      ws.open_database(path_).close();
      EXPECT_EQ(c.number, 0) << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << e.description();
      EXPECT_EQ(e.system_error(), c.error) << e.description();
      EXPECT_NE(e.description().find(journal_), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(std::string(c.cause) + ": " + strerrorname_np(c.error)), std::string::npos)
          << e.description();
    }
    EXPECT_EQ(faults.failed(), 1);
    EXPECT_TRUE(std::filesystem::exists(journal_));
  }
  // Looked at and removed as the system lets it.
  SystemCallFaults faults;
  for (const SystemCall call : {SystemCall::open, SystemCall::read, SystemCall::unlink}) faults.watch(call, journal_);
  Workspace ws;
  ws.open_database(path_).close();
  EXPECT_FALSE(std::filesystem::exists(journal_));
  EXPECT_EQ(faults.calls(SystemCall::unlink, journal_), 1);
  EXPECT_EQ(faults.calls(SystemCall::read, journal_), 2);  // before the lock and under it
}

// A rollback the engine reports done asks whether it left its journal. A
// journal whose look fails may be there: the connection settles it, and
// when the settling cannot look at it either, the connection is not kept
// for a later opening. Only nothing there (ENOENT) means no journal.
TEST_F(JournalLookTest, ARollbackWhoseJournalCannotBeLookedAtIsSettled) {
  struct Case {
    const char* what;
    int access_error;  // the look after the rollback
    int open_error;    // the settling's look
    bool kept;
    int settled;  // the settling's looks
  };
  const Case cases[] = {
      {"no journal", 0, 0, true, 0},
      {"access EIO, journal gone", EIO, 0, true, 1},
      {"access EIO, open EIO", EIO, EIO, false, 1},
      {"access EACCES, open EACCES", EACCES, EACCES, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    Database db = ws.open_database(path_);
    db.begin();
    Recordset rs = db.open_recordset("T");
    rs.add_new();
    rs.set("Name", Value(std::string("x")));
    rs.update();
    rs.close();
    SystemCallFaults faults;
    faults.fail(SystemCall::access, journal_, c.access_error);
    faults.fail(SystemCall::open, journal_, c.open_error);
    EXPECT_NO_THROW(db.rollback());
    EXPECT_EQ(faults.calls(SystemCall::access, journal_), 1);
    EXPECT_EQ(faults.calls(SystemCall::open, journal_), c.settled);
    EXPECT_EQ(db.connection()->keepable(), c.kept);
    EXPECT_FALSE(std::filesystem::exists(journal_));
    Recordset left = db.open_recordset("T");
    EXPECT_TRUE(left.eof());
  }
}

}  // namespace
}  // namespace zq::db
