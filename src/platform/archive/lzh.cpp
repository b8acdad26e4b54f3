#include "platform/archive/lzh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "platform/archive/cp932.h"
#include "platform/archive/crc16.h"
#include "platform/archive/lh5_encoder.h"
#include "platform/archive/lzh_header.h"
#include "platform/archive/own_file.h"
#include "platform/env/posix_file.h"

namespace zq::archive {

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kChunk = 64 * 1024;

// Writes every byte; false with errno set when a write fails.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool pwrite_all(int fd, const std::vector<std::uint8_t>& data, off_t at) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file being archived, read from its start to the length it had when
// the archive began; read again from the start for a stored member.
class Source {
 public:
  Source(env::OpenFile& file, std::uint64_t length) : file_(file), length_(length) {}
  // Reads the next piece, up to `size` bytes, into `data`; *got 0 at the
  // length. A failure names the file.
  env::Status next(std::uint8_t* data, std::size_t size, std::size_t* got) {
    *got = static_cast<std::size_t>(std::min<std::uint64_t>(size, length_ - at_));
    if (*got == 0) return env::Status();
    if (env::Status s = file_.read_at(at_, data, *got); !s.ok()) return s;
    at_ += *got;
    return env::Status();
  }
  void rewind() { at_ = 0; }

 private:
  env::OpenFile& file_;
  std::uint64_t length_;
  std::uint64_t at_ = 0;
};

struct Digest {
  std::uint64_t size = 0;
  std::uint16_t crc = 0;
};

// The archive being written for the file: the paths a failure names, and
// the reason of the first failure.
struct Job {
  const std::string& archive;
  const std::string& file;
  env::Status why;

  // The failure `code`, for the system's error `err` met on the file (a
  // read) or on the archive (anything else).
  int fail(int code, int err) {
    why = env::Status::from_errno(err, code == lzh_result::kCannotReadFile ? file : archive);
    return code;
  }
  int fail(int code, env::Status status) {
    why = std::move(status);
    return code;
  }
};

// Compresses src into out after the header; *compressed gets the size.
// Returns 0 or a failure code.
int write_compressed(Job& job, Source& src, int out, Digest* digest, std::uint64_t* compressed) {
  Lh5Encoder encoder;
  std::vector<std::uint8_t> in(kChunk);
  std::vector<std::uint8_t> pending;
  *compressed = 0;
  for (;;) {
    std::size_t got = 0;
    if (env::Status s = src.next(in.data(), in.size(), &got); !s.ok()) {
      return job.fail(lzh_result::kCannotReadFile, std::move(s));
    }
    if (got == 0) break;
    digest->crc = crc16_update(digest->crc, in.data(), got);
    digest->size += got;
    encoder.feed(in.data(), got);
    encoder.drain(&pending);
    if (!write_all(out, pending.data(), pending.size())) return job.fail(lzh_result::kCannotWriteArchive, errno);
    *compressed += pending.size();
    pending.clear();
  }
  encoder.finish();
  encoder.drain(&pending);
  if (!write_all(out, pending.data(), pending.size())) return job.fail(lzh_result::kCannotWriteArchive, errno);
  *compressed += pending.size();
  return lzh_result::kOk;
}

// Copies src into out as it is.
int write_stored(Job& job, Source& src, int out, Digest* digest) {
  std::vector<std::uint8_t> in(kChunk);
  for (;;) {
    std::size_t got = 0;
    if (env::Status s = src.next(in.data(), in.size(), &got); !s.ok()) {
      return job.fail(lzh_result::kCannotReadFile, std::move(s));
    }
    if (got == 0) return lzh_result::kOk;
    digest->crc = crc16_update(digest->crc, in.data(), got);
    digest->size += got;
    if (!write_all(out, in.data(), got)) return job.fail(lzh_result::kCannotWriteArchive, errno);
  }
}

std::uint32_t unix_time(const struct stat& st) {
  if (st.st_mtime < 0) return 0;
  if (static_cast<std::uint64_t>(st.st_mtime) > std::numeric_limits<std::uint32_t>::max()) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(st.st_mtime);
}

// Writes the archive of `file`, whose kind, size and times `look` gives
// (false with errno on a failure): before the reading, and after it to
// tell whether the file changed meanwhile.
int write_archive(Job& job, env::OpenFile& file, const std::function<bool(struct stat*)>& look) {
  const std::string& archive_path = job.archive;
  const std::string& file_path = job.file;
  struct stat st {};
  if (!look(&st)) return job.fail(lzh_result::kCannotReadFile, errno);
  if (!S_ISREG(st.st_mode)) return job.fail(lzh_result::kCannotReadFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max()) {
    return job.fail(lzh_result::kFileTooLarge, env::Status::from_errno(EFBIG, file_path));
  }
  struct stat existing {};
  if (::stat(archive_path.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
      existing.st_ino == st.st_ino) {
    return job.fail(lzh_result::kSameFile,
                    env::Status(EINVAL, "コピー元とコピー先が同じファイル '" + archive_path + "' です。"));
  }
  const auto name = utf8_to_cp932(fs::path(file_path).filename().string());
  if (!name || name->empty()) {
    return job.fail(lzh_result::kNameNotCp932, env::Status::from_errno(EILSEQ, file_path));
  }
  // The file changed while it was read: the archive would not hold it.
  const auto changed = [&] {
    return job.fail(lzh_result::kFileChanged,
                    env::Status(EBUSY, "'" + file_path + "' は読み取りの途中で変更されました。"));
  };

  // Written beside its place as a copy is (see Env::copy_file), so that the
  // partial archive of a killed backup is deleted as a partial copy.
  const fs::path folder = fs::path(archive_path).parent_path();
  env::internal::remove_stale_temps(folder.empty() ? "." : folder.string(), env::internal::kCopyTag);
  env::internal::TempFile tmp;
  if (env::Status s = tmp.create(archive_path, env::internal::kCopyTag, 0600); !s.ok()) {
    return job.fail(lzh_result::kCannotWriteArchive, std::move(s));
  }

  LzhMember member;
  member.method = "-lh5-";
  member.name = *name;
  member.original_size = static_cast<std::uint32_t>(st.st_size);
  member.mtime = unix_time(st);
  const auto placeholder = level2_header(member);
  const auto header_size = static_cast<off_t>(placeholder.size());
  if (!write_all(tmp.fd(), placeholder.data(), placeholder.size())) {
    return job.fail(lzh_result::kCannotWriteArchive, errno);
  }

  Source src(file, static_cast<std::uint64_t>(st.st_size));
  Digest digest;
  std::uint64_t compressed = 0;
  if (const int rc = write_compressed(job, src, tmp.fd(), &digest, &compressed); rc != lzh_result::kOk) {
    return rc;
  }
  if (digest.size != static_cast<std::uint64_t>(st.st_size)) return changed();

  if (digest.size == 0 || compressed >= digest.size) {
    // Store instead: read the file again and check that it is still the same.
    const Digest first = digest;
    digest = Digest{};
    if (::ftruncate(tmp.fd(), header_size) != 0 || ::lseek(tmp.fd(), header_size, SEEK_SET) != header_size) {
      return job.fail(lzh_result::kCannotWriteArchive, errno);
    }
    src.rewind();
    if (const int rc = write_stored(job, src, tmp.fd(), &digest); rc != lzh_result::kOk) return rc;
    if (digest.size != first.size || digest.crc != first.crc) return changed();
    member.method = "-lh0-";
    compressed = digest.size;
  }

  struct stat after {};
  if (!look(&after)) return job.fail(lzh_result::kCannotReadFile, errno);
  if (after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
    return changed();
  }

  member.compressed_size = static_cast<std::uint32_t>(compressed);
  member.crc = digest.crc;
  const auto header = level2_header(member);
  const std::uint8_t end_of_archive = 0;
  if (!pwrite_all(tmp.fd(), header, 0) || ::lseek(tmp.fd(), 0, SEEK_END) < 0 ||
      !write_all(tmp.fd(), &end_of_archive, 1)) {
    return job.fail(lzh_result::kCannotWriteArchive, errno);
  }
  // The archive holds the file's data: let it be as readable as the file is.
  ::fchmod(tmp.fd(), st.st_mode & 0666);
  if (::fsync(tmp.fd()) != 0) return job.fail(lzh_result::kCannotWriteArchive, errno);
  if (env::Status s = tmp.rename_to(archive_path, /*replace=*/true); !s.ok()) {
    return job.fail(lzh_result::kCannotWriteArchive, std::move(s));
  }
  // An archive whose name may be lost at a power cut is no backup.
  if (env::Status s = env::internal::sync_parent_folder(archive_path); !s.ok()) {
    return job.fail(lzh_result::kCannotWriteArchive, std::move(s));
  }
  return lzh_result::kOk;
}

}  // namespace

int add_to_archive(const std::string& archive_path, const std::string& file_path, env::Status* why) {
  Job job{archive_path, file_path, env::Status()};
  int rc = lzh_result::kOk;
  if (const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    rc = job.fail(lzh_result::kCannotReadFile, errno);
  } else {
    OwnFile file(fd, file_path);
    rc = write_archive(job, file, [&](struct stat* st) { return ::fstat(file.fd(), st) == 0; });
  }
  if (why != nullptr) *why = rc == lzh_result::kOk ? env::Status() : std::move(job.why);
  return rc;
}

int add_to_archive(const std::string& archive_path, env::OpenFile& file, env::Status* why) {
  Job job{archive_path, file.path(), env::Status()};
  // Looked at by its path: opening it would mean closing a descriptor of
  // it again.
  const int rc =
      write_archive(job, file, [&](struct stat* st) { return ::stat(file.path().c_str(), st) == 0; });
  if (why != nullptr) *why = rc == lzh_result::kOk ? env::Status() : std::move(job.why);
  return rc;
}

}  // namespace zq::archive
