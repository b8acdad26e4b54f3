// The state of the upgrade under way: a named value that the frame
// advances through its order of writes (frame.h), as the engine's pager
// names its states and asserts them at every entry.
//
//   none ─▶ opened ─▶ settled ─▶ backing_up ─▶ backup_copied ─▶ backed_up
//                       │            └──(no copy made or none due)─▲
//                       └─▶ closed (a current file: nothing to upgrade)
//   backed_up ─▶ blocks ─▶ version_written ─▶ closing_written
//             ─▶ log_committed ─▶ committed ─▶ closed ─▶ none
//   none … log_committed ─▶ abandoned ─▶ rolled_back ─▶ closed
//
// Each write of the update log, the backup, the compaction mark or the
// database being upgraded asserts, in Debug builds, the states it may run
// in (expect_upgrade_state). A change that moves a write out of its place
// in the order (a settling between the log's commit and the upgrade's
// commit, a closing record given its usual text before the commit stands, a
// backup's record made good before its copy) then stops the unit, crash and
// fault tests at once, instead of passing them until a kill lands in the
// gap it opened. Release builds check nothing and pay nothing, unless
// made with the checks (below).
//
// Outside a frame the state is `none`: the start-up, the modes and the
// run's end write the log then, and a test may call a write on its own.
#pragma once

// Debug builds check the states; so does any build made with
// ZQ_CHECK_UPGRADE_STATES=1 (the crash and fault tests' optimised builds,
// through the CMake option ZQ_STATE_CHECKS).
#ifndef ZQ_CHECK_UPGRADE_STATES
#ifdef NDEBUG
#define ZQ_CHECK_UPGRADE_STATES 0
#else
#define ZQ_CHECK_UPGRADE_STATES 1
#endif
#endif

#include <cstdint>
#include <initializer_list>

namespace zq::rc {

// The place of a call (file, line, function), given as a default argument
// as std::source_location is; the compilers the fuzz targets build with do
// not all offer that one yet.
class CallSite {
 public:
  static constexpr CallSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                    const char* function = __builtin_FUNCTION()) noexcept {
    CallSite site;
    site.file_ = file;
    site.line_ = line;
    site.function_ = function;
    return site;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  const char* function_ = "";
};

struct RunContext;

enum class UpgradeState : std::uint8_t {
  none,             // no upgrade under way
  opened,           // the database open, its read transaction begun, its version read
  settled,          // the records under way earlier runs left for it settled
  backing_up,       // its backup's record written under way, the copy being made
  backup_copied,    // the copy stands; its record may take its usual text
  backed_up,        // the backup done, declined or not asked for
  blocks,           // the blocks running, their records held back
  version_written,  // the new version row written in the transaction (then the mark)
  closing_written,  // the closing record held, under way
  log_committed,    // the log holds every record of the upgrade: only its commit may follow
  committed,        // the upgrade stands (also when the disk did not confirm it)
  abandoned,        // the upgrade will not stand: failed or declined, not yet rolled back
  rolled_back,      // its transaction undone; the error record may follow
  closed,           // the frame's slots closed; a compaction may follow
};

inline constexpr int kUpgradeStates = static_cast<int>(UpgradeState::closed) + 1;

// A set of states, for the writes that may run in several.
class UpgradeStates {
 public:
  constexpr UpgradeStates(std::initializer_list<UpgradeState> states) {
    for (UpgradeState s : states) bits_ |= bit(s);
  }
  // Every state but `states`.
  static constexpr UpgradeStates all_but(std::initializer_list<UpgradeState> states) {
    UpgradeStates set({});
    set.bits_ = (1u << kUpgradeStates) - 1;
    for (UpgradeState s : states) set.bits_ &= ~bit(s);
    return set;
  }
  constexpr bool has(UpgradeState s) const { return (bits_ & bit(s)) != 0; }

 private:
  static constexpr std::uint32_t bit(UpgradeState s) { return 1u << static_cast<unsigned>(s); }
  std::uint32_t bits_ = 0;
};

// From the version row's writing to the upgrade's commit: the upgrade is
// being committed, and nothing may come between its steps (no settling of
// records, no other write of the log).
inline constexpr UpgradeStates kWhileCommitting = {UpgradeState::version_written, UpgradeState::closing_written,
                                                   UpgradeState::log_committed};

const char* upgrade_state_name(UpgradeState s);

// Whether the frame may go from `from` to `to` (the diagram above).
bool upgrade_step_allowed(UpgradeState from, UpgradeState to);

// Moves the upgrade under way to `to`; in Debug builds a step the diagram
// does not allow stops the program, naming both states and the caller.
void advance_upgrade(RunContext& ctx, UpgradeState to,
                     CallSite where = CallSite::current());

#if !ZQ_CHECK_UPGRADE_STATES
inline void expect_upgrade_state(const RunContext&, UpgradeStates,
                                 CallSite = CallSite::current()) {}
inline void expect_upgrade_state_not(const RunContext&, UpgradeStates,
                                     CallSite = CallSite::current()) {}
#else
// In Debug builds: stops the program unless the upgrade under way is in one
// of `allowed` (expect_upgrade_state) or in none of `forbidden`
// (expect_upgrade_state_not), naming the state and the caller.
void expect_upgrade_state(const RunContext& ctx, UpgradeStates allowed,
                          CallSite where = CallSite::current());
void expect_upgrade_state_not(const RunContext& ctx, UpgradeStates forbidden,
                              CallSite where = CallSite::current());
#endif

// Holds the frame's upgrade from its start (asserting that none is under
// way) to its end, when the state returns to `none` whatever happened.
class UpgradeUnderWay {
 public:
  explicit UpgradeUnderWay(RunContext& ctx, CallSite where = CallSite::current());
  ~UpgradeUnderWay();
  UpgradeUnderWay(const UpgradeUnderWay&) = delete;
  UpgradeUnderWay& operator=(const UpgradeUnderWay&) = delete;

 private:
  RunContext& ctx_;
};

}  // namespace zq::rc
