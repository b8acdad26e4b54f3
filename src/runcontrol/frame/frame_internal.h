// The frame's steps around the upgrade's commit and its compaction
// (frame.cpp), each of which asserts the state of the upgrade it may run in
// (upgrade_state.h). Only the frame calls them; they are declared here so
// that a test can call each one out of its place and see it stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/env/status.h"
#include "runcontrol/frame/compaction.h"
#include "runcontrol/frame/frame.h"
#include "runcontrol/frame/update_log.h"

namespace zq::rc::frame_detail {

// The closing record of an upgrade, as write_closing_record wrote it.
struct ClosingRecordText {
  std::string a011;
  std::string a012;
  std::string committing;            // M010 while the upgrade is being committed
  std::optional<std::string> usual;  // M010 once it stands; none: taken back then
};

// An upgrade whose commit stands in its file while the disk failed after
// its commit point (to flush the file's folder, so that a power cut may yet
// take it back, or to release its lock): the description of the failure.
struct CommitNotConfirmed {
  std::string description;
};

// Writes the closing record of an upgrade, under way; only once the
// version is written (version_written).
ClosingRecordText write_closing_record(RunContext& ctx, const KindDescription& kind, const FrameArgs& args,
                                       bool compact_flag);

// Takes back the closing record `key` of an upgrade given up (abandoned).
void take_back_closing_record(RunContext& ctx, const LogKey& key, const std::string& path,
                              const ClosingRecordText& closing);

// Takes back the records the log's commit of an upgrade given up wrote
// (abandoned).
void take_back_held_records(RunContext& ctx, const std::vector<StoodRecord>& stood, const std::string& path);

// Gives the closing record `key` its usual text (or takes it back); only
// once the upgrade's commit stands (committed).
void settle_closing_record(RunContext& ctx, const LogKey& key, const std::string& path,
                           const ClosingRecordText& closing);

// Commits the log's held records, then the upgrade; only with its closing
// record written (closing_written). Throws CommitNotConfirmed for a commit
// that stands unconfirmed.
void commit_upgrade(RunContext& ctx, const std::string& path, const ClosingRecordText& closing);

// Compacts the database of a committed upgrade, recording a failure; only
// once the frame has closed it (closed).
void compact_after_upgrade(RunContext& ctx, const KindDescription& kind, const FrameArgs& args, CompactWhen when,
                           const env::Status& marked = env::Status());

// The compaction an earlier run left owed, when its mark is set; only once
// the frame has closed the file (closed).
void compact_if_owed(RunContext& ctx, const KindDescription& kind, const FrameArgs& args);

}  // namespace zq::rc::frame_detail
