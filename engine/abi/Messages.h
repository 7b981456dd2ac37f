// The messages of the SQLCODEs (the codes themselves: types/Codes.h) and the one routine that records
// an outcome in a client's SQLCA.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/abi/Structures.h"
#include "engine/types/Codes.h"

namespace asaengine {

// The full text of a code with %1 filled from the argument (as sqlerror_message delivers it).
std::string MessageText(std::int32_t code, std::string_view argument);

// Records an outcome: sqlcode, sqlstate, the argument in sqlerrmc (cut to 70 bytes), sqlerrd[2] untouched.
void SetCode(SQLCA* ca, std::int32_t code, std::string_view argument = {});

// A fresh request starts from success: code 0, SQLSTATE 00000, empty argument, sqlerrd zeroed.
void ClearCode(SQLCA* ca);

// The argument a SQLCA currently holds (sqlerrmc as written by SetCode).
std::string CodeArgument(const SQLCA* ca);

} // namespace asaengine
