// A test double of the system's fsync and fdatasync for the test programs
// that use it: while a FolderSyncFault lives, flushing its folder fails
// with its error number, as on a file system that cannot flush a folder
// (EINVAL) or on a failing disk (EIO). Every other flush is the system's.
// Both the program's own flushes (the Env's, a compaction's) and the
// engine's (its flush of a journal's folder after the journal's deletion,
// the commit itself, under synchronous=EXTRA) meet it.
#pragma once

#include <string>

namespace zq::test {

class FolderSyncFault {
 public:
  // Fails the flushes of `folder` after the first `pass` of them, `times`
  // of them (-1: every one).
  FolderSyncFault(const std::string& folder, int error, int times = -1, int pass = 0);
  ~FolderSyncFault();
  FolderSyncFault(const FolderSyncFault&) = delete;
  FolderSyncFault& operator=(const FolderSyncFault&) = delete;

  // The flushes of the folder failed so far.
  int failed() const;
  // The flushes of the folder met so far, failed or let through.
  int met() const;
  // From now on only the flushes made while nothing stands at `file` count
  // (fail or pass): with a journal's path, the flush after its deletion
  // (the commit), not the engine's flush after its creation.
  void only_while_absent(const std::string& file);
  // Calls `hook` after each flush it fails (a test that makes more go wrong
  // from that moment on).
  void after_failing(void (*hook)());
};

}  // namespace zq::test
