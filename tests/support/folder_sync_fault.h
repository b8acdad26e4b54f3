// A test double of the system's fsync for the test programs that use it:
// while a FolderSyncFault lives, flushing its folder fails with its error
// number, as on a file system that cannot flush a folder (EINVAL) or on a
// failing disk (EIO). Every other fsync is the system's.
#pragma once

#include <string>

namespace zq::test {

class FolderSyncFault {
 public:
  FolderSyncFault(const std::string& folder, int error);
  ~FolderSyncFault();
  FolderSyncFault(const FolderSyncFault&) = delete;
  FolderSyncFault& operator=(const FolderSyncFault&) = delete;

  // The flushes of the folder failed so far.
  int failed() const;
};

}  // namespace zq::test
