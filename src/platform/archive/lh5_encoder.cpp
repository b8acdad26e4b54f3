/*
 * Compresses a byte stream into -lh5- blocks. feed appends input to buf_ and parses all but the
 * last kLh5MaxMatch bytes, so no match is cut short by input still to come; finish parses the
 * rest, writes the last partial block and pads the final byte; drain moves the bytes written so
 * far to the caller. Matches come from hash chains over 3-byte prefixes: head_ holds each hash's
 * latest absolute position and prev_, indexed by absolute position modulo the window, the older
 * position with the same hash. compact drops bytes behind the window, and base_ keeps the absolute
 * position of buf_[0].
 */
#include "platform/archive/lh5_encoder.h"

#include <algorithm>
#include <cstring>

namespace zq::archive {

namespace {

constexpr std::size_t kWindow = std::size_t{1} << kLh5DictBits;
// The farthest match reaches kWindow - 1 bytes back, one short of what the
// format allows, so that no decoder's ring buffer is stretched to its edge.
constexpr std::size_t kMaxDistance = kWindow - 1;
constexpr int kHashBits = 15;
constexpr std::size_t kHashSize = std::size_t{1} << kHashBits;
constexpr int kMaxChain = 64;      // candidates looked at per position
constexpr std::size_t kCompactAt = std::size_t{1} << 20;

std::size_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  // Multiplicative hash: the top kHashBits bits of the 32-bit product.
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

Lh5Encoder::Lh5Encoder() : head_(kHashSize, -1), prev_(kWindow, -1) {
  codes_.reserve(kLh5MaxBlockCodes);
}

void Lh5Encoder::feed(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // Input goes in slices of at most kCompactAt bytes, each parsed before the next, so buf_ stays
    // near kCompactAt plus a window and kLh5MaxMatch bytes.
    if (buf_.size() >= kCompactAt) compact();
    const std::size_t take = std::min(size, kCompactAt);
    buf_.insert(buf_.end(), data, data + take);
    data += take;
    size -= take;
    parse(false);
  }
}

void Lh5Encoder::finish() {
  parse(true);
  if (!codes_.empty()) {
    write_lh5_block(codes_, out_);
    codes_.clear();
  }
  out_.flush();
}

void Lh5Encoder::drain(std::vector<std::uint8_t>* out) {
  auto& bytes = out_.bytes();
  out->insert(out->end(), bytes.begin(), bytes.end());
  bytes.clear();
}

// Drops the bytes that lie wholly behind the window.
void Lh5Encoder::compact() {
  // Until pos_ passes kWindow nothing lies wholly behind the window.
  if (pos_ <= kWindow) return;
  const std::size_t drop = pos_ - kWindow;
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
  base_ += drop;
  pos_ -= drop;
}

void Lh5Encoder::insert(std::size_t pos) {
  // A hash needs three bytes, so the last two positions of the input never enter a chain.
  if (pos + 3 > buf_.size()) return;
  const auto h = hash3(&buf_[pos]);
  const std::int64_t abs = static_cast<std::int64_t>(base_ + pos);
  prev_[static_cast<std::size_t>(abs) & (kWindow - 1)] = head_[h];
  head_[h] = abs;
}

int Lh5Encoder::longest_match(std::size_t pos, std::size_t avail, unsigned* distance) const {
  const std::size_t max_len = std::min<std::size_t>(avail, kLh5MaxMatch);
  if (max_len < static_cast<std::size_t>(kLh5MinMatch)) return 0;
  const std::int64_t here = static_cast<std::int64_t>(base_ + pos);
  const std::uint8_t* cur = &buf_[pos];
  std::int64_t cand = head_[hash3(cur)];
  int best = 0;
  for (int chain = 0; chain < kMaxChain && cand >= 0; ++chain) {
    const std::int64_t dist = here - cand;
    // Chains run from newer to older positions, so once one candidate is too far, all later ones
    // are too.
    if (dist <= 0 || dist > static_cast<std::int64_t>(kMaxDistance)) break;
    const std::uint8_t* old = cur - dist;
    // A candidate can only beat best if it also matches at index best, so others are skipped
    // without a full compare.
    if (old[best] == cur[best]) {
      std::size_t len = 0;
      while (len < max_len && old[len] == cur[len]) ++len;
      if (static_cast<int>(len) > best) {
        best = static_cast<int>(len);
        *distance = static_cast<unsigned>(dist);
        if (len == max_len) break;
      }
    }
    const std::int64_t next = prev_[static_cast<std::size_t>(cand) & (kWindow - 1)];
    if (next >= cand) break;  // the slot was reused by a newer byte
    cand = next;
  }
  return best >= kLh5MinMatch ? best : 0;
}

void Lh5Encoder::emit(Lh5Code code) {
  codes_.push_back(code);
  if (codes_.size() == static_cast<std::size_t>(kLh5MaxBlockCodes)) {
    write_lh5_block(codes_, out_);
    codes_.clear();
  }
}

// Greedy parse with one step of lazy evaluation: a match is put off by one
// byte when the next byte starts a longer one.
void Lh5Encoder::parse(bool final) {
  // Holding back kLh5MaxMatch bytes lets every match before the end see its full possible length.
  const std::size_t keep = final ? 0 : kLh5MaxMatch;
  while (pos_ + keep < buf_.size()) {
    const std::size_t avail = buf_.size() - pos_;
    unsigned dist = 0;
    int len = longest_match(pos_, avail, &dist);
    // Inserting pos_ after its own lookup keeps distance above zero, yet lets the lookup at pos_ +
    // 1 find pos_ at distance 1.
    insert(pos_);
    if (len > 0 && len < kLh5MaxMatch && avail > 1) {
      unsigned next_dist = 0;
      const int next_len = longest_match(pos_ + 1, avail - 1, &next_dist);
      // Lazy step: a match of 3 here and of 5 at the next byte sends this byte as a literal, and
      // the next pass takes the 5.
      if (next_len > len) {
        emit({buf_[pos_], 0});
        ++pos_;
        continue;
      }
    }
    if (len == 0) {
      emit({buf_[pos_], 0});
      ++pos_;
      continue;
    }
    // Length 3 becomes code 256 and distance 1 becomes offset 0.
    emit({static_cast<std::uint16_t>(256 + len - kLh5MinMatch), static_cast<std::uint16_t>(dist - 1)});
    // Positions inside the match enter the chains too, so later matches can reach back into it.
    for (int k = 1; k < len; ++k) insert(pos_ + static_cast<std::size_t>(k));
    pos_ += static_cast<std::size_t>(len);
  }
}

}  // namespace zq::archive
