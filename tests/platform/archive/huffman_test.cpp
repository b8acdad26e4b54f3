#include "platform/archive/huffman.h"

#include <gtest/gtest.h>

namespace zq::archive {
namespace {

// Kraft sum of the lengths, scaled so that a complete code gives 1 << 16.
std::uint32_t kraft(const std::vector<std::uint8_t>& lengths) {
  std::uint32_t sum = 0;
  for (auto l : lengths) {
    if (l) sum += 1u << (16 - l);
  }
  return sum;
}

TEST(Huffman, LengthsStayWithinTheLimitAndFormACompleteCode) {
  // Fibonacci frequencies give an unlimited tree 29 levels deep.
  std::vector<std::uint32_t> freq(30);
  freq[0] = freq[1] = 1;
  for (std::size_t i = 2; i < freq.size(); ++i) freq[i] = freq[i - 1] + freq[i - 2];
  freq.push_back(0);  // an unused symbol keeps length 0
  const auto lengths = huffman_lengths(freq, 16);
  for (auto l : lengths) EXPECT_LE(l, 16);
  EXPECT_EQ(lengths.back(), 0);
  EXPECT_EQ(kraft(lengths), 1u << 16);
}

TEST(Huffman, CanonicalCodesPutShortCodesFirstAndLowSymbolsFirst) {
  const std::vector<std::uint8_t> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  const std::vector<std::uint16_t> expected = {0b010, 0b011, 0b100, 0b101, 0b110, 0b00, 0b1110, 0b1111};
  EXPECT_EQ(canonical_codes(lengths), expected);
}

TEST(Huffman, FewerThanTwoUsedSymbolsGiveNoLengths) {
  EXPECT_EQ(huffman_lengths({0, 5, 0}, 16), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(huffman_lengths({0, 0}, 16), (std::vector<std::uint8_t>{0, 0}));
}

}  // namespace
}  // namespace zq::archive
