// The iterations of PBKDF2-HMAC-SHA256 on the processor's SHA instructions,
// where it has them. An iteration is two blocks of SHA-256 from the HMAC
// key's inner and outer states; on these instructions the states and the
// running value stay in registers, without the byte order conversions and
// state copies that SHA-256's general block function needs around each call.
#pragma once

#include <array>
#include <cstdint>

namespace zq::db::pbkdf2 {

// SHA-256 state words (a to h), and a digest as its eight big-endian words.
using Words = std::array<std::uint32_t, 8>;

// Whether the processor has the SHA instructions (and SSE4.1 beside them).
bool sha_instructions();

// Iterations 2 to n of one output block: from U1 in `u` and `sum`, each
// U(i) = HMAC(U(i-1)) (one block from `inner`, then one from `outer`) is
// xored into `sum`; `u` ends as the last U. Only where sha_instructions().
void iterate(const Words& inner, const Words& outer, Words& u, Words& sum, int n);

// The same for two derivations of `n` iterations each at once: their rounds
// interleaved, in about the time of one.
void iterate2(const Words& inner_a, const Words& outer_a, Words& u_a, Words& sum_a, const Words& inner_b,
              const Words& outer_b, Words& u_b, Words& sum_b, int n);

}  // namespace zq::db::pbkdf2
