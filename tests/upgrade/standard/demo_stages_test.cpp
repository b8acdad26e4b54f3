// The demo standard database (tools/demo/fixtures) through both stages, as
// two runs of the program take it: the first stage to 10, then the second
// stage to 38 with the long step confirmed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "first_stage_fixture.h"
#include "platform/ui/scripted_ui.h"

namespace zq::standard::testing {
namespace {

class DemoStages : public FirstStageTest {
 protected:
  rc::FrameOutcome run_both_stages() {
    make(sys + "ZQW.mdb", update);
    make(path, standard);
    rc::FrameArgs args;
    args.path = path;
    args.name = "T154";
    args.label = kStandardLabel;
    const rc::FrameOutcome first = data_update_b_v10(*ctx, args);
    if (first != rc::FrameOutcome::upgraded) return first;
    ui.answer(ui::kYes);
    return second_stage(*ctx, args) ? rc::FrameOutcome::upgraded : rc::FrameOutcome::failed;
  }
  // The fields of the update-data table `table`, in its order.
  std::vector<std::string> template_fields(const std::string& table) {
    std::vector<std::string> out;
    for (const Json& f : table_in(update, table)["fields"]) out.push_back(f["name"]);
    return out;
  }
  Rows template_rows(const std::string& table, const std::vector<std::string>& fields) {
    return test::read_rows(sys + "ZQW.mdb", table, fields);
  }
};

// The release's document 100000 and its rate row (100000, 0), which block 14
// adds before step 22 adds fields to T130 and T131, end the second stage as
// their template rows, on every field the template has, in the categories
// whose blocks take other paths through the two tables; but step 22 writes
// its values into the document's new fields as into every row of T130 (0 in
// the counters, L026 the row's L025), whatever the template holds there.
TEST_F(DemoStages, ReleaseRowsEndAsTheirTemplateRows) {
  for (int category : {0, 1, 3, 4}) {
    SCOPED_TRACE(category);
    ctx->gintkub = category;
    ctx->run = 7;
    ASSERT_EQ(run_both_stages(), rc::FrameOutcome::upgraded) << (log().empty() ? "" : log().back().m011);
    ASSERT_EQ(version_of(path), "38");
    for (const char* table : {"T130", "T131"}) {
      SCOPED_TRACE(table);
      const std::vector<std::string> fields = template_fields(table);
      Rows release = template_rows(table, fields);
      ASSERT_EQ(release.size(), 1u);
      if (std::string(table) == "T130") {
        const Rows l025 = rows(table, {"L000", "L025"});
        ASSERT_EQ(l025.back()[0], "100000");
        for (std::size_t i = 0; i < fields.size(); ++i) {
          const std::string& f = fields[i];
          if (f == "L026") {
            release[0][i] = l025.back()[1];
          } else if ((f >= "I016" && f <= "I019") || (f >= "L027" && f <= "L029")) {
            release[0][i] = "0";
          }
        }
      }
      Rows rows_100000;
      for (const auto& row : rows(table, fields)) {
        if (row[0] == "100000") rows_100000.push_back(row);
      }
      EXPECT_EQ(rows_100000, release);
    }
  }
}

}  // namespace
}  // namespace zq::standard::testing
