// A program for the fault library's test (fault_checks_test.cpp): makes one
// call of each kind the library counts on the file IN/probe (a truncation
// that cuts it and one that makes it longer), and a write of a file
// OUT/other outside its folder, and prints one line per call: the call and
// "ok" or the number of the error it met.
//
//   io_fault_probe IN OUT
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

void show(const char* call, long rc) { std::printf("%s %s\n", call, rc < 0 ? std::to_string(errno).c_str() : "ok"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string in = std::string(argv[1]) + "/probe";
  const std::string out = std::string(argv[2]) + "/other";
  const int fd = ::open(in.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int other = ::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || other < 0) return 2;
  char byte = 'x';
  iovec v{&byte, 1};
  show("write", ::write(fd, &byte, 1));
  show("other", ::write(other, &byte, 1));
  show("pwrite", ::pwrite(fd, &byte, 1, 1));
  show("writev", ::writev(fd, &v, 1));
  show("ftruncate", ::ftruncate(fd, 1));
  show("grow", ::ftruncate(fd, 4096));
  show("fdatasync", ::fdatasync(fd));
  show("fsync", ::fsync(fd));
  ::close(other);
  ::close(fd);
  return 0;
}
