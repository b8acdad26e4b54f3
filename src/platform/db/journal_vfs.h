// The engine's file layer for our connections: the system's own, with the
// rollback journals written through a buffer. Every file the connections
// open goes through it, the others passed through unchanged, and the
// failures of every call are kept with the system's error number
// (stacked_vfs.h), for the errors the connections report.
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
// read, truncation, sync, size, file control) fails with the same error,
// a disk-full or an I/O error, until it is closed, and the closing writes
// nothing. So the engine never reads the journal back past the lost bytes
// nor commits over them: whatever it does next with the journal fails (a
// further record, a statement's rollback that reads it, a cache spill or
// a commit, which sync it) until it rolls the whole transaction back,
// which it does at once on an I/O error, on a disk-full in a statement
// without a journal of its own, and when a statement's rollback or a
// commit fails. That rollback fails on the journal too, and with it (or
// with the failed spill) the pager goes to its error state, as it does for
// these two errors: it closes the journal, forgets its cache and rolls the
// file back from the journal on disk at its next read, as after a crash.
// That rollback is correct for the reason above: the lost bytes lay in the
// last segment, which the failure left unsynced and so unread, and no page
// of the database that needs them can have been written, since that needs
// the sync that failed or never came.
//
// A connection that writes without syncs (synchronous=OFF: compaction's
// VACUUM INTO writes its copy so, and that copy has a journal, which holds
// its header) gives the journal no sync to write the buffer out before it
// overwrites a page, and its rollback after a crash reads every record the
// file holds. Such a journal goes to the system's layer unbuffered: SQLite
// writes its header with the journal's magic number and an open count
// (a journal of a connection with syncs starts with zeros there), and the
// layer looks at that first write. Statement journals are never read after
// a crash; they go through the buffer either way. A failed one fails every
// rollback of a statement or savepoint that reads it, and the engine then
// rolls the whole transaction back from the main journal.
//
// What the engine would not clean up: a journal whose header on disk is
// still blank (no sync wrote it, or its write failed) holds nothing to roll
// back, and the engine leaves it on disk until the file's next write
// transaction. The layer deletes a failed one as it closes it;
// settle_failed_rollback() settles what the engine left otherwise after a
// failed rollback, and clear_blank_journal() what a writer killed before
// its journal's first sync left, when the file is next opened.
//
// Journals that stay open across transactions (locking_mode=EXCLUSIVE,
// journal_mode=PERSIST) are not what the layer is made for: a failed one
// would fail every later transaction of its connection. Ours use neither.
#pragma once

#include <sqlite3.h>

namespace zq::db {

// Makes the layer the engine's default, over the system's default of the
// moment; once per process, before the first connection opens (a layer
// installed later, such as a test's, goes over this one). SQLITE_OK, or
// the engine's error.
int install_journal_vfs();

// Registers the layer under `name` over `lower` (the default one when
// `make_default`), for a test that puts a layer of its own under it. The
// registration lasts as long as the process, and `lower` must too; a name
// registered already is made the default again when asked, and kept.
int register_journal_vfs(const char* name, sqlite3_vfs* lower, bool make_default);

// For a connection whose transaction the engine has ended on a failure
// (it is in autocommit mode): has the engine roll the main file back now
// from a journal its failed rollback left on disk (it does that at its
// next read), and removes a journal left that holds nothing to roll back.
// SQLITE_OK when the file is as it was before the transaction and no
// journal is left; else the engine's error, and a journal that still
// holds the file's rollback stays for its next opener.
int settle_failed_rollback(sqlite3* db);

// For a connection just opened on a file it may write (in autocommit mode,
// before its first transaction): removes a journal left beside the file
// that holds nothing to roll back (empty, or its header blank), under the
// file's exclusive lock, which keeps every live writer's journal away. It
// looks without a lock first: an opening that finds no journal, or one with
// records (the engine rolls those back itself), takes no lock. SQLITE_OK
// when no blank journal is left; SQLITE_BUSY (or the connection's locking
// error) when another connection holds a lock on the file, whose journal it
// may be: it stays; else the engine's error, or SQLITE_IOERR_ACCESS,
// SQLITE_IOERR_READ or SQLITE_IOERR_DELETE for the journal with the
// system's error number in `system_error`.
int clear_blank_journal(sqlite3* db, int* system_error);

}  // namespace zq::db
