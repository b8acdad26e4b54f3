// Password verifiers: a salted PBKDF2-SHA256 digest of a password, kept in
// place of the password itself. The text form carries its own parameters,
// "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>", so a verifier written
// with other parameters still checks.
#pragma once

#include <string>
#include <string_view>

namespace zq::db {

// Makes a verifier for `password` with a fresh random salt.
std::string make_password_verifier(std::string_view password);

// True when `password` matches `verifier`. A malformed verifier matches no
// password. The digests are compared in constant time.
bool check_password(std::string_view password, std::string_view verifier);

}  // namespace zq::db
