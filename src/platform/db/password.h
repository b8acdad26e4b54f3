// Password verifiers: a salted PBKDF2-SHA256 digest of a password, stored in
// place of the password itself. Database files keep one for their password;
// workgroup files keep one per user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zq::db {

struct PasswordVerifier {
  std::vector<std::uint8_t> salt;
  int iterations = 0;
  std::vector<std::uint8_t> digest;
};

inline constexpr int kPasswordIterations = 100000;
// The most iterations a stored verifier may ask for: a larger count (or one
// below 1) is a damaged or tampered file, refused before any digest is made.
inline constexpr int kMaxPasswordIterations = 10000000;

// The iteration count a file stores (as text or as an integer), when it lies
// within 1..kMaxPasswordIterations; nullopt otherwise.
std::optional<int> stored_iterations(std::string_view text);
std::optional<int> stored_iterations(std::int64_t count);

// A fresh random salt and the digest of `password`.
PasswordVerifier make_password_verifier(std::string_view password, int iterations = kPasswordIterations);

// True when `password` gives the verifier's digest (compared in constant time).
bool check_password(const PasswordVerifier& v, std::string_view password);

// check_password of two verifiers, their derivations made at once: on a
// processor with SHA instructions, in about the time of one.
std::array<bool, 2> check_passwords(const PasswordVerifier& a, std::string_view password_a,
                                    const PasswordVerifier& b, std::string_view password_b);

// A quick digest of `password` bound to the verifier (its salt and digest):
// kept in memory for a password that passed check_password, it lets the same
// file be opened again without the slow derivation.
std::vector<std::uint8_t> quick_digest(const PasswordVerifier& v, std::string_view password);

}  // namespace zq::db
