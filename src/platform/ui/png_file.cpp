/*
 * Builds a PNG file in memory and writes it in one go. Each pixel row gets a leading filter byte
 * of zero, and the rows are wrapped in a zlib stream of stored deflate blocks. chunk() frames the
 * IHDR, IDAT and IEND chunks, each with a big-endian length and a CRC. Nothing is compressed, so
 * the file is slightly larger than the raw pixels.
 */
#include "platform/ui/png_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace zq::ui {
namespace {

std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
  // The function-local static builds the table once, on the first call.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting before and after the loop lets a caller pass an earlier result as crc to continue a
  // checksum.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers the chunk type and data but not the length, as PNG requires.
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<unsigned char> zlib_stored(const std::vector<unsigned char>& raw) {
  std::vector<unsigned char> z{0x78, 0x01};
  // The zlib trailer is the Adler-32 of the uncompressed data, with both sums kept modulo 65521.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::size_t pos = 0;
  // do-while so that empty data still yields one final, empty block. A stored block holds at most
  // 65535 bytes, because LEN and its complement NLEN are 16-bit little-endian fields. 100000 bytes
  // become blocks of 65535 and 34465, and the second is marked last.
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - pos, 65535);
    const bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<unsigned char>(n & 0xFF));
    z.push_back(static_cast<unsigned char>(n >> 8));
    z.push_back(static_cast<unsigned char>(~n & 0xFF));
    z.push_back(static_cast<unsigned char>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // The trailer is big-endian with the b sum in the high half.
  put32(z, (b << 16) | a);
  return z;
}

}  // namespace

bool write_png(const std::string& path, const RgbImage& image, std::string* error) {
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  // Example: width 2 and height 3 give a row of 6 bytes, so pixels must hold exactly 18.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != row * image.height) {
    if (error) *error = "not an image";
    return false;
  }
  std::vector<unsigned char> raw;
  raw.reserve((row + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    const auto* p = image.pixels.data() + row * y;
    raw.insert(raw.end(), p, p + row);
  }
  std::vector<unsigned char> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(image.width));
  put32(ihdr, static_cast<std::uint32_t>(image.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace

  std::vector<unsigned char> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(file, "IHDR", ihdr);
  chunk(file, "IDAT", zlib_stored(raw));
  chunk(file, "IEND", {});

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  // A failure of open, write or close shows in the stream state once it is closed.
  if (!out) {
    if (error) *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zq::ui
