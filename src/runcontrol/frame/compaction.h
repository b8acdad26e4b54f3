// Compaction of an upgraded database after its frame has closed it.
//
// The file is compacted in place by the engine (db::compact_database): its
// VACUUM rewrites the file under the engine's exclusive lock as one
// journaled transaction. So no commit of another program that holds the
// file open can be lost (it waits for the lock, or the compaction waits
// for its), no such program is left on a file that no longer has a name,
// and a kill at any moment leaves the old file or the compacted one (the
// journal it leaves is rolled back by the next opener).
//
// Several runs may work in one installation at once. Each database has a key
// of its own (from its absolute path), and in the folder "temp" of the
// system folder:
//   <key>.lock     the lock that one compaction of the database holds from
//                  start to end (released by the system when a run dies);
//   <key>.pending  the mark of an upgrade that asked for a compaction: made
//                  before the upgrade commits, removed once the file is
//                  compacted and the compaction's record is committed in the
//                  update log (a kill at any moment leaves the record or
//                  the mark, or both).
// A database whose mark outlived its upgrade (compaction killed, or failed)
// is compacted by the next run that opens it.
#pragma once

#include <string>
#include <string_view>

#include "platform/env/status.h"

namespace zq::rc {

struct RunContext;

// What the compaction shows and records.
struct CompactionText {
  std::string_view caption;      // kind line, e.g. "設計書 最適化中 "
  std::string_view record_text;  // M010, e.g. "zq設計書.mdb  最適化をしました。"
};

// How often (one second apart) a compaction tries for the database's lock
// while another run holds it, before it gives up.
inline constexpr int kCompactionLockWaits = 60;

// The key of `path` in the folder "temp" (the absolute path, hashed).
std::string compaction_key(RunContext& ctx, const std::string& path);

// Sets the mark that `path` needs a compaction. A failure (the mark could
// not be written, and the compaction then only happens in this run; or it
// was written but the flush of its folder failed, so that it stands
// unconfirmed and a power cut may take it away) names its file or folder.
env::Status mark_compaction_pending(RunContext& ctx, const std::string& path);

// What a look at the mark of a database found.
struct PendingMark {
  enum class State {
    set,      // the mark stands: a compaction is owed
    not_set,  // nothing there: none is owed
    unknown,  // the mark could not be looked at (or something other than a
              // file stands in its place): it may or may not be set
  };
  State state;
  env::Status reason;  // why, for unknown; naming the mark's path
};
PendingMark compaction_pending(RunContext& ctx, const std::string& path);

// When the compaction happens.
enum class CompactWhen {
  always,      // the caller's own upgrade asked for it
  if_pending,  // only while the mark is still set (it may have been done
               // by another run in the meantime)
};

// Kind line := caption + "\r" + "しばらくお待ちください。"; makes the folder
// "temp" of the system folder, takes the database's lock, processes pending
// window messages once and compacts `path` with `password` in place. Only
// when it was compacted, writes the compaction record (A010 path, A011
// name, A012 empty, M010 record_text) at once and then, when the log took
// it, clears the mark. Returns whether it was compacted. Errors (folder,
// lock, a file or folder that cannot be looked at, engine, another
// program's lock held past the engine's wait) are raised to the caller,
// the file as it was.
bool compact_database(RunContext& ctx, const std::string& path, std::string_view name,
                      const std::string& password, const CompactionText& text,
                      CompactWhen when = CompactWhen::always);

}  // namespace zq::rc
