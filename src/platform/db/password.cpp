#include "platform/db/password.h"

// The derivation works on SHA-256's block function directly, which OpenSSL 3
// still provides but marks as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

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
std::vector<std::uint8_t> derive(std::string_view password, const std::vector<std::uint8_t>& salt, int iterations) {
  Wiped<std::array<std::uint8_t, kBlock>> key;
  if (password.size() > kBlock) {
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.value.data());
  } else if (!password.empty()) {
    std::memcpy(key.value.data(), password.data(), password.size());
  }
  Wiped<std::array<std::uint8_t, kBlock>> pad;
  Wiped<SHA256_CTX> inner;
  Wiped<SHA256_CTX> outer;
  for (std::size_t i = 0; i < kBlock; ++i) pad.value[i] = key.value[i] ^ 0x36;
  SHA256_Init(&inner.value);
  SHA256_Update(&inner.value, pad.value.data(), kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) pad.value[i] = key.value[i] ^ 0x5c;
  SHA256_Init(&outer.value);
  SHA256_Update(&outer.value, pad.value.data(), kBlock);

  // U1 = HMAC(salt || INT(1)), with the library's own padding.
  Wiped<SHA256_CTX> c;
  Wiped<std::array<std::uint8_t, kDigest>> u;
  c.value = inner.value;
  SHA256_Update(&c.value, salt.data(), salt.size());
  const std::uint8_t first_block[4] = {0, 0, 0, 1};
  SHA256_Update(&c.value, first_block, sizeof first_block);
  SHA256_Final(u.value.data(), &c.value);
  c.value = outer.value;
  SHA256_Update(&c.value, u.value.data(), kDigest);
  SHA256_Final(u.value.data(), &c.value);
  std::vector<std::uint8_t> out(u.value.begin(), u.value.end());

  static const bool sha_instructions = pbkdf2::sha_instructions();
  if (sha_instructions) {
    Wiped<pbkdf2::Words> in;
    Wiped<pbkdf2::Words> out_state;
    Wiped<pbkdf2::Words> last;
    Wiped<pbkdf2::Words> sum;
    for (std::size_t i = 0; i < 8; ++i) {
      in.value[i] = inner.value.h[i];
      out_state.value[i] = outer.value.h[i];
      last.value[i] = static_cast<std::uint32_t>(u.value[4 * i]) << 24 | static_cast<std::uint32_t>(u.value[4 * i + 1]) << 16 |
                      static_cast<std::uint32_t>(u.value[4 * i + 2]) << 8 | u.value[4 * i + 3];
    }
    sum.value = last.value;
    pbkdf2::iterate(in.value, out_state.value, last.value, sum.value, iterations);
    for (std::size_t i = 0; i < 8; ++i) {
      out[4 * i] = static_cast<std::uint8_t>(sum.value[i] >> 24);
      out[4 * i + 1] = static_cast<std::uint8_t>(sum.value[i] >> 16);
      out[4 * i + 2] = static_cast<std::uint8_t>(sum.value[i] >> 8);
      out[4 * i + 3] = static_cast<std::uint8_t>(sum.value[i]);
    }
    return out;
  }

  // U2 .. Uc: the message block holds U, 0x80, zeros and the bit length 768.
  Wiped<std::array<std::uint8_t, kBlock>> block;
  block.value[kDigest] = 0x80;
  block.value[kBlock - 2] = 0x03;
  std::memcpy(block.value.data(), u.value.data(), kDigest);
  for (int i = 1; i < iterations; ++i) {
    c.value = inner.value;
    SHA256_Transform(&c.value, block.value.data());
    state_digest(c.value, block.value.data());
    c.value = outer.value;
    SHA256_Transform(&c.value, block.value.data());
    state_digest(c.value, block.value.data());
    for (std::size_t k = 0; k < kDigest; ++k) out[k] ^= block.value[k];
  }
  return out;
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
  if (v.iterations <= 0 || v.iterations > kMaxPasswordIterations || v.salt.empty() || v.digest.size() != 32) return false;
  const auto d = derive(password, v.salt, v.iterations);
  return CRYPTO_memcmp(d.data(), v.digest.data(), d.size()) == 0;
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
