// Inside the rewrites: helpers the expression passes share, and the SQL Anywhere function mapping.
#pragma once

#include <cstddef>
#include <string>

#include "engine/sql/Translate.h"
#include "engine/sql/Tree.h"

namespace asaengine::sql::detail {

// Nodes [from, to) of a level, copied.
Nodes Slice(const Nodes& level, std::size_t from, std::size_t to);
// One operand as a single node: itself when it is one node, otherwise parenthesised.
Node Wrap(Nodes operand);

// SQL Anywhere functions at one level (a name followed by its parenthesised arguments) in
// SQLite's terms: renamed, rearranged or replaced by the engine's own sa_* functions.
void RewriteFunctions(Nodes& level);

// KEY JOIN, NATURAL JOIN and joins without ON resolved from the context's schema into ON conditions
// (recursive). 0, or -146 / -147 with message_arg naming the tables, or -131.
int ResolveJoins(Nodes& level, const Context& context, std::string& message_arg);

// UPDATE and DELETE with a FROM list (a table named there again is the table being changed), TOP n
// and ORDER BY, in SQLite's terms. 0 or -131.
int RewriteDmlFrom(Nodes& level, std::string& message_arg);

} // namespace asaengine::sql::detail
