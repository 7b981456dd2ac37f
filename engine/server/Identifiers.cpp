// Identifier rules of the dialect: a letter, '_', '@', '#' or '$' first (or any byte of a multi-byte
// UTF-8 letter), then also digits; reserved words always need quotes.
#include "engine/server/Identifiers.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace asaengine::server {
namespace {

// Sorted, lower case.
// clang-format off
constexpr std::string_view kReserved[] = {
    "add", "all", "alter", "and", "any", "array", "as", "asc", "attach", "backup", "begin", "between",
    "bigint", "binary", "bit", "bottom", "break", "by", "call", "capability", "cascade", "case", "cast",
    "char", "char_convert", "character", "check", "checkpoint", "close", "comment", "commit", "compressed",
    "conflict", "connect", "constraint", "contains", "continue", "convert", "create", "cross", "cube",
    "current", "current_timestamp", "current_user", "cursor", "date", "datetimeoffset", "dbspace",
    "deallocate", "dec", "decimal", "declare", "default", "delete", "deleting", "desc", "detach", "distinct",
    "do", "double", "drop", "dynamic", "else", "elseif", "encrypted", "end", "endif", "escape", "except",
    "exception", "exec", "execute", "existing", "exists", "externlogin", "fetch", "first", "float", "for",
    "force", "foreign", "forward", "from", "full", "goto", "grant", "group", "having", "holdlock",
    "identified", "if", "in", "index", "inner", "inout", "insensitive", "insert", "inserting", "install",
    "instead", "int", "integer", "integrated", "intersect", "into", "is", "isolation", "join", "json",
    "kerberos", "key", "lateral", "left", "like", "limit", "lock", "login", "long", "match", "membership",
    "merge", "message", "mode", "modify", "natural", "nchar", "new", "no", "noholdlock", "not", "notify",
    "null", "numeric", "nvarchar", "of", "off", "on", "open", "openstring", "openxml", "option", "options",
    "or", "order", "others", "out", "outer", "over", "passthrough", "precision", "prepare", "primary",
    "print", "privileges", "proc", "procedure", "publication", "raiserror", "readtext", "real", "reference",
    "references", "refresh", "release", "remote", "remove", "rename", "reorganize", "resource", "restore",
    "restrict", "return", "revoke", "right", "rollback", "rollup", "row", "rowtype", "save", "savepoint",
    "scroll", "select", "sensitive", "session", "set", "setuser", "share", "smallint", "some", "spatial",
    "sqlcode", "sqlstate", "start", "stop", "subtrans", "subtransaction", "synchronize", "table",
    "temporary", "then", "time", "timestamp", "tinyint", "to", "top", "tran", "treat", "trigger",
    "truncate", "tsequal", "unbounded", "union", "unique", "uniqueidentifier", "unknown", "unnest",
    "unsigned", "update", "updating", "user", "using", "validate", "values", "varbinary", "varbit",
    "varchar", "variable", "varray", "varying", "view", "wait", "waitfor", "when", "where", "while",
    "window", "with", "within", "work", "writetext", "xml",
};
// clang-format on

bool Leading(unsigned char c) {
    // Bytes from 0x80 up are accepted without decoding, so the lead and continuation bytes of a
    // multi-byte character pass alike. The parameter is unsigned because std::isalpha is undefined
    // for negative values, and a plain char may be negative.
    return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
}

} // namespace

bool IsReservedWord(std::string_view word) {
    std::string lower(word);
    // The table is in lower case, so the word is lowered first; "Order" is looked up as "order".
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The binary search relies on kReserved being in ascending byte order; a new word put in the
    // wrong place can make lookups miss it or its neighbours. Note that '_' sorts before the
    // lower-case letters, which is why "char_convert" stands ahead of "character".
    return std::binary_search(std::begin(kReserved), std::end(kReserved), std::string_view(lower));
}

bool IdentifierNeedsQuotes(std::string_view id) {
    // Must come before the look at id[0], which an empty view does not have.
    if (id.empty()) return true;
    // Digits are allowed later but not here: "2nd" needs quotes, "nd2" does not.
    if (!Leading(static_cast<unsigned char>(id[0]))) return true;
    // Checks the characters one byte at a time, so a blank, a dot or a quote character anywhere is
    // enough: "my col" stops at the blank.
    for (unsigned char c : id)
        if (!Leading(c) && !std::isdigit(c)) return true;
    // Reached only when the characters are all acceptable, so the word list decides: "order" needs
    // quotes, "order_2" does not.
    return IsReservedWord(id);
}

} // namespace asaengine::server
