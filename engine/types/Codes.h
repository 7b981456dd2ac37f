// SQLCODE facts of the engine: the SQLSTATE and the full message text of every code it answers with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace asaengine {

struct CodeInfo {
    std::int32_t code;
    const char* sqlstate;
    const char* text; // %1 stands for the message argument
};

// The table entry of a code; unknown codes answer a generic entry (SQLSTATE "HY000").
const CodeInfo& LookupCode(std::int32_t code);

// The error code of a SQLSTATE the table lists; 0 for any other state.
int CodeOfState(std::string_view state);

// The message text of a code with its argument put in: %1 its first part, %2 the part after a
// 0xFF byte (an argument of two parameters).
std::string CodeMessage(std::int32_t code, std::string_view argument);

} // namespace asaengine
