#include "support/folder_sync_fault.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zq::test {
namespace {

// The folder whose flush fails (by its device and inode, however its path
// is spelled), and how.
std::atomic<bool> armed{false};
dev_t folder_device = 0;
ino_t folder_inode = 0;
int folder_error = 0;
std::atomic<int> failures{0};

bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder_device && st.st_ino == folder_inode;
}

}  // namespace

FolderSyncFault::FolderSyncFault(const std::string& folder, int error) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    folder_device = st.st_dev;
    folder_inode = st.st_ino;
    folder_error = error;
    failures = 0;
    armed = true;
  }
}

FolderSyncFault::~FolderSyncFault() { armed = false; }

int FolderSyncFault::failed() const { return failures; }

}  // namespace zq::test

// The program's fsync: the C library's, unless it is the folder's.
extern "C" int fsync(int fd) {
  using namespace zq::test;
  if (armed && is_folder(fd)) {
    ++failures;
    errno = folder_error;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
