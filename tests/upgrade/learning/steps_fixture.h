// Runs one learning step alone through the frame on a tiny keyed T330 and
// its defaults; rows written as [L000, A000, I000, A001, M010(, M900)].
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "learning_fixture.h"

namespace zq::learning::testing {

inline Json r(int level, const char* section, int sub, const std::string& item, const char* value,
       const char* caption = "") {
  return Json::array({level, section, sub, item, value, caption, false});
}
inline std::vector<std::string> row(int level, const char* section, int sub, const std::string& item,
                             const char* value) {
  return {std::to_string(level), section, std::to_string(sub), item, value};
}
inline std::string k(int n) { return item_key(n); }

class Steps : public LearningTest {
 protected:
  // The learning database at the version just below `step`, with T330 in
  // the keyed layout; the defaults tables as given.
  void prepare(int step, Json t330_rows, const std::vector<std::pair<std::string, Json>>& defaults = {}) {
    make_update(defaults);
    make_learning(step - 1, Json::array({settings_table("T330", std::move(t330_rows))}));
  }
  // Runs the one step `number` (from any of the step lists) as the whole
  // upgrade.
  bool run_step(int number) {
    picked_.clear();
    for (auto steps : {steps_sub01(), steps_sub02(), steps_sub03(), steps_sub04()}) {
      for (const rc::Block& b : steps) {
        if (b.threshold == number) picked_.push_back(b);
      }
    }
    EXPECT_EQ(picked_.size(), 1u);
    procedures_[0] = {"one step", picked_, true};
    for (int i = 1; i < 4; ++i) procedures_[i] = {"none", {}, true};
    return run_frame(procedures_);
  }
  // Rows of one section.
  Rows section(const std::string& name) {
    Rows out;
    for (auto& x : t330()) {
      if (x[1] == name) out.push_back(x);
    }
    return out;
  }
  std::vector<rc::Block> picked_;
  StepProcedure procedures_[4];
};

}  // namespace zq::learning::testing
