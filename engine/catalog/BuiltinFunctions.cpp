// SQL Anywhere's built-in functions where SQLite has none or answers otherwise: numbers (ROUND with
// negative places, MOD of fractions, RAND, COT, HEXTOINT, INTTOHEX, STR), text (ASCII, CHAR, UPPER
// and LOWER beyond ASCII, INSERTSTR, STUFF, REVERSE, PATINDEX, BYTE_SUBSTR), dates (YMD), regular
// expressions (REGEXP, SIMILAR TO, REGEXP_SUBSTR) and the statistics aggregates (STDDEV, VARIANCE,
// COVAR_*, CORR, REGR_*), which also run as window functions.
#include "engine/catalog/BuiltinFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>

#include "engine/catalog/DateFunctions.h"
#include "engine/types/Codes.h"

namespace asaengine::catalog::detail {

namespace {

std::string_view TextOf(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

bool AnyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Fails the statement with -158 "Value ... out of range for destination".
void RangeError(sqlite3_context* ctx, std::string_view value) {
    std::string msg = "SQLCODE -158: ";
    msg.append(value.substr(0, 60));
    sqlite3_result_error(ctx, msg.c_str(), static_cast<int>(msg.size()));
}

// A numeric argument: 1 integer, 2 real, 0 NULL; -1 once the statement failed with -157 (a text
// that is no number, a binary value).
int Number(sqlite3_context* ctx, sqlite3_value* v, long long& i, double& d, std::string_view type = "numeric") {
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_NULL: return 0;
    case SQLITE_INTEGER: i = sqlite3_value_int64(v), d = static_cast<double>(i); return 1;
    case SQLITE_FLOAT: d = sqlite3_value_double(v); return 2;
    default: ConversionError(ctx, sqlite3_value_type(v) == SQLITE_TEXT ? TextOf(v) : "binary value", type); return -1;
    }
}

// ---- UTF-8 ---------------------------------------------------------------------------------

// The code points of UTF-8 text (a malformed byte stands for itself).
std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        if (extra && i + static_cast<std::size_t>(extra) >= s.size()) extra = 0, cp = c; // cut short
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (n & 0x3F);
        }
        if (!ok) extra = 0, cp = c;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

void EncodeTo(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Encode(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) EncodeTo(c, out);
    return out;
}

// Case of the Latin, Greek and Cyrillic letters (the alphabets whose pairs are plain offsets).
char32_t LowerOf(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}
char32_t UpperOf(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if ((c >= 0x101 && c <= 0x12F) || (c >= 0x133 && c <= 0x137) || (c >= 0x14B && c <= 0x177))
        return c % 2 == 1 ? c - 1 : c;
    if ((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

// ---- numbers -------------------------------------------------------------------------------

// ROUND(x, n): x rounded half away from zero to n places after the point; a negative n rounds to
// tens, hundreds, ... (SQLite's round takes a negative n as 0). An integer stays an integer.
void SaRound(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long i = 0, places = 0;
    double d = 0, pd = 0;
    const int kx = Number(ctx, argv[0], i, d);
    if (kx < 0) return;
    const int kn = Number(ctx, argv[1], places, pd, "integer");
    if (kn < 0) return;
    if (kx == 0 || kn == 0) return sqlite3_result_null(ctx);
    if (kn == 2) places = static_cast<long long>(std::trunc(pd));
    places = std::clamp(places, -40LL, 40LL);
    if (kx == 1) {
        if (places >= 0) return sqlite3_result_int64(ctx, i);
        if (places < -18) return sqlite3_result_int64(ctx, 0);
        long long p = 1;
        for (long long k = 0; k < -places; ++k) p *= 10;
        long long q = i / p;
        const long long r = i % p;
        if (r >= 0 ? r >= p - r : -r >= p + r) q += i < 0 ? -1 : 1;
        long long out = 0;
        if (__builtin_mul_overflow(q, p, &out)) return sqlite3_result_double(ctx, static_cast<double>(q) * static_cast<double>(p));
        return sqlite3_result_int64(ctx, out);
    }
    if (!std::isfinite(d)) return sqlite3_result_double(ctx, d);
    if (places >= 0) {
        // The decimal text of the value cut at the place decides, as SQLite's round does.
        char* s = sqlite3_mprintf("%.*f", static_cast<int>(std::min(places, 30LL)), d);
        if (!s) return sqlite3_result_error_nomem(ctx);
        const double r = std::strtod(s, nullptr);
        sqlite3_free(s);
        return sqlite3_result_double(ctx, r);
    }
    const double p = std::pow(10.0, static_cast<double>(-places));
    sqlite3_result_double(ctx, std::round(d / p) * p);
}

// MOD(a, b) and REMAINDER(a, b): the remainder with the sign of a; fractions too (SQLite's %
// takes both as integers). A zero divisor gives NULL, as a division by zero does.
void SaMod(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long a = 0, b = 0;
    double x = 0, y = 0;
    const int ka = Number(ctx, argv[0], a, x);
    if (ka < 0) return;
    const int kb = Number(ctx, argv[1], b, y);
    if (kb < 0) return;
    if (ka == 0 || kb == 0) return sqlite3_result_null(ctx);
    if (ka == 1 && kb == 1) {
        if (b == 0) return sqlite3_result_null(ctx);
        return sqlite3_result_int64(ctx, b == -1 ? 0 : a % b);
    }
    if (y == 0) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::fmod(x, y));
}

// COT(x): the cotangent; where the tangent is 0 there is none (-158).
void SaCot(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long i = 0;
    double d = 0;
    const int k = Number(ctx, argv[0], i, d);
    if (k <= 0) {
        if (k == 0) sqlite3_result_null(ctx);
        return;
    }
    const double t = std::tan(d);
    if (t == 0) return RangeError(ctx, "COT(" + std::string(TextOf(argv[0])) + ")");
    sqlite3_result_double(ctx, 1.0 / t);
}

// RAND([seed]): a double in [0, 1). A seed starts the connection's sequence anew, so the same seed
// gives the same numbers.
struct RandState {
    std::mt19937_64 engine{std::random_device{}()};
};

void SaRand(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* st = static_cast<RandState*>(sqlite3_user_data(ctx));
    if (argc == 1 && sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        long long seed = 0;
        double d = 0;
        const int k = Number(ctx, argv[0], seed, d, "integer");
        if (k < 0) return;
        if (k == 2) seed = static_cast<long long>(d);
        st->engine.seed(static_cast<std::uint64_t>(seed));
    }
    sqlite3_result_double(ctx, std::generate_canonical<double, 53>(st->engine));
}

// HEXTOINT(s): the INTEGER a hexadecimal text (0x prefix optional) stands for. Eight digits are
// the 32 bits of a signed integer (FFFFFFFF is -1); more digits must only extend that sign
// (leading zeros for a positive value, leading Fs for a negative one), else -158. Other
// characters are -157.
void SaHexToInt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string_view s = TextOf(argv[0]);
    const std::string_view whole = s;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    if (s.empty() || s.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return ConversionError(ctx, whole, "integer");
    const std::size_t low_at = s.size() > 8 ? s.size() - 8 : 0;
    const std::string_view high = s.substr(0, low_at), low = s.substr(low_at);
    const auto bits = static_cast<std::uint32_t>(std::strtoul(std::string(low).c_str(), nullptr, 16));
    const bool negative = low.size() == 8 && bits >= 0x80000000u;
    if (!high.empty()) {
        const char fill = negative ? 'f' : '0';
        for (char c : high)
            if (static_cast<char>(std::tolower(static_cast<unsigned char>(c))) != fill) return RangeError(ctx, whole);
    }
    sqlite3_result_int64(ctx, static_cast<std::int32_t>(bits));
}

// INTTOHEX(n): the hexadecimal digits of an integer, eight for a value in the INTEGER range
// (a negative one as its 32 bits), sixteen beyond it.
void SaIntToHex(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long i = 0;
    double d = 0;
    const int k = Number(ctx, argv[0], i, d, "integer");
    if (k <= 0) {
        if (k == 0) sqlite3_result_null(ctx);
        return;
    }
    if (k == 2) {
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return RangeError(ctx, TextOf(argv[0]));
        i = static_cast<long long>(std::trunc(d));
    }
    char buf[24];
    if (i >= INT32_MIN && i <= INT32_MAX)
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(static_cast<std::uint32_t>(i)));
    else
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(i));
    sqlite3_result_text(ctx, buf, -1, SQLITE_TRANSIENT);
}

// STR(x [, length [, decimals]]): x written with the decimals (0 by default, at most 16), rounded,
// right-aligned in length characters (10 by default); decimals give way where the whole part
// needs the room, and a whole part longer than the length gives length asterisks. A length or
// decimals below 0 (or a length above 255) gives NULL.
void SaStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    long long i = 0, length = 10, decimals = 0;
    double d = 0, t = 0;
    const int k = Number(ctx, argv[0], i, d, "double");
    if (k < 0) return;
    if (argc >= 2 && Number(ctx, argv[1], length, t, "integer") < 0) return;
    if (argc >= 3 && Number(ctx, argv[2], decimals, t, "integer") < 0) return;
    if (length <= 0 || length > 255 || decimals < 0) return sqlite3_result_null(ctx);
    decimals = std::min(decimals, 16LL);
    char whole[400];
    std::snprintf(whole, sizeof whole, "%.0f", k == 1 ? static_cast<double>(i) : d);
    if (k == 1) std::snprintf(whole, sizeof whole, "%lld", i);
    if (static_cast<long long>(std::strlen(whole)) > length)
        return ResultText(ctx, std::string(static_cast<std::size_t>(length), '*'));
    // As many decimals as fit beside the whole part and its point.
    long long room = length - static_cast<long long>(std::strlen(whole)) - 1;
    if (decimals > room) decimals = std::max(0LL, room);
    char out[400];
    if (k == 1 && decimals == 0)
        std::snprintf(out, sizeof out, "%*lld", static_cast<int>(length), i);
    else
        std::snprintf(out, sizeof out, "%*.*f", static_cast<int>(length), static_cast<int>(decimals), d);
    if (static_cast<long long>(std::strlen(out)) > length) // rounding carried into a new digit
        return ResultText(ctx, std::string(static_cast<std::size_t>(length), '*'));
    ResultText(ctx, out);
}

// a ^ b: the bitwise exclusive or of two integers.
void SaBitXor(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long v[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        double d = 0;
        const int r = Number(ctx, argv[k], v[k], d, "integer");
        if (r < 0) return;
        if (r == 0) return sqlite3_result_null(ctx);
        if (r == 2) {
            if (!(d > -9223372036854775809.0 && d < 9223372036854775808.0)) return RangeError(ctx, TextOf(argv[k]));
            v[k] = static_cast<long long>(std::trunc(d));
        }
    }
    sqlite3_result_int64(ctx, v[0] ^ v[1]);
}

// ---- text ----------------------------------------------------------------------------------

// ASCII(s): the code of the first character; 0 for an empty string.
void SaAscii(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const std::u32string s = Decode(TextOf(argv[0]));
    sqlite3_result_int64(ctx, s.empty() ? 0 : static_cast<long long>(s.front()));
}

// CHAR(n): the character of code n, NULL outside 0 to 255.
void SaChar(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long n = 0;
    double d = 0;
    const int k = Number(ctx, argv[0], n, d, "integer");
    if (k <= 0) {
        if (k == 0) sqlite3_result_null(ctx);
        return;
    }
    if (k == 2) n = static_cast<long long>(std::trunc(d));
    if (n < 0 || n > 255) return sqlite3_result_null(ctx);
    std::string out;
    EncodeTo(static_cast<char32_t>(n), out);
    ResultText(ctx, out);
}

void SaCase(sqlite3_context* ctx, sqlite3_value* v, bool upper) {
    if (sqlite3_value_type(v) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::u32string s = Decode(TextOf(v));
    for (char32_t& c : s) c = upper ? UpperOf(c) : LowerOf(c);
    ResultText(ctx, Encode(s));
}
void SaUpper(sqlite3_context* ctx, int, sqlite3_value** argv) { SaCase(ctx, argv[0], true); }
void SaLower(sqlite3_context* ctx, int, sqlite3_value** argv) { SaCase(ctx, argv[0], false); }

void SaReverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::u32string s = Decode(TextOf(argv[0]));
    std::reverse(s.begin(), s.end());
    ResultText(ctx, Encode(s));
}

// INSERTSTR(position, s1, s2): s2 put into s1 after its first `position` characters (0: in front,
// beyond the end: after it); a negative position gives NULL.
void SaInsertStr(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
    long long pos = 0;
    double d = 0;
    const int k = Number(ctx, argv[0], pos, d, "integer");
    if (k < 0) return;
    if (k == 2) pos = static_cast<long long>(std::trunc(d));
    if (pos < 0) return sqlite3_result_null(ctx);
    std::u32string s = Decode(TextOf(argv[1]));
    const std::u32string add = Decode(TextOf(argv[2]));
    s.insert(static_cast<std::size_t>(std::min<long long>(pos, static_cast<long long>(s.size()))), add);
    ResultText(ctx, Encode(s));
}

// STUFF(s1, start, length, s2): length characters of s1 from start (1-based) replaced by s2 (NULL:
// deleted). NULL when one of the first three is NULL, start or length is negative, or start lies
// beyond s1.
void SaStuff(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (AnyNull(3, argv)) return sqlite3_result_null(ctx);
    long long start = 0, length = 0;
    double d = 0;
    if (int k = Number(ctx, argv[1], start, d, "integer"); k < 0) return;
    else if (k == 2) start = static_cast<long long>(std::trunc(d));
    if (int k = Number(ctx, argv[2], length, d, "integer"); k < 0) return;
    else if (k == 2) length = static_cast<long long>(std::trunc(d));
    std::u32string s = Decode(TextOf(argv[0]));
    if (start < 0 || length < 0 || start > static_cast<long long>(s.size())) return sqlite3_result_null(ctx);
    const std::size_t from = static_cast<std::size_t>(std::max(start, 1LL) - 1);
    const std::size_t count = static_cast<std::size_t>(std::min<long long>(length, static_cast<long long>(s.size() - from)));
    const std::u32string add = sqlite3_value_type(argv[3]) == SQLITE_NULL ? std::u32string() : Decode(TextOf(argv[3]));
    s.replace(from, count, add);
    ResultText(ctx, Encode(s));
}

// BYTE_SUBSTR(s, start [, length]): SUBSTR counted in bytes (a negative start counts from the end).
void SaByteSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::string_view s = TextOf(argv[0]);
    const auto n = static_cast<long long>(s.size());
    long long start = sqlite3_value_int64(argv[1]);
    long long length = argc == 3 ? sqlite3_value_int64(argv[2]) : n;
    long long from = start > 0 ? start - 1 : start < 0 ? n + start : 0;
    if (start == 0 && argc == 3) length = std::max(0LL, length - 1); // position 0 stands before the first byte
    if (length < 0) {
        // The bytes before the start.
        const long long to = from;
        from = std::max(0LL, to + length);
        length = to - from;
    }
    if (from < 0) length += from, from = 0;
    if (from >= n || length <= 0) return sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    length = std::min(length, n - from);
    sqlite3_result_text(ctx, s.data() + from, static_cast<int>(length), SQLITE_TRANSIENT);
}

// One token of a LIKE pattern at p[pi] (not %) against the character c: _, a set [abc], [a-z],
// [^...], or a character compared without regard to case. Sets `next` to the token's end.
bool TokenMatches(const std::u32string& p, std::size_t pi, char32_t c, std::size_t& next) {
    next = pi + 1;
    if (p[pi] == U'_') return true;
    if (p[pi] == U'[') {
        std::size_t end = pi + 1;
        if (end < p.size() && p[end] == U'^') ++end;
        if (end < p.size()) ++end; // a ] first in the set is one of its characters
        while (end < p.size() && p[end] != U']') ++end;
        if (end < p.size()) {
            std::size_t k = pi + 1;
            const bool negate = p[k] == U'^';
            if (negate) ++k;
            bool in = false;
            const char32_t ch = LowerOf(c);
            for (; k < end; ++k) {
                if (k + 2 < end && p[k + 1] == U'-') {
                    in = in || (ch >= LowerOf(p[k]) && ch <= LowerOf(p[k + 2]));
                    k += 2;
                } else {
                    in = in || ch == LowerOf(p[k]);
                }
            }
            next = end + 1;
            return in != negate;
        }
    }
    return LowerOf(p[pi]) == LowerOf(c);
}

// Whether p[pi..] matches all of s[si..] (% any run, the other tokens one character each): the
// two-pointer walk that goes back to the last % only, without recursion, in time |p| x |s|.
bool LikeFrom(const std::u32string& p, std::size_t pi, const std::u32string& s, std::size_t si) {
    std::size_t star = std::u32string::npos, mark = 0, next = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == U'%') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && TokenMatches(p, pi, s[si], next)) {
            pi = next;
            ++si;
        } else if (star != std::u32string::npos) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'%') ++pi;
    return pi == p.size();
}

// PATINDEX(pattern, s): the 1-based position where the pattern's first match begins, 0 without
// one. Without a leading % the match must begin at the start (1 or 0); without a trailing % it must
// reach the end.
void SaPatIndex(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
    const std::u32string p = Decode(TextOf(argv[0]));
    const std::u32string s = Decode(TextOf(argv[1]));
    if (p.empty() || p.front() != U'%') return sqlite3_result_int(ctx, LikeFrom(p, 0, s, 0) ? 1 : 0);
    std::size_t pi = 0;
    while (pi < p.size() && p[pi] == U'%') ++pi;
    if (pi == p.size()) return sqlite3_result_int(ctx, 1);
    for (std::size_t k = 0; k < s.size(); ++k)
        if (LikeFrom(p, pi, s, k)) return sqlite3_result_int64(ctx, static_cast<long long>(k) + 1);
    sqlite3_result_int(ctx, 0);
}

// GREATER(a, b) / LESSER(a, b): the greater or lesser value, texts compared without regard to
// case as the database compares them (SQLite's max and min compare their bytes); numbers before
// texts before binary values; NULL when either is NULL; of two equal values the first.
int Rank(int type) { return type == SQLITE_INTEGER || type == SQLITE_FLOAT ? 0 : type == SQLITE_TEXT ? 1 : 2; }

int CompareValues(sqlite3_value* a, sqlite3_value* b) {
    const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
    if (Rank(ta) != Rank(tb)) return Rank(ta) < Rank(tb) ? -1 : 1;
    if (Rank(ta) == 0) {
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
            const long long x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
            return x < y ? -1 : x > y;
        }
        const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
        return x < y ? -1 : x > y;
    }
    if (Rank(ta) == 1) {
        const std::u32string x = Decode(TextOf(a)), y = Decode(TextOf(b));
        for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
            const char32_t p = LowerOf(x[k]), q = LowerOf(y[k]);
            if (p != q) return p < q ? -1 : 1;
        }
        return x.size() < y.size() ? -1 : x.size() > y.size();
    }
    const int na = sqlite3_value_bytes(a), nb = sqlite3_value_bytes(b);
    const int c = na && nb ? std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<std::size_t>(std::min(na, nb))) : 0;
    if (c) return c < 0 ? -1 : 1;
    return na < nb ? -1 : na > nb;
}

void SaGreater(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, CompareValues(argv[1], argv[0]) > 0 ? argv[1] : argv[0]);
}
void SaLesser(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, CompareValues(argv[1], argv[0]) < 0 ? argv[1] : argv[0]);
}

// ERRORMSG(code | sqlstate): the message text of an error the engine knows, its arguments empty;
// '' for 0, NULL for a code the engine never answers with.
void SaErrorMsg(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    long long code = 0;
    double d = 0;
    if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && TextOf(argv[0]).size() == 5) { // a SQLSTATE
        code = CodeOfState(TextOf(argv[0]));
        if (code == 0) return sqlite3_result_null(ctx);
    } else {
        const int k = Number(ctx, argv[0], code, d, "integer");
        if (k < 0) return;
        if (k == 2) code = static_cast<long long>(std::trunc(d));
    }
    if (code < INT32_MIN || code > INT32_MAX) return sqlite3_result_null(ctx);
    const CodeInfo& info = LookupCode(static_cast<std::int32_t>(code));
    if (info.code != code) return sqlite3_result_null(ctx);
    std::string text;
    for (const char* p = info.text; *p; ++p) {
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
            ++p;
            continue;
        }
        text += *p;
    }
    ResultText(ctx, text);
}

// ---- dates ---------------------------------------------------------------------------------

std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// YMD(year, month, day): the date; a month or day outside its range carries over (month 15 of
// 1992 is March 1993, day 0 the last day of the month before).
void SaYmd(sqlite3_context* ctx, int, sqlite3_value** argv) {
    long long v[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        double d = 0;
        const int r = Number(ctx, argv[k], v[k], d, "integer");
        if (r < 0) return;
        if (r == 0) return sqlite3_result_null(ctx);
        if (r == 2) v[k] = static_cast<long long>(std::trunc(d));
        if (v[k] > 100000000 || v[k] < -100000000) return RangeError(ctx, TextOf(argv[k]));
    }
    const long long months = v[0] * 12 + (v[1] - 1);
    const long long year = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const int month = static_cast<int>(months - year * 12) + 1;
    const std::int64_t days = DaysFromCivil(year, month, 1) + (v[2] - 1);
    std::int64_t y = 0;
    int m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    if (y < 1 || y > 9999) return RangeError(ctx, "YMD");
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), m, d);
    sqlite3_result_text(ctx, buf, 10, SQLITE_TRANSIENT);
}

// ---- regular expressions -------------------------------------------------------------------

// ICU's regular expressions: characters, not bytes, and case folded beyond ASCII; matching keeps
// its backtracking on the heap within limits, so a long value or a pathological pattern ends the
// statement with an error, never the process. A pattern compiles once per statement (SQLite keeps
// it with the pattern argument). Matching goes without regard to case, as the database compares text.
void FreeCompiled(void* p) { uregex_close(static_cast<URegularExpression*>(p)); }

constexpr std::int32_t kRegexStepLimit = 5000; // ICU's time limit for one match: its units are about milliseconds

void RegexError(sqlite3_context* ctx, UErrorCode status, std::string_view pattern) {
    std::string msg = status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW
                          ? "regular expression too complex for the value"
                          : "invalid regular expression '" + std::string(pattern.substr(0, 100)) + "'";
    sqlite3_result_error(ctx, msg.c_str(), -1);
}

// The compiled pattern of argument `arg`: the one SQLite keeps with the argument, or compiled now
// and handed to SQLite when the function is done with it. Null once the statement failed (an
// invalid pattern, out of memory).
class Pattern {
public:
    Pattern(sqlite3_context* ctx, sqlite3_value** argv, int arg) : ctx_(ctx), arg_(arg) {
        kept_ = static_cast<URegularExpression*>(sqlite3_get_auxdata(ctx, arg));
        if (kept_) return;
        const std::string_view text = TextOf(argv[arg]);
        UErrorCode status = U_ZERO_ERROR;
        UParseError where{};
        // In UTF-16, which uregex_open copies (the compiled pattern outlives the argument's text).
        std::int32_t units = 0;
        u_strFromUTF8(nullptr, 0, &units, text.data(), static_cast<std::int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
        std::u16string utf16(static_cast<std::size_t>(std::max(units, 0)), u'\0');
        if (U_SUCCESS(status))
            u_strFromUTF8(reinterpret_cast<UChar*>(utf16.data()), units, nullptr, text.data(),
                          static_cast<std::int32_t>(text.size()), &status);
        if (U_SUCCESS(status))
            fresh_ = uregex_open(reinterpret_cast<const UChar*>(utf16.data()), units, UREGEX_CASE_INSENSITIVE, &where,
                                 &status);
        if (U_SUCCESS(status)) uregex_setTimeLimit(fresh_, kRegexStepLimit, &status);
        if (U_FAILURE(status)) {
            if (fresh_) uregex_close(fresh_);
            fresh_ = nullptr;
            RegexError(ctx, status, text);
        }
    }
    ~Pattern() {
        if (fresh_) sqlite3_set_auxdata(ctx_, arg_, fresh_, FreeCompiled); // SQLite owns it now
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    URegularExpression* get() const { return kept_ ? kept_ : fresh_; }

private:
    sqlite3_context* ctx_;
    int arg_;
    URegularExpression* kept_ = nullptr;
    URegularExpression* fresh_ = nullptr;
};

// The value a pattern looks at, as UTF-8 text ICU reads in place (its indexes are byte offsets).
class Subject {
public:
    Subject(URegularExpression* re, std::string_view text, UErrorCode& status) : re_(re) {
        ut_ = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) uregex_setUText(re, ut_, &status);
    }
    ~Subject() {
        UErrorCode status = U_ZERO_ERROR;
        static const UChar kEmpty[1] = {0};
        uregex_setText(re_, kEmpty, 0, &status); // the statement keeps the pattern, not the value
        if (ut_) utext_close(ut_);
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

private:
    URegularExpression* re_;
    UText* ut_ = nullptr;
};

// regexp(pattern, value), SQLite's `value REGEXP pattern`: whether the whole value matches.
void SaRegexp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (AnyNull(2, argv)) return sqlite3_result_null(ctx);
    const Pattern pattern(ctx, argv, 0);
    URegularExpression* re = pattern.get();
    if (!re) return;
    UErrorCode status = U_ZERO_ERROR;
    bool matched = false;
    {
        const Subject subject(re, TextOf(argv[1]), status);
        if (U_SUCCESS(status)) matched = uregex_matches64(re, 0, &status);
    }
    if (U_FAILURE(status)) return RegexError(ctx, status, TextOf(argv[0]));
    sqlite3_result_int(ctx, matched ? 1 : 0);
}

// REGEXP_SUBSTR(s, pattern [, start [, occurrence]]): the occurrence-th match (1 by default) at
// or after the 1-based character start, NULL without one.
void SaRegexpSubstr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    long long start = 1, occurrence = 1;
    double d = 0;
    if (argc >= 3 && Number(ctx, argv[2], start, d, "integer") < 0) return;
    if (argc >= 4 && Number(ctx, argv[3], occurrence, d, "integer") < 0) return;
    if (start < 1 || occurrence < 1) return RangeError(ctx, start < 1 ? TextOf(argv[2]) : TextOf(argv[3]));
    const Pattern pattern(ctx, argv, 1);
    URegularExpression* re = pattern.get();
    if (!re) return;
    const std::string_view s = TextOf(argv[0]);
    // The byte where the start-th character begins.
    std::size_t from = 0;
    for (long long n = 1; n < start; ++n) {
        if (from >= s.size()) return sqlite3_result_null(ctx);
        ++from;
        while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int64_t begin = -1, end = -1;
    {
        const Subject subject(re, s, status);
        bool found = U_SUCCESS(status) && uregex_find64(re, static_cast<std::int64_t>(from), &status);
        while (found && --occurrence > 0) found = uregex_findNext(re, &status);
        if (found && U_SUCCESS(status)) {
            begin = uregex_start64(re, 0, &status);
            end = uregex_end64(re, 0, &status);
        }
    }
    if (U_FAILURE(status)) return RegexError(ctx, status, TextOf(argv[1]));
    if (begin < 0 || end < begin || static_cast<std::size_t>(end) > s.size()) return sqlite3_result_null(ctx);
    sqlite3_result_text(ctx, s.data() + begin, static_cast<int>(end - begin), SQLITE_TRANSIENT);
}

// sa_similar_pattern(pattern [, escape]): a SIMILAR TO pattern as the regular expression REGEXP
// matches: % any run, _ one character, | * + ? {m,n} ( ) [ ] as written, the escape character
// making the next one plain, every other character itself.
void SaSimilarPattern(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
    const std::u32string p = Decode(TextOf(argv[0]));
    char32_t escape = 0;
    if (argc == 2) {
        const std::u32string e = Decode(TextOf(argv[1]));
        if (e.size() != 1) return sqlite3_result_error(ctx, "SQLCODE -131: ESCAPE", -1);
        escape = e.front();
    }
    auto plain = [](char32_t c, std::string& out) {
        if (c < 0x80 && std::strchr("\\^$.|?*+()[]{}/", static_cast<int>(c))) out += '\\';
        EncodeTo(c, out);
    };
    std::string out;
    bool in_set = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        if (escape && c == escape && i + 1 < p.size()) {
            plain(p[++i], out);
        } else if (in_set && c == U'[' && i + 1 < p.size() && p[i + 1] == U':') {
            // A class of the set ([:ALPHA:], [:digit:]) runs to its :].
            std::size_t end = i + 2;
            while (end + 1 < p.size() && !(p[end] == U':' && p[end + 1] == U']')) ++end;
            if (end + 1 >= p.size()) return sqlite3_result_error(ctx, "invalid regular expression class", -1);
            out += "[:";
            for (std::size_t k = i + 2; k < end; ++k) EncodeTo(LowerOf(p[k]), out);
            out += ":]";
            i = end + 1;
        } else if (in_set) {
            if (c == U']') in_set = false;
            if (c == U'\\') out += '\\';
            EncodeTo(c, out);
        } else if (c == U'[') {
            in_set = true;
            out += '[';
            if (i + 1 < p.size() && p[i + 1] == U'^') out += '^', ++i;
        } else if (c == U'%') {
            out += "[\\s\\S]*";
        } else if (c == U'_') {
            out += "[\\s\\S]";
        } else if (c < 0x80 && std::strchr("|*+?{}()", static_cast<int>(c))) {
            EncodeTo(c, out);
        } else {
            plain(c, out);
        }
    }
    ResultText(ctx, out);
}

// ---- statistics ----------------------------------------------------------------------------

// The running moments of (y, x) pairs where both are not NULL (one-argument aggregates keep x
// only), kept so that a window frame can also take rows away again.
struct Moments {
    long long n = 0;
    long double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};

// SQLite's aggregate context is only 8-byte aligned, and the sums are long doubles (16): the
// moments live at the first suitably aligned address inside a context with room to spare.
Moments* MomentsOf(sqlite3_context* ctx, bool create) {
    void* raw = sqlite3_aggregate_context(ctx, create ? static_cast<int>(sizeof(Moments) + alignof(Moments)) : 0);
    if (!raw) return nullptr;
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (at + alignof(Moments) - 1) & ~static_cast<std::uintptr_t>(alignof(Moments) - 1);
    return reinterpret_cast<Moments*>(aligned);
}

enum class Stat : std::uint8_t {
    VarSamp, VarPop, StddevSamp, StddevPop, CovarPop, CovarSamp, Corr, Slope, Intercept, Count, R2, AvgX, AvgY,
    Sxx, Syy, Sxy
};

void StatStep(sqlite3_context* ctx, int argc, sqlite3_value** argv, int sign) {
    Moments* m = MomentsOf(ctx, true);
    if (!m) return sqlite3_result_error_nomem(ctx);
    long double y = 0, x = 0;
    for (int k = 0; k < argc; ++k) {
        long long i = 0;
        double d = 0;
        const int r = Number(ctx, argv[k], i, d, "double");
        if (r < 0) return;
        if (r == 0) return; // a pair with a NULL does not count
        (k == 0 ? y : x) = r == 1 ? static_cast<long double>(i) : static_cast<long double>(d);
    }
    if (argc == 1) x = y;
    m->n += sign;
    m->sx += sign * x, m->sy += sign * y;
    m->sxx += sign * x * x, m->syy += sign * y * y, m->sxy += sign * x * y;
}

void StatFinish(sqlite3_context* ctx, Stat stat) {
    Moments* m = MomentsOf(ctx, false);
    const long long n = m ? m->n : 0;
    if (stat == Stat::Count) return sqlite3_result_int64(ctx, n);
    if (n == 0) return sqlite3_result_null(ctx);
    const long double N = static_cast<long double>(n);
    // Sums of squared deviations (never below 0, which rounding could make them).
    const long double sxx = std::max<long double>(0, m->sxx - m->sx * m->sx / N);
    const long double syy = std::max<long double>(0, m->syy - m->sy * m->sy / N);
    const long double sxy = m->sxy - m->sx * m->sy / N;
    long double r = 0;
    switch (stat) {
    case Stat::VarPop: r = syy / N; break;
    case Stat::StddevPop: r = std::sqrt(syy / N); break;
    case Stat::VarSamp:
    case Stat::StddevSamp:
        if (n < 2) return sqlite3_result_null(ctx);
        r = syy / (N - 1);
        if (stat == Stat::StddevSamp) r = std::sqrt(r);
        break;
    case Stat::CovarPop: r = sxy / N; break;
    case Stat::CovarSamp:
        if (n < 2) return sqlite3_result_null(ctx);
        r = sxy / (N - 1);
        break;
    case Stat::Corr:
        if (sxx == 0 || syy == 0) return sqlite3_result_null(ctx);
        r = sxy / std::sqrt(sxx * syy);
        break;
    case Stat::Slope:
        if (sxx == 0) return sqlite3_result_null(ctx);
        r = sxy / sxx;
        break;
    case Stat::Intercept:
        if (sxx == 0) return sqlite3_result_null(ctx);
        r = m->sy / N - (sxy / sxx) * (m->sx / N);
        break;
    case Stat::R2:
        if (sxx == 0) return sqlite3_result_null(ctx);
        r = syy == 0 ? 1 : (sxy * sxy) / (sxx * syy);
        break;
    case Stat::AvgX: r = m->sx / N; break;
    case Stat::AvgY: r = m->sy / N; break;
    case Stat::Sxx: r = sxx; break;
    case Stat::Syy: r = syy; break;
    case Stat::Sxy: r = sxy; break;
    case Stat::Count: break;
    }
    sqlite3_result_double(ctx, static_cast<double>(r));
}

// The result so far (a window's current frame) and at the end are the same computation.
template <Stat S>
void StatResult(sqlite3_context* ctx) {
    StatFinish(ctx, S);
}
void StatAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) { StatStep(ctx, argc, argv, 1); }
void StatRemove(sqlite3_context* ctx, int argc, sqlite3_value** argv) { StatStep(ctx, argc, argv, -1); }

// FIRST_VALUE(x IGNORE NULLS) and LAST_VALUE(x IGNORE NULLS) over a window: the frame's values in
// order (NULLs too, so that rows leave the frame in the order they came), the first or last that
// is not NULL answered.
struct FrameValues {
    std::deque<sqlite3_value*> values;
    ~FrameValues() {
        for (sqlite3_value* v : values) sqlite3_value_free(v);
    }
};

FrameValues* FrameOf(sqlite3_context* ctx, bool create) {
    auto** slot = static_cast<FrameValues**>(sqlite3_aggregate_context(ctx, create ? sizeof(FrameValues*) : 0));
    if (!slot) return nullptr;
    if (!*slot && create) *slot = new (std::nothrow) FrameValues;
    return *slot;
}

void FrameStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    FrameValues* f = FrameOf(ctx, true);
    if (!f) return sqlite3_result_error_nomem(ctx);
    sqlite3_value* v = sqlite3_value_dup(argv[0]);
    if (!v) return sqlite3_result_error_nomem(ctx);
    f->values.push_back(v);
}
void FrameRemove(sqlite3_context* ctx, int, sqlite3_value**) {
    FrameValues* f = FrameOf(ctx, false);
    if (!f || f->values.empty()) return;
    sqlite3_value_free(f->values.front());
    f->values.pop_front();
}
template <bool First>
void FrameValue(sqlite3_context* ctx) {
    FrameValues* f = FrameOf(ctx, false);
    if (!f) return sqlite3_result_null(ctx);
    if (First) {
        for (sqlite3_value* v : f->values)
            if (sqlite3_value_type(v) != SQLITE_NULL) return sqlite3_result_value(ctx, v);
    } else {
        for (auto it = f->values.rbegin(); it != f->values.rend(); ++it)
            if (sqlite3_value_type(*it) != SQLITE_NULL) return sqlite3_result_value(ctx, *it);
    }
    sqlite3_result_null(ctx);
}
template <bool First>
void FrameFinal(sqlite3_context* ctx) {
    FrameValue<First>(ctx);
    if (FrameValues* f = FrameOf(ctx, false)) {
        delete f;
        *static_cast<FrameValues**>(sqlite3_aggregate_context(ctx, 0)) = nullptr;
    }
}

struct Aggregate {
    const char* name;
    int argc;
    void (*result)(sqlite3_context*);
};

constexpr Aggregate kAggregates[] = {
    {"stddev", 1, StatResult<Stat::StddevSamp>},
    {"stddev_samp", 1, StatResult<Stat::StddevSamp>},
    {"stddev_pop", 1, StatResult<Stat::StddevPop>},
    {"variance", 1, StatResult<Stat::VarSamp>},
    {"var_samp", 1, StatResult<Stat::VarSamp>},
    {"var_pop", 1, StatResult<Stat::VarPop>},
    {"covar_pop", 2, StatResult<Stat::CovarPop>},
    {"covar_samp", 2, StatResult<Stat::CovarSamp>},
    {"corr", 2, StatResult<Stat::Corr>},
    {"regr_slope", 2, StatResult<Stat::Slope>},
    {"regr_intercept", 2, StatResult<Stat::Intercept>},
    {"regr_count", 2, StatResult<Stat::Count>},
    {"regr_r2", 2, StatResult<Stat::R2>},
    {"regr_avgx", 2, StatResult<Stat::AvgX>},
    {"regr_avgy", 2, StatResult<Stat::AvgY>},
    {"regr_sxx", 2, StatResult<Stat::Sxx>},
    {"regr_syy", 2, StatResult<Stat::Syy>},
    {"regr_sxy", 2, StatResult<Stat::Sxy>},
};

struct Function {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic = true;
};

constexpr Function kFunctions[] = {
    {"sa_round", 2, SaRound},
    {"sa_mod", 2, SaMod},
    {"sa_bitxor", 2, SaBitXor},
    {"sa_cot", 1, SaCot},
    {"sa_hextoint", 1, SaHexToInt},
    {"sa_inttohex", 1, SaIntToHex},
    {"sa_str", 1, SaStr},
    {"sa_str", 2, SaStr},
    {"sa_str", 3, SaStr},
    {"sa_ascii", 1, SaAscii},
    {"sa_char", 1, SaChar},
    {"sa_upper", 1, SaUpper},
    {"sa_lower", 1, SaLower},
    {"sa_reverse", 1, SaReverse},
    {"sa_insertstr", 3, SaInsertStr},
    {"sa_stuff", 4, SaStuff},
    {"sa_byte_substr", 2, SaByteSubstr},
    {"sa_byte_substr", 3, SaByteSubstr},
    {"sa_patindex", 2, SaPatIndex},
    {"sa_ymd", 3, SaYmd},
    {"sa_greater", 2, SaGreater},
    {"sa_errormsg", 1, SaErrorMsg},
    {"sa_lesser", 2, SaLesser},
    {"regexp", 2, SaRegexp},
    {"sa_regexp_substr", 2, SaRegexpSubstr},
    {"sa_regexp_substr", 3, SaRegexpSubstr},
    {"sa_regexp_substr", 4, SaRegexpSubstr},
    {"sa_similar_pattern", 1, SaSimilarPattern},
    {"sa_similar_pattern", 2, SaSimilarPattern},
};

void FreeRand(void* p) { delete static_cast<RandState*>(p); }

} // namespace

int RegisterBuiltinFunctions(sqlite3* db) {
    for (const Function& f : kFunctions) {
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (int rc = sqlite3_create_function_v2(db, f.name, f.argc, flags, nullptr, f.fn, nullptr, nullptr, nullptr);
            rc != SQLITE_OK)
            return rc;
    }
    // One sequence for both forms, so that RAND(seed) decides what RAND() gives next; the
    // one-argument form frees it with the connection.
    auto* st = new (std::nothrow) RandState;
    if (!st) return SQLITE_NOMEM;
    if (int rc = sqlite3_create_function_v2(db, "sa_rand", 1, SQLITE_UTF8, st, SaRand, nullptr, nullptr, FreeRand);
        rc != SQLITE_OK)
        return rc;
    if (int rc = sqlite3_create_function_v2(db, "sa_rand", 0, SQLITE_UTF8, st, SaRand, nullptr, nullptr, nullptr);
        rc != SQLITE_OK)
        return rc;
    for (const Aggregate& a : kAggregates) {
        if (int rc = sqlite3_create_window_function(db, a.name, a.argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                    StatAdd, a.result, a.result, StatRemove, nullptr);
            rc != SQLITE_OK)
            return rc;
    }
    for (bool first : {true, false}) {
        if (int rc = sqlite3_create_window_function(
                db, first ? "sa_first_value_nn" : "sa_last_value_nn", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                FrameStep, first ? FrameFinal<true> : FrameFinal<false>, first ? FrameValue<true> : FrameValue<false>,
                FrameRemove, nullptr);
            rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace asaengine::catalog::detail
