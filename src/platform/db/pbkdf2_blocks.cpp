#include "platform/db/pbkdf2_blocks.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zq::db::pbkdf2 {

#if defined(__x86_64__)

namespace {

alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// A state as the instructions hold it: (a, b, e, f) and (c, d, g, h).
struct State {
  __m128i abef;
  __m128i cdgh;
};

__attribute__((target("sha,sse4.1"))) State to_state(const Words& w) {
  const __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data())), 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data() + 4)), 0x1B);
  return State{_mm_alignr_epi8(abcd, efgh, 8), _mm_blend_epi16(efgh, abcd, 0xF0)};
}

// The state's words a to h, as two vectors of four: the digest's words in
// the order a message block takes them.
__attribute__((target("sha,sse4.1"), always_inline)) inline void to_words(const State& s, __m128i& abcd, __m128i& efgh) {
  const __m128i feba = _mm_shuffle_epi32(s.abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(s.cdgh, 0xB1);
  abcd = _mm_blend_epi16(feba, dchg, 0xF0);
  efgh = _mm_alignr_epi8(dchg, feba, 8);
}

// SHA-256's block function from `start` over the block (w0..w3, w4..w7, and
// the fixed padding of a 32-byte message after a 64-byte key block).
__attribute__((target("sha,sse4.1"), always_inline)) inline State block(const State& start, __m128i w0, __m128i w4) {
  // Words 8 to 15: 0x80 after the message, zeros, and its length in bits
  // ((64 + 32) * 8).
  __m128i m[4] = {w0, w4, _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u)), _mm_set_epi32(0x300, 0, 0, 0)};
  __m128i s0 = start.abef;
  __m128i s1 = start.cdgh;
  // Unrolled whole, the four message registers stay registers.
#pragma GCC unroll 16
  for (int g = 0; g < 16; ++g) {
    __m128i msg = _mm_add_epi32(m[g % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
    s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
    if (g >= 3 && g <= 14) {
      // The next four words of the schedule into the register of the
      // words sixteen before them.
      __m128i& next = m[(g + 1) % 4];
      next = _mm_add_epi32(next, _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4));
      next = _mm_sha256msg2_epu32(next, m[g % 4]);
    }
    msg = _mm_shuffle_epi32(msg, 0x0E);
    s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
    if (g >= 1 && g <= 12) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
  }
  return State{_mm_add_epi32(s0, start.abef), _mm_add_epi32(s1, start.cdgh)};
}

// Two blocks of independent states at once, their rounds interleaved: each
// round waits on the one before it in its own state only, so the two fill
// the gaps of each other's.
__attribute__((target("sha,sse4.1"), always_inline)) inline void block2(const State& start_a, __m128i a0, __m128i a4,
                                                                         State& out_a, const State& start_b,
                                                                         __m128i b0, __m128i b4, State& out_b) {
  const __m128i pad8 = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
  const __m128i pad12 = _mm_set_epi32(0x300, 0, 0, 0);
  __m128i ma[4] = {a0, a4, pad8, pad12};
  __m128i mb[4] = {b0, b4, pad8, pad12};
  __m128i sa0 = start_a.abef;
  __m128i sa1 = start_a.cdgh;
  __m128i sb0 = start_b.abef;
  __m128i sb1 = start_b.cdgh;
#pragma GCC unroll 16
  for (int g = 0; g < 16; ++g) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g));
    __m128i msg_a = _mm_add_epi32(ma[g % 4], k);
    __m128i msg_b = _mm_add_epi32(mb[g % 4], k);
    sa1 = _mm_sha256rnds2_epu32(sa1, sa0, msg_a);
    sb1 = _mm_sha256rnds2_epu32(sb1, sb0, msg_b);
    if (g >= 3 && g <= 14) {
      __m128i& next_a = ma[(g + 1) % 4];
      __m128i& next_b = mb[(g + 1) % 4];
      next_a = _mm_add_epi32(next_a, _mm_alignr_epi8(ma[g % 4], ma[(g + 3) % 4], 4));
      next_b = _mm_add_epi32(next_b, _mm_alignr_epi8(mb[g % 4], mb[(g + 3) % 4], 4));
      next_a = _mm_sha256msg2_epu32(next_a, ma[g % 4]);
      next_b = _mm_sha256msg2_epu32(next_b, mb[g % 4]);
    }
    msg_a = _mm_shuffle_epi32(msg_a, 0x0E);
    msg_b = _mm_shuffle_epi32(msg_b, 0x0E);
    sa0 = _mm_sha256rnds2_epu32(sa0, sa1, msg_a);
    sb0 = _mm_sha256rnds2_epu32(sb0, sb1, msg_b);
    if (g >= 1 && g <= 12) {
      ma[(g + 3) % 4] = _mm_sha256msg1_epu32(ma[(g + 3) % 4], ma[g % 4]);
      mb[(g + 3) % 4] = _mm_sha256msg1_epu32(mb[(g + 3) % 4], mb[g % 4]);
    }
  }
  out_a = State{_mm_add_epi32(sa0, start_a.abef), _mm_add_epi32(sa1, start_a.cdgh)};
  out_b = State{_mm_add_epi32(sb0, start_b.abef), _mm_add_epi32(sb1, start_b.cdgh)};
}

}  // namespace

bool sha_instructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_SHA) != 0;
}

__attribute__((target("sha,sse4.1"))) void iterate(const Words& inner, const Words& outer, Words& u, Words& sum,
                                                   int n) {
  const State in = to_state(inner);
  const State out = to_state(outer);
  __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u.data()));
  __m128i u4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u.data() + 4));
  __m128i sum0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum.data()));
  __m128i sum4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum.data() + 4));
  for (int i = 1; i < n; ++i) {
    __m128i t0;
    __m128i t4;
    to_words(block(in, u0, u4), t0, t4);
    to_words(block(out, t0, t4), u0, u4);
    sum0 = _mm_xor_si128(sum0, u0);
    sum4 = _mm_xor_si128(sum4, u4);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u.data()), u0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u.data() + 4), u4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sum.data()), sum0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sum.data() + 4), sum4);
}

__attribute__((target("sha,sse4.1"))) void iterate2(const Words& inner_a, const Words& outer_a, Words& u_a,
                                                    Words& sum_a, const Words& inner_b, const Words& outer_b,
                                                    Words& u_b, Words& sum_b, int n) {
  const State in_a = to_state(inner_a);
  const State out_a = to_state(outer_a);
  const State in_b = to_state(inner_b);
  const State out_b = to_state(outer_b);
  const auto load = [](const Words& w, int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data() + at));
  };
  __m128i ua0 = load(u_a, 0), ua4 = load(u_a, 4), suma0 = load(sum_a, 0), suma4 = load(sum_a, 4);
  __m128i ub0 = load(u_b, 0), ub4 = load(u_b, 4), sumb0 = load(sum_b, 0), sumb4 = load(sum_b, 4);
  for (int i = 1; i < n; ++i) {
    State ta;
    State tb;
    block2(in_a, ua0, ua4, ta, in_b, ub0, ub4, tb);
    __m128i ta0, ta4, tb0, tb4;
    to_words(ta, ta0, ta4);
    to_words(tb, tb0, tb4);
    block2(out_a, ta0, ta4, ta, out_b, tb0, tb4, tb);
    to_words(ta, ua0, ua4);
    to_words(tb, ub0, ub4);
    suma0 = _mm_xor_si128(suma0, ua0);
    suma4 = _mm_xor_si128(suma4, ua4);
    sumb0 = _mm_xor_si128(sumb0, ub0);
    sumb4 = _mm_xor_si128(sumb4, ub4);
  }
  const auto store = [](Words& w, int at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.data() + at), v);
  };
  store(u_a, 0, ua0), store(u_a, 4, ua4), store(sum_a, 0, suma0), store(sum_a, 4, suma4);
  store(u_b, 0, ub0), store(u_b, 4, ub4), store(sum_b, 0, sumb0), store(sum_b, 4, sumb4);
}

#else

bool sha_instructions() { return false; }
void iterate(const Words&, const Words&, Words&, Words&, int) {}
void iterate2(const Words&, const Words&, Words&, Words&, const Words&, const Words&, Words&, Words&, int) {}

#endif

}  // namespace zq::db::pbkdf2
