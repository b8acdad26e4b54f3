// The engine's log: what it tells of a failed system call of its own layer
// is kept as a failure of the file named, for the connection whose call met
// it, where the error of that call finds it (failed_call_behind), also when
// the engine passed over the failure and no statement failed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/db_test_util.h"
#include "platform/db/files/failed_calls.h"
#include "platform/db/files/file_layer.h"

namespace zq::db {
namespace {

TEST(EngineReports, AReportOfAFailedSystemCallIsAFailureOfItsFile) {
  struct Case {
    int code;
    const char* message;
    std::optional<FailedCall> failure;
  };
  const Case cases[] = {
      {SQLITE_IOERR_CLOSE, "os_unix.c:38140: (5) close(/a/b.mdb-journal) - Input/output error",
       FailedCall{"/a/b.mdb-journal", SQLITE_IOERR_CLOSE, EIO}},
      // A file's name may hold parentheses and " - ".
      {SQLITE_CANTOPEN, "os_unix.c:41211: (13) openDirectory(/a (x) - y) - Permission denied",
       FailedCall{"/a (x) - y", SQLITE_CANTOPEN, EACCES}},
      // Reports of no system call, or of no failure, are none.
      {SQLITE_CANTOPEN, "cannot open file at line 41211 of [a29f994989]", std::nullopt},
      {SQLITE_IOERR_WRITE, "statement aborts at 3: [COMMIT] disk I/O error", std::nullopt},
      {SQLITE_WARNING, "os_unix.c:1: (5) close(/a) - Input/output error", std::nullopt},
      {SQLITE_IOERR_CLOSE, "os_unix.c:1: (x) close(/a) - Input/output error", std::nullopt},
      {SQLITE_IOERR_CLOSE, "os_unix.c:1: (5) close() - Input/output error", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::optional<FailedCall> found = reported_failure(c.code, c.message);
    ASSERT_EQ(found.has_value(), c.failure.has_value());
    if (!found) continue;
    EXPECT_EQ(found->file, c.failure->file);
    EXPECT_EQ(found->code, c.failure->code);
    EXPECT_EQ(found->system_error, c.failure->system_error);
  }
}

// The system's close, failing every call while `failing` (the descriptor
// is closed all the same, as a close that fails with EIO on Linux does).
sqlite3_syscall_ptr system_close = nullptr;
bool failing = false;
int failing_close(int fd) {
  const int rc = reinterpret_cast<int (*)(int)>(system_close)(fd);
  if (!failing || rc != 0) return rc;
  errno = EIO;
  return -1;
}

// A journal's close that fails (as a network file system reports a lost
// write-back) the engine's own layer reports only to its log and passes
// over: the commit stands. The failure is kept all the same, as one of the
// connection's last call.
TEST(EngineReports, AFailureTheEnginePassesOverIsKeptForItsConnection) {
  ASSERT_EQ(install_file_layer(), SQLITE_OK);
  testing::TempDir dir;
  Workspace ws;
  Database db = ws.create_database(dir.file("r.mdb"));
  db.create_table(testing::table_def("T", {testing::typed_field("N", DataType::Long)}));
  sqlite3* handle = db.connection()->handle();
  const std::string path = sqlite3_db_filename(handle, "main");

  sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
  ASSERT_NE(unix_layer, nullptr);
  system_close = unix_layer->xGetSystemCall(unix_layer, "close");
  ASSERT_EQ(unix_layer->xSetSystemCall(unix_layer, "close", reinterpret_cast<sqlite3_syscall_ptr>(failing_close)),
            SQLITE_OK);
  db.begin();
  Recordset rs = db.open_recordset("T");
  rs.add_new();
  rs.set("N", Value(1));
  rs.update();
  rs.close();
  failing = true;
  EXPECT_NO_THROW(db.commit());
  failing = false;
  unix_layer->xSetSystemCall(unix_layer, "close", nullptr);

  const std::optional<FailedCall> kept = failed_call_behind(handle, SQLITE_IOERR_CLOSE, path);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->file, path + "-journal");
  EXPECT_EQ(kept->code, SQLITE_IOERR_CLOSE);
  EXPECT_EQ(kept->system_error, EIO);
  EXPECT_EQ(db.open_recordset("SELECT T.* FROM T").record_count(), 1);
}

}  // namespace
}  // namespace zq::db
