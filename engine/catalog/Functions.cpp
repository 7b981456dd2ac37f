// SQL functions every engine connection has: what translated statements call (sa_plus, sa_string,
// sa_right, sa_locate, sa_dateformat) and what the catalog views call (sa_domain_id, sa_type_width,
// sa_type_scale, which read declared type texts the way column describes do).
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/catalog/BuiltinFunctions.h"
#include "engine/catalog/Catalog.h"
#include "engine/catalog/DateFunctions.h"
#include "engine/catalog/DecimalFunctions.h"
#include "engine/sql/Translate.h"
#include "engine/types/DateTimeText.h"
#include "engine/types/HostTypes.h"

namespace asaengine::catalog {

namespace {

std::string_view TextOf(sqlite3_value* v) {
    const unsigned char* p = sqlite3_value_text(v);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

// A text that is a whole number or decimal (blanks around allowed), as SQL Anywhere converts it.
bool NumberOfText(std::string_view s, bool& integer, long long& i, double& d) {
    std::string buf(s);
    const char* b = buf.c_str();
    char* end = nullptr;
    errno = 0;
    long long iv = std::strtoll(b, &end, 10);
    auto rest_blank = [&](const char* p) {
        while (*p == ' ' || *p == '\t') ++p;
        return *p == '\0';
    };
    if (end != b && errno == 0 && rest_blank(end)) {
        integer = true;
        i = iv;
        return true;
    }
    errno = 0;
    double dv = std::strtod(b, &end);
    if (end != b && errno == 0 && rest_blank(end) && buf.find_first_of("xXnN") == std::string::npos) {
        integer = false;
        d = dv;
        return true;
    }
    return false;
}

// A value while sa_plus folds its arguments.
struct Sum {
    enum Kind : std::uint8_t { Null, Integer, Real, Text } kind = Null;
    long long i = 0;
    double d = 0;
    std::string text;

    static Sum Of(sqlite3_value* v) {
        Sum s;
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER: s.kind = Integer, s.i = sqlite3_value_int64(v); break;
        case SQLITE_FLOAT: s.kind = Real, s.d = sqlite3_value_double(v); break;
        default: s.kind = Text, s.text = std::string(TextOf(v)); break;
        }
        return s;
    }
    // A text that reads as a number, as a number; false for any other text.
    bool AsNumber(Sum& out) const {
        bool integer = false;
        if (!NumberOfText(text, integer, out.i, out.d)) return false;
        out.kind = integer ? Integer : Real;
        return true;
    }
    std::string AsText() const {
        if (kind == Text) return text;
        if (kind == Integer) return std::to_string(i);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    double AsReal() const { return kind == Integer ? static_cast<double>(i) : d; }
};

// SQL Anywhere's +: numbers add; two strings concatenate; a string and a number add when the
// string reads as a number and concatenate otherwise. NULL anywhere gives NULL. With more
// arguments it folds from the left, as a + b + c reads.
Sum Plus(const Sum& a, const Sum& b) {
    if (a.kind == Sum::Null || b.kind == Sum::Null) return Sum{};
    Sum x = a, y = b;
    const bool ta = a.kind == Sum::Text, tb = b.kind == Sum::Text;
    bool numeric = !ta && !tb;
    if (ta != tb) numeric = ta ? a.AsNumber(x) : b.AsNumber(y);
    Sum r;
    if (!numeric) {
        r.kind = Sum::Text;
        r.text = a.AsText() + b.AsText();
        return r;
    }
    if (x.kind == Sum::Integer && y.kind == Sum::Integer && !__builtin_add_overflow(x.i, y.i, &r.i)) {
        r.kind = Sum::Integer;
        return r;
    }
    r.kind = Sum::Real;
    r.d = x.AsReal() + y.AsReal();
    return r;
}

void SaPlus(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 1) {
        sqlite3_result_null(ctx);
        return;
    }
    Sum acc = Sum::Of(argv[0]);
    for (int k = 1; k < argc && acc.kind != Sum::Null; ++k) acc = Plus(acc, Sum::Of(argv[k]));
    switch (acc.kind) {
    case Sum::Null: sqlite3_result_null(ctx); break;
    case Sum::Integer: sqlite3_result_int64(ctx, acc.i); break;
    case Sum::Real: sqlite3_result_double(ctx, acc.d); break;
    case Sum::Text:
        sqlite3_result_text(ctx, acc.text.data(), static_cast<int>(acc.text.size()), SQLITE_TRANSIENT);
        break;
    }
}

// STRING(a, ...): the arguments' texts joined, NULLs as empty; NULL only when all are NULL.
void SaString(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string s;
    bool any = false;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) continue;
        any = true;
        s += TextOf(argv[i]);
    }
    if (!any) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Character positions of UTF-8 text (continuation bytes do not start characters).
std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}
std::size_t ByteOfChar(std::string_view s, std::size_t ch) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (n == ch) return i;
            ++n;
        }
    }
    return s.size();
}

// sa_truncate(x, n, unit): x cut to n characters ('c'), to at most n bytes of whole characters
// ('b'), or to n bytes of binary ('x'); what is short enough stays as it is.
void SaTruncate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const long long n = std::max<long long>(0, sqlite3_value_int64(argv[1]));
    const std::string_view unit = TextOf(argv[2]);
    if (unit == "x") {
        const void* p = sqlite3_value_blob(argv[0]);
        const int bytes = sqlite3_value_bytes(argv[0]);
        sqlite3_result_blob(ctx, p, static_cast<int>(std::min<long long>(bytes, n)), SQLITE_TRANSIENT);
        return;
    }
    const std::string_view s = TextOf(argv[0]);
    std::size_t keep = s.size();
    if (unit == "c") {
        keep = ByteOfChar(s, static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(s.size()))));
    } else if (static_cast<long long>(s.size()) > n) {
        keep = static_cast<std::size_t>(n);
        while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep; // whole characters
    }
    sqlite3_result_text(ctx, s.data(), static_cast<int>(keep), SQLITE_TRANSIENT);
}

void SaRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string_view s = TextOf(argv[0]);
    long long n = sqlite3_value_int64(argv[1]);
    const std::size_t chars = CharCount(s);
    if (n <= 0) n = 0;
    std::size_t from = static_cast<std::size_t>(n) >= chars ? 0 : ByteOfChar(s, chars - static_cast<std::size_t>(n));
    sqlite3_result_text(ctx, s.data() + from, static_cast<int>(s.size() - from), SQLITE_TRANSIENT);
}

// LOCATE(string, search [, start]): 1-based character position, 0 when absent; a negative start
// counts from the end and searches for the last occurrence up to there.
void SaLocate(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    }
    std::string_view s = TextOf(argv[0]);
    std::string_view f = TextOf(argv[1]);
    long long start = argc == 3 ? sqlite3_value_int64(argv[2]) : 1;
    const long long chars = static_cast<long long>(CharCount(s));
    std::size_t pos = std::string_view::npos;
    if (start >= 0) {
        if (start == 0) start = 1;
        if (start > chars + 1) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        pos = s.find(f, ByteOfChar(s, static_cast<std::size_t>(start - 1)));
    } else {
        long long last = chars + start; // character index the match may start at, at most
        if (last < 0) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        pos = s.rfind(f, ByteOfChar(s, static_cast<std::size_t>(last)));
    }
    sqlite3_result_int64(ctx, pos == std::string_view::npos ? 0 : static_cast<long long>(CharCount(s.substr(0, pos))) + 1);
}

// A domain for a declared type the SQL Anywhere names do not cover, by the host type it describes as.
int DomainOfHostType(std::int16_t sqltype) {
    switch (sqltype) {
    case DT_BIGINT: return 20;
    case DT_DOUBLE: return 5;
    case DT_LONGBINARY: return 12;
    case DT_INT: return 2;
    default: return 10;
    }
}

void SaDomainId(sqlite3_context* ctx, int, sqlite3_value** argv) {
    types::DeclaredType t = types::ParseDeclaredType(TextOf(argv[0]));
    sqlite3_result_int(ctx, t.domain_id ? t.domain_id : DomainOfHostType(t.sqltype));
}
void SaTypeWidth(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int(ctx, types::ParseDeclaredType(TextOf(argv[0])).width);
}
void SaTypeScale(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int(ctx, types::ParseDeclaredType(TextOf(argv[0])).scale);
}
// sa_domain_part(definition, 'type' | 'nulls' | 'default' | 'check'): a part of a domain's
// definition as SYS.SYSUSERTYPE shows it (nulls as Y, N or U for unsaid); NULL where it says none.
void SaDomainPart(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sql::DomainDefinition d;
    if (!sql::SplitDomainDefinition(TextOf(argv[0]), d)) return sqlite3_result_null(ctx);
    const std::string_view part = TextOf(argv[1]);
    std::string v = part == "type" ? d.type : part == "default" ? d.fallback : part == "check" ? d.check : "";
    if (part == "nulls") v = d.nulls.empty() ? "U" : d.nulls.size() > 4 ? "N" : "Y";
    if (v.empty()) return sqlite3_result_null(ctx);
    sqlite3_result_text(ctx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// DATEFORMAT(value, format): the value written by the picture (types::detail::FormatPicture).
std::string FormatPicture(const types::detail::DateTimeParts& p, std::string_view f) {
    char buf[128];
    const std::size_t n = types::detail::FormatPicture(p, f, buf, sizeof buf);
    if (n <= sizeof buf) return std::string(buf, n);
    std::string out(n, '\0');
    types::detail::FormatPicture(p, f, out.data(), n);
    return out;
}

void SaDateFormat(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    types::detail::DateTimeParts p;
    if (!types::detail::ParseDateTime(TextOf(argv[0]), p)) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string out = FormatPicture(p, TextOf(argv[1]));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// CONVERT(type, value, style): a date or time value written in the style's form; anything else
// (no date, an unknown style) passes through unchanged for the CAST around it.
void SaDateStyle(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    struct Style {
        int code;
        const char* picture;
    };
    static constexpr Style styles[] = {
        {0, "Mmm dd yyyy hh:nnAA"}, {100, "Mmm dd yyyy hh:nnAA"}, {1, "mm/dd/yy"},   {101, "mm/dd/yyyy"},
        {2, "yy.mm.dd"},            {102, "yyyy.mm.dd"},          {3, "dd/mm/yy"},   {103, "dd/mm/yyyy"},
        {4, "dd.mm.yy"},            {104, "dd.mm.yyyy"},          {5, "dd-mm-yy"},   {105, "dd-mm-yyyy"},
        {8, "hh:nn:ss"},            {108, "hh:nn:ss"},            {10, "mm-dd-yy"},  {110, "mm-dd-yyyy"},
        {11, "yy/mm/dd"},           {111, "yyyy/mm/dd"},          {12, "yymmdd"},    {112, "yyyymmdd"},
        {20, "yy-mm-dd hh:nn:ss"},  {120, "yyyy-mm-dd hh:nn:ss"}, {21, "yy-mm-dd hh:nn:ss.sss"},
        {121, "yyyy-mm-dd hh:nn:ss.sss"},
    };
    const long long code = sqlite3_value_int64(argv[1]);
    types::detail::DateTimeParts p;
    for (const Style& st : styles) {
        if (st.code != code) continue;
        if (!types::detail::ParseDateTime(TextOf(argv[0]), p)) break;
        const std::string out = FormatPicture(p, st.picture);
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
        return;
    }
    sqlite3_result_value(ctx, argv[0]);
}

// REPEAT(s, n) / REPLICATE / SPACE: s written n times; the result is kept within SQLite's limit.
void SaRepeat(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string_view s = TextOf(argv[0]);
    const long long n = sqlite3_value_int64(argv[1]);
    if (n <= 0 || s.empty()) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
        return;
    }
    const long long limit = sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1);
    if (static_cast<long long>(s.size()) > limit / n) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (long long i = 0; i < n; ++i) out += s;
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

// TRUNCNUM(x, n): x cut (toward zero) to n digits after the point, or to tens, hundreds... for n < 0.
void SaTruncnum(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const long long n = sqlite3_value_int64(argv[1]);
    if (sqlite3_value_numeric_type(argv[0]) == SQLITE_INTEGER && n >= 0) {
        sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        return;
    }
    const double x = sqlite3_value_double(argv[0]);
    const double scale = std::pow(10.0, static_cast<double>(std::max(-300LL, std::min(300LL, n))));
    sqlite3_result_double(ctx, std::trunc(x * scale) / scale);
}

// NEWID(): a random (version 4) UUID in its text form.
void SaNewId(sqlite3_context* ctx, int, sqlite3_value**) {
    unsigned char b[16];
    sqlite3_randomness(sizeof b, b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    sqlite3_result_text(ctx, out, 36, SQLITE_TRANSIENT);
}

// sa_uuid(x): the text form of a UNIQUEIDENTIFIER given as its text (either case, braces allowed)
// or as its 16 bytes: CAST(x AS UNIQUEIDENTIFIER), STRTOUUID and UUIDTOSTR. Anything else fails
// the statement with -157.
void SaUuid(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_NULL) return sqlite3_result_null(ctx);
    unsigned char bytes[types::kUuidBytes];
    const auto* p = static_cast<const char*>(sqlite3_value_blob(argv[0]));
    const auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    const std::string_view value(p ? p : "", p ? n : 0);
    if (t == SQLITE_BLOB && n == types::kUuidBytes)
        std::copy(value.begin(), value.end(), bytes);
    else if (t != SQLITE_TEXT || !types::ParseUuidText(value, bytes))
        return detail::ConversionError(ctx, t == SQLITE_TEXT ? value : std::string_view("binary value"),
                                       "uniqueidentifier");
    char text[types::kUuidTextLength];
    types::FormatUuid(bytes, text);
    sqlite3_result_text(ctx, text, static_cast<int>(types::kUuidTextLength), SQLITE_TRANSIENT);
}

// ISNUMERIC(s) / ISDATE(s): 1 when the value reads as a number / a date or time, else 0.
void SaIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int t = sqlite3_value_type(argv[0]);
    if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    bool integer = false;
    long long i = 0;
    double d = 0;
    sqlite3_result_int(ctx, t == SQLITE_TEXT && NumberOfText(TextOf(argv[0]), integer, i, d) ? 1 : 0);
}
void SaIsDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
    types::detail::DateTimeParts p;
    sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_TEXT &&
                                    types::detail::ParseDateTime(TextOf(argv[0]), p) && p.has_date
                                ? 1
                                : 0);
}

// sa_list(distinct, value, delimiter, key, descending, ...): LIST with DISTINCT and ORDER BY. The
// values (NULLs left out) are kept with their keys and joined at the end in the keys' order: NULL
// first, numbers before text, text compared without regard to case as the database's columns are.
struct ListRow {
    std::string value;
    std::vector<sqlite3_value*> keys;
};
struct ListState {
    std::vector<ListRow> rows;
    std::vector<bool> descending;
    std::string delimiter;
    bool distinct = false;
    bool started = false;
    ~ListState() {
        for (ListRow& r : rows)
            for (sqlite3_value* k : r.keys) sqlite3_value_free(k);
    }
};

int CompareKeys(sqlite3_value* a, sqlite3_value* b) {
    auto rank = [](int t) { return t == SQLITE_NULL ? 0 : t == SQLITE_INTEGER || t == SQLITE_FLOAT ? 1 : t == SQLITE_TEXT ? 2 : 3; };
    const int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
    if (rank(ta) != rank(tb)) return rank(ta) < rank(tb) ? -1 : 1;
    switch (rank(ta)) {
    case 0:
        return 0;
    case 1: {
        if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER) {
            const sqlite3_int64 x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case 2: {
        const std::string_view x = TextOf(a), y = TextOf(b);
        const int c = sqlite3_strnicmp(x.data(), y.data(), static_cast<int>(std::min(x.size(), y.size())));
        if (c) return c < 0 ? -1 : 1;
        return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
    }
    default: {
        const int na = sqlite3_value_bytes(a), nb = sqlite3_value_bytes(b);
        const int c = std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<std::size_t>(std::min(na, nb)));
        if (c) return c < 0 ? -1 : 1;
        return na < nb ? -1 : na > nb ? 1 : 0;
    }
    }
}

void SaListStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto** slot = static_cast<ListState**>(sqlite3_aggregate_context(ctx, sizeof(ListState*)));
    if (!slot) return sqlite3_result_error_nomem(ctx);
    if (!*slot) *slot = new (std::nothrow) ListState;
    ListState* st = *slot;
    if (!st) return sqlite3_result_error_nomem(ctx);
    if (argc < 3 || argc % 2 == 0) return sqlite3_result_error(ctx, "wrong number of arguments to LIST", -1);
    if (!st->started) {
        st->started = true;
        st->distinct = sqlite3_value_int(argv[0]) != 0;
        st->delimiter = std::string(TextOf(argv[2]));
        for (int k = 4; k < argc; k += 2) st->descending.push_back(sqlite3_value_int(argv[k]) != 0);
    }
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    ListRow row;
    row.value = std::string(TextOf(argv[1]));
    for (int k = 3; k < argc; k += 2) {
        sqlite3_value* v = sqlite3_value_dup(argv[k]);
        if (!v) {
            for (sqlite3_value* x : row.keys) sqlite3_value_free(x);
            return sqlite3_result_error_nomem(ctx);
        }
        row.keys.push_back(v);
    }
    st->rows.push_back(std::move(row));
}

void SaListFinal(sqlite3_context* ctx) {
    auto** slot = static_cast<ListState**>(sqlite3_aggregate_context(ctx, 0));
    ListState* st = slot ? *slot : nullptr;
    if (!st || st->rows.empty()) {
        delete st;
        return sqlite3_result_null(ctx);
    }
    std::stable_sort(st->rows.begin(), st->rows.end(), [st](const ListRow& a, const ListRow& b) {
        for (std::size_t k = 0; k < a.keys.size(); ++k) {
            const int c = CompareKeys(a.keys[k], b.keys[k]);
            if (c) return st->descending[k] ? c > 0 : c < 0;
        }
        return false;
    });
    std::string out;
    std::vector<const std::string*> seen;
    bool first = true;
    for (const ListRow& r : st->rows) {
        if (st->distinct) {
            if (std::any_of(seen.begin(), seen.end(), [&](const std::string* s) { return *s == r.value; })) continue;
            seen.push_back(&r.value);
        }
        if (!first) out += st->delimiter;
        out += r.value;
        first = false;
    }
    delete st;
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

struct Function {
    const char* name;
    int argc;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

constexpr Function kFunctions[] = {
    {"sa_plus", -1, SaPlus, true},          {"sa_string", -1, SaString, true},
    {"sa_right", 2, SaRight, true},        {"sa_truncate", 3, SaTruncate, true},
    {"sa_locate", 2, SaLocate, true},
    {"sa_locate", 3, SaLocate, true},      {"sa_domain_id", 1, SaDomainId, true},
    {"sa_type_width", 1, SaTypeWidth, true}, {"sa_type_scale", 1, SaTypeScale, true},
    {"sa_domain_part", 2, SaDomainPart, true},
    {"sa_dateformat", 2, SaDateFormat, true},
    {"sa_newid", 0, SaNewId, false},       {"sa_uuid", 1, SaUuid, true},
    {"sa_isnumeric", 1, SaIsNumeric, true},
    {"sa_isdate", 1, SaIsDate, true},
    {"sa_repeat", 2, SaRepeat, true},      {"sa_datestyle", 2, SaDateStyle, true},      {"sa_truncnum", 2, SaTruncnum, true},
};

} // namespace

void NoQuotedStrings(sqlite3* db) {
    if (!db) return;
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

int AttachConnection(sqlite3* db) {
    if (!db) return SQLE_NOT_CONNECTED;
    NoQuotedStrings(db);
    for (const Function& f : kFunctions) {
        int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(db, f.name, f.argc, flags, nullptr, f.fn, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return SQLE_NOT_CONNECTED;
    }
    if (sqlite3_create_function_v2(db, "sa_list", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                   SaListStep, SaListFinal, nullptr) != SQLITE_OK)
        return SQLE_NOT_CONNECTED;
    if (detail::RegisterDateFunctions(db) != SQLITE_OK) return SQLE_NOT_CONNECTED;
    if (detail::RegisterDecimalFunctions(db) != SQLITE_OK) return SQLE_NOT_CONNECTED;
    if (detail::RegisterBuiltinFunctions(db) != SQLITE_OK) return SQLE_NOT_CONNECTED;
    (void)UpgradeCatalog(db); // a read-only or busy file keeps the views it has
    (void)UpgradeDateTimeTexts(db); // and its date texts, until a connection can write them
    return 0;
}

} // namespace asaengine::catalog
