// Long host values travel to the engine through connection variables built piece by piece with
// SET v = v || :piece. Done as the general SET does it, every piece would copy the whole value
// several times over; the append here adds the piece's bytes to the value where it lies.
#pragma once

#include <string>

#include "engine/abi/Structures.h"

namespace asaengine::cursor {

class Statement;

// Whether the statement is SET v = v || <one value> on a character or binary variable v that
// holds a value: the form the append below serves. Other SETs take the general way.
bool IsSelfAppend(const Statement& st);
// Runs such a statement: the value comes from the first input variable of `in` (or from the
// connection variable named in its place). 0 or a SQLCODE with arg.
int AppendToVariable(Statement& st, const SQLDA* in, std::string& arg);

} // namespace asaengine::cursor
