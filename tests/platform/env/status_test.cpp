// The descriptions of the system's error numbers: Japanese, naming what the
// error was met on, never the system's English text.
#include "platform/env/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/env/posix_env.h"
#include "support/temp_dir.h"

namespace zq::env {
namespace {

TEST(ErrnoDescription, JapaneseAndNamingThePath) {
  const std::string path = "/sys/zq設計書.mdb";
  // Each case pairs an error number with the whole message expected for `path`; EHOSTDOWN has no
  // wording of its own, so its text carries the number through std::to_string.
  struct Case {
    int err;
    std::string text;
  } cases[] = {
      {ENOENT, "ファイルまたはフォルダ '/sys/zq設計書.mdb' が見つかりません。"},
      {EEXIST, "'/sys/zq設計書.mdb' は既に存在します。"},
      {ENOSPC, "ディスクに空き領域がないため、'/sys/zq設計書.mdb' に書き込めません。"},
      {EACCES, "'/sys/zq設計書.mdb' にアクセスする権限がありません。"},
      {ENOTDIR, "'/sys/zq設計書.mdb' のパスの途中にフォルダではないものがあります。"},
      {EHOSTDOWN, "'/sys/zq設計書.mdb' の操作中にシステム エラー (" + std::to_string(EHOSTDOWN) + ") が発生しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Status s = Status::from_errno(c.err, path);
    EXPECT_EQ(s.code(), c.err);
    EXPECT_EQ(s.message(), c.text);
    // The system's own strerror text must appear nowhere in the message.
    EXPECT_EQ(s.message().find(std::strerror(c.err)), std::string::npos);
  }
}

// The same wording reaches callers through PosixEnv: reading an absent file gives the ENOENT text,
// and copy_file onto an existing b.mdb, with false as the last argument, gives the EEXIST text
// naming the target.
TEST(ErrnoDescription, ReachesTheFailuresOfTheEnv) {
  test::TempDir dir;
  PosixEnv env(new_memory_registry());
  std::string bytes;
  const std::string missing = dir.file("none.ini");
  EXPECT_EQ(env.read_file(missing, &bytes).message(), "ファイルまたはフォルダ '" + missing + "' が見つかりません。");
  const std::string there = dir.write("a.mdb", "x");
  EXPECT_EQ(env.copy_file(there, dir.write("b.mdb", "y"), false).message(),
            "'" + dir.file("b.mdb") + "' は既に存在します。");
}

}  // namespace
}  // namespace zq::env
