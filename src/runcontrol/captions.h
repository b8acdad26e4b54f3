// The two text lines of the progress window as the upgrades use them: the
// kind line (Label(0)) and the step line (Label(1)). Each setter repaints at
// once, so the user sees which table is being worked on.
#pragma once

#include <string_view>

namespace zq::rc {

struct RunContext;

void set_kind_line(RunContext& ctx, std::string_view text);
void set_step_line(RunContext& ctx, std::string_view text);
// One pass over the window's pending messages (no waiting).
void process_messages(RunContext& ctx);

}  // namespace zq::rc
