// Long host values travel to the engine through connection variables built piece by piece with
// SET v = v || :piece. Done as the general SET does it, every piece would copy the whole value
// several times over; the append here adds the piece's bytes to the value where it lies.
#pragma once

#include <string>

#include "engine/abi/Structures.h"
#include "engine/types/HostTypes.h"

namespace asaengine::cursor {

class Statement;

// Whether the statement is SET v = v || <one value> on a character or binary variable v that
// holds a value: the form the append below serves. Other SETs take the general way.
bool IsSelfAppend(const Statement& st);
// Runs such a statement: the value comes from the first input variable of `in` (or from the
// connection variable named in its place). 0 or a SQLCODE with arg.
int AppendToVariable(Statement& st, const SQLDA* in, std::string& arg);

// A connection variable's value meeting a table column: the pieces of a long value always arrive
// as binary, so a LONG BINARY variable may carry text. Where the statement plainly writes the
// value into a column or compares it with one (INSERT ... VALUES, UPDATE ... SET c = value,
// c = value in a condition), the value takes the column's kind: text for character columns,
// binary for binary ones, with its bytes unchanged. Anything else stays as it is.
void AdaptToTarget(const Statement& st, std::size_t param, types::HostValue& value);

} // namespace asaengine::cursor
