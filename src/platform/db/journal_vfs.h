// The engine's file layer for our connections: the system's own, with the
// rollback journals written through a buffer.
//
// SQLite writes each page it journals with three write calls (its number,
// its contents, its checksum), and a whole-table write journals every page
// of the table: the calls, not the bytes, made up most of the journal's
// cost. The buffer gathers the appends and writes them with one call each
// time it fills, and before anything else touches the journal (a read, its
// size, a sync, a truncation, its closing).
//
// Nothing a kill or a crash relies on changes: SQLite syncs the journal
// before it writes a page of the database, and a sync writes the buffer
// out first, so every record the database's pages depend on is on disk
// before the first of them is overwritten. What a kill loses from the
// buffer was never synced, and the journal's header only names records
// after their sync. This holds for a connection that writes with syncs
// (synchronous NORMAL or FULL, as every connection of ours does); one
// without them must not write through a journal (compaction turns syncs
// off only while it writes its copy, which has no journal).
#pragma once

namespace zq::db {

// Makes the layer the engine's default, over the system's default of the
// moment; once per process, before the first connection opens (a layer
// installed later, such as a test's, goes over this one). SQLITE_OK, or
// the engine's error.
int install_journal_vfs();

}  // namespace zq::db
