// BitWriter: packs bit fields most significant bit first into bytes, the
// order in which -lh5- streams are read.
#pragma once

#include <cstdint>
#include <vector>

namespace zq::archive {

class BitWriter {
 public:
  // Appends the low `bits` bits of value (0 to 24 bits; 0 writes nothing).
  void put(int bits, std::uint32_t value) {
    if (bits == 0) return;
    acc_ = (acc_ << bits) | (value & ((1u << bits) - 1));
    pending_ += bits;
    while (pending_ >= 8) {
      pending_ -= 8;
      bytes_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
    acc_ &= (1u << pending_) - 1;
  }

  // Pads the last partial byte with zero bits.
  void flush() {
    if (pending_ > 0) put(8 - pending_, 0);
  }

  // The whole bytes written so far; the caller may take them.
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::uint32_t acc_ = 0;
  int pending_ = 0;  // bits in acc_ not yet in bytes_
  std::vector<std::uint8_t> bytes_;
};

}  // namespace zq::archive
