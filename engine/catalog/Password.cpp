// SHA-256 and PBKDF2-HMAC-SHA256 (RFC 8018) for the user table, through the system's libcrypto.
#include "engine/catalog/Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <sys/random.h>

namespace asaengine::catalog {

namespace {

bool RandomBytes(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out.data() + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace

std::string Sha256(std::string_view data) {
    std::string out(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
           reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// An empty string on failure (the library refused the parameters or ran out of memory): no
// digest then compares equal to a stored one.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, std::size_t length) {
    if (iterations < 1 || length == 0) return {};
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(length),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

bool NewPasswordHash(std::string_view password, PasswordHash& out, int iterations) {
    if (!RandomBytes(out.salt, 16)) return false;
    out.iterations = iterations;
    out.digest = Pbkdf2Sha256(password, out.salt, iterations, 32);
    return out.digest.size() == 32;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
    if (stored.iterations < 1 || stored.digest.size() != 32) return false;
    const std::string d = Pbkdf2Sha256(password, stored.salt, stored.iterations, 32);
    if (d.size() != 32) return false;
    return CRYPTO_memcmp(d.data(), stored.digest.data(), 32) == 0;
}

} // namespace asaengine::catalog
