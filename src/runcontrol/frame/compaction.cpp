#include "runcontrol/frame/upgrade_state.h"
#include "runcontrol/frame/compaction.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/env/env.h"
#include "runcontrol/common/captions.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/common/helpers.h"
#include "runcontrol/run_context.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc {

namespace {

void check(const env::Status& s) {
  if (!s.ok()) throw UpgradeError(s.message());
}

std::string temp_folder(const RunContext& ctx) { return ctx.gstrsys + "temp"; }

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// FNV-1a: a stable hash, the same in every run of every build.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string pending_mark(RunContext& ctx, const std::string& path) {
  return temp_folder(ctx) + "/" + compaction_key(ctx, path) + ".pending";
}

// Takes the database's lock, waiting one second at a time while another run
// compacts the same database.
std::unique_ptr<env::FileLock> take_lock(RunContext& ctx, const std::string& lock_path,
                                         const std::string& path) {
  std::unique_ptr<env::FileLock> lock;
  const env::Status s = wait_for_lock(ctx, lock_path, kCompactionLockWaits, nullptr, &lock);
  if (s.code() == EWOULDBLOCK) {
    throw UpgradeError("別の実行が " + path + " を最適化しているため、最適化できませんでした。");
  }
  check(s);
  return lock;
}

// Whether a regular file stands at `path`; nothing there is false, and a
// path that cannot be looked at, or that holds something else, fails the
// compaction with its reason.
bool file_there(env::Env& env, const std::string& path) {
  const env::Presence at = env.presence(path);
  if (at.absent()) return false;
  check(at.as_file());
  return true;
}

}  // namespace

std::string compaction_key(RunContext& ctx, const std::string& path) {
  return hex(fnv1a(absolute_path(ctx, path)));
}

env::Status mark_compaction_pending(RunContext& ctx, const std::string& path) {
  // Ahead of the upgrade's commit, or after a compaction that failed.
  expect_upgrade_state(ctx, {UpgradeState::version_written, UpgradeState::closed, UpgradeState::none});
  try {
    const std::string folder = temp_folder(ctx);
    const env::Presence at = ctx.env.presence(folder);
    if (!at.folder()) {
      // A folder that cannot be looked at cannot be made either.
      if (at.unknown()) return at.status();
      if (env::Status made = ctx.env.create_folder(folder); !made.ok()) return made;
    }
    return ctx.env.write_file(pending_mark(ctx, path), absolute_path(ctx, path) + "\n");
  } catch (const std::exception& e) {
    return env::Status(EIO, e.what());
  }
}

PendingMark compaction_pending(RunContext& ctx, const std::string& path) {
  try {
    const env::Presence at = ctx.env.presence(pending_mark(ctx, path));
    if (at.absent()) return {PendingMark::State::not_set, {}};
    if (at.file()) return {PendingMark::State::set, {}};
    // Nobody makes anything but a file there: what stands there is no
    // mark this program can read, nor one it can clear.
    return {PendingMark::State::unknown, at.as_file()};
  } catch (const std::exception& e) {
    return {PendingMark::State::unknown, env::Status(EIO, e.what())};
  }
}

bool compact_database(RunContext& ctx, const std::string& path, std::string_view name,
                      const std::string& password, const CompactionText& text,
                      CompactWhen when) {
  // Only a file the frame has closed: its upgrade stands or was not due.
  expect_upgrade_state(ctx, {UpgradeState::closed, UpgradeState::none});
  std::string line(text.caption);
  line += "\rしばらくお待ちください。";
  set_kind_line(ctx, line);

  env::Env& env = ctx.env;
  const std::string folder = temp_folder(ctx);
  const std::string key = compaction_key(ctx, path);
  const env::Presence temp = env.presence(folder);
  check(temp.status());
  if (!temp.folder()) {
    const env::Status s = env.create_folder(folder);
    // Another run may have made it in the meantime.
    if (!s.ok() && !env.presence(folder).folder()) check(s);
  }
  const std::unique_ptr<env::FileLock> lock = take_lock(ctx, folder + "/" + key + ".lock", path);
  const std::string mark = folder + "/" + key + ".pending";
  if (when == CompactWhen::if_pending && !file_there(env, mark)) return false;
  process_messages(ctx);

  // In place, under the engine's exclusive lock: no other program's commit
  // can fall between a copy and its taking the file's place, and one that
  // holds the file open stays on it (db::compact_database).
  // A compaction whose commit stands while the flush of its folder failed
  // is a compaction: the file holds the compacted pages. It is recorded as
  // done, with the failed flush named, and its mark stays, so that the next
  // run compacts the file once more on a disk that confirms it.
  std::string unconfirmed;
  db::commit_standing_unconfirmed([&] { db::compact_database(ctx.ws, path, password); }, unconfirmed);
  // The file is compacted. Its record goes into the log first, then the
  // mark: a run that dies in between leaves the mark, and the next run
  // compacts the file once more and records that too (a second record, never
  // none). So the mark goes only once the record stands committed in the
  // log: a record that an open batch would hold back is written now, and
  // one the log refused keeps the mark for the next run to compact and
  // record. A mark that cannot be deleted only compacts the file again.
  // A record whose commit the disk did not confirm keeps the mark too.
  const int lost_before = ctx.lost_records.count;
  const int unconfirmed_before = ctx.unconfirmed_log.count;
  log_write(ctx, 0, path, name, "", unconfirmed.empty() ? kLogInfo : kLogError, text.record_text, unconfirmed);
  if (ctx.log_batches > 0) commit_log_records(ctx);
  const bool recorded = unconfirmed.empty() && ctx.lost_records.count == lost_before &&
                        ctx.unconfirmed_log.count == unconfirmed_before;
  if (recorded && !env.presence(mark).absent()) (void)env.delete_file(mark);
  return true;
}

}  // namespace zq::rc
