// One block of an -lh5- stream: the Huffman tables for its codes, then the
// codes themselves.
//
// A code is a literal byte (0-255) or a match (256 + length - 3, for lengths
// 3 to 256) followed by its position: the distance back minus one, 0 to
// 8191, sent as its bit length through the position tree and the bits below
// the leading one as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/archive/bit_writer.h"

namespace zq::archive {

inline constexpr int kLh5DictBits = 13;
inline constexpr int kLh5MinMatch = 3;
inline constexpr int kLh5MaxMatch = 256;
inline constexpr int kLh5MaxBlockCodes = 0xFFFF;  // the count is 16 bits

struct Lh5Code {
  std::uint16_t code;    // literal byte, or 256 + length - 3
  std::uint16_t offset;  // for a match: distance - 1
};

// Writes the block; codes holds 1 to kLh5MaxBlockCodes codes.
void write_lh5_block(const std::vector<Lh5Code>& codes, BitWriter& out);

}  // namespace zq::archive
