// The engine's file layer for our connections: every file the engine
// opens goes through it, over the system's own layer. It writes the
// rollback journals and statement journals through a buffer
// (buffered_journal.h), passes every other file through unchanged
// (layer_over.h), and keeps each call that fails with the system's error
// number (failed_calls.h), for the errors the connections report.
//
// It also settles what the engine leaves of a journal after a failure or a
// kill (settle_failed_rollback, clear_blank_journal).
#pragma once

#include <sqlite3.h>

namespace zq::db {

// Makes the layer the engine's default, over the system's default of the
// moment, after it has the engine's log report the failed calls of the
// engine's own layer (keep_engine_reports, failed_calls.h); once per
// process, before the engine's first use and so before the first
// connection opens (a layer installed later goes over this one). SQLITE_OK,
// or the engine's error.
int install_file_layer();

// Registers the layer under `name` over `lower` (the default one when
// `make_default`), for a test that puts a layer of its own under it. The
// registration lasts as long as the process, and `lower` must too; a name
// registered already is made the default again when asked, and kept.
int register_file_layer(const char* name, sqlite3_vfs* lower, bool make_default);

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
