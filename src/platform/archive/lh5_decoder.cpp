#include "platform/archive/lh5_decoder.h"

#include <algorithm>
#include <utility>

#include "platform/archive/huffman.h"
#include "platform/archive/lh5_block.h"

namespace zq::archive {

namespace {

// The stream's alphabets and the widths of their counts, as lh5_block.cpp
// writes them.
constexpr int kNC = 256 + kLh5MaxMatch - kLh5MinMatch + 1;  // literals and match lengths
constexpr int kNP = kLh5DictBits + 1;                       // bit lengths of positions
constexpr int kNT = 19;                                      // codes of the length table
constexpr int kCBits = 9;
constexpr int kPBits = 4;
constexpr int kTBits = 5;
constexpr int kMaxCodeBits = 16;
constexpr std::size_t kWindow = std::size_t{1} << kLh5DictBits;
constexpr std::size_t kInput = 64 * 1024;
constexpr std::uint16_t kNoCode = 0xFFFF;

}  // namespace

Lh5Decoder::Lh5Decoder(std::uint64_t packed_size, Refill refill)
    : refill_(std::move(refill)), packed_left_(packed_size), in_(kInput), window_(kWindow, 0) {}

bool Lh5Decoder::fail() {
  damaged_ = true;
  return false;
}

bool Lh5Decoder::next_byte(std::uint8_t* byte) {
  if (in_at_ == in_end_) {
    if (packed_left_ == 0) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(in_.size(), packed_left_));
    const std::size_t got = refill_(in_.data(), want);
    if (got == 0 || got > want) {
      // Cut off (or unreadable): nothing more comes.
      packed_left_ = 0;
      return false;
    }
    packed_left_ -= got;
    in_at_ = 0;
    in_end_ = got;
  }
  *byte = in_[in_at_++];
  return true;
}

// Brings the bits in hand up to `bits` (at most 24 beyond what is held);
// past the stream's end they are zeros, which a code may look at (a
// table's lookup takes its longest code's bits) but never use.
void Lh5Decoder::fill(int bits) {
  while (acc_bits_ < bits) {
    std::uint8_t byte = 0;
    if (!next_byte(&byte)) blank_bits_ += 8;
    acc_ = (acc_ << 8) | byte;
    acc_bits_ += 8;
  }
}

std::uint32_t Lh5Decoder::peek(int bits) {
  if (bits == 0) return 0;
  fill(bits);
  return static_cast<std::uint32_t>(acc_ >> (acc_bits_ - bits)) & ((1u << bits) - 1);
}

bool Lh5Decoder::skip(int bits) {
  fill(bits);
  // A code that ends past the stream's end: the stream is cut off.
  if (bits > acc_bits_ - blank_bits_) return fail();
  acc_bits_ -= bits;
  acc_ &= (std::uint64_t{1} << acc_bits_) - 1;
  return true;
}

bool Lh5Decoder::get(int bits, std::uint32_t* value) {
  *value = peek(bits);
  return skip(bits);
}

// The table of the canonical code (huffman.h: shorter codes first, lower
// symbols first among codes of one length) for `lengths`, which must be a
// prefix code: lengths that claim more codes than there are (their Kraft
// sum above one) are no table. A code left over (a sum below one) is no
// symbol's: the stream is damaged only if it uses it.
bool Lh5Decoder::build(const std::vector<std::uint8_t>& lengths, Table* table) {
  std::uint32_t claimed = 0;
  int longest = 0;
  for (const std::uint8_t len : lengths) {
    if (len == 0) continue;
    if (len > kMaxCodeBits) return fail();
    claimed += std::uint32_t{1} << (kMaxCodeBits - len);
    if (claimed > (std::uint32_t{1} << kMaxCodeBits)) return fail();
    longest = std::max<int>(longest, len);
  }
  table->single = -1;
  table->bits = longest;
  table->entries.assign(std::size_t{1} << longest, kNoCode);
  const std::vector<std::uint16_t> codes = canonical_codes(lengths);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const std::size_t first = std::size_t{codes[s]} << (longest - len);
    const std::size_t count = std::size_t{1} << (longest - len);
    std::fill_n(table->entries.begin() + static_cast<std::ptrdiff_t>(first), count,
                static_cast<std::uint16_t>(s * 32 + static_cast<std::size_t>(len)));
  }
  return true;
}

bool Lh5Decoder::decode(const Table& table, std::uint32_t* symbol) {
  if (table.single >= 0) {
    *symbol = static_cast<std::uint32_t>(table.single);
    return true;
  }
  if (table.bits == 0) return fail();  // a table without a code
  const std::uint16_t entry = table.entries[peek(table.bits)];
  if (entry == kNoCode) return fail();
  *symbol = entry / 32;
  return skip(entry % 32);
}

// A table of one symbol, sent in `bits` bits in place of its lengths: one
// of its `count` symbols.
bool Lh5Decoder::read_single(int bits, int count, Table* table) {
  std::uint32_t only = 0;
  if (!get(bits, &only)) return false;
  if (only >= static_cast<std::uint32_t>(count)) return fail();
  table->single = static_cast<int>(only);
  table->bits = 0;
  table->entries.clear();
  return true;
}

// The lengths of the temporary and position tables (see lh5_block.cpp's
// write_pt_lengths): their count, then each in 3 bits, 7 and more as "111"
// followed by a "1" for each step further and a closing "0"; after the
// entry before `special`, 2 bits of zero lengths that follow. A count of 0
// sends the table's one symbol instead.
bool Lh5Decoder::read_pt_lengths(int count, int count_bits, int special, Table* table) {
  std::uint32_t n = 0;
  if (!get(count_bits, &n)) return false;
  if (n == 0) return read_single(count_bits, count, table);
  if (n > static_cast<std::uint32_t>(count)) return fail();
  std::vector<std::uint8_t> lengths(static_cast<std::size_t>(count), 0);
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t len = 0;
    if (!get(3, &len)) return false;
    if (len == 7) {
      for (std::uint32_t bit = 1; bit == 1;) {
        if (!get(1, &bit)) return false;
        if (bit == 1 && ++len > kMaxCodeBits) return fail();
      }
    }
    lengths[i++] = static_cast<std::uint8_t>(len);
    if (static_cast<int>(i) == special) {
      std::uint32_t zeros = 0;
      if (!get(2, &zeros)) return false;
      if (i + zeros > n) return fail();
      i += zeros;
    }
  }
  return build(lengths, table);
}

// The lengths of the literal/length codes (see lh5_block.cpp's
// walk_c_lengths), each through the temporary table: a length k as k + 2,
// one zero as 0, 3 to 18 zeros as 1 and 4 bits, 20 and more as 2 and 9
// bits. A count of 0 sends the table's one symbol instead.
bool Lh5Decoder::read_c_lengths() {
  std::uint32_t n = 0;
  if (!get(kCBits, &n)) return false;
  if (n == 0) return read_single(kCBits, kNC, &c_);
  if (n > static_cast<std::uint32_t>(kNC)) return fail();
  std::vector<std::uint8_t> lengths(kNC, 0);
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t sym = 0;
    if (!decode(t_, &sym)) return false;
    if (sym > 2) {
      lengths[i++] = static_cast<std::uint8_t>(sym - 2);
      continue;
    }
    std::uint32_t zeros = 1;
    if (sym == 1) {
      if (!get(4, &zeros)) return false;
      zeros += 3;
    } else if (sym == 2) {
      if (!get(kCBits, &zeros)) return false;
      zeros += 20;
    }
    if (i + zeros > n) return fail();
    i += zeros;
  }
  return build(lengths, &c_);
}

bool Lh5Decoder::start_block() {
  if (!get(16, &block_left_)) return false;
  if (block_left_ == 0) return fail();
  return read_pt_lengths(kNT, kTBits, 3, &t_) && read_c_lengths() && read_pt_lengths(kNP, kPBits, -1, &p_);
}

bool Lh5Decoder::unpack(std::uint8_t* out, std::size_t size) {
  constexpr std::size_t kMask = kWindow - 1;
  for (std::size_t done = 0; done < size;) {
    if (match_left_ > 0) {
      const std::uint8_t b = window_[(produced_ - match_distance_) & kMask];
      window_[produced_++ & kMask] = b;
      out[done++] = b;
      --match_left_;
      continue;
    }
    if (damaged_) return false;
    if (block_left_ == 0 && !start_block()) return false;
    --block_left_;
    std::uint32_t code = 0;
    if (!decode(c_, &code)) return false;
    if (code < 256) {
      const auto b = static_cast<std::uint8_t>(code);
      window_[produced_++ & kMask] = b;
      out[done++] = b;
      continue;
    }
    std::uint32_t bits = 0;
    if (!decode(p_, &bits)) return false;
    std::uint32_t offset = bits;
    if (bits > 1) {
      std::uint32_t low = 0;
      if (!get(static_cast<int>(bits) - 1, &low)) return false;
      offset = (1u << (bits - 1)) + low;
    }
    // A match reaching back before the first byte copies nothing of the file.
    if (offset + 1 > produced_) return fail();
    match_distance_ = offset + 1;
    match_left_ = code - 256 + kLh5MinMatch;
  }
  return !damaged_;
}

bool Lh5Decoder::finished() {
  if (damaged_ || match_left_ != 0 || block_left_ != 0) return false;
  std::uint8_t byte = 0;
  if (next_byte(&byte)) return false;
  const int left = acc_bits_ - blank_bits_;
  return left < 8 && (acc_ >> blank_bits_) == 0;
}

}  // namespace zq::archive
