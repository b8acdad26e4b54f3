/*
 * Names the upgrade states, decides which steps between them are allowed, and moves
 * ctx.upgrade_state along them. In a build with the checks, a step, state or frame end that is not
 * allowed writes the state names and the caller's place to stderr and aborts. UpgradeUnderWay
 * brackets one frame: its constructor requires that no upgrade is under way, and its destructor
 * returns the state to none. Without the checks, advance_upgrade only assigns, and the header
 * makes both expect functions empty.
 */
#include "runcontrol/frame/upgrade_state.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "runcontrol/run_context.h"

namespace zq::rc {

namespace {

using S = UpgradeState;

// The stop and the names it gives: only a build that checks the states
// stops (a Release build would otherwise carry them unused).
#if ZQ_CHECK_UPGRADE_STATES
std::string names_of(UpgradeStates set) {
  std::string out;
  // Walks the state indices in enum order and joins the members of the set with ", ", so {closed,
  // opened} gives "opened, closed".
  for (int i = 0; i < kUpgradeStates; ++i) {
    const auto s = static_cast<UpgradeState>(i);
    if (!set.has(s)) continue;
    if (!out.empty()) out += ", ";
    out += upgrade_state_name(s);
  }
  return out;
}

// Flushes stderr before aborting, so the message is written out before the program ends.
[[noreturn]] void stop(const std::string& what, const CallSite& where) {
  std::fprintf(stderr, "%s:%u: %s: %s\n", where.file_name(), static_cast<unsigned>(where.line()),
               where.function_name(), what.c_str());
  std::fflush(stderr);
  std::abort();
}
#endif

}  // namespace

const char* upgrade_state_name(UpgradeState s) {
  switch (s) {
    case S::none: return "none";
    case S::opened: return "opened";
    case S::settled: return "settled";
    case S::backing_up: return "backing_up";
    case S::backup_copied: return "backup_copied";
    case S::backed_up: return "backed_up";
    case S::blocks: return "blocks";
    case S::version_written: return "version_written";
    case S::closing_written: return "closing_written";
    case S::log_committed: return "log_committed";
    case S::committed: return "committed";
    case S::abandoned: return "abandoned";
    case S::rolled_back: return "rolled_back";
    case S::closed: return "closed";
  }
  // Reached only for a value outside the enumerators, such as one produced by a cast.
  return "?";
}

bool upgrade_step_allowed(UpgradeState from, UpgradeState to) {
  // Until the upgrade's commit, it may be given up at any step.
  if (to == S::abandoned) {
    // Abandoning is allowed from none through log_committed. From committed, abandoned,
    // rolled_back or closed it is refused, so a committed upgrade is never abandoned and an
    // abandonment is not repeated.
    return UpgradeStates::all_but({S::committed, S::abandoned, S::rolled_back, S::closed}).has(from);
  }
  switch (from) {
    case S::none: return to == S::opened;
    case S::opened: return to == S::settled;
    // A file that is already current skips the backup and goes straight to closed.
    case S::settled: return to == S::backing_up || to == S::closed;
    case S::backing_up: return to == S::backup_copied || to == S::backed_up;
    case S::backup_copied: return to == S::backed_up;
    case S::backed_up: return to == S::blocks;
    case S::blocks: return to == S::version_written;
    case S::version_written: return to == S::closing_written;
    case S::closing_written: return to == S::log_committed;
    case S::log_committed: return to == S::committed;
    case S::committed: return to == S::closed;
    case S::abandoned: return to == S::rolled_back;
    case S::rolled_back: return to == S::closed;
    case S::closed: return false;  // only the end of the frame leaves it
  }
  return false;
}

void advance_upgrade(RunContext& ctx, UpgradeState to, CallSite where) {
#if ZQ_CHECK_UPGRADE_STATES
  if (!upgrade_step_allowed(ctx.upgrade_state, to)) {
    stop(std::string("the upgrade may not go from ") + upgrade_state_name(ctx.upgrade_state) + " to " +
             upgrade_state_name(to),
         where);
  }
#else
  (void)where;
#endif
  // The state is assigned whether or not the build checks, so the checks never change which state
  // results.
  ctx.upgrade_state = to;
}

#if ZQ_CHECK_UPGRADE_STATES
void expect_upgrade_state(const RunContext& ctx, UpgradeStates allowed, CallSite where) {
  if (allowed.has(ctx.upgrade_state)) return;
  stop(std::string("runs with the upgrade ") + upgrade_state_name(ctx.upgrade_state) + ", allowed only " +
           names_of(allowed),
       where);
}

void expect_upgrade_state_not(const RunContext& ctx, UpgradeStates forbidden, CallSite where) {
  if (!forbidden.has(ctx.upgrade_state)) return;
  stop(std::string("may not run with the upgrade ") + upgrade_state_name(ctx.upgrade_state), where);
}
#endif

UpgradeUnderWay::UpgradeUnderWay(RunContext& ctx, CallSite where) : ctx_(ctx) {
#if ZQ_CHECK_UPGRADE_STATES
  if (ctx_.upgrade_state != S::none) {
    stop(std::string("an upgrade begins while another is ") + upgrade_state_name(ctx_.upgrade_state), where);
  }
#else
  (void)where;
#endif
}

UpgradeUnderWay::~UpgradeUnderWay() {
#if ZQ_CHECK_UPGRADE_STATES
  // Every way through the frame closes its slots last; only an exception
  // on its way out may leave earlier.
  if (ctx_.upgrade_state != S::closed && std::uncaught_exceptions() == 0) {
    stop(std::string("the frame ends with the upgrade ") + upgrade_state_name(ctx_.upgrade_state),
         CallSite::current());
  }
#endif
  // Runs on every exit, including during exception unwinding, so a later UpgradeUnderWay finds
  // none and its constructor check passes.
  ctx_.upgrade_state = S::none;
}

}  // namespace zq::rc
