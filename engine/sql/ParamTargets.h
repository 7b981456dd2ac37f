// Inside the front end: finds, for each parameter of a statement, the column its value is written
// into or compared with, so that the value can take that column's form before it binds.
#pragma once

#include <vector>

#include "engine/sql/Translate.h"
#include "engine/sql/Tree.h"

namespace asaengine::sql::detail {

// Fills target_table / target_column / target_ordinal / target_use of the parameters that stand
// alone where the statement plainly names their column: INSERT ... VALUES, UPDATE ... SET c = ?,
// and the conditions c op ?, ? op c, c [NOT] LIKE ?, c [NOT] IN (?, ...), c [NOT] BETWEEN ? AND ?
// with c a column of the one table in scope, or qualified by a table or alias of the statement.
// Anything less plain is left without a target. `tree` is the statement after RewriteNames
// (parameters numbered, owner qualifiers gone); it is only read.
void AnnotateTargets(const Nodes& tree, StatementKind kind, std::vector<HostRef>& params);

// The same places for the string literals of a statement: each literal that stands where a
// parameter would get a target is given the text `form` answers for that target (a date or time in
// its column's storage form), where it answers one.
void RewriteTargetLiterals(Nodes& tree, StatementKind kind, const LiteralForm& form);

} // namespace asaengine::sql::detail
