// The level-2 header of one member of an LZH archive.
//
// Layout (little-endian): header size (2), method (5, "-lh5-"), compressed
// size (4), original size (4), modification time as Unix time (4), 0x20,
// level 2, CRC-16 of the original data (2), OS id (1), then extended headers,
// each "size of the next header (2)" followed by its type and data: a
// common header holding the CRC-16 of the whole header, and the file name.
// A final size 0 ends the list. The header size counts every byte, and a
// header whose size would end in a zero low byte gets one padding byte, since
// readers take a leading zero byte for the end of the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zq::archive {

struct LzhMember {
  std::string method;      // "-lh5-" or "-lh0-"
  std::string name;        // the stored name's bytes (CP932)
  std::uint32_t compressed_size = 0;
  std::uint32_t original_size = 0;
  std::uint32_t mtime = 0;  // seconds since 1970-01-01 UTC
  std::uint16_t crc = 0;   // of the original data
};

// The header bytes for the member, with its header CRC filled in. The size
// depends only on the name, so a header can be written before the sizes are
// known and rewritten in place afterwards.
std::vector<std::uint8_t> level2_header(const LzhMember& member);

}  // namespace zq::archive
