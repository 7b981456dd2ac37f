// libFuzzer target: the SQL text extraction of the core (the clause tokenizer and the table name,
// ORDER BY and parameter extractors), including starting positions outside the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/OrvanSqlText.h"

using namespace orvan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    (void)OrvanGetTableNameFromSQL(sql);
    std::string directions;
    (void)OrvanGetOrderByFromSQL(sql, directions);
    (void)OrvanGetParamsFromSQL(sql);
    std::string token;
    std::size_t pos = size > 0 ? data[0] % 4 : 0; // also from a little way in
    TOrvanTokenKind section = tkSelect;
    for (int i = 0; i < 100000; ++i) {
        const std::size_t before = pos;
        const TOrvanTokenKind kind = OrvanNextToken(sql, pos, section, token);
        if (kind == tkEnd) break;
        if (OrvanIsSectionToken(kind)) section = kind;
        if (pos <= before) __builtin_trap(); // every token moves on
    }
    std::size_t beyond = sql.size() + 5;
    (void)OrvanNextToken(sql, beyond, tkFrom, token);
    return 0;
}
