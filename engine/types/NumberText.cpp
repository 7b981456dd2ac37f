// Number reading and writing for the host types (see NumberText.h). Uses std::from_chars and
// std::to_chars, which are exact, locale-free and do not allocate.
#include "engine/types/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace asaengine::types::detail {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view t) {
    std::size_t b = 0, e = t.size();
    while (b < e && (t[b] == ' ' || t[b] == '\t'))
        ++b;
    while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t'))
        --e;
    return t.substr(b, e - b);
}

// Digits beyond this in a decimal text are refused: no column holds more than 127 of them.
constexpr int kMaxDigits = 400;

} // namespace

bool ParseNumber(std::string_view text, Number& out) {
    text = Trim(text);
    if (text.empty()) return false;
    bool neg = false;
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return false;
    bool all_digits = true;
    for (char c : body)
        if (!IsDigit(c)) {
            all_digits = false;
            break;
        }
    if (all_digits) {
        std::uint64_t u = 0;
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), u);
        if (ec != std::errc() || end != body.data() + body.size()) return false; // beyond 64 bits
        out.kind = Number::Integer;
        out.i = neg ? -static_cast<__int128>(u) : static_cast<__int128>(u);
        return true;
    }
    if (body[0] == '+' || body[0] == '-') return false; // a second sign
    double d = 0.0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(d)) return false;
    out.kind = Number::Real;
    out.d = neg ? -d : d;
    return true;
}

bool NumberToInteger(const Number& n, __int128& out) {
    if (n.kind == Number::Integer) {
        out = n.i;
        return true;
    }
    if (!std::isfinite(n.d)) return false;
    const double t = std::trunc(n.d);
    // 2^64 and -2^63 bound every host integer type; beyond them no range check can pass anyway.
    if (t >= 18446744073709551616.0 || t < -9223372036854775808.0) return false;
    out = t < 0 ? static_cast<__int128>(static_cast<std::int64_t>(t))
                : static_cast<__int128>(static_cast<std::uint64_t>(t));
    return true;
}

double NumberToDouble(const Number& n) {
    return n.kind == Number::Integer ? static_cast<double>(n.i) : n.d;
}

std::size_t FormatInteger(__int128 v, char* out) {
    char tmp[kNumberTextMax];
    std::size_t n = 0;
    const bool neg = v < 0;
    unsigned __int128 u =
        neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    // 128-bit division is a library call; every value a column holds fits 64 bits.
    if (u <= UINT64_MAX) {
        auto u64 = static_cast<std::uint64_t>(u);
        do {
            tmp[n++] = static_cast<char>('0' + u64 % 10);
            u64 /= 10;
        } while (u64 != 0);
    } else {
        do {
            tmp[n++] = static_cast<char>('0' + static_cast<int>(u % 10));
            u /= 10;
        } while (u != 0);
    }
    std::size_t len = 0;
    if (neg) out[len++] = '-';
    while (n > 0)
        out[len++] = tmp[--n];
    return len;
}

std::size_t FormatDouble(double d, char* out) {
    auto [end, ec] = std::to_chars(out, out + kNumberTextMax, d);
    if (ec != std::errc()) return 0; // cannot happen: the shortest form of a double fits
    return static_cast<std::size_t>(end - out);
}

bool NormaliseDecimal(std::string_view t, int scale, char* out, std::size_t cap, std::size_t& len,
                      int& int_digits) {
    if (scale < 0 || scale > kMaxDigits) return false;
    t = Trim(t);
    std::size_t pos = 0;
    bool neg = false;
    if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        neg = t[pos] == '-';
        ++pos;
    }
    // The value is 0.dig[0..nd) x 10^point.
    char dig[kMaxDigits];
    int nd = 0, point = 0, seen = 0;
    bool after_point = false;
    for (; pos < t.size(); ++pos) {
        const char c = t[pos];
        if (IsDigit(c)) {
            ++seen;
            if (nd == 0 && c == '0') {
                if (after_point) --point;
                continue;
            }
            if (nd >= kMaxDigits) return false;
            dig[nd++] = c;
            if (!after_point) ++point;
        } else if (c == '.' && !after_point) {
            after_point = true;
        } else {
            break;
        }
    }
    if (seen == 0) return false;
    if (pos < t.size() && (t[pos] == 'e' || t[pos] == 'E')) {
        ++pos;
        bool eneg = false;
        if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
            eneg = t[pos] == '-';
            ++pos;
        }
        int e = 0, ed = 0;
        while (pos < t.size() && IsDigit(t[pos])) {
            if (++ed > 4) return false;
            e = e * 10 + (t[pos++] - '0');
        }
        if (ed == 0) return false;
        point += eneg ? -e : e;
    }
    if (pos != t.size()) return false;
    if (nd == 0) point = 0;

    // K = round(value x 10^scale): the digits dig[0..r) (zero-extended), rounded on dig[r].
    const int r = point + scale;
    if (r > kMaxDigits) return false;
    char kept[kMaxDigits + 1];
    int nk = 0;
    for (int k = 0; k < r; ++k)
        kept[nk++] = k < nd ? dig[k] : '0';
    const bool round_up = r >= 0 && r < nd && dig[r] >= '5';
    if (round_up) {
        int k = nk - 1;
        while (k >= 0 && kept[k] == '9')
            kept[k--] = '0';
        if (k >= 0) {
            ++kept[k];
        } else {
            std::memmove(kept + 1, kept, static_cast<std::size_t>(nk));
            kept[0] = '1';
            ++nk;
        }
    }
    int first = 0; // strip leading zeros of K
    while (first < nk && kept[first] == '0')
        ++first;
    const int kd = nk - first;
    if (kd == 0) neg = false; // no "-0.00"

    int_digits = kd > scale ? kd - scale : 0;
    const std::size_t need = (neg ? 1 : 0) + static_cast<std::size_t>(int_digits > 0 ? int_digits : 1) +
                             (scale > 0 ? 1 + static_cast<std::size_t>(scale) : 0);
    if (need > cap) return false;
    std::size_t n = 0;
    if (neg) out[n++] = '-';
    if (int_digits == 0) {
        out[n++] = '0';
    } else {
        std::memcpy(out + n, kept + first, static_cast<std::size_t>(int_digits));
        n += static_cast<std::size_t>(int_digits);
    }
    if (scale > 0) {
        out[n++] = '.';
        for (int k = 0; k < scale - kd; ++k)
            out[n++] = '0';
        const int frac_from = kd > scale ? first + int_digits : first;
        const int frac_len = kd > scale ? scale : kd;
        std::memcpy(out + n, kept + frac_from, static_cast<std::size_t>(frac_len));
        n += static_cast<std::size_t>(frac_len);
    }
    len = n;
    return true;
}

bool NormaliseDecimal(double d, int scale, char* out, std::size_t cap, std::size_t& len, int& int_digits) {
    if (!std::isfinite(d) || scale < 0 || scale > 127) return false;
    // The binary value's exact decimals (a double has at most 1074), cut after the first one below
    // the scale: rounding half away from zero looks at that digit alone. to_chars rounding to the
    // scale itself would take a tie to the even digit (3.125 would give 3.12).
    constexpr int kExactDecimals = 1074;
    char buf[1 + 309 + 1 + kExactDecimals];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, kExactDecimals);
    if (ec != std::errc()) return false;
    char* point = std::find(buf, end, '.');
    if (point != end && end - point > scale + 2) end = point + scale + 2;
    return NormaliseDecimal(std::string_view(buf, static_cast<std::size_t>(end - buf)), scale, out, cap, len,
                            int_digits);
}

} // namespace asaengine::types::detail
