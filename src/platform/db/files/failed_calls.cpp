#include "platform/db/files/failed_calls.h"

#include <cstddef>
#include <vector>

namespace zq::db {

namespace {

// Distinct failures a statement keeps at most: a new one makes room by
// dropping the oldest. A failure of a file with the code of one kept for
// it replaces that one, so a statement whose every later call fails (a
// rollback on a dead disk) keeps one of each kind for each file, far
// fewer than this.
constexpr std::size_t kKeptCalls = 64;

// The failures kept since this thread's statement began, the newest last.
// Each thread its own: a connection is used by the thread that opened it,
// and its failures are made on that thread.
thread_local std::vector<FailedCall> kept_calls;

// A failure of the disk or of an opening: the ones SQLite reports with the
// system's error number. A short read is the end of a file, no failure.
bool worth_keeping(int code) {
  if (code == SQLITE_IOERR_SHORT_READ || code == SQLITE_IOERR_NOMEM) return false;
  const int primary = code & 0xFF;
  return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN;
}

// Whether the kept failure `kept` can be what the engine reported as
// `code`: the same code, or one of the extended codes of a primary one;
// a damaged file only a read that failed for the disk.
bool same_failure(int kept, int code) {
  if ((code & 0xFF) == SQLITE_CORRUPT) return kept == SQLITE_IOERR_CORRUPTFS;
  return kept == code || (code == (code & 0xFF) && (kept & 0xFF) == code);
}

}  // namespace

bool of_database(std::string_view name, std::string_view database) {
  constexpr std::string_view kJournal = "-journal";
  if (name == database) return true;
  return !database.empty() && name.size() == database.size() + kJournal.size() && name.starts_with(database) &&
         name.ends_with(kJournal);
}

void keep_failed_call(const char* name, int code, int system_error) noexcept {
  if (!worth_keeping(code)) return;
  // errno stays as the failed call left it, for the engine to read.
  const int saved = errno;
  try {
    const std::string_view file = name != nullptr ? name : "";
    std::vector<FailedCall>& kept = kept_calls;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
      if (it->code == code && it->file == file) {
        kept.erase(it);
        break;
      }
    }
    if (kept.size() >= kKeptCalls) kept.erase(kept.begin());
    kept.push_back(FailedCall{std::string(file), code, system_error});
  } catch (...) {
    // Without memory the failure is reported without its number.
  }
  errno = saved;
}

void forget_failed_calls() noexcept { kept_calls.clear(); }

// The newest failed call behind `code` among those kept for the files that
// `of` accepts: see failed_call_behind.
template <typename Of>
std::optional<FailedCall> newest_behind(int code, Of&& of) {
  const std::vector<FailedCall>& kept = kept_calls;
  const FailedCall* newest = nullptr;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!of(it->file)) continue;
    if (same_failure(it->code, code)) return *it;
    if (newest == nullptr) newest = &*it;
  }
  // A damaged page read without a failed call is a damaged file.
  if (newest == nullptr || (code & 0xFF) == SQLITE_CORRUPT) return std::nullopt;
  return *newest;
}

std::optional<FailedCall> failed_call_behind(std::string_view database, int code) {
  return newest_behind(code, [&](const std::string& file) { return file.empty() || of_database(file, database); });
}

std::optional<FailedCall> failed_call_behind_opening(int code) {
  return newest_behind(code, [](const std::string&) { return true; });
}

}  // namespace zq::db
