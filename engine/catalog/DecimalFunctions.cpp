// Exact decimal arithmetic SQL functions of a connection: sa_decimal_div(a, b, scale), the
// quotient of two exact numerics rounded half away from zero to `scale` decimals, computed on
// the decimal digits (never through a double). Registered by AttachConnection.
#include "engine/catalog/DecimalFunctions.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalog/DateFunctions.h"

namespace asaengine::catalog::detail {

namespace {

constexpr int kMaxDigits = 400; // far beyond NUMERIC(127, 127) divided by NUMERIC(127, 127)

using Digits = std::vector<std::uint8_t>; // most significant first, no leading zeros ("0" is empty)

struct Dec {
    bool negative = false;
    Digits digits; // the value x 10^scale
    int scale = 0;
};

void Trim(Digits& d) {
    std::size_t k = 0;
    while (k < d.size() && d[k] == 0)
        ++k;
    d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k));
}

// A number's text (sign, digits, point, digits, exponent; blanks around) as a decimal.
bool ParseText(std::string_view t, Dec& out) {
    std::size_t i = 0, n = t.size();
    while (i < n && std::isspace(static_cast<unsigned char>(t[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(t[n - 1])))
        --n;
    if (i < n && (t[i] == '+' || t[i] == '-')) out.negative = t[i++] == '-';
    bool any = false, point = false;
    for (; i < n; ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            any = true;
            out.digits.push_back(static_cast<std::uint8_t>(c - '0'));
            if (point) ++out.scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        int e = 0;
        const auto [p, ec] =
            std::from_chars(t.data() + i + 1 + (i + 1 < n && t[i + 1] == '+'), t.data() + n, e);
        if (ec != std::errc() || p != t.data() + n || e > kMaxDigits || e < -kMaxDigits) return false;
        out.scale -= e;
        i = n;
    }
    if (i != n) return false;
    if (out.scale < 0) {
        out.digits.insert(out.digits.end(), static_cast<std::size_t>(-out.scale), 0);
        out.scale = 0;
    }
    Trim(out.digits);
    return out.digits.size() <= kMaxDigits && out.scale <= kMaxDigits;
}

bool ValueOf(sqlite3_value* v, Dec& out) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        return ParseText(std::to_string(sqlite3_value_int64(v)), out);
    case SQLITE_FLOAT: {
        // The shortest text that reads back as the stored double: the decimal that was written.
        char buf[64];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sqlite3_value_double(v));
        return ec == std::errc() &&
               ParseText(std::string_view(buf, static_cast<std::size_t>(end - buf)), out);
    }
    default: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return p && ParseText(std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))), out);
    }
    }
}

int Compare(const Digits& a, const Digits& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    return 0;
}

void Subtract(Digits& a, const Digits& b) { // a >= b
    int borrow = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const std::size_t ia = a.size() - 1 - k;
        int d = a[ia] - borrow - (k < b.size() ? b[b.size() - 1 - k] : 0);
        borrow = d < 0;
        a[ia] = static_cast<std::uint8_t>(d + (borrow ? 10 : 0));
    }
    Trim(a);
}

void AddOne(Digits& a) {
    for (std::size_t k = a.size(); k-- > 0;) {
        if (a[k] < 9) {
            ++a[k];
            return;
        }
        a[k] = 0;
    }
    a.insert(a.begin(), 1);
}

// q = round(n / d) (d non-empty), half away from zero.
Digits Divide(const Digits& n, const Digits& d) {
    Digits q, rem;
    for (std::uint8_t digit : n) {
        rem.push_back(digit);
        Trim(rem);
        std::uint8_t count = 0;
        while (Compare(rem, d) >= 0) {
            Subtract(rem, d);
            ++count;
        }
        q.push_back(count);
    }
    Trim(q);
    Digits twice = rem;
    Digits copy = rem;
    // twice = 2 x rem, by adding rem to itself digit by digit
    int carry = 0;
    for (std::size_t k = twice.size(); k-- > 0;) {
        const int s = twice[k] + copy[k] + carry;
        twice[k] = static_cast<std::uint8_t>(s % 10);
        carry = s / 10;
    }
    if (carry) twice.insert(twice.begin(), static_cast<std::uint8_t>(carry));
    if (!rem.empty() && Compare(twice, d) >= 0) AddOne(q);
    return q;
}

// sa_decimal_div(a, b, scale)
void SaDecimalDiv(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    Dec a, b;
    if (!ValueOf(argv[0], a) || !ValueOf(argv[1], b)) {
        const int bad = ValueOf(argv[0], a) ? 1 : 0;
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[bad]));
        return ConversionError(ctx, p ? p : "", "numeric");
    }
    if (b.digits.empty()) {
        sqlite3_result_null(ctx); // as every other division by zero of the engine
        return;
    }
    const int scale = static_cast<int>(sqlite3_value_int64(argv[2]));
    if (scale < 0 || scale > 127) {
        sqlite3_result_error(ctx, "SQLCODE -158", -1);
        return;
    }
    // a / b x 10^scale = A x 10^(scale + sb) / (B x 10^sa)
    Digits n = a.digits, d = b.digits;
    n.insert(n.end(), static_cast<std::size_t>(scale + b.scale), 0);
    d.insert(d.end(), static_cast<std::size_t>(a.scale), 0);
    const Digits q = Divide(n, d);
    std::string text;
    if (a.negative != b.negative && !q.empty()) text += '-';
    const int nd = static_cast<int>(q.size());
    if (nd <= scale) {
        text += '0';
    } else {
        for (int k = 0; k < nd - scale; ++k)
            text += static_cast<char>('0' + q[static_cast<std::size_t>(k)]);
    }
    if (scale > 0) {
        text += '.';
        for (int k = 0; k < scale - nd; ++k)
            text += '0';
        for (int k = std::max(0, nd - scale); k < nd; ++k)
            text += static_cast<char>('0' + q[static_cast<std::size_t>(k)]);
    }
    // A value a double holds exactly enough (15 significant digits) is answered as one, so that it
    // compares and computes on as a number; a longer one as its exact text.
    if (q.size() <= 15) {
        sqlite3_result_double(ctx, std::strtod(text.c_str(), nullptr));
        return;
    }
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

int RegisterDecimalFunctions(sqlite3* db) {
    return sqlite3_create_function_v2(db, "sa_decimal_div", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      SaDecimalDiv, nullptr, nullptr, nullptr);
}

} // namespace asaengine::catalog::detail
