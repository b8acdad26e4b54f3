#include "support/folder_sync_fault.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace zq::test {
namespace {

// The folder whose flush fails (by its device and inode, however its path
// is spelled), and how.
std::atomic<bool> armed{false};
dev_t folder_device = 0;
ino_t folder_inode = 0;
int folder_error = 0;
int folder_times = -1;
int folder_pass = 0;
std::atomic<int> failures{0};
std::atomic<int> flushes{0};
std::string absent_file;
void (*failure_hook)() = nullptr;

bool is_folder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == folder_device && st.st_ino == folder_inode;
}

// Whether this flush of `fd` fails (counting it when it is the folder's).
bool fails(int fd) {
  if (!armed || !is_folder(fd)) return false;
  if (!absent_file.empty() && ::access(absent_file.c_str(), F_OK) == 0) return false;
  const int n = flushes++;
  if (n < folder_pass) return false;
  if (folder_times >= 0 && n - folder_pass >= folder_times) return false;
  ++failures;
  if (failure_hook != nullptr) failure_hook();
  errno = folder_error;
  return true;
}

}  // namespace

FolderSyncFault::FolderSyncFault(const std::string& folder, int error, int times, int pass) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    folder_device = st.st_dev;
    folder_inode = st.st_ino;
    folder_error = error;
    folder_times = times;
    folder_pass = pass;
    failures = 0;
    flushes = 0;
    absent_file.clear();
    failure_hook = nullptr;
    armed = true;
  }
}

FolderSyncFault::~FolderSyncFault() { armed = false; }

int FolderSyncFault::failed() const { return failures; }

int FolderSyncFault::met() const { return flushes; }

void FolderSyncFault::only_while_absent(const std::string& file) { absent_file = file; }

void FolderSyncFault::after_failing(void (*hook)()) { failure_hook = hook; }

}  // namespace zq::test

// The program's fsync and fdatasync (the engine flushes with the latter):
// the system's, unless it is a flush of the folder that fails.
extern "C" int fsync(int fd) {
  if (zq::test::fails(fd)) return -1;
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  if (zq::test::fails(fd)) return -1;
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
