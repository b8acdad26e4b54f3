#include "platform/db/files/failed_calls.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zq::db {

namespace {

// The sequence number of the newest failure kept, in the whole process: a
// failure is numbered as it is kept, and an engine call's failures are
// those numbered above the number at its start.
std::atomic<std::uint64_t> newest_failure{0};

// --- the list -----------------------------------------------------------------

// A failure the list keeps: of a temporary file, of a file since closed,
// or of a call of no open file.
struct Listed {
  const void* connection;  // compared only: the connection may be gone
  FailedCall call;
  std::uint64_t sequence;
};

// Failures the list keeps at most: a new one makes room by dropping the
// oldest. A failure with the file and code of one kept for the same
// connection replaces that one, so a call whose every later call fails (a
// rollback on a dead disk) keeps one of each kind for each file, far fewer
// than this.
constexpr std::size_t kListed = 64;

// The list is the process's, as the engine's file layer is: the threads
// that open connections share it; each entry is found only by its own
// connection.
std::mutex list_mutex;
std::vector<Listed> listed;

// What a failure of `code` was made on, for a call said to be on `on`: a
// deletion that was made but whose folder's flush then failed (the
// engine's SQLITE_IOERR_DIR_FSYNC: a commit's journal deleted, the commit
// standing) failed on the folder, whichever call or report brought it.
FailedOn failed_on(int code, FailedOn on) {
  return code == SQLITE_IOERR_DIR_FSYNC ? FailedOn::folder : on;
}

void list(const void* connection, const char* name, int code, int system_error, std::uint64_t sequence,
          FailedOn on = FailedOn::file) noexcept {
  on = failed_on(code, on);
  try {
    const std::string_view file = name != nullptr ? name : "";
    const std::lock_guard<std::mutex> lock(list_mutex);
    const auto same = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) {
      return l.connection == connection && l.call.code == code && l.call.file == file;
    });
    if (same != listed.end()) {
      listed.erase(same);
    } else if (listed.size() >= kListed) {
      listed.erase(listed.begin());
    }
    listed.push_back(Listed{connection, FailedCall{std::string(file), code, system_error, on}, sequence});
  } catch (...) {
    // Without memory the failure is reported without its number.
  }
}

// --- engine calls ----------------------------------------------------------------

// The innermost engine call running on this thread.
thread_local const EngineCall* innermost = nullptr;

// The start of the last engine call of each of the connections this thread
// used last. An error is reported right after the call that failed, before
// the thread's next call; a connection whose start was dropped since (eight
// other connections called the engine in between) finds no failure, and
// its error is reported with the number SQLite read itself.
struct CallStart {
  const void* connection = nullptr;
  std::uint64_t start = 0;
};
thread_local std::array<CallStart, 8> last_starts{};
thread_local std::size_t next_start = 0;

void note_start(const void* connection, std::uint64_t start) {
  for (CallStart& s : last_starts) {
    if (s.connection == connection) {
      s.start = start;
      return;
    }
  }
  last_starts[next_start] = CallStart{connection, start};
  next_start = (next_start + 1) % last_starts.size();
}

std::optional<std::uint64_t> last_start(const void* connection) {
  for (const CallStart& s : last_starts) {
    if (s.connection == connection) return s.start;
  }
  return std::nullopt;
}

// --- finding the failure --------------------------------------------------------

// A disk's or an opening's failure: the ones SQLite reports with the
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

struct Candidate {
  FailedCall call;
  std::uint64_t sequence;
};

// The failure behind `code` among `found`: the newest with that code, else
// the newest of any; a damaged file only a read that failed for the disk.
std::optional<FailedCall> behind(std::vector<Candidate>& found, int code) {
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.sequence > b.sequence; });
  for (const Candidate& c : found) {
    if (same_failure(c.call.code, code)) return c.call;
  }
  // A damaged page read without a failed call is a damaged file.
  if (found.empty() || (code & 0xFF) == SQLITE_CORRUPT) return std::nullopt;
  return found.front().call;
}

// The listed failures of `connection` numbered above `start` whose file
// `accept` takes.
template <typename Accept>
void add_listed(std::vector<Candidate>& found, const void* connection, std::uint64_t start, Accept&& accept) {
  const std::lock_guard<std::mutex> lock(list_mutex);
  for (const Listed& l : listed) {
    if (l.connection == connection && l.sequence > start && accept(l.call.file)) {
      found.push_back(Candidate{l.call, l.sequence});
    }
  }
}

// What the open file `f` of connection `db` keeps (of the layer, or of a
// layer over it that passes the file control down), when it keeps a
// failure numbered above `start` on a file of `database`.
void add_open(std::vector<Candidate>& found, sqlite3_file* f, std::uint64_t start, std::string_view database) {
  if (f == nullptr || f->pMethods == nullptr || f->pMethods->xFileControl == nullptr) return;
  KeptFailure* kept = nullptr;
  if (f->pMethods->xFileControl(f, kKeptFailureControl, &kept) != SQLITE_OK || kept == nullptr) return;
  if (kept->sequence <= start || kept->name == nullptr || !of_database(kept->name, database)) return;
  found.push_back(Candidate{FailedCall{kept->name, kept->code, kept->system_error, kept->on}, kept->sequence});
}

}  // namespace

EngineCall::EngineCall(const void* connection) noexcept
    : connection_(connection != nullptr ? connection : this),
      start_(newest_failure.load(std::memory_order_relaxed)),
      outer_(innermost) {
  bool nested = false;
  for (const EngineCall* c = outer_; c != nullptr && !nested; c = c->outer_) nested = c->connection_ == connection_;
  if (!nested) note_start(connection_, start_);
  innermost = this;
}

EngineCall::~EngineCall() { innermost = outer_; }

const void* current_connection() noexcept { return innermost != nullptr ? innermost->connection() : nullptr; }

void opened(KeptFailure& file, const char* name) noexcept {
  file = KeptFailure{};
  file.name = name;
  file.connection = current_connection();
}

void adopt_main_file(sqlite3* db) noexcept {
  KeptFailure* kept = nullptr;
  if (sqlite3_file_control(db, "main", kKeptFailureControl, &kept) == SQLITE_OK && kept != nullptr) {
    kept->connection = db;
  }
}

void keep_failure(KeptFailure& file, int code, int system_error, FailedOn on) noexcept {
  if (!worth_keeping(code)) return;
  // errno stays as the failed call left it, for the engine to read.
  const int saved = errno;
  // The failure it replaces may still be the one the engine reports (a
  // failed sync, then the rollback's failed writes): one of another kind
  // goes into the list.
  if (file.sequence != 0 && file.code != code && file.name != nullptr) closing(file);
  file.code = code;
  file.system_error = system_error;
  file.on = failed_on(code, on);
  file.sequence = newest_failure.fetch_add(1, std::memory_order_relaxed) + 1;
  if (file.name == nullptr) list(file.connection, nullptr, code, system_error, file.sequence, on);
  errno = saved;
}

void closing(const KeptFailure& file) noexcept {
  if (file.sequence == 0 || file.name == nullptr) return;
  const int saved = errno;
  list(file.connection, file.name, file.code, file.system_error, file.sequence, file.on);
  errno = saved;
}

void keep_failed_call(const char* name, int code, int system_error) noexcept {
  if (!worth_keeping(code)) return;
  const int saved = errno;
  list(current_connection(), name, code, system_error, newest_failure.fetch_add(1, std::memory_order_relaxed) + 1);
  errno = saved;
}

std::optional<FailedCall> reported_failure(int code, std::string_view message) {
  if (!worth_keeping(code)) return std::nullopt;
  constexpr std::string_view kLayer = "os_unix.c:";
  if (!message.starts_with(kLayer)) return std::nullopt;
  // "<line>: (<errno>) <call>(<file>) - <text>"; a file's name may hold
  // anything but ends before the last ") - ".
  const std::size_t open = message.find(": (");
  const std::size_t close = open == std::string_view::npos ? open : message.find(") ", open);
  const std::size_t end = message.rfind(") - ");
  if (close == std::string_view::npos || end == std::string_view::npos || end < close) return std::nullopt;
  const std::string_view number = message.substr(open + 3, close - open - 3);
  int system_error = 0;
  for (const char c : number) {
    if (c < '0' || c > '9' || system_error > 100000) return std::nullopt;
    system_error = system_error * 10 + (c - '0');
  }
  const std::size_t paren = message.find('(', close + 2);
  if (number.empty() || paren == std::string_view::npos || paren > end) return std::nullopt;
  const std::string_view file = message.substr(paren + 1, end - paren - 1);
  if (file.empty()) return std::nullopt;
  return FailedCall{std::string(file), code, system_error};
}

namespace {

// The engine's log: a report of a failed system call is kept for the
// connection of the engine call under way on the reporting thread (the
// engine reports on the thread of the call that failed). Called by the
// engine, and so never throws; errno stays as it was.
void engine_logged(void*, int code, const char* message) noexcept {
  if (message == nullptr) return;
  const int saved = errno;
  try {
    if (const std::optional<FailedCall> call = reported_failure(code, message)) {
      list(current_connection(), call->file.c_str(), call->code, call->system_error,
           newest_failure.fetch_add(1, std::memory_order_relaxed) + 1);
    }
  } catch (...) {
    // Without memory the report goes unkept.
  }
  errno = saved;
}

}  // namespace

int keep_engine_reports() {
  static const int rc = sqlite3_config(SQLITE_CONFIG_LOG, engine_logged, nullptr);
  return rc;
}

bool of_database(std::string_view name, std::string_view database) {
  constexpr std::string_view kJournal = "-journal";
  if (name == database) return true;
  return !database.empty() && name.size() == database.size() + kJournal.size() && name.starts_with(database) &&
         name.ends_with(kJournal);
}

std::optional<FailedCall> failed_call_behind(sqlite3* db, int code, std::string_view database) {
  const std::optional<std::uint64_t> start = last_start(db);
  if (!start) return std::nullopt;
  std::vector<Candidate> found;
  // The open files of the connection's main database.
  for (const int pointer : {SQLITE_FCNTL_FILE_POINTER, SQLITE_FCNTL_JOURNAL_POINTER}) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", pointer, &f) == SQLITE_OK) add_open(found, f, *start, database);
  }
  // Its temporary files, and the files of `database` closed since the start.
  add_listed(found, db, *start,
             [&](const std::string& file) { return file.empty() || of_database(file, database); });
  return behind(found, code);
}

void commit_point_reached(KeptFailure& file) noexcept {
  file.commit_point = newest_failure.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool commit_stood_in_last_call(sqlite3* db) noexcept {
  const std::optional<std::uint64_t> start = last_start(db);
  KeptFailure* kept = nullptr;
  if (!start || sqlite3_file_control(db, "main", kKeptFailureControl, &kept) != SQLITE_OK || kept == nullptr) {
    return false;
  }
  return kept->commit_point > *start;
}

std::optional<FailedCall> failed_call_behind_opening(const EngineCall& opening, int code) {
  std::vector<Candidate> found;
  add_listed(found, opening.connection(), opening.start(), [](const std::string&) { return true; });
  return behind(found, code);
}

}  // namespace zq::db
