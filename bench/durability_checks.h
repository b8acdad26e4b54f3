// Power cuts under a strict file system: one that makes a change of a name
// (a file removed, renamed or linked into place, a folder made or removed)
// durable only when the folder that holds the name is flushed afterwards,
// as btrfs may (ext4 and XFS flush earlier changes of names with any later
// sync, which hides a missing flush). Judged on the shim's trace of a run
// with its changes of names (io_fault_shim.cpp: ZQ_FAULT_NAMES).
//
// The rule: while a change of a name is not durable, the run writes, cuts
// or flushes no other file. Any later write may depend on the change: the
// update log's commit of "… を更新しました。" on the commit of the upgrade
// (the deletion of its journal), a record of a backup made on its copy's
// rename into place, a pending compaction's mark on the folder made for it.
// A cut between the two would keep the later write and lose the change.
// A rollback journal made ("create" of "<database>-journal") is judged as
// well, against its database only: the engine writes the pages of its
// database in place once it has synced the journal, and a cut that then
// lost the journal's name would leave those pages with nothing to roll them
// back. So its database is not written before the journal's folder is
// flushed, and only a flush that succeeded counts for it (the engine writes
// on after a flush that failed without a word, where the run says so after
// any other). Other files may be written meanwhile: none depends on it.
//
// Not judged, as nothing depends on them:
//   - writes of the file the change names itself (a copy written before
//     its rename), of a folder made's files, and, after the removal of a
//     journal, of its database: the engine orders those itself;
//   - any other file made ("create"): it holds nothing another write
//     depends on until it is renamed into place;
//   - the old name of a rename ("rename:from"): one that comes back after a
//     cut is a leftover the next run removes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fault_checks.h"

namespace zq::bench::faults {

// A change of a name that a later call on another file found not durable.
struct NameNotDurable {
  TracedCall change;  // "unlink", "rename:to", ...: as traced
  TracedCall later;   // the first call on another file while it was not
};

// True when `c` makes a rollback journal.
inline bool journal_made(const TracedCall& c) { return c.call == "create" && c.path.ends_with("-journal"); }

// True when the change `c` of a name is one the rule judges.
inline bool judged_name_change(const TracedCall& c) {
  return (c.call != "create" || journal_made(c)) && c.call != "rename:from";
}

// True when `path` is `owner` or lies below it.
inline bool is_or_below(std::string_view path, std::string_view owner) {
  return path == owner ||
         (path.size() > owner.size() && path.starts_with(owner) && path[owner.size()] == '/');
}

// Every change of a name in `calls` (a trace read with its changes of
// names) that a later call on another file
// found not durable, once each, in the order of those later calls.
inline std::vector<NameNotDurable> names_not_durable(const std::vector<TracedCall>& calls) {
  struct Pending {
    TracedCall change;
    std::string folder;  // whose flush makes it durable
    std::string owner;   // the file or folder the name names
  };
  std::vector<Pending> pending;
  std::vector<NameNotDurable> out;
  for (const TracedCall& c : calls) {
    if (is_name_change(c.call)) {
      if (judged_name_change(c)) pending.push_back({c, fs::path(c.path).parent_path().string(), c.path});
      continue;
    }
    // A write, truncation or sync (failed or not) of a file or a folder.
    std::vector<Pending> still;
    for (Pending& p : pending) {
      const bool journals_database =
          p.owner.ends_with("-journal") && c.path == p.owner.substr(0, p.owner.size() - 8);
      if (journal_made(p.change)) {
        // Durable with a flush of its folder that succeeded; until then no
        // write of its database, and nothing else depends on it.
        if (is_sync(c) && c.path == p.folder && !c.failed) continue;
        if (journals_database && !is_sync(c)) {
          out.push_back({std::move(p.change), c});
        } else {
          still.push_back(std::move(p));
        }
        continue;
      }
      if (is_sync(c) && c.path == p.folder) continue;  // durable now
      if (is_or_below(c.path, p.owner) || journals_database) {
        still.push_back(std::move(p));
      } else {
        out.push_back({std::move(p.change), c});
      }
    }
    pending = std::move(still);
  }
  return out;
}

// "N unlink /x/data/a.mdb-journal, then N' pwrite64 /x/sys/ZQS.MDB".
inline std::string describe(const NameNotDurable& f) {
  return std::to_string(f.change.n) + " " + f.change.call + " " + f.change.path + ", then " +
         std::to_string(f.later.n) + " " + f.later.call + " " + f.later.path;
}

}  // namespace zq::bench::faults
