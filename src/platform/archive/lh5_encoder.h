// Lh5Encoder: compresses a byte stream with method -lh5- (LZSS over an 8 KiB
// window, then static Huffman coding in blocks of up to 65535 codes).
//
// Data is fed in pieces of any size; compressed bytes come out as they are
// ready, so a file of any size passes through a bounded amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/archive/bit_writer.h"
#include "platform/archive/lh5_block.h"

namespace zq::archive {

class Lh5Encoder {
 public:
  Lh5Encoder();

  void feed(const std::uint8_t* data, std::size_t size);
  // Encodes what is left and pads the last byte. Call once, after the last feed.
  void finish();
  // Moves the compressed bytes produced so far into *out (appending).
  void drain(std::vector<std::uint8_t>* out);

 private:
  void parse(bool final);
  int longest_match(std::size_t pos, std::size_t avail, unsigned* distance) const;
  void insert(std::size_t pos);
  void emit(Lh5Code code);
  void compact();

  std::vector<std::uint8_t> buf_;  // window and lookahead; buf_[0] is byte number base_
  std::uint64_t base_ = 0;
  std::size_t pos_ = 0;            // next byte to encode, as an index into buf_
  std::vector<std::int64_t> head_;  // hash of 3 bytes -> last byte number with it
  std::vector<std::int64_t> prev_;  // byte number & window mask -> the one before
  std::vector<Lh5Code> codes_;      // the block being gathered
  BitWriter out_;
};

}  // namespace zq::archive
