// Whether an identifier must be quoted to be used in SQL Anywhere text: reserved words, characters
// that cannot stand in an unquoted identifier, a leading digit, or nothing at all.
#pragma once

#include <string_view>

namespace asaengine::server {

bool IdentifierNeedsQuotes(std::string_view identifier);

// The reserved words of the SQL Anywhere dialect (compared without letter case).
bool IsReservedWord(std::string_view word);

} // namespace asaengine::server
