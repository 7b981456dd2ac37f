// SHA-256 (FIPS 180-4), HMAC (RFC 2104) and PBKDF2 (RFC 8018) for the user table. The engine uses
// only the C++ library, SQLite and POSIX, so the primitives live here.
#include "engine/catalog/Password.h"

#include <array>
#include <sys/random.h>

namespace asaengine::catalog {

namespace {

constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

struct Sha256State {
    std::array<std::uint32_t, 8> h{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block[64];
    std::size_t fill = 0;
    std::uint64_t total = 0;

    void Compress(const unsigned char* p) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(p[4 * i]) << 24) | (std::uint32_t(p[4 * i + 1]) << 16) |
                   (std::uint32_t(p[4 * i + 2]) << 8) | std::uint32_t(p[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            std::uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
    }
    void Update(std::string_view data) {
        total += data.size();
        for (unsigned char c : data) {
            block[fill++] = c;
            if (fill == 64) {
                Compress(block);
                fill = 0;
            }
        }
    }
    std::string Final() {
        const std::uint64_t bits = total * 8;
        unsigned char pad = 0x80;
        Update(std::string_view(reinterpret_cast<char*>(&pad), 1));
        const unsigned char zero = 0;
        while (fill != 56) Update(std::string_view(reinterpret_cast<const char*>(&zero), 1));
        unsigned char len[8];
        for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        Update(std::string_view(reinterpret_cast<char*>(len), 8));
        std::string out(32, '\0');
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<char>(h[i] >> (24 - 8 * k));
        return out;
    }
};

// HMAC with the key's pad blocks hashed once: PBKDF2 runs thousands of MACs under one key.
struct Hmac {
    Sha256State inner, outer;
    explicit Hmac(std::string_view key) {
        std::string k(key);
        if (k.size() > 64) k = Sha256(k);
        k.resize(64, '\0');
        std::string ipad(64, '\0'), opad(64, '\0');
        for (int i = 0; i < 64; ++i) {
            ipad[i] = static_cast<char>(k[i] ^ 0x36);
            opad[i] = static_cast<char>(k[i] ^ 0x5c);
        }
        inner.Update(ipad);
        outer.Update(opad);
    }
    std::string Mac(std::string_view message) const {
        Sha256State i = inner;
        i.Update(message);
        Sha256State o = outer;
        o.Update(i.Final());
        return o.Final();
    }
};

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
    Sha256State s;
    s.Update(data);
    return s.Final();
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, int iterations, std::size_t length) {
    std::string out;
    const Hmac mac(password);
    for (std::uint32_t block = 1; out.size() < length; ++block) {
        std::string s(salt);
        for (int i = 3; i >= 0; --i) s += static_cast<char>(block >> (8 * i));
        std::string u = mac.Mac(s);
        std::string t = u;
        for (int i = 1; i < iterations; ++i) {
            u = mac.Mac(u);
            for (std::size_t k = 0; k < t.size(); ++k) t[k] = static_cast<char>(t[k] ^ u[k]);
        }
        out += t;
    }
    out.resize(length);
    return out;
}

bool NewPasswordHash(std::string_view password, PasswordHash& out, int iterations) {
    if (!RandomBytes(out.salt, 16)) return false;
    out.iterations = iterations;
    out.digest = Pbkdf2Sha256(password, out.salt, iterations, 32);
    return true;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
    if (stored.iterations < 1 || stored.digest.size() != 32) return false;
    std::string d = Pbkdf2Sha256(password, stored.salt, stored.iterations, 32);
    unsigned char diff = 0;
    for (std::size_t i = 0; i < 32; ++i) diff |= static_cast<unsigned char>(d[i] ^ stored.digest[i]);
    return diff == 0;
}

} // namespace asaengine::catalog
