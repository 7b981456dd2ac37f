// SQLDA allocation helpers: one block holds the header, the variables and (with indicators) one
// 16-bit indicator per variable; fill_sqlda gives every variable data storage of its type's size.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/abi/Api.h"
#include "engine/types/HostTypes.h"

namespace asaengine::abi {
namespace {

// Bytes a variable's data takes in its type.
std::size_t DataSize(const SQLVAR& v) {
    // Masking drops the nullable bit, so 497 (a nullable DT_INT) is sized like 496.
    switch (v.sqltype & TypeMask) {
    case DT_SMALLINT: case DT_UNSSMALLINT: return 2;
    case DT_INT: case DT_UNSINT: case DT_FLOAT: return 4;
    case DT_BIGINT: case DT_UNSBIGINT: case DT_DOUBLE: return 8;
    case DT_TINYINT: case DT_BIT: return 1;
    case DT_TIMESTAMP_STRUCT: return sizeof(SQLDATETIME);
    case DT_DECIMAL: return types::DecimalStorage(v.sqllen & 0xff);
    // Length 0 still takes one byte, because calloc may answer a zero-size request with null,
    // which FillSqlda would read as a failure.
    default: return v.sqllen > 0 ? v.sqllen : 1;
    }
}

constexpr std::size_t kMaxVariables = 32767;

} // namespace

SQLDA* AllocSqlda(std::uint32_t n, bool indicators) {
    if (n > kMaxVariables) return nullptr;
    // For n = 0 the formula gives 16 bytes, less than the 72 of an SQLDA with its built-in
    // variable, hence the larger of the two. For n = 3 head is 184 and, with indicators, total is
    // 190.
    const std::size_t head = std::max(SqldaSize(n), sizeof(SQLDA));
    const std::size_t total = head + (indicators ? n * sizeof(std::int16_t) : 0);
    auto* da = static_cast<SQLDA*>(std::calloc(1, total));
    if (!da) return nullptr;
    std::memcpy(da->sqldaid, "SQLDA   ", 8);
    da->sqldabc = static_cast<std::int32_t>(total);
    da->sqln = static_cast<std::int16_t>(n);
    da->sqld = 0;
    if (indicators) {
        auto* ind = reinterpret_cast<std::int16_t*>(reinterpret_cast<char*>(da) + head);
        for (std::uint32_t i = 0; i < n; ++i) da->sqlvar[i].sqlind = ind + i;
    }
    return da;
}

SQLDA* FillSqlda(SQLDA* da) {
    if (!da) return nullptr;
    // A result can have more columns than the descriptor has room for: with sqld 10 and sqln 4,
    // only 4 variables exist to be filled.
    const int n = std::min(da->sqld, da->sqln);
    for (int i = 0; i < n; ++i) {
        da->sqlvar[i].sqldata = std::calloc(1, DataSize(da->sqlvar[i]));
        if (!da->sqlvar[i].sqldata) {
            // All or nothing: storage given out so far is taken back and its pointers reset, while
            // the descriptor itself stays the caller's.
            for (int k = 0; k < i; ++k) {
                std::free(da->sqlvar[k].sqldata);
                da->sqlvar[k].sqldata = nullptr;
            }
            return nullptr;
        }
    }
    return da;
}

void FreeSqlda(SQLDA* da) { std::free(da); }

void FreeFilledSqlda(SQLDA* da) {
    if (!da) return;
    // The same bound as in FillSqlda, so sqld and sqln must not have changed since the fill.
    const int n = std::min(da->sqld, da->sqln);
    for (int i = 0; i < n; ++i) std::free(da->sqlvar[i].sqldata);
    std::free(da);
}

} // namespace asaengine::abi
