// Expression rewrites from SQL Anywhere to SQLite on a statement tree: owner qualifiers, host and
// connection variables, CURRENT DATE and friends, IF ... ENDIF, SQL Anywhere functions, TOP/START AT,
// + on strings, and the names of rewritten select items.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/Tokenizer.h"
#include "engine/sql/Translate.h"
#include "engine/sql/Tree.h"

namespace asaengine::sql {

struct RewriteEnv {
    const Context* context = nullptr;
    std::vector<HostRef>* params = nullptr;
    bool resolve_variables = true; // DDL does not refer to connection variables
    // The statement's tokens: the tables it names are looked for (once) when a name is a variable.
    const std::vector<Token>* tokens = nullptr;
    std::shared_ptr<std::vector<std::string>> tables; // filled on first need; shared by copies

    // Whether a name is a column of a table the statement names (then it is no variable).
    bool IsColumn(std::string_view name);
};

// The names in a statement that may be tables or views whose columns are in scope: every name that
// is not a qualifier, except an INSERT's target (its VALUES do not see the target's columns).
// Scoping is approximated: a table named anywhere in the statement, subqueries included, counts
// for every name in it; the schema then tells which of these names are tables.
std::vector<std::string> TablesInScope(const std::vector<Token>& tokens);

// Whether a qualifier names a user: SYS, DBO and DBA always, others as the context answers.
bool IsOwnerName(const Node& node, const Context& context);

// Textual-order pass: drops user qualifiers, numbers host variables ?1..?N (recording each in
// env.params), turns connection variables into parameters and CURRENT DATE/TIME/TIMESTAMP into
// SQLite expressions of local time.
void RewriteNames(Nodes& level, RewriteEnv& env);

// IF ... ENDIF to CASE, SQL Anywhere functions, TOP/START AT/FIRST, + chains; recursive.
void RewriteExpressions(Nodes& level);

// Divisions the callback names (by the offset of their '/') become sa_decimal_div(a, b, scale),
// which divides exactly and rounds to the scale; recursive (DecimalRewrite.cpp).
void RewriteDecimalDivisions(Nodes& level, const std::function<int(std::size_t)>& scale_of);

// Integer literals above 2^63 - 1 and up to 2^64 - 1 (UNSIGNED BIGINT's upper range, which SQLite
// would read as a float) become sa_wide_literal('digits'), the 8-byte form such a column keeps, where
// the value is stored or compared as it is: an item of VALUES or IN, an operand of a comparison, of
// BETWEEN or of + and -, a select-list item. Anywhere else (*, /, function arguments) it stays as
// SQLite reads it; recursive (DecimalRewrite.cpp).
void RewriteWideLiterals(Nodes& level, bool value_list = false, bool query_level = true);

// Column references the callback names (by the offset of their first name) become
// sa_unsigned_text(reference): an UNSIGNED BIGINT's 8-byte form as its digits; recursive
// (DecimalRewrite.cpp).
void RewriteUnsignedTexts(Nodes& level, const std::function<bool(std::size_t)>& named);

// Arguments of conversions to text that the callback names (Context::date_text: by the span of
// the text they were written in) become sa_date_text(argument, kind); recursive (DecimalRewrite.cpp).
void RewriteDateTexts(Nodes& level, const std::function<char(std::size_t, std::size_t&)>& date_text);

// Select items of a top-level query that were rewritten and carry no alias get the text they were
// written as for their name, so a DESCRIBE shows what SQL Anywhere would show.
void KeepSelectNames(Nodes& top, std::string_view source);

// SQLite expressions of the current local date, time and timestamp, in the stored text forms
// (HH:MM:SS, or with six digits of fraction), so that a default or a NOW() stored into a column
// equals a host value of the same moment. SQLite's own functions only: a column default holding
// them can be written by any SQLite connection. 'now' is one moment throughout a statement's step.
#define ORVAN_NOW_TEXT(format, modifiers)                                                                    \
    "CASE WHEN strftime('%f','now'" modifiers ") LIKE '%.000' THEN strftime('" format ":%S','now'" modifiers \
    ") ELSE strftime('" format ":%f','now'" modifiers ") || '000' END"
inline constexpr std::string_view kNowTimestamp = ORVAN_NOW_TEXT("%Y-%m-%d %H:%M", ",'localtime'");
inline constexpr std::string_view kNowDate = "date('now','localtime')";
inline constexpr std::string_view kNowTime = ORVAN_NOW_TEXT("%H:%M", ",'localtime'");
inline constexpr std::string_view kNowUtcTimestamp = ORVAN_NOW_TEXT("%Y-%m-%d %H:%M", "");
#undef ORVAN_NOW_TEXT

} // namespace asaengine::sql
