#include "platform/archive/lzh_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/cp932.h"
#include "platform/archive/crc16.h"
#include "platform/archive/lh5_decoder.h"
#include "platform/archive/own_file.h"

namespace zq::archive {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// The fixed part of a level-2 header, up to the size of its first
// extended header (lzh_header.h).
constexpr std::size_t kFixedHeader = 26;
constexpr std::uint8_t kCommonHeader = 0x00;
constexpr std::uint8_t kNameHeader = 0x01;

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

// The one member of an archive, as its header gives it.
struct Member {
  std::string method;
  std::uint32_t packed = 0;
  std::uint32_t original = 0;
  std::uint16_t crc = 0;
  std::string name;
  std::size_t header_size = 0;
};

// The member whose level-2 header `h` holds; nullopt when `h` is no such
// header, or one whose CRC does not hold.
std::optional<Member> parse_header(std::vector<std::uint8_t> h) {
  if (h.size() < kFixedHeader || h[20] != 2) return std::nullopt;
  Member m;
  m.header_size = h.size();
  m.method.assign(reinterpret_cast<const char*>(h.data() + 2), 5);
  m.packed = le32(h.data() + 7);
  m.original = le32(h.data() + 11);
  m.crc = static_cast<std::uint16_t>(le16(h.data() + 21));
  std::optional<std::uint16_t> header_crc;
  bool named = false;
  // The extended headers: each, of the size given before it, holds its
  // type, its data and the size of the next; 0 ends them.
  std::size_t at = kFixedHeader - 2;
  for (std::size_t size = le16(h.data() + at); size != 0;) {
    at += 2;
    if (size < 3 || at + size > h.size()) return std::nullopt;
    const std::uint8_t type = h[at];
    const std::size_t data = at + 1;
    const std::size_t data_size = size - 3;
    if (type == kCommonHeader) {
      if (data_size != 2) return std::nullopt;
      header_crc = static_cast<std::uint16_t>(le16(h.data() + data));
      // Its CRC is that of the whole header with this field zero.
      h[data] = 0;
      h[data + 1] = 0;
    } else if (type == kNameHeader) {
      m.name.assign(reinterpret_cast<const char*>(h.data() + data), data_size);
      named = true;
    }
    at = data + data_size;
    size = le16(h.data() + at);
  }
  // After the last size only the padding byte a header may have.
  if (at + 2 != h.size() && !(at + 3 == h.size() && h.back() == 0)) return std::nullopt;
  if (!header_crc || !named || crc16_update(0, h.data(), h.size()) != *header_crc) return std::nullopt;
  return m;
}

// Whether the archive holds the file (see lzh_check.h); a failure to read
// either is returned with `holds` false.
env::Status check(const std::string& archive_path, env::OpenFile& file, bool* holds) {
  *holds = false;
  // The archive, through a descriptor of its own (no connection holds it).
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return env::nothing_there(errno) ? env::Status() : env::Status::from_errno(errno, archive_path);
  OwnFile archive(fd, archive_path);
  struct stat st {};
  if (::fstat(archive.fd(), &st) != 0) return env::Status::from_errno(errno, archive_path);
  if (!S_ISREG(st.st_mode)) return env::Status();
  // Every read below lies within this size, which the archive's own
  // layout is checked against first: a read that comes short finds the
  // archive changed under it, and fails.
  const auto archive_size = static_cast<std::uint64_t>(st.st_size);

  std::uint64_t length = 0;
  if (env::Status s = file.size(&length); !s.ok()) return s;
  const std::optional<std::string> name =
      utf8_to_cp932(std::filesystem::path(file.path()).filename().string());
  if (!name) return env::Status();

  std::uint8_t size_bytes[2] = {};
  if (archive_size < sizeof size_bytes) return env::Status();
  if (env::Status s = archive.read_at(0, size_bytes, sizeof size_bytes); !s.ok()) return s;
  std::vector<std::uint8_t> header(le16(size_bytes));
  if (header.size() < kFixedHeader || header.size() > archive_size) return env::Status();
  if (env::Status s = archive.read_at(0, header.data(), header.size()); !s.ok()) return s;
  const std::optional<Member> m = parse_header(std::move(header));
  if (!m || m->name != *name || m->original != length) return env::Status();
  const bool stored = m->method == "-lh0-";
  if ((!stored && m->method != "-lh5-") || (stored && m->packed != m->original)) return env::Status();
  // The member's data, then the archive's end (one zero byte), then nothing.
  const std::uint64_t data_at = m->header_size;
  if (archive_size != data_at + m->packed + 1) return env::Status();
  std::uint8_t end = 1;
  if (env::Status s = archive.read_at(data_at + m->packed, &end, 1); !s.ok()) return s;
  if (end != 0) return env::Status();

  // The packed bytes as the decoder asks for them; a failure to read them
  // cuts the stream off, and is returned in place of that.
  env::Status packed_failure;
  std::uint64_t packed_at = data_at;
  Lh5Decoder decoder(m->packed, [&](std::uint8_t* data, std::size_t size) -> std::size_t {
    if (env::Status s = archive.read_at(packed_at, data, size); !s.ok()) {
      packed_failure = s;
      return 0;
    }
    packed_at += size;
    return size;
  });

  std::vector<std::uint8_t> unpacked(kChunk);
  std::vector<std::uint8_t> bytes(kChunk);
  std::uint16_t crc = 0;
  for (std::uint64_t at = 0; at < length;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - at));
    if (stored) {
      if (env::Status s = archive.read_at(data_at + at, unpacked.data(), piece); !s.ok()) return s;
    } else if (!decoder.unpack(unpacked.data(), piece)) {
      return packed_failure;
    }
    if (env::Status s = file.read_at(at, bytes.data(), piece); !s.ok()) return s;
    if (std::memcmp(unpacked.data(), bytes.data(), piece) != 0) return env::Status();
    crc = crc16_update(crc, unpacked.data(), piece);
    at += piece;
  }
  *holds = crc == m->crc && (stored || decoder.finished());
  return env::Status();
}

}  // namespace

env::Status archive_holds(const std::string& archive_path, env::OpenFile& file, bool* holds) {
  try {
    return check(archive_path, file, holds);
  } catch (const std::exception& e) {
    // Out of memory for a header or a buffer: it cannot be told.
    *holds = false;
    return env::Status(ENOMEM, std::string("'") + archive_path + "': " + e.what());
  }
}

env::Status archive_holds(const std::string& archive_path, const std::string& file_path, bool* holds) {
  *holds = false;
  const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return env::Status::from_errno(errno, file_path);
  OwnFile file(fd, file_path);
  return archive_holds(archive_path, file, holds);
}

}  // namespace zq::archive
