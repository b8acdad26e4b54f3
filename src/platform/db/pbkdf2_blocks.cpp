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

// SHA-256's block function over the blocks of `N` independent derivations
// (each: U in w0..w3, w4..w7, then the fixed padding of a 32-byte message
// after a 64-byte key block), from `start` into `out`. The derivations'
// rounds are interleaved: each round waits on the one before it in its own
// state only, so that two fill the gaps of each other's.
template <int N>
__attribute__((target("sha,sse4.1"), always_inline)) inline void blocks(const State (&start)[N],
                                                                         const __m128i (&w0)[N],
                                                                         const __m128i (&w4)[N], State (&out)[N]) {
  // Words 8 to 15: 0x80 after the message, zeros, and its length in bits
  // ((64 + 32) * 8).
  const __m128i pad8 = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
  const __m128i pad12 = _mm_set_epi32(0x300, 0, 0, 0);
  __m128i m[N][4];
  __m128i s0[N];
  __m128i s1[N];
  for (int l = 0; l < N; ++l) {
    m[l][0] = w0[l];
    m[l][1] = w4[l];
    m[l][2] = pad8;
    m[l][3] = pad12;
    s0[l] = start[l].abef;
    s1[l] = start[l].cdgh;
  }
  // Unrolled whole, the message words stay registers.
#pragma GCC unroll 16
  for (int g = 0; g < 16; ++g) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g));
    __m128i msg[N];
    for (int l = 0; l < N; ++l) {
      msg[l] = _mm_add_epi32(m[l][g % 4], k);
      s1[l] = _mm_sha256rnds2_epu32(s1[l], s0[l], msg[l]);
    }
    if (g >= 3 && g <= 14) {
      // The next four words of the schedule into the register of the words
      // sixteen before them.
      for (int l = 0; l < N; ++l) {
        __m128i& next = m[l][(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(m[l][g % 4], m[l][(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, m[l][g % 4]);
      }
    }
    for (int l = 0; l < N; ++l) {
      msg[l] = _mm_shuffle_epi32(msg[l], 0x0E);
      s0[l] = _mm_sha256rnds2_epu32(s0[l], s1[l], msg[l]);
    }
    if (g >= 1 && g <= 12) {
      for (int l = 0; l < N; ++l) m[l][(g + 3) % 4] = _mm_sha256msg1_epu32(m[l][(g + 3) % 4], m[l][g % 4]);
    }
  }
  for (int l = 0; l < N; ++l) out[l] = State{_mm_add_epi32(s0[l], start[l].abef), _mm_add_epi32(s1[l], start[l].cdgh)};
}

// Iterations 2 to n of `N` derivations at once (see iterate).
template <int N>
__attribute__((target("sha,sse4.1"), always_inline)) inline void iterate_lanes(const Words* const (&inner)[N],
                                                                                const Words* const (&outer)[N],
                                                                                Words* const (&u)[N],
                                                                                Words* const (&sum)[N], int n) {
  const auto load = [](const Words& w, int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data() + at));
  };
  const auto store = [](Words& w, int at, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.data() + at), v);
  };
  State in[N];
  State out[N];
  __m128i u0[N], u4[N], sum0[N], sum4[N];
  for (int l = 0; l < N; ++l) {
    in[l] = to_state(*inner[l]);
    out[l] = to_state(*outer[l]);
    u0[l] = load(*u[l], 0);
    u4[l] = load(*u[l], 4);
    sum0[l] = load(*sum[l], 0);
    sum4[l] = load(*sum[l], 4);
  }
  for (int i = 1; i < n; ++i) {
    State t[N];
    __m128i t0[N], t4[N];
    blocks<N>(in, u0, u4, t);
    for (int l = 0; l < N; ++l) to_words(t[l], t0[l], t4[l]);
    blocks<N>(out, t0, t4, t);
    for (int l = 0; l < N; ++l) {
      to_words(t[l], u0[l], u4[l]);
      sum0[l] = _mm_xor_si128(sum0[l], u0[l]);
      sum4[l] = _mm_xor_si128(sum4[l], u4[l]);
    }
  }
  for (int l = 0; l < N; ++l) {
    store(*u[l], 0, u0[l]);
    store(*u[l], 4, u4[l]);
    store(*sum[l], 0, sum0[l]);
    store(*sum[l], 4, sum4[l]);
  }
}

bool has_sha_instructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return (b & bit_SHA) != 0;
}

}  // namespace

bool sha_instructions() {
  static const bool has = has_sha_instructions();
  return has;
}

__attribute__((target("sha,sse4.1"))) void iterate(const Words& inner, const Words& outer, Words& u, Words& sum,
                                                   int n) {
  iterate_lanes<1>({&inner}, {&outer}, {&u}, {&sum}, n);
}

__attribute__((target("sha,sse4.1"))) void iterate2(const Words& inner_a, const Words& outer_a, Words& u_a,
                                                    Words& sum_a, const Words& inner_b, const Words& outer_b,
                                                    Words& u_b, Words& sum_b, int n) {
  iterate_lanes<2>({&inner_a, &inner_b}, {&outer_a, &outer_b}, {&u_a, &u_b}, {&sum_a, &sum_b}, n);
}

#else

bool sha_instructions() { return false; }
void iterate(const Words&, const Words&, Words&, Words&, int) {}
void iterate2(const Words&, const Words&, Words&, Words&, const Words&, const Words&, Words&, Words&, int) {}

#endif

}  // namespace zq::db::pbkdf2
