// The database layer's own looks at a file (before the engine opens it,
// when it asks whether the file may be written, when it claims a path for
// a new file) meet the system's refusals:
// a file closed to the user (EACCES), a failing disk (EIO). The tests run
// as root, whom no file mode stops, so the refusals come from the table of
// the layer's system calls (support/system_call_faults.h).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "support/system_call_faults.h"

namespace zq::db {
namespace {

using test::SystemCall;
using test::SystemCallFaults;
using testing::error_number;
using testing::table_def;
using testing::text_field;

// The engine's own look at a path (the lstat of each of its parts, as it
// makes the file's full name) fails at `path` with `error` while it lives:
// the opening fails before any file is opened, with nothing kept by the
// file layer, as it does below a folder closed to the user.
class EngineLookFault {
 public:
  EngineLookFault(const std::string& path, int error) : unix_(sqlite3_vfs_find("unix")) {
    path_ = std::filesystem::weakly_canonical(path).string();
    error_ = error;
    lstat_ = reinterpret_cast<Lstat>(unix_->xGetSystemCall(unix_, "lstat"));
    unix_->xSetSystemCall(unix_, "lstat", reinterpret_cast<sqlite3_syscall_ptr>(&failing_lstat));
  }
  ~EngineLookFault() { unix_->xSetSystemCall(unix_, "lstat", nullptr); }
  EngineLookFault(const EngineLookFault&) = delete;
  EngineLookFault& operator=(const EngineLookFault&) = delete;

 private:
  using Lstat = int (*)(const char*, struct stat*);
  static int failing_lstat(const char* path, struct stat* st) {
    if (path_ == path) {
      errno = error_;
      return -1;
    }
    return lstat_(path, st);
  }

  sqlite3_vfs* unix_;
  static inline std::string path_;
  static inline int error_ = 0;
  static inline Lstat lstat_ = nullptr;
};

// What a test expects of an Error: its number, its system error, and the
// texts its description holds.
void expect_error(const std::function<void()>& f, int number, int system_error, const std::string& file,
                  const std::string& cause) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), number) << e.description();
    EXPECT_EQ(e.system_error(), system_error) << e.description();
    EXPECT_NE(e.description().find(file), std::string::npos) << e.description();
    EXPECT_NE(e.description().find(cause), std::string::npos) << e.description();
  }
}

class RefusedCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Workspace ws;
    ws.create_database(path_).close();
  }

  testing::TempDir dir_;
  const std::string path_ = std::filesystem::weakly_canonical(dir_.file("a.mdb")).string();
  const std::string folder_ = std::filesystem::weakly_canonical(dir_.path()).string();
};

// An opening the engine refuses without a call of a file (its look at the
// path failed) names the system's reason as the engine reported it to its
// log (failed_calls.h: keep_engine_reports): the file's, or, for a file to
// be made, the new file's. The layer's own look at the path, which the
// engine's report makes needless, would meet another error here.
TEST_F(RefusedCallsTest, AnOpeningTheEngineRefusesNamesTheSystemsReason) {
  struct Case {
    const char* what;
    SystemCall call;  // the layer's own look
    bool make;        // a new file, in the folder
    int error;        // the engine's look's
    int other;        // the layer's look's
  };
  const Case cases[] = {
      {"stat EACCES", SystemCall::stat, false, EACCES, EIO},
      {"stat EIO", SystemCall::stat, false, EIO, EACCES},
      {"open EACCES", SystemCall::open, false, EACCES, EIO},
      {"folder EACCES", SystemCall::access, true, EACCES, EIO},
      {"folder EIO", SystemCall::access, true, EIO, EACCES},
  };
  const std::string made = dir_.file("new.mdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& file = c.make ? made : path_;
    const EngineLookFault engine(file, c.error);
    SystemCallFaults faults;
    faults.fail(c.call, c.make ? folder_ : path_, c.other);
    expect_error(
        [&] {
          if (c.make) {
            Connection(file, "admin", "");
          } else {
            Connection{file};
          }
        },
        err::kCannotOpenFile, c.error, file, strerrorname_np(c.error));
    EXPECT_EQ(faults.failed(), 0);
    EXPECT_FALSE(std::filesystem::exists(made));
  }
}

// A path the system cannot look at may hold a file: it is neither opened
// nor made, and the error names it with the system's reason.
TEST_F(RefusedCallsTest, APathThatCannotBeLookedAtIsNeitherOpenedNorMade) {
  const std::string made = dir_.file("new.mdb");
  for (const int error : {EACCES, EIO}) {
    SCOPED_TRACE(error);
    SystemCallFaults faults;
    faults.fail(SystemCall::stat, path_, error);
    faults.fail(SystemCall::stat, made, error);
    Workspace ws;
    const int number = error == EIO ? err::kDiskIo : err::kCannotOpenFile;
    expect_error([&] { ws.open_database(path_); }, number, error, path_, "stat");
    expect_error([&] { ws.create_database(made); }, number, error, made, "stat");
    EXPECT_FALSE(std::filesystem::exists(made));
  }
}

// A file closed to this user's writing (its mode, a read-only file system)
// opens read-only; one whose access cannot be looked at (a failing disk) is
// not taken for a read-only one.
TEST_F(RefusedCallsTest, AFileClosedToWritingOpensReadOnly) {
  for (const int error : {EACCES, EROFS}) {
    SCOPED_TRACE(error);
    SystemCallFaults faults;
    faults.fail(SystemCall::access, path_, error);
    Workspace ws;
    Database db = ws.open_database(path_);
    EXPECT_TRUE(db.connection()->file_read_only());
    EXPECT_EQ(error_number([&] { db.create_table(table_def("T", {text_field("Name", 10)})); }),
              err::kNotUpdatable);
  }
  SystemCallFaults faults;
  faults.fail(SystemCall::access, path_, EIO);
  Workspace ws;
  expect_error([&] { ws.open_database(path_); }, err::kDiskIo, EIO, path_, "access: EIO");
}

// A kept connection serves again only while its file's access is as it
// was: a file closed to writing since is opened anew, read-only.
TEST_F(RefusedCallsTest, AFileClosedToWritingSinceItsOpeningIsOpenedAnew) {
  Workspace ws;
  ws.open_database(path_).close();
  SystemCallFaults faults;
  faults.fail(SystemCall::access, path_, EACCES);
  Database again = ws.open_database(path_);
  EXPECT_TRUE(again.connection()->file_read_only());
}

}  // namespace
}  // namespace zq::db
