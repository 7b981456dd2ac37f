// Password storage of the user table: PBKDF2-HMAC-SHA256 over a random salt, so a database file
// never holds a password in the clear nor a hash that one table lookup would reverse.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace asaengine::catalog {

struct PasswordHash {
    std::string salt;   // 16 random bytes
    std::string digest; // 32 bytes
    int iterations = 0;
};

constexpr int kPasswordIterations = 10000;

// A fresh salt from the system's random source; false when none could be read.
bool NewPasswordHash(std::string_view password, PasswordHash& out, int iterations = kPasswordIterations);

// Recomputes the digest for password and compares in constant time.
bool VerifyPassword(std::string_view password, const PasswordHash& stored);

// Exposed for tests against published vectors.
std::string Sha256(std::string_view data);
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, std::size_t length);

} // namespace asaengine::catalog
