#include "platform/archive/lzh_header.h"

#include "platform/archive/crc16.h"

namespace zq::archive {

namespace {

// MS-DOS: the stored name is in the Windows code page (CP932), as the
// readers on the estimation system's side expect.
constexpr std::uint8_t kOsId = 'M';

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> level2_header(const LzhMember& m) {
  std::vector<std::uint8_t> h;
  // Room for the whole header, so that no insert reallocates (which also
  // spares GCC 12 a false -Warray-bounds on the method's insert at -O3).
  h.reserve(32 + m.method.size() + m.name.size());
  put16(h, 0);  // header size, set below
  h.insert(h.end(), m.method.begin(), m.method.end());
  put32(h, m.compressed_size);
  put32(h, m.original_size);
  put32(h, m.mtime);
  h.push_back(0x20);  // archive attribute
  h.push_back(2);     // header level
  put16(h, m.crc);
  h.push_back(kOsId);

  // Common header: type 0, the header's CRC (filled in below).
  put16(h, 1 + 2 + 2);
  h.push_back(0x00);
  const std::size_t crc_at = h.size();
  put16(h, 0);
  // File name header: type 1, the name.
  put16(h, static_cast<std::uint32_t>(1 + m.name.size() + 2));
  h.push_back(0x01);
  h.insert(h.end(), m.name.begin(), m.name.end());
  put16(h, 0);  // no further extended header

  if ((h.size() & 0xFF) == 0) h.push_back(0);
  h[0] = static_cast<std::uint8_t>(h.size());
  h[1] = static_cast<std::uint8_t>(h.size() >> 8);

  const std::uint16_t crc = crc16_update(0, h.data(), h.size());
  h[crc_at] = static_cast<std::uint8_t>(crc);
  h[crc_at + 1] = static_cast<std::uint8_t>(crc >> 8);
  return h;
}

}  // namespace zq::archive
