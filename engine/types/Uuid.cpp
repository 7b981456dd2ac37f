// UNIQUEIDENTIFIER values: the 16 bytes a client reads and writes, and the text form the database
// keeps (what NEWID() makes, and what a string conversion on the server shows).
#include <cstring>

#include "engine/types/HostTypes.h"

namespace asaengine::types {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseUuidText(std::string_view text, unsigned char* out) {
    // Optional braces around the 8-4-4-4-12 groups of hexadecimal digits.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return false;
    std::size_t k = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            continue;
        }
        const int hi = HexDigit(text[i]);
        const int lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        if (hi < 0 || lo < 0) return false;
        out[k++] = static_cast<unsigned char>(hi << 4 | lo);
        ++i;
    }
    return k == kUuidBytes;
}

void FormatUuid(const unsigned char* bytes, char* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t n = 0;
    for (std::size_t k = 0; k < kUuidBytes; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) out[n++] = '-';
        out[n++] = kHex[bytes[k] >> 4];
        out[n++] = kHex[bytes[k] & 0x0F];
    }
}

} // namespace asaengine::types
