// Test support for positioned changes and long values: the cursor entry points that the shared
// engine client does not resolve (dbpp_update, dbpp_delete, dbpp_put_into, dbpp_get_data,
// dbpp_explain), host variables with their own storage, and GET DATA read to the end.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {

struct CursorApi {
    explicit CursorApi(Library& lib = Lib17()) {
        update = reinterpret_cast<decltype(update)>(lib.Symbol("dbpp_update"));
        del = reinterpret_cast<decltype(del)>(lib.Symbol("dbpp_delete"));
        put_into = reinterpret_cast<decltype(put_into)>(lib.Symbol("dbpp_put_into"));
        get_data = reinterpret_cast<decltype(get_data)>(lib.Symbol("dbpp_get_data"));
        explain = reinterpret_cast<decltype(explain)>(lib.Symbol("dbpp_explain"));
    }
    bool Complete() const { return update && del && put_into && get_data && explain; }
    void (*update)(SQLCA*, const char*, SQLDA*) = nullptr;
    void (*del)(SQLCA*, const char*, const char*, const char*) = nullptr;
    void (*put_into)(SQLCA*, const char*, SQLDA*, SQLDA*) = nullptr;
    void (*get_data)(SQLCA*, const char*, std::uint16_t, std::int32_t, SQLDA*, std::uint16_t) = nullptr;
    void (*explain)(SQLCA*, const char*, std::uint16_t, SQLDA*) = nullptr;
};

// Storage for the variables of one SQLDA row: an int or a text slot per variable.
struct Slots {
    std::vector<std::int32_t> ints;
    std::vector<std::vector<char>> texts;
    std::vector<std::int16_t> inds;
    explicit Slots(int n)
        : ints(static_cast<std::size_t>(n)), texts(static_cast<std::size_t>(n), std::vector<char>(256)),
          inds(static_cast<std::size_t>(n)) {}
};

inline void SetName(SQLVAR& v, const std::string& name) {
    std::memset(v.sqlname.data, 0, sizeof v.sqlname.data);
    std::memcpy(v.sqlname.data, name.data(), name.size());
    v.sqlname.length = static_cast<std::int16_t>(name.size());
}

inline void BindInt(SQLVAR& v, std::int32_t& slot, std::int16_t* ind) {
    v.sqltype = DT_INT | DT_NULLABLE;
    v.sqllen = 4;
    v.sqldata = &slot;
    v.sqlind = ind;
}

inline void BindText(SQLVAR& v, std::vector<char>& slot, std::int16_t* ind) {
    v.sqltype = DT_STRING | DT_NULLABLE;
    v.sqllen = static_cast<std::uint16_t>(slot.size());
    v.sqldata = slot.data();
    v.sqlind = ind;
}

// A value read through GET DATA from `offset` to its end in pieces of a `size`-byte DT_BINARY
// variable; every piece's code, length and indicator are checked on the way.
struct Pieces {
    std::string bytes;
    int calls = 0;
    int last_code = 0;
    std::int16_t last_ind = 0;
};

inline Pieces ReadPieces(Client& c, const CursorApi& api, const char* cursor, std::uint16_t column,
                         std::int32_t offset, std::uint16_t size = 32767) {
    Pieces out;
    std::vector<char> buf(size);
    std::int16_t ind = 0;
    SQLDA* da = c.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_BINARY | DT_NULLABLE;
    da->sqlvar[0].sqllen = size;
    da->sqlvar[0].sqldata = buf.data();
    da->sqlvar[0].sqlind = &ind;
    for (;;) {
        api.get_data(&c.Ca, cursor, column, offset, da, 0);
        ++out.calls;
        out.last_code = c.Code();
        out.last_ind = ind;
        if (c.Code() != 0 && c.Code() != 101) break;
        std::uint16_t len = 0;
        std::memcpy(&len, buf.data(), 2);
        EXPECT_LE(len, size - 2u);
        EXPECT_EQ(c.Ca.sqlerrd[2], len);
        if (c.Code() == 101) {
            EXPECT_EQ(len, size - 2u) << "a piece before the last fills the variable";
            EXPECT_GT(ind, 0);
        }
        out.bytes.append(buf.data() + 2, len);
        offset += len;
        if (c.Code() == 0 || out.calls > 100000) break;
    }
    c.A.free_sqlda(da);
    return out;
}

// Bytes of a known pattern that holds every byte value, NUL included.
inline std::string Pattern(std::size_t n, unsigned seed = 3) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    return s;
}

} // namespace enginetest
