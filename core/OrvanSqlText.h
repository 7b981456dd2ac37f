// OrvanUtil, SQL text: a tokenizer that classifies the words of a statement by the clause they
// stand in, and the three extractors built on it (table name, ORDER BY columns, parameter markers).
// Everything here is a free function without state; it only reads the text it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/Export.h"

namespace orvan {

// Token kinds in the order the extractors rely on; 5 (tkSelect) to 13 (tkForUpdate) are the
// section kinds, i.e. the clause a following word belongs to.
enum TOrvanTokenKind : std::uint8_t {
    tkUnknown,    // never produced
    tkTableName,  // a word in the FROM section, or a word/quoted name directly followed by '.'
    tkFieldName,  // a word outside FROM, or any word/quoted name after a leading '.'
    tkAscending,  // ASC, ASCENDING
    tkDescending, // DESC, DESCENDING
    tkSelect,
    tkFrom,
    tkWhere,
    tkGroupBy, // GROUP followed by BY
    tkHaving,
    tkUnion,
    tkPlan,
    tkOrderBy,   // ORDER followed by BY
    tkForUpdate, // FOR followed by UPDATE
    tkEnd,       // end of the text
    tkPredicate, // a run of '<', '=', '>'
    tkValue,     // NULL, a lone IS, a quoted text not followed by '.'
    tkIsNull,
    tkIsNotNull,
    tkLike,
    tkAnd,
    tkOr,
    tkNumber,     // digits and full stops starting with a digit
    tkAllFields,  // '*' alone in the SELECT section
    tkComment,    // /* ... */, // ... or -- ...
    tkDistinct,   // DISTINCT in the SELECT section
    tkAssignment, // a word ending in ":="
};

// True for the kinds that open a clause (tkSelect .. tkForUpdate).
constexpr bool OrvanIsSectionToken(TOrvanTokenKind Kind) {
    return Kind >= tkSelect && Kind <= tkForUpdate;
}

// Reads the token that starts at or after Pos in SQL, classified for the clause Section the caller
// is in. On return Pos is past the token and Token holds its text (unquoted for quoted names and
// literals, empty at the end of the text). Never reads outside SQL, whatever Pos holds on entry.
ORVAN_API TOrvanTokenKind OrvanNextToken(const std::string& SQL, std::size_t& Pos, TOrvanTokenKind Section,
                                         std::string& Token);

// The first table named after FROM (owner part dropped, quotes removed), or empty.
ORVAN_API std::string OrvanGetTableNameFromSQL(const std::string& SQL);

// The ORDER BY columns joined by ';' with one "ASC" or "DESC" per column in Directions, joined the
// same way. Both are empty when the text has no ORDER BY.
ORVAN_API std::string OrvanGetOrderByFromSQL(const std::string& SQL, std::string& Directions);

// Names of the ":name" parameter markers outside literals and comments, joined by ';' in order of
// appearance (duplicates kept), or empty.
ORVAN_API std::string OrvanGetParamsFromSQL(const std::string& SQL);

} // namespace orvan
