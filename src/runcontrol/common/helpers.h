// Small procedures shared by the start-up, the run order, the backup and the
// upgrades. None keeps state, and none but file_exists lets an error escape:
// each turns its errors into its result (and, where stated, a box).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/value.h"
#include "platform/env/status.h"

namespace zq::env {
class FileLock;
}  // namespace zq::env

namespace zq::db {
class Database;
}  // namespace zq::db

namespace zq::rc {

struct RunContext;

// Moves the recordset in `slot` to its first (last) row in the order of its
// current index. 0 when done; -1 on any error: an empty recordset, no
// recordset in the slot, a slot outside 0..255.
int rs_movefirst(RunContext& ctx, int slot);
int rs_movelast(RunContext& ctx, int slot);

// Closes the recordset (database) in `slot` when one is open there and
// empties the slot. A failure to close is ignored: closing only releases
// handles, and nothing is lost.
void release_rs_slot(RunContext& ctx, int slot) noexcept;
void release_db_slot(RunContext& ctx, int slot) noexcept;

// Takes back the innermost transaction of `d` on the way out of a failure
// that the caller passes on (a full disk, a failing one: see
// db::Error::environmental). A rollback that fails in its turn (the engine
// may have ended the transaction itself) is left to the frame's, so that the
// failure passed on stays the one reported.
void rollback_passing_on(db::Database& d) noexcept;

// Beep, then `prompt` in a box with the exclamation icon, OK, title "確認".
void warning_box(RunContext& ctx, std::string_view prompt);

// Beep, then `description` in a box with the critical icon and a Help button,
// title "確認": how the helpers show an error they caught.
void critical_box(RunContext& ctx, std::string_view description);

// Modules named in the unexpected-select warning.
inline constexpr std::string_view kModuleRun = "zqwmodu";      // run and upgrades
inline constexpr std::string_view kModuleGlobal = "zqkglob";   // global helpers

// "予期しない select 文です。[module] number (procedure) expression = value"
std::string unexpected_select_text(std::string_view module, int number, std::string_view procedure,
                                   std::string_view expression, std::string_view value);
// Shows that text through warning_box; the caller then goes on.
void unexpected_select(RunContext& ctx, std::string_view module, int number,
                       std::string_view procedure, std::string_view expression,
                       std::string_view value);

// The value of `field` of the recordset in `slot`; when it is Null, a default
// chosen by the field name's first letter: "" for A, E, M; the integer 0 for
// B, C, I, L, S, O, Y; today's date as "yyyy/mm/dd" for D. Another letter
// gives Null after the unexpected-select warning. Any error (no such field,
// no recordset) shows a critical box with the error's description and gives
// Null.
db::Value snull(RunContext& ctx, int slot, std::string_view field);

// Root keys of the machine-wide registry values.
inline constexpr std::uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr std::uint32_t kHkeyLocalMachine = 0x80000002u;
// Value types; only the string type writes anything.
inline constexpr std::uint32_t kRegSz = 1;

// Writes `data` as a string value `value_name` under `root`\`subkey` (stored
// in CP932). -1 when written; 0 when not written or `type` is not kRegSz,
// with `reason` (when given) set to why a write failed.
int reg_setvalue(RunContext& ctx, std::uint32_t root, std::string_view subkey,
                 std::string_view value_name, std::uint32_t type, const db::Value& data,
                 std::string* reason = nullptr);

// A path the system could not look at (no access to a folder on the way, a
// failing disk, a loop of links): neither there nor missing. Also thrown
// for a path that should hold a database and holds something else (a
// folder, a FIFO): see Presence::as_file. what() is the description of the
// failure, naming the path.
class PathFault : public std::runtime_error {
 public:
  explicit PathFault(const env::Status& status) : std::runtime_error(status.message()), code_(status.code()) {}
  int code() const noexcept { return code_; }  // the system's error number

 private:
  int code_;
};

// Whether a 16-bit truth value (-1 yes, 0 no), such as file_exists and
// reg_setvalue answer, says yes.
constexpr bool yes(int truth_value) noexcept { return truth_value != 0; }

// -1 when `path` names an existing regular, non-hidden file (a path with
// wildcards is taken as a pattern); 0 when nothing of the kind is there
// (nothing at all, or a folder, a hidden file, another thing). A path that
// cannot be looked at gives neither: it throws PathFault, so that 0 never
// passes a file over that may be there. Read its answer with yes(). New code
// that asks whether a path is there asks Env::presence, which also tells
// what stands there.
int file_exists(RunContext& ctx, std::string_view path);

// True when a regular file stands at `path`, false when nothing does (or
// `path` is empty). A path that cannot be looked at, or that holds
// something else (a folder, a FIFO), throws PathFault with the reason: a
// database may stand there, or lie elsewhere for now.
bool regular_file_there(RunContext& ctx, const std::string& path);

// File operations by mode name (exact): "CopyFile" (text -> text2, target
// overwritten), "CreateFolder" (text), "DeleteFile" (text, read-only too),
// "FileExists" (text; file_exists's -1 or 0) / "FolderExists" (text; -1 a
// folder, 0 not; for both, a path that cannot be looked at is a platform
// failure), "MoveFile" (text ->
// text2), "Name" (text2 := file name of text), "ParentFolder" (text2 := the
// folder holding text, no closing "/" except for the root), "Path" (text :=
// that folder, text2 := the file name). Returns 0, or for a platform failure
// the error number (never 0) after a critical box with its description. An
// unknown mode shows the unexpected-select warning and returns 0. "Name",
// "ParentFolder" and "Path" fail unless the path holds a regular file.
int filesystemobject(RunContext& ctx, std::string_view mode, std::string& text, std::string& text2);

// `path` made absolute: a relative path is put after the current folder.
// Nothing is resolved (no links followed, no "." or ".." removed).
std::string absolute_path(RunContext& ctx, std::string_view path);

// Waits, one second at a time and at most 60 times, while the lock file of
// `db_path` (its path without the last four characters, then ".ldb") exists.
// 0 when the lock file is gone, -1 when it is still there, and -1 at once
// when it cannot be looked at (the caller goes on either way, and the
// opening that follows meets the fault itself).
int ldb_wait(RunContext& ctx, std::string_view db_path);

// How many one-second waits a run makes for a lock that another process
// holds -- the installation's run lock, the update log -- before it gives
// up: ten minutes.
inline constexpr int kLockWaits = 600;

// Takes the lock file `path` (Env::try_lock_file), waiting one second at a
// time while another holder has it, at most `waits` times. `waiting`, when
// given, is called once before the first wait; the window processes its
// messages after each wait. OK with *lock set; EWOULDBLOCK when the lock was
// still held after the last wait; any other failure of the Env as it came.
env::Status wait_for_lock(RunContext& ctx, const std::string& path, int waits,
                          const std::function<void()>& waiting,
                          std::unique_ptr<env::FileLock>* lock);

// Key lists "k1=a;k2=b;": a key counts only at the start or right after ";";
// comparisons are exact.
// value := the value of `key`, or "" when absent or without its closing ";".
void key_get(std::string_view list, std::string_view key, std::string& value);
// Sets `key` to `value` in `list` (the first occurrence); an empty value
// removes the entry; a new entry is appended.
void key_set(std::string& list, std::string_view key, std::string_view value);

}  // namespace zq::rc
