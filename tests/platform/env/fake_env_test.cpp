/*
 * Exercises FakeEnv, the test double for the platform environment. Its clock advances only through
 * sleeps, which also report a running count; programs it starts are recorded and answered with a
 * settable status; free space comes from folder prefixes set by the test; and a fail_hook, called
 * with an operation name and path, injects errors into copies, looks and listings that otherwise
 * reach real files. Settings and the program folder live in the double alone.
 */
#include "platform/env/fake_env.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace zq::env {
namespace {

// Sixty one-second sleeps starting at 23:59:59 carry the clock into the next day at 00:00:59;
// on_sleep receives the running count, so its last call passes 60.
TEST(FakeEnv, SleepCostsNothingAndMovesTheClock) {
  FakeEnv env;
  env.set_now({2024, 6, 4, 23, 59, 59});
  int seen = 0;
  env.on_sleep = [&](int n) { seen = n; };
  for (int i = 0; i < 60; ++i) env.sleep_one_second();
  EXPECT_EQ(env.sleeps(), 60);
  EXPECT_EQ(seen, 60);
  EXPECT_EQ(env.now(), (LocalTime{2024, 6, 5, 0, 0, 59}));
}

// start_result applies to later starts only; the failed start is still recorded.
TEST(FakeEnv, RecordsStartedProgramsAndAnswersAsTold) {
  FakeEnv env;
  Command zq{"/opt/zq/ZQ", {"-restart"}};
  EXPECT_TRUE(env.start_program(zq).ok());
  env.start_result = Status(ENOENT, "no such program");
  EXPECT_EQ(env.start_program(zq).code(), ENOENT);
  EXPECT_EQ(env.started(), (std::vector<Command>{zq, zq}));
}

// The longest matching folder prefix wins: "/est/backup/x" matches both set folders and takes 5,
// the longer one.
TEST(FakeEnv, FreeSpaceByLongestFolderPrefix) {
  FakeEnv env;
  env.set_free_space("/est", 100);
  env.set_free_space("/est/backup", 5);
  std::uint64_t bytes = 0;
  struct Case {
    const char* path;
    std::uint64_t bytes;
  } cases[] = {{"/est", 100}, {"/est/sys/x.mdb", 100}, {"/est/backup/x", 5}, {"/est/backup", 5}};
  for (const auto& c : cases) {
    ASSERT_TRUE(env.free_space(c.path, &bytes).ok());
    EXPECT_EQ(bytes, c.bytes) << c.path;
  }
  // "/estate" shares the text "/est" but is not below that folder, so the real free space is asked
  // for.
  ASSERT_TRUE(env.free_space("/estate/x", &bytes).ok());  // not below "/est": the real one
  EXPECT_NE(bytes, 100u);
}

TEST(FakeEnv, InjectedFailuresAndRealFiles) {
  test::TempDir dir;
  FakeEnv env;
  std::string src = dir.write("a.mdb", "A");
  // Returning an empty Status means no failure, so only copies fail and other operations reach the
  // real files.
  env.fail_hook = [](const std::string& op, const std::string&) {
    return op == "copy" ? Status(ENOSPC, "disk full") : Status();
  };
  EXPECT_EQ(env.copy_file(src, dir.file("b.mdb"), true).code(), ENOSPC);
  // The failed copy must leave no target behind.
  EXPECT_TRUE(env.presence(dir.file("b.mdb")).absent());
  EXPECT_TRUE(env.move_file(src, dir.file("b.mdb"), false).ok());
  EXPECT_TRUE(env.presence(dir.file("b.mdb")).file());
}

// A look or a listing fails where the test says, as a folder closed to the
// user would: the look at a file, the listing of a folder, and each entry
// a listing looks at.
TEST(FakeEnv, InjectedLookAndListFailures) {
  test::TempDir dir;
  FakeEnv env;
  dir.write("a.mdb", "A");
  const std::string b = dir.write("b.mdb", "B");
  std::filesystem::create_directory(dir.file("closed"));
  env.fail_hook = [&](const std::string& op, const std::string& path) {
    if ((op == "look" && path == b) || (op == "list" && path == dir.file("closed"))) {
      return Status::from_errno(EACCES, path);
    }
    return Status();
  };
  // Preset to kFile to show that a failed look resets the kind to kNothing.
  PathKind kind = PathKind::kFile;
  EXPECT_EQ(env.look(b, &kind).code(), EACCES);
  EXPECT_EQ(kind, PathKind::kNothing);
  // The one answer of presence is built on the look, so the test double's
  // failures reach it too.
  const Presence at = env.presence(b);
  // A failed look makes the presence unknown, which is distinct from absent, and keeps the status
  // so a message can be built from it.
  EXPECT_TRUE(at.unknown());
  EXPECT_FALSE(at.absent());
  EXPECT_EQ(at.status().code(), EACCES);
  EXPECT_EQ(at.as_file().message(), "'" + b + "' にアクセスする権限がありません。");
  Listing found;
  // A failure on one entry does not fail the listing: the entry moves to unreadable with its
  // status, and the listing still succeeds.
  ASSERT_TRUE(env.list_dir(dir.path(), "*.mdb", &found).ok());
  EXPECT_EQ(found.names, std::vector<std::string>{"a.mdb"});
  ASSERT_EQ(found.unreadable.size(), 1u);
  EXPECT_EQ(found.unreadable[0].name, "b.mdb");
  EXPECT_EQ(found.unreadable[0].status.code(), EACCES);
  EXPECT_EQ(env.list_dir(dir.file("closed"), "*", &found).code(), EACCES);
}

TEST(FakeEnv, RegistryAndProgramFolderAreTheTestsOwn) {
  FakeEnv env;
  env.set_program_folder("/opt/zq/sys/");
  EXPECT_EQ(env.program_folder(), "/opt/zq/sys/");
  ASSERT_TRUE(env.save_setting("ZQ", "setup", "path", "/opt/zq").ok());
  // Setting keys match without regard to case in all three parts; a fresh FakeEnv has no settings
  // and returns the given default.
  EXPECT_EQ(env.get_setting("zq", "SETUP", "PATH"), "/opt/zq");
  EXPECT_EQ(FakeEnv().get_setting("ZQ", "setup", "path", "none"), "none");
}

}  // namespace
}  // namespace zq::env
