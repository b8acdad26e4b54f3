// Every failure of the engine or of a file reads as the Jet error a user
// of the original met in its place, and tells whether it is one of the
// machine (which no slower way of writing the same rows gets past).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "db_test_util.h"
#include "platform/db/connection.h"
#include "platform/db/stmt.h"
#include "support/fault_vfs.h"

namespace zq::db {
namespace {

constexpr const char* kReserved = "予約されたエラー";

// The Jet number and the description of the error `f` raised; 0 and ""
// when it raised none.
struct Raised {
  int number = 0;
  std::string description;
};
template <typename F>
Raised raised(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return {e.number(), e.description()};
  }
  return {};
}

// A database `path` with a table T of `rows` rows, each with a text of 200
// characters: some 50 pages for 1000 rows.
void make_rows(const std::string& path, int rows) {
  Workspace ws;
  Database db = ws.create_database(path);
  db.create_table(testing::table_def("T", {testing::typed_field("N", DataType::Long), testing::text_field("S", 255)}));
  db.begin();
  Recordset rs = db.open_recordset("T");
  for (int i = 0; i < rows; ++i) {
    rs.add_new();
    rs.set("N", Value(i));
    rs.set("S", Value(std::string(200, static_cast<char>('a' + i % 26))));
    rs.update();
  }
  rs.close();
  db.commit();
}

// Overwrites the last page of the file `path` (of make_rows: a leaf of T)
// with bytes no page has.
void damage_last_page(const std::string& path) {
  const auto size = std::filesystem::file_size(path);
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(size - 4096));
  const std::string garbage(4096, '\xff');
  f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

// The rows of T, walked to the end.
long walk(Database& db) {
  Recordset rs = db.open_recordset("T");
  long n = 0;
  for (; !rs.eof(); rs.move_next()) ++n;
  return n;
}

// SQLite's folder for its temporary files (statement journals, sorts that
// spill) while the object lives.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& folder) { sqlite3_temp_directory = sqlite3_mprintf("%s", folder.c_str()); }
  ~TemporaryFolder() {
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = nullptr;
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

TEST(EngineErrors, ResultCodesAndSystemErrorsMapToJetNumbers) {
  struct Case {
    int code;
    int sys;
    int number;
    bool environmental;
  } cases[] = {
      {SQLITE_IOERR_WRITE, EIO, err::kDiskIo, true},
      {SQLITE_IOERR_READ, 0, err::kDiskIo, true},
      {SQLITE_IOERR_FSYNC, ENOSPC, err::kDiskFull, true},  // a sync on a full disk
      {SQLITE_IOERR_WRITE, EDQUOT, err::kDiskFull, true},
      {SQLITE_IOERR_TRUNCATE, EFBIG, err::kDiskFull, true},
      {SQLITE_IOERR_WRITE, EROFS, err::kNotUpdatable, true},
      {SQLITE_IOERR_DELETE, EACCES, err::kCannotOpenFile, true},
      {SQLITE_IOERR_FSTAT, ENOENT, err::kFileNotFound, true},
      {SQLITE_IOERR_NOMEM, 0, err::kSystemResources, true},
      {SQLITE_IOERR_LOCK, EIO, err::kCannotLockFile, true},
      {SQLITE_IOERR_CORRUPTFS, 0, err::kDamagedDatabase, true},
      {SQLITE_IOERR_CORRUPTFS, EIO, err::kDiskIo, true},  // a read the device refused
      {SQLITE_FULL, 0, err::kDiskFull, true},
      {SQLITE_READONLY, 0, err::kNotUpdatable, true},
      {SQLITE_READONLY_DBMOVED, 0, err::kNotUpdatable, true},
      {SQLITE_READONLY_ROLLBACK, 0, err::kNotUpdatable, true},
      {SQLITE_CANTOPEN, ENOENT, err::kFileNotFound, true},
      {SQLITE_CANTOPEN, EACCES, err::kCannotOpenFile, true},
      {SQLITE_CANTOPEN, EMFILE, err::kSystemResources, true},
      {SQLITE_CANTOPEN_ISDIR, 0, err::kCannotOpenFile, true},
      {SQLITE_CORRUPT, 0, err::kDamagedDatabase, true},
      {SQLITE_CORRUPT_INDEX, 0, err::kDamagedDatabase, true},
      {SQLITE_NOTADB, 0, err::kNotADatabase, true},
      {SQLITE_BUSY, 0, err::kLockedByUser, true},
      {SQLITE_BUSY_TIMEOUT, 0, err::kLockedByUser, true},
      {SQLITE_LOCKED_SHAREDCACHE, 0, err::kRecordLocked, true},
      {SQLITE_PROTOCOL, 0, err::kCannotLockFile, true},
      {SQLITE_NOMEM, 0, err::kSystemResources, true},
      {SQLITE_PERM, 0, err::kCannotOpenFile, true},
      {SQLITE_AUTH, 0, err::kCannotOpenFile, true},
      // Failures about the rows or the statement.
      {SQLITE_CONSTRAINT_UNIQUE, 0, err::kDuplicateKey, false},
      {SQLITE_CONSTRAINT_PRIMARYKEY, 0, err::kDuplicateKey, false},
      {SQLITE_CONSTRAINT_NOTNULL, 0, err::kInvalidOperation, false},
      {SQLITE_TOOBIG, 0, err::kRecordTooLarge, false},
      {SQLITE_MISMATCH, 0, err::kTypeMismatch, false},
      {SQLITE_RANGE, 0, err::kInvalidArgument, false},
      {SQLITE_ERROR, 0, err::kInvalidOperation, false},
      {SQLITE_INTERRUPT, 0, err::kInvalidOperation, false},
      {SQLITE_ABORT_ROLLBACK, 0, err::kInvalidOperation, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " / " + std::to_string(c.sys));
    const Error e = engine_error(c.code, c.sys, "/d/x.mdb", "engine text");
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.environmental(), c.environmental);
    EXPECT_EQ(e.engine_code(), c.code);
    EXPECT_EQ(e.description().find(kReserved), std::string::npos) << e.description();
  }

  struct ErrnoCase {
    int sys;
    int number;
  } errnos[] = {
      {EIO, err::kDiskIo},           {ENOSPC, err::kDiskFull},        {EDQUOT, err::kDiskFull},
      {EFBIG, err::kDiskFull},       {EROFS, err::kNotUpdatable},      {EACCES, err::kCannotOpenFile},
      {EPERM, err::kCannotOpenFile}, {ENOENT, err::kFileNotFound},     {ENOMEM, err::kSystemResources},
      {ENFILE, err::kSystemResources}, {ENOLCK, err::kCannotLockFile}, {ESTALE, err::kDiskIo},
      {ENAMETOOLONG, err::kInvalidPath},
  };
  for (const ErrnoCase& c : errnos) {
    SCOPED_TRACE(c.sys);
    const Error e = file_error(c.sys, "/d/x.mdb", "fsync");
    EXPECT_EQ(e.number(), c.number);
    EXPECT_TRUE(e.environmental());
    EXPECT_EQ(e.system_error(), c.sys);
  }

  // Every primary result code has a number with a text of its own.
  for (int code = 1; code <= SQLITE_WARNING; ++code) {
    const std::string text = jet_description(jet_number_of_engine(code));
    EXPECT_EQ(text.find(kReserved), std::string::npos) << code << ": " << text;
  }
  // An error the layer raises on its own is about the data.
  EXPECT_FALSE(jet_error(err::kDiskFull).environmental());
}

TEST(EngineErrors, DescriptionsGiveJetsTextTheFileAndTheCause) {
  EXPECT_EQ(engine_error(SQLITE_IOERR_WRITE, EIO, "/d/x.mdb", "disk I/O error").description(),
            "ディスクまたはネットワーク エラーです。 (/d/x.mdb) (disk I/O error: EIO)");
  EXPECT_EQ(engine_error(SQLITE_IOERR_FSYNC, ENOSPC, "/d/x.mdb", "disk I/O error").description(),
            "ディスクに空き領域がありません。 (/d/x.mdb) (disk I/O error: ENOSPC)");
  EXPECT_EQ(engine_error(SQLITE_CORRUPT, 0, "/d/x.mdb", "database disk image is malformed").description(),
            "データベース '/d/x.mdb' を開くことができません。アプリケーションで認識できないデータベースであるか、"
            "またはファイルが破損しています。 (database disk image is malformed)");
  EXPECT_EQ(engine_error(SQLITE_NOMEM, 0, "/d/x.mdb", "out of memory").description(),
            "システム リソースを超えました。 (/d/x.mdb) (out of memory)");
  // SQLite keeps a system error number only with its I/O and opening
  // errors; with any other it is left from an earlier call.
  EXPECT_EQ(engine_error(SQLITE_FULL, EIO, "/d/x.mdb", "database or disk is full").description(),
            "ディスクに空き領域がありません。 (/d/x.mdb) (database or disk is full)");
  EXPECT_EQ(file_error(EIO, "/d/copy.mdb", "fsync").description(),
            "ディスクまたはネットワーク エラーです。 (/d/copy.mdb) (fsync: EIO)");
  EXPECT_EQ(file_error(EROFS, "/d/copy.mdb", "create").description(),
            "データベースまたはオブジェクトは読み取り専用なので、更新できません。 (/d/copy.mdb) (create: EROFS)");
}

// Writes that the disk fails, through the engine: the error names the disk's
// failure, not a reserved error.
TEST(EngineErrors, AFailingDiskReadsAsADiskError) {
  test::install_fault_vfs();
  testing::TempDir dir;
  const std::string path = dir.file("io.mdb");
  Workspace ws;
  Database db = ws.create_database(path);
  db.create_table(testing::table_def("T", {testing::typed_field("N", DataType::Long)}));
  for (int i = 0; i < 50; ++i) {
    Recordset rs = db.open_recordset("T");
    rs.add_new();
    rs.set("N", Value(i));
    rs.update();
  }
  struct Case {
    const char* what;
    test::Fault fault;
    int number;
    std::string text;
  } cases[] = {
      {"failing write", test::Fault(EIO, test::kWrites, true), err::kDiskIo,
       "ディスクまたはネットワーク エラーです。 (" + path + ") (disk I/O error: EIO)"},
      {"full disk on a write", test::Fault(ENOSPC, test::kWrites, true), err::kDiskFull,
       "ディスクに空き領域がありません。 (" + path + ") (database or disk is full)"},
      {"full disk on a sync", test::Fault(ENOSPC, test::kSyncs, true), err::kDiskFull,
       "ディスクに空き領域がありません。 (" + path + ") (disk I/O error: ENOSPC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::arm_fault(c.fault);
    int number = 0;
    std::string description;
    bool environmental = false;
    try {
      db.update_rows("T", {{"N", Value(7)}});
    } catch (const Error& e) {
      number = e.number();
      description = e.description();
      environmental = e.environmental();
    }
    test::disarm_fault();
    EXPECT_GT(test::faults_made(), 0);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(description, c.text);
    EXPECT_TRUE(environmental);
  }
  // The rows are as they were.
  Recordset rs = db.open_recordset("SELECT T.* FROM T WHERE N = 7");
  EXPECT_EQ(rs.record_count(), 1);
}

// A commit whose sync or write the disk fails: the engine rolls the file
// back (more calls) before it reports the failure, and takes no system
// error number for it itself, so the number comes from the file layer,
// which keeps it for the failed call of the database or its journal. A
// full disk met by a sync or a write reads as a full disk, with its
// number, whichever file met it; a later failure never takes the number of
// an earlier one.
TEST(EngineErrors, AFailedCommitKeepsTheFailedCallsSystemErrorNumber) {
  test::install_fault_vfs();
  testing::TempDir dir;
  const std::string path = dir.file("commit.mdb");
  Workspace ws;
  Database db = ws.create_database(path);
  db.create_table(testing::table_def("T", {testing::typed_field("N", DataType::Long)}));
  db.begin();
  for (int i = 0; i < 50; ++i) {
    Recordset rs = db.open_recordset("T");
    rs.add_new();
    rs.set("N", Value(i));
    rs.update();
  }
  db.commit();
  const auto on = [](int error, unsigned calls, int files) {
    test::Fault f(error, calls);
    f.files = files;
    return f;
  };
  // The first failure, then every later call of `later_calls` failing with
  // `later_error`.
  const auto then = [](test::Fault f, unsigned later_calls, int later_error) {
    f.lasting = true;
    f.later_calls = later_calls;
    f.later_error = later_error;
    return f;
  };
  constexpr int kDb = SQLITE_OPEN_MAIN_DB;
  constexpr int kJournal = SQLITE_OPEN_MAIN_JOURNAL;
  const std::string file = " (" + path + ") ";
  struct Case {
    const char* what;
    test::Fault fault;
    int number;
    std::string text;
  } cases[] = {
      {"journal's sync, full disk", on(ENOSPC, test::kSyncs, kJournal), err::kDiskFull,
       "ディスクに空き領域がありません。" + file + "(disk I/O error: ENOSPC)"},
      {"database's sync, full disk", on(ENOSPC, test::kSyncs, kDb), err::kDiskFull,
       "ディスクに空き領域がありません。" + file + "(disk I/O error: ENOSPC)"},
      {"database's sync, I/O error", on(EIO, test::kSyncs, kDb), err::kDiskIo,
       "ディスクまたはネットワーク エラーです。" + file + "(disk I/O error: EIO)"},
      // After the full disks above: a failure without a number of its own.
      {"database's sync, no number", on(0, test::kSyncs, kDb), err::kDiskIo,
       "ディスクまたはネットワーク エラーです。" + file + "(disk I/O error)"},
      {"journal's write, quota", on(EDQUOT, test::kWrites, kJournal), err::kDiskFull,
       "ディスクに空き領域がありません。" + file + "(disk I/O error: EDQUOT)"},
      {"database's write, file size limit", on(EFBIG, test::kWrites, kDb), err::kDiskFull,
       "ディスクに空き領域がありません。" + file + "(disk I/O error: EFBIG)"},
      // The engine's rollback after the failed sync fails in its own way:
      // the sync's failure is the one reported, and its number with it.
      {"database's sync full, the rollback's writes failing", then(on(ENOSPC, test::kSyncs, kDb), test::kWrites, EIO),
       err::kDiskFull, "ディスクに空き領域がありません。" + file + "(disk I/O error: ENOSPC)"},
      {"database's sync full, every later change failing", then(on(ENOSPC, test::kSyncs, kDb), test::kEveryChange, 0),
       err::kDiskFull, "ディスクに空き領域がありません。" + file + "(disk I/O error: ENOSPC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.begin();
    db.update_rows("T", {{"N", Value(7)}});
    test::arm_fault(c.fault);
    int number = 0;
    std::string description;
    try {
      db.commit();
    } catch (const Error& e) {
      number = e.number();
      description = e.description();
    }
    test::disarm_fault();
    db.rollback();
    EXPECT_EQ(test::faults_made() > 1, c.fault.lasting);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(description, c.text);
  }
  // Every commit was rolled back.
  Recordset rs = db.open_recordset("SELECT T.* FROM T WHERE N = 7");
  EXPECT_EQ(rs.record_count(), 1);
}

// A read that the device refuses (EIO: SQLite's layer takes it for a
// damaged file system, and the engine reports a damaged file) reads as the
// disk error it is, not as a file to replace; a damaged page read without
// a failed call reads as a damaged file, also right after such a failure.
TEST(EngineErrors, AFailedReadIsADiskErrorAndADamagedPageADamagedFile) {
  test::install_fault_vfs();
  testing::TempDir dir;
  const std::string path = dir.file("read.mdb");
  make_rows(path, 1000);
  {
    Workspace ws;
    Database db = ws.open_database(path);
    test::Fault fault(EIO, test::kReads, true);
    fault.file_part = path;
    test::arm_fault(fault);
    const Raised r = raised([&] { walk(db); });
    test::disarm_fault();
    EXPECT_GT(test::faults_made(), 0);
    EXPECT_EQ(r.number, err::kDiskIo);
    EXPECT_EQ(r.description, "ディスクまたはネットワーク エラーです。 (" + path + ") (disk I/O error: EIO)");
    EXPECT_EQ(walk(db), 1000);
  }
  damage_last_page(path);
  Workspace ws;
  Database db = ws.open_database(path);
  const Raised r = raised([&] { walk(db); });
  EXPECT_EQ(r.number, err::kDamagedDatabase);
  EXPECT_EQ(r.description, "データベース '" + path +
                               "' を開くことができません。アプリケーションで認識できないデータベースであるか、"
                               "またはファイルが破損しています。 (database disk image is malformed)");
}

// A failure reads as the failed call of its own statement, never as an
// older one of the same connection: after a failing disk under the
// database's journal, a full temporary folder met by a statement journal
// reads as a full disk. And it names SQLite's temporary folder, not the
// database: the data's disk may have room.
TEST(EngineErrors, AFailureNamesTheCallOfItsOwnStatementAndATemporaryFilesFolder) {
  test::install_fault_vfs();
  testing::TempDir dir;
  const std::string path = dir.file("stmt.mdb");
  const std::string temp = dir.file("tmp");
  std::filesystem::create_directory(temp);
  const TemporaryFolder temporary(temp);
  make_rows(path, 1000);
  Workspace ws;
  Database db = ws.open_database(path);
  const auto write_all = [&](char c) { db.update_rows("T", {{"S", Value(std::string(200, c))}}); };
  const auto on = [](int error, int files) {
    test::Fault f(error, test::kWrites);
    f.files = files;
    return f;
  };

  db.begin();
  test::arm_fault(on(EIO, SQLITE_OPEN_MAIN_JOURNAL));
  Raised r = raised([&] { write_all('1'); });
  test::disarm_fault();
  db.rollback();
  EXPECT_EQ(test::faults_made(), 1);
  EXPECT_EQ(r.number, err::kDiskIo);
  EXPECT_EQ(r.description, "ディスクまたはネットワーク エラーです。 (" + path + ") (disk I/O error: EIO)");

  // A statement journal keeps the pages that the transaction changed
  // before the statement: the second write of the rows fills one.
  db.begin();
  write_all('2');
  test::arm_fault(on(EDQUOT, SQLITE_OPEN_SUBJOURNAL));
  r = raised([&] { write_all('3'); });
  test::disarm_fault();
  db.rollback();
  EXPECT_EQ(test::faults_made(), 1);
  EXPECT_EQ(r.number, err::kDiskFull);
  EXPECT_EQ(r.description, "ディスクに空き領域がありません。 (フォルダ '" + temp + "') (disk I/O error: EDQUOT)");

  for (const char c : {'1', '2', '3'}) {
    Recordset rs = db.open_recordset("SELECT T.* FROM T WHERE S = '" + std::string(200, c) + "'");
    EXPECT_EQ(rs.record_count(), 0) << c;
  }
}

// An opening the system refuses names the system's cause, though the file
// opens at once when asked again (ENFILE: the system's table of open files
// was full for a moment).
TEST(EngineErrors, AnOpeningTheSystemRefusedNamesItsCause) {
  test::install_fault_vfs();
  testing::TempDir dir;
  const std::string path = dir.file("open.mdb");
  make_rows(path, 10);
  test::Fault fault(ENFILE, test::kOpens);
  fault.file_part = path;
  fault.files = SQLITE_OPEN_MAIN_DB;
  test::arm_fault(fault);
  Workspace ws;
  const Raised r = raised([&] { ws.open_database(path); });
  test::disarm_fault();
  EXPECT_EQ(test::faults_made(), 1);
  EXPECT_EQ(r.number, err::kSystemResources);
  EXPECT_EQ(r.description, "システム リソースを超えました。 (" + path + ") (unable to open database file: ENFILE)");
}

// A path of `length` bytes below `dir`, through folders made for it (no
// name longer than the system takes), ending in ".mdb".
std::string path_of_length(const std::string& dir, std::size_t length) {
  std::string folder = dir;
  for (;;) {
    const std::size_t rest = length - folder.size() - 1;
    if (rest <= 200) return folder + "/" + std::string(rest - 4, 'p') + ".mdb";
    folder += "/" + std::string(std::min<std::size_t>(150, rest - 10), 'd');
    std::filesystem::create_directories(folder);
  }
}

// A path longer than the system or the engine takes is neither locked nor
// closed to this user: the opening (or the making) names the long path and
// the reason. The engine takes no database whose full path and its
// journal's ("-journal" added) do not fit its layer's longest path
// (mxPathname), far below the system's own limit; the system refuses a name
// longer than 255 bytes. A path the engine just takes opens.
TEST(EngineErrors, AnOpeningOfAPathTooLongNamesThePath) {
  testing::TempDir dir;
  // The paths' lengths are those of their full paths: no link on the way.
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const std::string source = dir.file("source.mdb");
  make_rows(source, 1);
  const auto engine_limit = static_cast<std::size_t>(sqlite3_vfs_find(nullptr)->mxPathname) - 8;
  struct Case {
    const char* what;
    std::string path;
    const char* cause;  // of the description; "" for a path that opens
  };
  const Case cases[] = {
      {"the longest path the engine takes", path_of_length(base, engine_limit), ""},
      {"a byte more", path_of_length(base, engine_limit + 1),
       "full path over 504 bytes"},
      {"over the engine's own limit", path_of_length(base, 540), "full path over 504 bytes"},
      {"far over it", path_of_length(base, 3000), "full path over 504 bytes"},
      {"a name longer than the system takes", base + "/" + std::string(300, 'x') + ".mdb", "ENAMETOOLONG"},
  };
  ASSERT_EQ(engine_limit, 504u);  // the unix layer's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.path.size() < 4096 && std::string_view(c.cause) != "ENAMETOOLONG") {
      std::filesystem::copy_file(source, c.path);
    }
    Workspace ws;
    const Raised opened = raised([&] { ws.open_database(c.path).close(); });
    if (*c.cause == '\0') {
      EXPECT_EQ(opened.number, 0) << opened.description;
      continue;
    }
    const std::string named = "パス '" + c.path + "' が長すぎます。";
    EXPECT_EQ(opened.number, err::kInvalidPath);
    EXPECT_EQ(opened.description.rfind(named, 0), 0u) << opened.description;
    EXPECT_NE(opened.description.find(c.cause), std::string::npos) << opened.description;
    // Making a database there is refused alike, and makes nothing.
    std::error_code ec;
    std::filesystem::remove(c.path, ec);
    const Raised made = raised([&] { ws.create_database(c.path); });
    EXPECT_EQ(made.number, err::kInvalidPath);
    EXPECT_EQ(made.description.rfind(named, 0), 0u) << made.description;
    EXPECT_FALSE(std::filesystem::exists(c.path, ec));
  }
}

// A folder at a database's journal path is neither a lock nor a right
// withheld: the error names the journal's path and the folder there, met
// at the opening (the engine's look for a journal to roll back) or at the
// first write of a transaction (the journal's making).
TEST(EngineErrors, AFolderWhereAFileShouldBeIsNamedWithItsPath) {
  testing::TempDir dir;
  const std::string path = dir.file("a.mdb");
  const std::string journal = path + "-journal";
  make_rows(path, 3);
  const auto expect_folder_named = [&](const Raised& r) {
    EXPECT_EQ(r.number, err::kCannotOpenFile);
    EXPECT_EQ(r.description.rfind("ファイル '" + journal + "' を開けません。この名前のフォルダがあります。 (", 0), 0u)
        << r.description;
    EXPECT_TRUE(r.description.ends_with(": EISDIR)")) << r.description;
  };
  {
    SCOPED_TRACE("at the opening");
    std::filesystem::create_directory(journal);
    Workspace ws;
    expect_folder_named(raised([&] { ws.open_database(path); }));
    std::filesystem::remove(journal);
  }
  {
    SCOPED_TRACE("at the first write");
    Workspace ws;
    Database db = ws.open_database(path);
    db.begin();
    EXPECT_EQ(db.open_recordset("T").record_count(), 3);
    std::filesystem::create_directory(journal);
    expect_folder_named(raised([&] { db.update_rows("T", {{"N", Value(7)}}); }));
    std::filesystem::remove(journal);
    db.rollback();
  }
}

// B's sort of some 3 MB with a cache of 10 pages, which spills into
// temporary files and reads them back: the reads fail (EIO).
Raised failing_sort(sqlite3* b) {
  detail::exec_sql(b, "PRAGMA cache_size=10");
  test::Fault fault(EIO, test::kReads, true);
  fault.files = SQLITE_OPEN_TEMP_JOURNAL;
  test::arm_fault(fault);
  const Raised r = raised([&] {
    detail::Stmt sort(b, "SELECT S || S || S || S FROM T ORDER BY 1 DESC");
    while (sort.step()) {
    }
  });
  test::disarm_fault();
  EXPECT_GT(test::faults_made(), 0);
  return r;
}

// A function of SQL for connection A that runs B's failing sort the first
// time it is called, inside A's statement, and returns its argument.
void sort_on_b_once(sqlite3_context* ctx, int, sqlite3_value** argv) {
  auto* b = static_cast<sqlite3**>(sqlite3_user_data(ctx));
  if (*b != nullptr) {
    failing_sort(*b);
    *b = nullptr;
  }
  sqlite3_result_value(ctx, argv[0]);
}

// A connection's error is its own engine call's: not an older call's of
// the same connection, nor another connection's on the same thread, whether
// the two take turns or B's statement runs inside A's. A first meets a read
// its disk refuses (a disk error); then, while A walks its table, B's sort
// fails on a temporary file (a disk error in the temporary folder); then A
// meets a damaged page: a damaged file, though A's statement was stepping
// all along. And once more with B's sort inside A's statement.
TEST(EngineErrors, AConnectionNamesItsOwnCallsFailureNotAnOlderOneNorAnotherConnections) {
  test::install_fault_vfs();
  testing::TempDir dir;
  const std::string a_path = dir.file("a.mdb");
  const std::string b_path = dir.file("b.mdb");
  const std::string temp = dir.file("tmp");
  std::filesystem::create_directory(temp);
  const TemporaryFolder temporary(temp);
  make_rows(a_path, 1000);
  make_rows(b_path, 2000);
  Workspace ws;
  Database a = ws.open_database(a_path);
  Database b = ws.open_database(b_path);
  const std::string disk_error_in_temp =
      "ディスクまたはネットワーク エラーです。 (フォルダ '" + temp + "') (disk I/O error: EIO)";
  const std::string damaged = "データベース '" + a_path +
                              "' を開くことができません。アプリケーションで認識できないデータベースであるか、"
                              "またはファイルが破損しています。 (database disk image is malformed)";

  test::Fault refused(EIO, test::kReads, true);
  refused.file_part = a_path;
  test::arm_fault(refused);
  const Raised first = raised([&] { walk(a); });
  test::disarm_fault();
  EXPECT_EQ(first.description, "ディスクまたはネットワーク エラーです。 (" + a_path + ") (disk I/O error: EIO)");

  Recordset walk_a = a.open_recordset("T");
  ASSERT_FALSE(walk_a.eof());
  damage_last_page(a_path);
  const Raised sorted = failing_sort(b.connection()->handle());
  EXPECT_EQ(sorted.number, err::kDiskIo);
  EXPECT_EQ(sorted.description, disk_error_in_temp);
  const Raised walked = raised([&] {
    for (; !walk_a.eof(); walk_a.move_next()) {
    }
  });
  EXPECT_EQ(walked.number, err::kDamagedDatabase);
  EXPECT_EQ(walked.description, damaged);
  walk_a.close();

  sqlite3* a_handle = a.connection()->handle();
  sqlite3* b_handle = b.connection()->handle();
  ASSERT_EQ(sqlite3_create_function_v2(a_handle, "zq_test_sort_on_b_once", 1, SQLITE_UTF8, &b_handle,
                                       sort_on_b_once, nullptr, nullptr, nullptr),
            SQLITE_OK);
  const Raised counted = raised([&] {
    detail::Stmt count(a_handle, "SELECT count(zq_test_sort_on_b_once(N)) FROM T");
    count.step();
  });
  EXPECT_EQ(b_handle, nullptr) << "B's sort did not run";
  EXPECT_EQ(counted.number, err::kDamagedDatabase);
  EXPECT_EQ(counted.description, damaged);
}

}  // namespace
}  // namespace zq::db
