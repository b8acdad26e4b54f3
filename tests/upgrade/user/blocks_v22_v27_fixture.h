// What the tests of blocks 22 to 27 share beyond the second-stage fixture.
#pragma once

#include <string>

#include "second_stage_fixture.h"

namespace zq::user::testing {

class BlocksTest : public SecondStageBlocksTest {
 protected:
  // The fixture's T284 in the layout block 15 gives it (M050 and M060 named
  // M041 and M042, M043 added), as the blocks from 22 on find it.
  void SetUp() override {
    SecondStageBlocksTest::SetUp();
    Json& t284 = table("T284");
    for (Json& f : t284["fields"]) {
      if (f["name"] == "M050") f["name"] = "M041";
      if (f["name"] == "M060") f["name"] = "M042";
    }
    t284["fields"].push_back({{"name", "M043"}, {"type", "Memo"}, {"allow_zero_length", true}});
  }

  // A template table removed from the update-data database (when it has it).
  void drop_template(const std::string& name) {
    db::Workspace ws;
    db::Database d = ws.open_database(sys + "ZQW.mdb");
    if (d.has_table(name)) d.delete_table(name);
  }

  // The blocks of these thresholds on the user database made at `version`,
  // with `standard_path` handed down as the driver does in a full run.
  bool run_blocks_with_standard(int version, std::initializer_list<int> thresholds,
                                const std::string& standard_path) {
    make_user(version);
    std::vector<rc::Block> blocks;
    for (const rc::Block& b : second_stage_blocks()) {
      if (std::find(thresholds.begin(), thresholds.end(), b.threshold) != thresholds.end()) blocks.push_back(b);
    }
    rc::FrameArgs args;
    args.path = path;
    args.name = "T254";
    args.label = kUserLabel;
    args.work_path = work;
    args.standard_path = standard_path;
    return rc::run_upgrade_frame(*ctx, second_stage_kind(), args, blocks);
  }
};

}  // namespace zq::user::testing
