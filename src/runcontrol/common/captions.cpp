/*
 * Hands the caption lines and the message pass straight to the UI, and keeps the clock that
 * RowPace reads.
 */
#include "runcontrol/common/captions.h"

#include "platform/ui/ui.h"
#include "runcontrol/run_context.h"

namespace zq::rc {

void set_kind_line(RunContext& ctx, std::string_view text) { ctx.ui.set_kind_text(text); }

void set_step_line(RunContext& ctx, std::string_view text) { ctx.ui.set_step_text(text); }

void process_messages(RunContext& ctx) { ctx.ui.pump(); }

bool RowPace::due() {
  const auto now = std::chrono::steady_clock::now();
  // With no time recorded the call is due; a call within kPause leaves last_ as it was, so the
  // pause counts from the last due row.
  if (last_ && now - *last_ < kPause) return false;
  last_ = now;
  return true;
}

}  // namespace zq::rc
