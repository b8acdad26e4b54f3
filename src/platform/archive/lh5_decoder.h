// Lh5Decoder: unpacks an -lh5- stream (as Lh5Encoder writes it, and as the
// LHA archivers do) a piece at a time, for the check that an archive holds
// a file (lzh_check.h).
//
// It trusts nothing in the stream: a table whose lengths are no prefix
// code, a code that no table holds, an empty block, a match that reaches
// back before the first byte, or a stream that needs more than its packed
// size all make it report the stream damaged. A piece of any size passes
// through a window of 8 KiB, so a file of any size unpacks in a bounded
// amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zq::archive {

class Lh5Decoder {
 public:
  // Fills `data` with up to `size` of the packed bytes, in their order, and
  // returns how many; 0 once there are none (also when reading them failed:
  // the caller keeps that failure, and the stream then reads as cut off).
  using Refill = std::function<std::size_t(std::uint8_t* data, std::size_t size)>;

  // `packed_size`: the bytes of the stream; no more are asked of `refill`.
  Lh5Decoder(std::uint64_t packed_size, Refill refill);

  // Unpacks the next `size` bytes into `out`. False when the stream is
  // damaged (then and from then on).
  bool unpack(std::uint8_t* out, std::size_t size);

  // After the last byte: whether the stream ends there, as a writer ends
  // it: no match and no code of its block left, and nothing left of the
  // packed bytes but the zero bits that fill their last byte.
  bool finished();

 private:
  // A Huffman table: the symbol and length of the code that the next
  // `bits` bits of the stream begin with, or one symbol sent without codes.
  struct Table {
    int single = -1;
    int bits = 0;
    std::vector<std::uint16_t> entries;  // symbol * 32 + length; kNoCode where no code begins
  };

  bool next_byte(std::uint8_t* byte);
  void fill(int bits);
  std::uint32_t peek(int bits);
  bool skip(int bits);
  bool get(int bits, std::uint32_t* value);
  bool build(const std::vector<std::uint8_t>& lengths, Table* table);
  bool decode(const Table& table, std::uint32_t* symbol);
  bool read_single(int bits, int count, Table* table);
  bool read_pt_lengths(int count, int count_bits, int special, Table* table);
  bool read_c_lengths();
  bool start_block();
  bool fail();

  Refill refill_;
  std::uint64_t packed_left_;     // packed bytes not yet asked of refill_
  std::vector<std::uint8_t> in_;  // packed bytes read in, from in_at_ to in_end_
  std::size_t in_at_ = 0;
  std::size_t in_end_ = 0;
  std::uint64_t acc_ = 0;  // bits read in and not yet used, the next one highest
  int acc_bits_ = 0;
  int blank_bits_ = 0;  // of acc_bits_, the lowest ones, zeros past the stream's end
  bool damaged_ = false;
  Table t_;  // the lengths of the literal/length codes
  Table c_;  // literals and match lengths
  Table p_;  // the bit lengths of match positions
  std::uint32_t block_left_ = 0;  // codes left in the block
  std::vector<std::uint8_t> window_;
  std::uint64_t produced_ = 0;
  std::uint32_t match_left_ = 0;  // bytes of the match under way not yet unpacked
  std::uint32_t match_distance_ = 0;
};

}  // namespace zq::archive
