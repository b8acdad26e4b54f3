// Compaction of an upgraded database after its frame has closed it.
//
// Invariant: the database file is never removed before its compacted copy is
// complete. The engine compacts into temp/temp.mdb of the system folder; the
// copy is then moved next to the database (when the work file lies on another
// file system) and renamed over it in one atomic step. At every moment the
// path holds either the old file or the compacted one.
#pragma once

#include <string>
#include <string_view>

namespace zq::rc {

struct RunContext;

// What the compaction shows and records.
struct CompactionText {
  std::string_view caption;      // kind line, e.g. "設計書 最適化中 "
  std::string_view record_text;  // M010, e.g. "zq設計書.mdb  最適化をしました。"
};

// Kind line := caption + "\r" + "しばらくお待ちください。"; makes the folder
// "temp" of the system folder, deletes a leftover temp.mdb, processes pending
// window messages once, compacts `path` with `password` into temp.mdb and
// replaces `path` with it. Writes the compaction record (A010 path, A011 name,
// A012 empty, M010 record_text) only when the file was replaced. Returns
// whether it was replaced (false when the engine made no work file). Errors
// (folder, engine, rename) are raised to the caller, the original in place.
bool compact_database(RunContext& ctx, const std::string& path, std::string_view name,
                      const std::string& password, const CompactionText& text);

}  // namespace zq::rc
