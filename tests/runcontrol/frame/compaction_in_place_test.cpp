// A compaction that a block asked for really compacts the database: the same
// file (compacted in place, so that whoever holds it open stays on it) is
// smaller with the same content, and nothing is left beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "frame_fixture.h"
#include "toy_kind.h"

namespace zq::rc::testing {
namespace {

// Deletes the product rows of group 1 (the bulk of a large toy file), then
// adds the template indexes and asks for a compaction.
void purge_group_one(UpgradeContext& u) {
  db::Recordset rs = u.database().open_recordset("T010");
  rs.set_index("Key00");
  rs.seek(">=", {db::Value(1), db::Value(0)});
  while (!rs.no_match() && !rs.eof() && rs.get("L000").to_int() == 1) {
    rs.del();
    rs.move_next();
  }
  rs.close();
  index_codes(u);
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class CompactionInPlace : public FrameFixture {};

TEST_F(CompactionInPlace, TheFileIsCompactedInPlace) {
  make_db(sys + "ZQW.mdb", toy_update_json());
  const std::string path = root + "toy.mdb";
  const std::string twin = root + "twin.mdb";
  make_db(path, toy_db_json(0, 3000));
  std::filesystem::copy_file(path, twin);
  const ino_t before = inode_of(path);
  const Block blocks[] = {kToyBlocks[0], kToyBlocks[1], {3, purge_group_one, "purge_group_one"}};

  KindDescription kind = toy_kind();
  FrameArgs args;
  args.name = "T000";
  args.label = kToyLabel;

  kind.compacts = false;
  args.path = twin;
  ASSERT_TRUE(run_upgrade_frame(*ctx, kind, args, blocks));
  const std::size_t records = log().size();

  kind.compacts = true;
  args.path = path;
  ASSERT_TRUE(run_upgrade_frame(*ctx, kind, args, blocks));

  // Only the compacting run writes the compaction record.
  const std::vector<LogRow> rows = log();
  ASSERT_EQ(rows.size(), 2 * records + 1);
  EXPECT_EQ(rows.back().m010, "zq玩具.mdb  最適化をしました。");
  EXPECT_EQ(rows.back().a010, path);
  EXPECT_EQ(ctx->run, 7);

  EXPECT_EQ(dump(path), dump(twin));
  EXPECT_EQ(inode_of(path), before);  // compacted in place
  EXPECT_LT(std::filesystem::file_size(path), std::filesystem::file_size(twin));
  EXPECT_FALSE(std::filesystem::exists(sys + "temp/temp.mdb"));
  // Nothing else is left beside the database.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"toy.mdb", "twin.mdb"}));
}

}  // namespace
}  // namespace zq::rc::testing
