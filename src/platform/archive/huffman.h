// Huffman code lengths limited to a maximum length, and the canonical codes
// for them in the order LZH decoders rebuild them: shorter codes first, and
// among codes of one length, lower symbols first.
#pragma once

#include <cstdint>
#include <vector>

namespace zq::archive {

// Code lengths for the frequencies, none above max_bits. Symbols of
// frequency 0 get length 0. With fewer than two used symbols every length is
// 0: such a tree is written as its single symbol, without lengths.
std::vector<std::uint8_t> huffman_lengths(const std::vector<std::uint32_t>& freq, int max_bits);

// The canonical code of each symbol for those lengths (0 where the length is 0).
std::vector<std::uint16_t> canonical_codes(const std::vector<std::uint8_t>& lengths);

// How many symbols have a non-zero frequency, and the last of them.
int used_symbols(const std::vector<std::uint32_t>& freq, int* last_used);

}  // namespace zq::archive
