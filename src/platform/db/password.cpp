#include "platform/db/password.h"

// The derivation works on SHA-256's block function directly, which OpenSSL 3
// still provides but marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/db/error.h"
#include "platform/db/pbkdf2_blocks.h"

namespace zq::db {

namespace {

constexpr std::size_t kBlock = SHA256_CBLOCK;       // 64
constexpr std::size_t kDigest = SHA256_DIGEST_LENGTH;  // 32

// Wipes the key material a derivation leaves on the stack.
template <typename T>
struct Wiped {
  T value{};
  Wiped() = default;
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { OPENSSL_cleanse(&value, sizeof value); }
};

// The digest a SHA-256 state holds after whole blocks: its words, big-endian.
void state_digest(const SHA256_CTX& c, std::uint8_t* out) {
  for (std::size_t i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(c.h[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(c.h[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(c.h[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(c.h[i]);
  }
}

// PBKDF2-HMAC-SHA256, one block of output (RFC 8018), as PKCS5_PBKDF2_HMAC
// computes it. Each iteration is two HMACs of a 32-byte message, and each
// of those, with the key's inner and outer pads hashed once beforehand,
// is exactly one more block of SHA-256: the message, its padding and its
// length in bits ((64 + 32) * 8) fill one block. So the iterations run the
// block function from the two saved states, twice each, and nothing else:
// on the processor's SHA instructions where it has them (pbkdf2_blocks.h),
// else through the library's block function.
//
// A derivation under way: the HMAC key's inner and outer states, the last
// U and the sum of the U so far.
struct Derivation {
  Wiped<SHA256_CTX> inner;
  Wiped<SHA256_CTX> outer;
  Wiped<std::array<std::uint8_t, kDigest>> u;
  Wiped<std::array<std::uint8_t, kDigest>> sum;
  int iterations = 0;

  // The key's states and U1 = HMAC(salt || INT(1)), with the library's own
  // padding.
  Derivation(std::string_view password, const std::vector<std::uint8_t>& salt, int n) : iterations(n) {
    Wiped<std::array<std::uint8_t, kBlock>> key;
    if (password.size() > kBlock) {
      SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.value.data());
    } else if (!password.empty()) {
      std::memcpy(key.value.data(), password.data(), password.size());
    }
    Wiped<std::array<std::uint8_t, kBlock>> pad;
    for (std::size_t i = 0; i < kBlock; ++i) pad.value[i] = key.value[i] ^ 0x36;
    SHA256_Init(&inner.value);
    SHA256_Update(&inner.value, pad.value.data(), kBlock);
    for (std::size_t i = 0; i < kBlock; ++i) pad.value[i] = key.value[i] ^ 0x5c;
    SHA256_Init(&outer.value);
    SHA256_Update(&outer.value, pad.value.data(), kBlock);

    Wiped<SHA256_CTX> c;
    c.value = inner.value;
    SHA256_Update(&c.value, salt.data(), salt.size());
    const std::uint8_t first_block[4] = {0, 0, 0, 1};
    SHA256_Update(&c.value, first_block, sizeof first_block);
    SHA256_Final(u.value.data(), &c.value);
    c.value = outer.value;
    SHA256_Update(&c.value, u.value.data(), kDigest);
    SHA256_Final(u.value.data(), &c.value);
    sum.value = u.value;
  }
  Derivation(const Derivation&) = delete;
  Derivation& operator=(const Derivation&) = delete;

  std::vector<std::uint8_t> result() const { return {sum.value.begin(), sum.value.end()}; }

  // U(done + 1) .. Uc through the library, from U(done) in `u`: the message
  // block holds U, 0x80, zeros and the bit length 768.
  void iterate_through_library(int done) {
    Wiped<SHA256_CTX> c;
    Wiped<std::array<std::uint8_t, kBlock>> block;
    block.value[kDigest] = 0x80;
    block.value[kBlock - 2] = 0x03;
    std::memcpy(block.value.data(), u.value.data(), kDigest);
    for (int i = done; i < iterations; ++i) {
      c.value = inner.value;
      SHA256_Transform(&c.value, block.value.data());
      state_digest(c.value, block.value.data());
      c.value = outer.value;
      SHA256_Transform(&c.value, block.value.data());
      state_digest(c.value, block.value.data());
      for (std::size_t k = 0; k < kDigest; ++k) sum.value[k] ^= block.value[k];
    }
  }
};

// A derivation's values as the SHA instructions take them (words), and back.
struct DerivationWords {
  Wiped<pbkdf2::Words> inner;
  Wiped<pbkdf2::Words> outer;
  Wiped<pbkdf2::Words> u;
  Wiped<pbkdf2::Words> sum;

  explicit DerivationWords(const Derivation& d) {
    for (std::size_t i = 0; i < 8; ++i) {
      inner.value[i] = d.inner.value.h[i];
      outer.value[i] = d.outer.value.h[i];
      u.value[i] = word_of(d.u.value, i);
      sum.value[i] = word_of(d.sum.value, i);
    }
  }
  void store(Derivation& d) const {
    for (std::size_t i = 0; i < 8; ++i) {
      put_word(d.u.value, i, u.value[i]);
      put_word(d.sum.value, i, sum.value[i]);
    }
  }
  static std::uint32_t word_of(const std::array<std::uint8_t, kDigest>& b, std::size_t i) {
    return static_cast<std::uint32_t>(b[4 * i]) << 24 | static_cast<std::uint32_t>(b[4 * i + 1]) << 16 |
           static_cast<std::uint32_t>(b[4 * i + 2]) << 8 | b[4 * i + 3];
  }
  static void put_word(std::array<std::uint8_t, kDigest>& b, std::size_t i, std::uint32_t w) {
    b[4 * i] = static_cast<std::uint8_t>(w >> 24);
    b[4 * i + 1] = static_cast<std::uint8_t>(w >> 16);
    b[4 * i + 2] = static_cast<std::uint8_t>(w >> 8);
    b[4 * i + 3] = static_cast<std::uint8_t>(w);
  }
};

// Iterations 2 to n of `d`: `done` of them already made, n - done more.
void finish(Derivation& d, int done) {
  if (d.iterations <= done) return;
  if (!pbkdf2::sha_instructions()) {
    d.iterate_through_library(done);
    return;
  }
  DerivationWords w(d);
  pbkdf2::iterate(w.inner.value, w.outer.value, w.u.value, w.sum.value, d.iterations - done + 1);
  w.store(d);
}

std::vector<std::uint8_t> derive(std::string_view password, const std::vector<std::uint8_t>& salt, int iterations) {
  Derivation d(password, salt, iterations);
  finish(d, 1);
  return d.result();
}

// Two derivations at once: on the SHA instructions, their iterations in
// common run interleaved, in about the time of one.
std::array<std::vector<std::uint8_t>, 2> derive_two(std::string_view password_a, const PasswordVerifier& a,
                                                    std::string_view password_b, const PasswordVerifier& b) {
  if (!pbkdf2::sha_instructions()) return {derive(password_a, a.salt, a.iterations), derive(password_b, b.salt, b.iterations)};
  Derivation da(password_a, a.salt, a.iterations);
  Derivation db(password_b, b.salt, b.iterations);
  const int common = std::min(a.iterations, b.iterations);
  {
    DerivationWords wa(da);
    DerivationWords wb(db);
    pbkdf2::iterate2(wa.inner.value, wa.outer.value, wa.u.value, wa.sum.value, wb.inner.value, wb.outer.value,
                     wb.u.value, wb.sum.value, common);
    wa.store(da);
    wb.store(db);
  }
  finish(da, common);
  finish(db, common);
  return {da.result(), db.result()};
}

bool verifier_usable(const PasswordVerifier& v) {
  return v.iterations > 0 && v.iterations <= kMaxPasswordIterations && !v.salt.empty() && v.digest.size() == 32;
}

bool digest_is(const std::vector<std::uint8_t>& d, const PasswordVerifier& v) {
  return CRYPTO_memcmp(d.data(), v.digest.data(), d.size()) == 0;
}

}  // namespace

PasswordVerifier make_password_verifier(std::string_view password, int iterations) {
  PasswordVerifier v;
  v.salt.resize(16);
  if (RAND_bytes(v.salt.data(), static_cast<int>(v.salt.size())) != 1) {
    throw jet_error(err::kEngine, {"RAND_bytes"});
  }
  v.iterations = iterations;
  v.digest = derive(password, v.salt, iterations);
  return v;
}

std::optional<int> stored_iterations(std::int64_t count) {
  if (count < 1 || count > kMaxPasswordIterations) return std::nullopt;
  return static_cast<int>(count);
}

std::optional<int> stored_iterations(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return stored_iterations(n);
}

bool check_password(const PasswordVerifier& v, std::string_view password) {
  return verifier_usable(v) && digest_is(derive(password, v.salt, v.iterations), v);
}

std::array<bool, 2> check_passwords(const PasswordVerifier& a, std::string_view password_a,
                                    const PasswordVerifier& b, std::string_view password_b) {
  if (!verifier_usable(a) || !verifier_usable(b)) return {check_password(a, password_a), check_password(b, password_b)};
  const auto d = derive_two(password_a, a, password_b, b);
  return {digest_is(d[0], a), digest_is(d[1], b)};
}

std::vector<std::uint8_t> quick_digest(const PasswordVerifier& v, std::string_view password) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) throw jet_error(err::kEngine, {"EVP_MD_CTX_new"});
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  EVP_DigestUpdate(ctx, v.salt.data(), v.salt.size());
  EVP_DigestUpdate(ctx, v.digest.data(), v.digest.size());
  EVP_DigestUpdate(ctx, password.data(), password.size());
  EVP_DigestFinal_ex(ctx, out.data(), &len);
  EVP_MD_CTX_free(ctx);
  out.resize(len);
  return out;
}

}  // namespace zq::db
