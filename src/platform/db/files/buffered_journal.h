// The rollback journals and statement journals of the engine's file layer
// (file_layer.h), written through a buffer.
//
// SQLite writes each page it journals with three write calls (its number,
// its contents, its checksum), and a whole-table write journals every page
// of the table: the calls, not the bytes, made up most of the journal's
// cost. The buffer gathers the appends and writes them with one call each
// time it fills, and before anything else touches the journal (a read, its
// size, a sync, a truncation, a file control, its closing).
//
// A kill or a crash: SQLite syncs the journal before it writes a page of
// the database whose original the journal holds (a page it journals is
// marked as needing that sync), and a sync writes the buffer out first, so
// every record the database's pages depend on is on disk before the first
// of them is overwritten. The buffer only ever holds bytes written since
// the last sync: records of the journal's last segment, whose header SQLite
// fills in (its magic number, its count of records) only at the segment's
// sync. Until then the header is blank, and a rollback after a crash reads
// nothing of that segment.
//
// A failed write of the buffer: the bytes gathered belong to write calls
// that already returned success, which the engine has counted (the
// journal's length, the page marked as journalled). They are dropped, and
// the journal becomes failed: every later call that touches it (write,
// read, truncation, sync, size, file control) fails with the same error, a
// disk-full or an I/O error, until it is closed, and the closing writes
// nothing (each such answer is kept as the journal's last failure, with the
// system's error number of the write that failed: failed_calls.h). So the
// engine never reads the journal back past the lost bytes nor commits over
// them: whatever it does next with the journal fails (a further record, a
// statement's rollback that reads it, a cache spill or a commit, which sync
// it) until it rolls the whole transaction back, which it does at once on
// an I/O error, on a disk-full in a statement without a journal of its own,
// and when a statement's rollback or a commit fails. That rollback fails on
// the journal too, and with it (or with the failed spill) the pager goes to
// its error state, as it does for these two errors: it closes the journal,
// forgets its cache and rolls the file back from the journal on disk at its
// next read, as after a crash. That rollback is correct for the reason
// above: the lost bytes lay in the last segment, which the failure left
// unsynced and so unread, and no page of the database that needs them can
// have been written, since that needs the sync that failed or never came.
//
// A connection that writes without syncs (synchronous=OFF: none of the
// program's, which all write with syncs, but the layer is the engine's
// default for every connection of the process) gives the journal no sync
// to write the buffer out before it overwrites a page, and its rollback
// after a crash reads every record the file holds. Such a journal goes to
// the system's layer unbuffered: SQLite writes its header with the
// journal's magic number and an open count (a journal of a connection with
// syncs starts with zeros there), and the layer looks at that first write.
// Statement journals are never read after a crash; they go through the
// buffer either way. A failed one fails every
// rollback of a statement or savepoint that reads it, and the engine then
// rolls the whole transaction back from the main journal.
//
// A journal the engine makes: its name is on disk only once its folder is
// flushed, and a power cut after the engine wrote a page of the database
// in place would otherwise lose the journal that rolls the page back. The
// engine's own layer flushes the folder at the journal's first sync and
// heeds no failure of it; the layer flushes it itself there first, before
// the engine's (a flush after one that failed may succeed while the name
// never reached the disk), through the database layer's table of system
// calls (platform/env/system_calls.h), and fails that sync, and the
// journal for good, when the flush fails
// (EINVAL, a file system that cannot flush a folder, passes): nothing of
// the database has been written in place before that sync, so the engine's
// rollback finds the file as it was. The failure is kept as the folder's
// (failed_calls.h: FailedOn::folder), and the error names the folder.
//
// What the engine would not clean up: a journal whose header on disk is
// still blank (no sync wrote it, or its write failed) holds nothing to roll
// back, and the engine leaves it on disk until the file's next write
// transaction. The layer deletes a failed one as it closes it;
// settle_failed_rollback() and clear_blank_journal() (file_layer.h)
// settle what the engine left otherwise: after a failed rollback, and what
// a writer killed before its journal's first sync left, when the file is
// next opened.
//
// Debug builds assert these promises at every call of a journal (in
// buffered_journal.cpp): a failure never goes back to success; a write of
// the buffer writes exactly the bytes gathered, at their offset; no read,
// size, sync, truncation or file control reaches the file while the buffer
// holds bytes. So every test, fuzz and crash run of a Debug build checks
// them.
//
// Journals that stay open across transactions (locking_mode=EXCLUSIVE,
// journal_mode=PERSIST) are not what the layer is made for: a failed one
// would fail every later transaction of its connection. Ours use neither.
#pragma once

#include <sqlite3.h>

namespace zq::db {

// The bytes a buffered journal takes before the lower layer's file.
int buffered_journal_bytes();

// Opens the journal `name` (`flags` names it a main journal or a statement
// journal) with `lower` as a buffered journal, which keeps the failures of
// its calls (failed_calls.h). `f` has room for buffered_journal_bytes(),
// then the lower layer's file.
int open_buffered_journal(sqlite3_vfs* lower, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags);

}  // namespace zq::db
