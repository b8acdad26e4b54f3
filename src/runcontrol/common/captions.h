// The two text lines of the progress window as the upgrades use them: the
// kind line (Label(0)) and the step line (Label(1)). Each setter repaints at
// once, so the user sees which table is being worked on.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace zq::rc {

struct RunContext;

void set_kind_line(RunContext& ctx, std::string_view text);
void set_step_line(RunContext& ctx, std::string_view text);
// One pass over the window's pending messages (no waiting).
void process_messages(RunContext& ctx);

// The pace of a walk that shows a caption for the row at hand and lets the
// window process its messages as it goes: the first row's turn is due at
// once, every later one only when kPause has passed since the last, so that
// a long walk repaints a few times a second instead of for every row.
class RowPace {
 public:
  static constexpr std::chrono::milliseconds kPause{200};
  // Whether the row at hand shows its caption (and, after its work, lets
  // the messages through).
  bool due();

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace zq::rc
