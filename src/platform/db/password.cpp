#include "platform/db/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/db/error.h"

namespace zq::db {

namespace {

std::vector<std::uint8_t> derive(std::string_view password, const std::vector<std::uint8_t>& salt, int iterations) {
  std::vector<std::uint8_t> out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1) {
    throw jet_error(err::kEngine, {"PKCS5_PBKDF2_HMAC"});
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
