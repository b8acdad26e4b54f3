#include "platform/archive/lh5_block.h"

#include "platform/archive/huffman.h"

namespace zq::archive {

namespace {

constexpr int kNC = 256 + kLh5MaxMatch - kLh5MinMatch + 1;  // 510 literal/length codes
constexpr int kNP = kLh5DictBits + 1;                       // 14 position codes
constexpr int kNT = 19;                                      // codes of the length table
constexpr int kCBits = 9;
constexpr int kPBits = 4;
constexpr int kTBits = 5;
constexpr int kMaxCodeBits = 16;

int position_symbol(unsigned offset) {
  int bits = 0;
  while (offset) {
    ++bits;
    offset >>= 1;
  }
  return bits;
}

// Trims trailing zero lengths; returns how many lengths are sent.
int sent_count(const std::vector<std::uint8_t>& len) {
  int n = static_cast<int>(len.size());
  while (n > 0 && len[static_cast<std::size_t>(n) - 1] == 0) --n;
  return n;
}

// Lengths of the temporary and position trees: 3 bits for 0 to 6, else
// 7 as "111" followed by one "1" per further step and a closing "0". After
// the entry before `special` (the length table's third) come 2 bits that
// skip up to three zero lengths.
void write_pt_lengths(const std::vector<std::uint8_t>& len, int count_bits, int special, BitWriter& out) {
  const int n = sent_count(len);
  out.put(count_bits, static_cast<std::uint32_t>(n));
  int i = 0;
  while (i < n) {
    const int k = len[static_cast<std::size_t>(i++)];
    if (k <= 6) {
      out.put(3, static_cast<std::uint32_t>(k));
    } else {
      out.put(k - 3, (1u << (k - 3)) - 2);
    }
    if (i == special) {
      int skip = 0;
      while (skip < 3 && i < n && len[static_cast<std::size_t>(i)] == 0) {
        ++i;
        ++skip;
      }
      out.put(2, static_cast<std::uint32_t>(skip));
    }
  }
}

// Walks the literal/length code lengths as they are sent: a non-zero length
// k as symbol k + 2; runs of zeros as symbol 0 (one zero), 1 (3 to 18 zeros,
// 4 more bits) or 2 (20 or more, 9 more bits); 19 zeros as 0 then 1.
template <typename Emit>
void walk_c_lengths(const std::vector<std::uint8_t>& c_len, Emit emit) {
  const int n = sent_count(c_len);
  int i = 0;
  while (i < n) {
    const int k = c_len[static_cast<std::size_t>(i++)];
    if (k != 0) {
      emit(k + 2, 0, 0);
      continue;
    }
    int run = 1;
    while (i < n && c_len[static_cast<std::size_t>(i)] == 0) {
      ++i;
      ++run;
    }
    if (run <= 2) {
      for (int r = 0; r < run; ++r) emit(0, 0, 0);
    } else if (run <= 18) {
      emit(1, 4, run - 3);
    } else if (run == 19) {
      emit(0, 0, 0);
      emit(1, 4, 15);
    } else {
      emit(2, kCBits, run - 20);
    }
  }
}

}  // namespace

void write_lh5_block(const std::vector<Lh5Code>& codes, BitWriter& out) {
  std::vector<std::uint32_t> c_freq(kNC, 0);
  std::vector<std::uint32_t> p_freq(kNP, 0);
  for (const auto& c : codes) {
    ++c_freq[c.code];
    if (c.code >= 256) ++p_freq[static_cast<std::size_t>(position_symbol(c.offset))];
  }
  const auto c_len = huffman_lengths(c_freq, kMaxCodeBits);
  const auto c_code = canonical_codes(c_len);
  const auto p_len = huffman_lengths(p_freq, kMaxCodeBits);
  const auto p_code = canonical_codes(p_len);

  out.put(16, static_cast<std::uint32_t>(codes.size()));

  int c_last = 0;
  if (used_symbols(c_freq, &c_last) >= 2) {
    std::vector<std::uint32_t> t_freq(kNT, 0);
    walk_c_lengths(c_len, [&](int sym, int, int) { ++t_freq[static_cast<std::size_t>(sym)]; });
    const auto t_len = huffman_lengths(t_freq, kMaxCodeBits);
    const auto t_code = canonical_codes(t_len);
    int t_last = 0;
    if (used_symbols(t_freq, &t_last) >= 2) {
      write_pt_lengths(t_len, kTBits, 3, out);
    } else {
      out.put(kTBits, 0);
      out.put(kTBits, static_cast<std::uint32_t>(t_last));
    }
    out.put(kCBits, static_cast<std::uint32_t>(sent_count(c_len)));
    walk_c_lengths(c_len, [&](int sym, int extra_bits, int extra) {
      out.put(t_len[static_cast<std::size_t>(sym)], t_code[static_cast<std::size_t>(sym)]);
      out.put(extra_bits, static_cast<std::uint32_t>(extra));
    });
  } else {
    out.put(kTBits, 0);
    out.put(kTBits, 0);
    out.put(kCBits, 0);
    out.put(kCBits, static_cast<std::uint32_t>(c_last));
  }

  int p_last = 0;
  if (used_symbols(p_freq, &p_last) >= 2) {
    write_pt_lengths(p_len, kPBits, -1, out);
  } else {
    out.put(kPBits, 0);
    out.put(kPBits, static_cast<std::uint32_t>(p_last));
  }

  for (const auto& c : codes) {
    out.put(c_len[c.code], c_code[c.code]);
    if (c.code < 256) continue;
    const int sym = position_symbol(c.offset);
    out.put(p_len[static_cast<std::size_t>(sym)], p_code[static_cast<std::size_t>(sym)]);
    if (sym > 1) out.put(sym - 1, c.offset - (1u << (sym - 1)));
  }
}

}  // namespace zq::archive
