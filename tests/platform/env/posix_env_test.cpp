#include "platform/env/posix_env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/env/path.h"
#include "platform/env/posix_file.h"
#include "support/temp_dir.h"
#include "support/path_faults.h"

namespace zq::env {
namespace {

using Names = std::vector<std::string>;

class PosixEnvTest : public ::testing::Test {
 protected:
  PosixEnvTest() : env_(new_memory_registry()) {}
  // Whether a regular file stands at `path`, where the look must answer.
  bool is_file(const std::string& path) {
    const Presence at = env_.presence(path);
    EXPECT_FALSE(at.unknown()) << path;
    return at.file();
  }
  // list_dir where it must answer.
  Names names(const std::string& folder, std::string_view pattern, ListKind kind = ListKind::kFiles) {
    Listing found;
    EXPECT_TRUE(env_.list_dir(folder, pattern, &found, kind).ok()) << folder;
    EXPECT_TRUE(found.unreadable.empty()) << folder;
    return found.names;
  }
  test::TempDir dir_;
  PosixEnv env_;
};

// The one answer to "is it there?": what stands at the path (taken as
// written, links followed), nothing, or no answer with the reason; and, for
// a caller that needs a regular file, why the path holds none.
TEST_F(PosixEnvTest, PresenceTable) {
  dir_.write("ZQS.MDB", "x");
  dir_.write(".hidden.mdb", "x");
  std::string ro = dir_.write("ro.mdb", "x");
  ::chmod(ro.c_str(), 0444);
  std::filesystem::create_directory(dir_.file("sub.mdb"));
  ASSERT_EQ(::mkfifo(dir_.file("fifo.mdb").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir_.file("ZQS.MDB"), dir_.file("link.mdb"));
  const std::string loop = test::link_loop(dir_.file("loop.mdb"));
  enum Answer { kThere, kAbsent, kUnknown };
  struct Case {
    std::string path;
    Answer answer;
    PathKind kind;
    std::string as_file;  // the reason as_file gives; empty: OK
  } cases[] = {
      {dir_.file("ZQS.MDB"), kThere, PathKind::kFile, ""},
      {dir_.file("ro.mdb"), kThere, PathKind::kFile, ""},       // read-only files count
      {dir_.file(".hidden.mdb"), kThere, PathKind::kFile, ""},  // a name is a name
      {dir_.file("link.mdb"), kThere, PathKind::kFile, ""},
      {dir_.file("sub.mdb"), kThere, PathKind::kFolder,
       "'" + dir_.file("sub.mdb") + "' はフォルダです。ファイルを指定してください。"},
      {dir_.file("fifo.mdb"), kThere, PathKind::kOther,
       "'" + dir_.file("fifo.mdb") + "' はファイルでもフォルダでもありません。"},
      {dir_.file("zqs.mdb"), kAbsent, PathKind::kNothing,  // taken as written
       "ファイルまたはフォルダ '" + dir_.file("zqs.mdb") + "' が見つかりません。"},
      {dir_.file("ZQS.MDB/x"), kAbsent, PathKind::kNothing,  // ENOTDIR
       "ファイルまたはフォルダ '" + dir_.file("ZQS.MDB/x") + "' が見つかりません。"},
      {dir_.file("*.mdb"), kAbsent, PathKind::kNothing,  // no pattern
       "ファイルまたはフォルダ '" + dir_.file("*.mdb") + "' が見つかりません。"},
      {"", kAbsent, PathKind::kNothing, "ファイルまたはフォルダ '(名前なし)' が見つかりません。"},
      {loop, kUnknown, PathKind::kNothing, "'" + loop + "' のシンボリック リンクの参照が多すぎます。"},
      {loop + "/x.mdb", kUnknown, PathKind::kNothing,
       "'" + loop + "/x.mdb' のシンボリック リンクの参照が多すぎます。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Presence at = env_.presence(c.path);
    EXPECT_EQ(at.path(), c.path);
    EXPECT_EQ(at.there(), c.answer == kThere);
    EXPECT_EQ(at.absent(), c.answer == kAbsent);
    EXPECT_EQ(at.unknown(), c.answer == kUnknown);
    EXPECT_EQ(at.kind(), c.kind);
    EXPECT_EQ(at.file(), c.kind == PathKind::kFile);
    EXPECT_EQ(at.folder(), c.kind == PathKind::kFolder);
    EXPECT_EQ(at.status().ok(), c.answer != kUnknown);
    EXPECT_EQ(at.status().code(), c.answer == kUnknown ? ELOOP : 0);
    const Status s = at.as_file();
    EXPECT_EQ(s.message(), c.as_file);
    EXPECT_EQ(s.ok(), c.as_file.empty());
  }
}

TEST_F(PosixEnvTest, ListDirByPattern) {
  for (const char* n : {"b.mdb", "A.MDB", "c.Mdb", "d.txt", ".e.mdb"}) dir_.write(n, "");
  std::filesystem::create_directory(dir_.file("f.mdb"));
  EXPECT_EQ(names(dir_.path(), "*.mdb"), (Names{"A.MDB", "b.mdb", "c.Mdb"}));
  EXPECT_EQ(names(dir_.path(), "*.mdb", ListKind::kFolders), Names{"f.mdb"});
  Listing found;
  ASSERT_TRUE(env_.list_dir(dir_.path(), "*.mdb", &found).ok());
  EXPECT_EQ(found.other_kinds, Names{"f.mdb"});  // a folder when files were asked for
  EXPECT_EQ(names(dir_.path(), "*", ListKind::kBoth).size(), 5u);
  EXPECT_TRUE(names(dir_.file("missing"), "*").empty());
}

// Nothing is there only where the system says so (no such name, or a file
// where the path needs a folder). A path it cannot look at (here a loop of
// links) is a failure naming the path, for the look, the existence tests
// and a pattern that matches nothing else; a folder that cannot be read
// fails its listing, and a listed entry that cannot be looked at comes with
// its reason beside the others.
TEST_F(PosixEnvTest, APathThatCannotBeLookedAtIsNoMissingOne) {
  dir_.write("a.mdb", "x");
  std::filesystem::create_directory(dir_.file("sub"));
  ASSERT_EQ(::mkfifo(dir_.file("fifo.mdb").c_str(), 0600), 0);
  const std::string loop = test::link_loop(dir_.file("loop.mdb"));
  std::filesystem::create_symlink(dir_.file("none"), dir_.file("dangling.mdb"));
  struct Case {
    std::string path;
    PathKind kind;
    int code;
  } cases[] = {
      {dir_.file("a.mdb"), PathKind::kFile, 0},
      {dir_.file("sub"), PathKind::kFolder, 0},
      {dir_.file("fifo.mdb"), PathKind::kOther, 0},
      {dir_.file("missing"), PathKind::kNothing, 0},
      {dir_.file("a.mdb/x"), PathKind::kNothing, 0},  // ENOTDIR
      {dir_.file("dangling.mdb"), PathKind::kNothing, 0},
      {"", PathKind::kNothing, 0},
      {loop, PathKind::kNothing, ELOOP},
      {loop + "/x.mdb", PathKind::kNothing, ELOOP},
  };
  for (const Case& c : cases) {
    PathKind kind = PathKind::kFile;
    const Status s = env_.look(c.path, &kind);
    EXPECT_EQ(s.code(), c.code) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
    if (c.code != 0) {
      EXPECT_NE(s.message().find(c.path), std::string::npos) << s.message();
    }
  }
  EXPECT_TRUE(env_.presence(loop).unknown());

  // The FIFO is of another kind than asked for; the dangling link holds
  // nothing.
  Listing found;
  ASSERT_TRUE(env_.list_dir(dir_.path(), "*.mdb", &found).ok());
  EXPECT_EQ(found.names, Names{"a.mdb"});
  EXPECT_EQ(found.other_kinds, Names{"fifo.mdb"});
  ASSERT_EQ(found.unreadable.size(), 1u);
  EXPECT_EQ(found.unreadable[0].name, "loop.mdb");
  EXPECT_EQ(found.unreadable[0].status.code(), ELOOP);
  const Status unlisted = env_.list_dir(loop, "*", &found);
  EXPECT_EQ(unlisted.code(), ELOOP);
  EXPECT_NE(unlisted.message().find(loop), std::string::npos) << unlisted.message();
  EXPECT_TRUE(found.names.empty());
  EXPECT_TRUE(names(dir_.file("a.mdb"), "*").empty());  // a file is no folder: nothing in it
}

TEST_F(PosixEnvTest, CopyWithAndWithoutOverwrite) {
  std::string src = dir_.write("src.mdb", "new");
  std::string dst = dir_.write("dst.mdb", "old");
  ::chmod(src.c_str(), 0640);
  Status s = env_.copy_file(src, dst, false);
  EXPECT_EQ(s.code(), EEXIST);
  EXPECT_NE(s.message().find("dst.mdb"), std::string::npos);
  EXPECT_EQ(test::read_file(dst), "old");
  ASSERT_TRUE(env_.copy_file(src, dst, true).ok());
  EXPECT_EQ(test::read_file(dst), "new");
  unsigned mode = 0;
  ASSERT_TRUE(env_.file_mode(dst, &mode).ok());
  EXPECT_EQ(mode, 0640u);
  EXPECT_EQ(env_.copy_file(dir_.file("none"), dir_.file("x"), true).code(), ENOENT);
  EXPECT_EQ(env_.copy_file(src, dir_.file("no/such/folder/x"), true).code(), ENOENT);
  EXPECT_EQ(env_.copy_file(src, src, true).code(), EINVAL);  // would truncate itself
  EXPECT_EQ(test::read_file(src), "new");
  EXPECT_EQ(names(dir_.path(), "*", ListKind::kBoth), (Names{"dst.mdb", "src.mdb"}));
}

// The copy holds every byte of its source, whether the kernel copies it
// whole, copies nothing (an empty file), or cannot tell its length (a file
// of /proc, whose size reads as 0 while it has text).
TEST_F(PosixEnvTest, CopyHoldsEveryByteOfItsSource) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  const std::string kernel_text = test::read_file("/proc/version");
  ASSERT_FALSE(kernel_text.empty());
  struct Case {
    std::string source;
    std::string contents;
  } cases[] = {
      {dir_.write("big.mdb", big), big},
      {dir_.write("empty.mdb", ""), ""},
      {"/proc/version", kernel_text},
  };
  for (const Case& c : cases) {
    const std::string to = dir_.file("copy-" + file_name(c.source));
    ASSERT_TRUE(env_.copy_file(c.source, to, true).ok()) << c.source;
    EXPECT_TRUE(test::read_file(to) == c.contents) << c.source;
  }
}

// Two files hold the same bytes only when every piece of them matches: a
// difference past the first piece read, a file that is the other's start,
// and two empty files; a file that cannot be read is no answer.
TEST_F(PosixEnvTest, SameContentsComparesEveryByte) {
  std::string big(200 * 1024 + 5, 'x');
  std::string late = big;
  late.back() = 'y';
  const std::string a = dir_.write("a.mdb", big);
  struct Case {
    std::string other;
    bool same;
  } cases[] = {
      {dir_.write("same.mdb", big), true},
      {dir_.write("late.mdb", late), false},
      {dir_.write("start.mdb", big.substr(0, 65536)), false},
      {dir_.write("longer.mdb", big + "z"), false},
  };
  for (const Case& c : cases) {
    bool same = !c.same;
    EXPECT_TRUE(env_.same_contents(a, c.other, &same).ok()) << c.other;
    EXPECT_EQ(same, c.same) << c.other;
  }
  bool same = false;
  EXPECT_TRUE(env_.same_contents(dir_.write("e1", ""), dir_.write("e2", ""), &same).ok());
  EXPECT_TRUE(same);
  const Status missing = env_.same_contents(a, dir_.file("none.mdb"), &same);
  EXPECT_EQ(missing.code(), ENOENT);
  EXPECT_FALSE(same);
}

TEST_F(PosixEnvTest, MoveRefusesOrReplacesTarget) {
  std::string a = dir_.write("a", "A");
  std::string b = dir_.write("b", "B");
  EXPECT_EQ(env_.move_file(a, b, false).code(), EEXIST);
  EXPECT_EQ(test::read_file(b), "B");
  ASSERT_TRUE(env_.move_file(a, b, true).ok());
  EXPECT_EQ(test::read_file(b), "A");
  EXPECT_FALSE(is_file(a));
  ASSERT_TRUE(env_.move_file(b, dir_.file("c"), false).ok());
  EXPECT_EQ(env_.move_file(b, dir_.file("d"), false).code(), ENOENT);
}

TEST_F(PosixEnvTest, MoveAcrossFileSystems) {
  // The other side is whichever of /dev/shm and /var/tmp lies on another
  // file system than the test's folder (TMPDIR may itself be on /dev/shm).
  struct stat here {};
  ASSERT_EQ(::stat(dir_.path().c_str(), &here), 0);
  std::string base;
  for (const char* candidate : {"/dev/shm", "/var/tmp"}) {
    struct stat there {};
    if (::stat(candidate, &there) == 0 && there.st_dev != here.st_dev && ::access(candidate, W_OK) == 0) {
      base = candidate;
      break;
    }
  }
  if (base.empty()) GTEST_SKIP() << "needs a second file system";
  test::TempDir other(base);
  std::string src = other.write("x.mdb", "data");
  dir_.write("x.mdb", "old");
  EXPECT_EQ(env_.move_file(src, dir_.file("x.mdb"), false).code(), EEXIST);
  EXPECT_TRUE(is_file(src));
  ASSERT_TRUE(env_.move_file(src, dir_.file("x.mdb"), true).ok());
  EXPECT_EQ(test::read_file(dir_.file("x.mdb")), "data");
  EXPECT_FALSE(is_file(src));
}

TEST_F(PosixEnvTest, DeleteCreateAndLength) {
  std::string ro = dir_.write("ro.mdb", "12345");
  ::chmod(ro.c_str(), 0444);
  std::uint64_t len = 0;
  ASSERT_TRUE(env_.file_length(ro, &len).ok());
  EXPECT_EQ(len, 5u);
  EXPECT_TRUE(env_.delete_file(ro).ok());
  EXPECT_EQ(env_.delete_file(ro).code(), ENOENT);
  EXPECT_EQ(env_.file_length(ro, &len).code(), ENOENT);

  EXPECT_TRUE(env_.create_folder(dir_.file("backup")).ok());
  EXPECT_EQ(env_.create_folder(dir_.file("backup")).code(), EEXIST);
  EXPECT_EQ(env_.create_folder(dir_.file("a/b")).code(), ENOENT);  // one level only
  EXPECT_EQ(env_.delete_file(dir_.file("backup")).code(), EISDIR);
}

// A deletion and a folder made are durable when they return: each flushes
// the folder that holds the name (a power cut must not bring back a
// compaction's mark, nor take away the folder of one), and a flush that
// fails is the call's failure, though the change stands by then.
TEST_F(PosixEnvTest, ADeletionAndAFolderMadeFlushTheirFolder) {
  struct Flushes : PosixEnv {
    using PosixEnv::PosixEnv;
    Status sync_folder(const std::string& folder) override {
      flushed.push_back(folder);
      return fail ? Status::from_errno(EIO, folder) : PosixEnv::sync_folder(folder);
    }
    Names flushed;
    bool fail = false;
  } env(new_memory_registry());
  const std::string folder = dir_.file("temp");
  ASSERT_TRUE(env.create_folder(folder).ok());
  const std::string mark = dir_.write("temp/k.pending", "");
  ASSERT_TRUE(env.delete_file(mark).ok());
  EXPECT_EQ(env.flushed, (Names{dir_.path(), folder}));

  env.fail = true;
  const std::string other = dir_.write("temp/j.pending", "");
  EXPECT_EQ(env.delete_file(other).code(), EIO);
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_EQ(env.create_folder(dir_.file("more")).code(), EIO);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("more")));
}

TEST_F(PosixEnvTest, WriteAndReadFile) {
  std::string p = dir_.file("zqvup.conf");
  ASSERT_TRUE(env_.write_file(p, "one", 0600).ok());
  ASSERT_TRUE(env_.write_file(p, "two", 0600).ok());
  std::string got;
  ASSERT_TRUE(env_.read_file(p, &got).ok());
  EXPECT_EQ(got, "two");
  unsigned mode = 0;
  ASSERT_TRUE(env_.file_mode(p, &mode).ok());
  EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(names(dir_.path(), "*", ListKind::kBoth), Names{"zqvup.conf"});
}

TEST_F(PosixEnvTest, FreeSpaceOfAFolderNotYetMade) {
  std::uint64_t here = 0, later = 0;
  ASSERT_TRUE(env_.free_space(dir_.path(), &here).ok());
  ASSERT_TRUE(env_.free_space(dir_.file("backup/20240604091500"), &later).ok());
  EXPECT_GT(here, 0u);
  EXPECT_NEAR(static_cast<double>(later), static_cast<double>(here), 64.0 * 1024 * 1024);
}

// A lock file's lock has one holder at a time, in this process or another;
// it goes with its holder, also when the holding process is killed.
TEST_F(PosixEnvTest, LockFileHasOneHolderAndGoesWithIt) {
  const std::string path = dir_.file("db.lock");
  std::unique_ptr<FileLock> first;
  ASSERT_TRUE(env_.try_lock_file(path, &first).ok());
  ASSERT_NE(first, nullptr);
  std::unique_ptr<FileLock> second;
  const Status busy = env_.try_lock_file(path, &second);
  EXPECT_EQ(busy.code(), EWOULDBLOCK);
  EXPECT_EQ(second, nullptr);
  first.reset();
  ASSERT_TRUE(env_.try_lock_file(path, &second).ok());
  second.reset();

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::unique_ptr<FileLock> held;
    const bool ok = env_.try_lock_file(path, &held).ok();
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    ::pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(env_.try_lock_file(path, &first).code(), EWOULDBLOCK);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_TRUE(env_.try_lock_file(path, &first).ok());
  ::close(ready[0]);
  ::close(ready[1]);
}

// A writer of a temporary file (a copy's or an atomic write's) in a process
// of its own, stopped halfway: it has created its file and written a part.
struct StoppedWriter {
  pid_t pid = -1;
  std::string name;  // of its temporary file

  StoppedWriter(const std::string& target, std::string_view tag) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      internal::TempFile tmp;
      std::string reply = "-";
      if (tmp.create(target, tag, 0644).ok() && ::write(tmp.fd(), "partial", 7) == 7) {
        reply = tmp.path().substr(tmp.path().rfind('/') + 1);
      }
      (void)!::write(pipe_fds[1], reply.data(), reply.size());
      ::close(pipe_fds[1]);
      ::pause();
      _exit(0);
    }
    ::close(pipe_fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) name.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
  }
  void kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~StoppedWriter() { kill(); }
};

// The hidden names of a folder.
Names hidden_names(const std::string& folder) {
  Names names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.front() == '.') names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A copy into a folder deletes the partial copies that killed copies left
// there, of any file; a write of a file deletes the temporary files that
// killed writes of that file left. A file goes when no process holds its
// writer's lock, whatever the process number in its name (here this test's
// own, which is alive); a live writer's file and names of any other form
// stay.
TEST_F(PosixEnvTest, TemporaryFilesOfKilledWritersGoWhenTheirFolderIsUsed) {
  const std::string backup = dir_.file("backup");
  std::filesystem::create_directories(backup);
  const std::string src = dir_.write("src.mdb", "database");
  const std::string registry = dir_.write("registry", "old");
  const std::string self = std::to_string(::getpid());
  const Names foreign = {".a.mdb.part", ".a.mdb.part1", ".a.mdb.partx1.2", ".x.part1.2.3a", ".zz.tmp1.2"};
  for (const std::string& n : foreign) test::write_file(backup + "/" + n, "foreign");

  struct Case {
    std::string folder;
    std::string target;                      // its writer is killed
    std::string other;                       // its writer is killed
    bool other_goes;                         // with the first target's next write
    std::function<Status()> use;             // uses the folder again
  };
  const Case cases[] = {
      {backup, backup + "/a.mdb", backup + "/b.mdb", true,
       [&] { return env_.copy_file(src, backup + "/c.mdb", false); }},
      {dir_.path(), registry, dir_.file("zqvup.conf"), false,
       [&] { return env_.write_file(registry, "new", 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string_view tag = c.folder == backup ? internal::kCopyTag : internal::kWriteTag;
    StoppedWriter killed(c.target, tag);
    StoppedWriter killed_other(c.other, tag);
    StoppedWriter live(c.target, tag);
    ASSERT_GT(killed.name.size(), 1u);
    ASSERT_GT(live.name.size(), 1u);
    killed.kill();
    killed_other.kill();
    // Left by an earlier process that had this test's number.
    const std::string reused = "." + env::file_name(c.target) + "." + std::string(tag) + self + ".999";
    test::write_file(c.folder + "/" + reused, "partial");

    ASSERT_TRUE(c.use().ok());
    Names left = hidden_names(c.folder);
    auto has = [&](const std::string& n) { return std::find(left.begin(), left.end(), n) != left.end(); };
    EXPECT_FALSE(has(killed.name));
    EXPECT_FALSE(has(reused));
    EXPECT_EQ(has(killed_other.name), !c.other_goes);
    EXPECT_TRUE(has(live.name));

    live.kill();
    if (c.folder == backup) {
      env_.remove_stale_copies(backup);
    } else {
      ASSERT_TRUE(c.use().ok());
    }
    left = hidden_names(c.folder);
    EXPECT_FALSE(has(live.name));
  }
  EXPECT_EQ(hidden_names(backup), foreign);
  EXPECT_EQ(test::read_file(backup + "/c.mdb"), "database");
  EXPECT_EQ(test::read_file(registry), "new");
}

TEST_F(PosixEnvTest, CurrentFolderIsAbsolute) {
  const std::string cwd = env_.current_folder();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(cwd.front(), '/');
  EXPECT_TRUE(std::filesystem::equivalent(cwd, std::filesystem::current_path()));
}

TEST_F(PosixEnvTest, ProgramFolderHoldsThisTest) {
  std::string folder = env_.program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(is_file(folder + "platform_env_tests"));
}

TEST_F(PosixEnvTest, StartsAProgramWithoutShellOrWaiting) {
  // The argument reaches the program as one word, unexpanded by any shell.
  std::string marker = dir_.file("started; $(echo no)");
  ASSERT_TRUE(env_.start_program({"/usr/bin/touch", {marker}}).ok());
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));

  auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(env_.start_program({"/bin/sleep", {"3"}}).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));

  EXPECT_EQ(env_.start_program({dir_.file("no-such-program"), {}}).code(), ENOENT);
  std::string not_exec = dir_.write("plain", "x");
  EXPECT_EQ(env_.start_program({not_exec, {}}).code(), EACCES);
  EXPECT_EQ(env_.start_program({}).code(), ENOENT);
}

TEST_F(PosixEnvTest, SleepsOneSecond) {
  auto begin = std::chrono::steady_clock::now();
  env_.sleep_one_second();
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(took, std::chrono::milliseconds(990));
  EXPECT_LT(took, std::chrono::seconds(3));
}

}  // namespace
}  // namespace zq::env
