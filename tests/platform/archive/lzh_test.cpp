#include "platform/archive/lzh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace zq::archive {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool lha_available() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (::access((std::string(dir) + "/lha").c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs lha with the arguments (no shell); returns its exit status and puts
// what it printed into *output.
int run_lha(const std::vector<std::string>& args, std::string* output) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> argv;
    std::string prog = "lha";
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("lha", argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  output->clear();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string method_of(const fs::path& archive) { return read_bytes(archive).substr(2, 5); }

class LzhTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zq_lzh_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "src");
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the file with a fixed time stamp, archives it and extracts it with
  // lhasa into a fresh folder; returns the extracted folder.
  fs::path round_trip(const std::string& name, const std::string& data, fs::path* archive_out = nullptr) {
    const fs::path src = dir_ / "src" / name;
    write_bytes(src, data);
    const struct timespec times[2] = {{kStamp, 0}, {kStamp, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    const fs::path archive = dir_ / "out" / "backup.lzh";
    EXPECT_EQ(add_to_archive(archive.string(), src.string()), lzh_result::kOk);
    if (archive_out) *archive_out = archive;

    std::string output;
    EXPECT_EQ(run_lha({"t", archive.string()}, &output), 0) << output;
    const fs::path x = dir_ / ("x" + std::to_string(++extractions_));
    fs::create_directories(x);
    EXPECT_EQ(run_lha({"xfw=" + x.string(), archive.string()}, &output), 0) << output;
    return x;
  }

  static constexpr time_t kStamp = 981173106;  // 2001-02-03 04:05:06 UTC
  fs::path dir_;
  int extractions_ = 0;
};

std::string database_like(std::size_t size) {
  // Fixed-size records with a counter, a code and padding, like the pages of
  // a database file: very repetitive, but not a single repeated byte.
  std::string data;
  data.reserve(size);
  for (std::uint32_t i = 0; data.size() < size; ++i) {
    char rec[64];
    std::snprintf(rec, sizeof rec, "REC%08u|T154|%06u|%s|", i, (i * 37) % 1000, (i % 3) ? "標準" : "ﾕｰｻﾞｰ");
    data += rec;
    data.append(40 - (i % 7), '\0');
  }
  data.resize(size);
  return data;
}

// The bytes of a real SQLite database file with a few thousand rows.
std::string sqlite_file(const fs::path& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const char* sql =
      "CREATE TABLE T154(L000 INTEGER, A000 TEXT, A004 TEXT, M010 TEXT, PRIMARY KEY(L000, A000));"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
      " INSERT INTO T154 SELECT 0, printf('B%06d', i), printf('C%06d', i * 7 % 20000),"
      " '漁港漁場関係事業 ' || (i % 50) FROM n;";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  return read_bytes(path);
}

std::string random_bytes(std::size_t size) {
  std::mt19937 rng(42);
  std::string data(size, '\0');
  for (auto& c : data) c = static_cast<char>(rng() & 0xFF);
  return data;
}

TEST_F(LzhTest, LhasaExtractsEveryKindOfFileByteForByte) {
  if (!lha_available()) GTEST_SKIP() << "lha (Debian package lhasa) is not installed";
  std::string text;
  for (int i = 0; i < 40; ++i) text += "設計書(T031) 更新中 line " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::string data;
    std::string method;
    double max_ratio = 1.0;  // archive size / file size, at most
  };
  const Case cases[] = {
      {"empty", "", "-lh0-"},
      {"one byte", "x", "-lh0-"},
      {"small text", text, "-lh5-"},
      {"database-like 10 MB", database_like(10 * 1024 * 1024), "-lh5-", 0.2},
      {"zeros", std::string(300000, '\0'), "-lh5-", 0.01},
      {"sqlite database", sqlite_file(dir_ / "sqlite.db"), "-lh5-", 0.3},
      {"random", random_bytes(200000), "-lh0-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path archive;
    const fs::path x = round_trip("ZQ001.mdb", c.data, &archive);
    const fs::path extracted = x / "ZQ001.mdb";
    ASSERT_TRUE(fs::exists(extracted)) << "extracted: " << fs::begin(fs::directory_iterator(x))->path();
    EXPECT_TRUE(read_bytes(extracted) == c.data);
    EXPECT_EQ(method_of(archive), c.method);
    struct stat st {};
    ASSERT_EQ(::stat(extracted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kStamp);
    EXPECT_LE(static_cast<double>(fs::file_size(archive)), c.max_ratio * static_cast<double>(c.data.size()) + 100);
  }
}

TEST_F(LzhTest, StoresTheBareNameInCp932) {
  if (!lha_available()) GTEST_SKIP() << "lha (Debian package lhasa) is not installed";
  fs::path archive;
  // 表 is 0x95 0x5C in CP932: its second byte is a backslash, which must not
  // split the name.
  const fs::path x = round_trip("単価表.mdb", "data data data data data", &archive);
  const std::string cp932_name = "\x92\x50\x89\xbf\x95\x5c.mdb";
  EXPECT_NE(read_bytes(archive).find(cp932_name), std::string::npos);
  EXPECT_EQ(read_bytes(x / cp932_name), "data data data data data");
  // Only the bare name is stored: nothing of the folder it came from.
  EXPECT_EQ(read_bytes(archive).find("src"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(x), fs::directory_iterator{}), 1);
}

// A header whose size would end in a zero byte is padded by one byte, since
// readers take a leading zero byte for the end of the archive. A 222-byte
// name gives such a header.
TEST_F(LzhTest, NameLengthThatNeedsHeaderPadding) {
  if (!lha_available()) GTEST_SKIP() << "lha (Debian package lhasa) is not installed";
  const std::string name = std::string(218, 'a') + ".mdb";
  fs::path archive;
  const fs::path x = round_trip(name, "padded", &archive);
  const std::string bytes = read_bytes(archive);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8, 257);
  EXPECT_EQ(read_bytes(x / name), "padded");
}

TEST_F(LzhTest, ReplacesAnExistingArchiveWhole) {
  if (!lha_available()) GTEST_SKIP() << "lha (Debian package lhasa) is not installed";
  const fs::path archive = dir_ / "out" / "backup.lzh";
  write_bytes(archive, std::string(100000, 'o'));  // an older, larger archive
  // The partial archive of a backup that was killed (no process holds it).
  write_bytes(dir_ / "out" / ".backup.lzh.part4242.0", std::string(5000, 'p'));
  const fs::path x = round_trip("b.mdb", "new content");
  EXPECT_EQ(read_bytes(x / "b.mdb"), "new content");
  // Nothing else is left beside the archive (no temporary file, no partial
  // archive).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator{}), 1);
}

TEST_F(LzhTest, FailuresLeaveTheOldArchiveAndTheFileAlone) {
  const fs::path src = dir_ / "src" / "a.mdb";
  write_bytes(src, "database");
  const fs::path archive = dir_ / "out" / "a.lzh";
  write_bytes(archive, "old archive");

  // Each with its reason, naming the file or folder it concerns.
  const std::string missing = (dir_ / "src" / "missing.mdb").string();
  const std::string folder = (dir_ / "src").string();
  const std::string nowhere = (dir_ / "nofolder" / "a.lzh").string();
  const std::string out = (dir_ / "out").string();
  struct Case {
    std::string archive, file;
    int result;
    std::string why;
  } cases[] = {
      {archive.string(), missing, lzh_result::kCannotReadFile, "ファイルまたはフォルダ '" + missing + "' が見つかりません。"},
      {archive.string(), folder, lzh_result::kCannotReadFile, "'" + folder + "' はフォルダです。ファイルを指定してください。"},
      {nowhere, src.string(), lzh_result::kCannotWriteArchive, "ファイルまたはフォルダ '" + nowhere + "' が見つかりません。"},
      {src.string(), src.string(), lzh_result::kSameFile, "コピー元とコピー先が同じファイル '" + src.string() + "' です。"},
      {out, src.string(), lzh_result::kCannotWriteArchive, "'" + out + "' はフォルダです。ファイルを指定してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive + " <- " + c.file);
    env::Status why;
    EXPECT_EQ(add_to_archive(c.archive, c.file, &why), c.result);
    EXPECT_EQ(why.message(), c.why);
  }

  EXPECT_EQ(read_bytes(archive), "old archive");
  EXPECT_EQ(read_bytes(src), "database");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace zq::archive
