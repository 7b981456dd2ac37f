// Result types of a query's expression columns, found from the text alone: literals, CAST and
// CONVERT, arithmetic with the exact-numeric rules, the SQL Anywhere functions' result types,
// aggregates, CASE and IF, subqueries and UNION branches. Column references are typed by the
// caller (a prepare of the references over the query's FROM, which never runs), so describing a
// statement does not run it. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types/HostTypes.h"

namespace asaengine::proc {

// A column reference as written in one query block ("price", "p.price", "GROUPO.Products.price").
struct ColumnRef {
    std::string text;
    std::size_t begin = 0; // its span in the statement text
    std::size_t end = 0;
};

// What the typer cannot know from the text.
struct TypeSources {
    // Types of the references of one query block. `with` is the WITH clause in front of the query
    // ("" without one), `from` the block's FROM clause ("FROM ..." up to WHERE, GROUP BY, ...; ""
    // without one). Fills `out` (same size as refs) with the declared type of each reference, or
    // leaves nullopt where none is known.
    std::function<void(const std::string& with, const std::string& from, const std::vector<ColumnRef>& refs,
                       std::vector<std::optional<types::DeclaredType>>& out)>
        columns;
    // The defining text of a view ("CREATE VIEW v AS SELECT ..."), "" when the name is no view.
    // An expression column of a view is typed from it.
    std::function<std::string(std::string_view name)> view_text;
    // The last resort for a reference no declaration and no text types (an expression column of a
    // view whose text is not known): the kind of its value in the first row of the FROM clause.
    std::function<std::optional<types::DeclaredType>(const std::string& with, const std::string& from,
                                                     const ColumnRef& ref)>
        first_value;
    // The declared type of a connection variable; nullopt when the name is none.
    std::function<std::optional<types::DeclaredType>(std::string_view name)> variable;
    // The data type text of a domain; "" when the name is none.
    std::function<std::string(std::string_view name)> domain_type;
    // The declared return type of a stored function; nullopt when the name is none.
    std::function<std::optional<types::DeclaredType>(std::string_view name)> function;
    // Filled when given: every division of exact numerics of which at least one is NUMERIC, by
    // the offset of its '/' in the text, with the scale of the quotient. SQLite divides such
    // values as integers when they happen to be whole (7.00 is stored as 7), so the statement
    // runs them as decimal divisions instead.
    std::vector<std::pair<std::size_t, int>>* divisions = nullptr;
    // Filled when given: the offsets of the column references of UNSIGNED BIGINT type that are the
    // whole argument of a conversion to text (CAST or CONVERT to a text type, STRING, an operand of
    // ||). Such a column keeps a value above 2^63 - 1 as its 8 bytes, which SQLite would show as they
    // are, so the statement runs these references as the value's digits instead.
    std::vector<std::size_t>* unsigned_texts = nullptr;
    // Filled when given: the arguments of DATE, TIME or TIMESTAMP type of such conversions to text,
    // by their span in the text and kind ('d', 't', 's'). The statement runs them as the text the
    // connection's date_format, time_format or timestamp_format gives them.
    struct DateText {
        std::size_t begin = 0, end = 0;
        char kind = 0;
    };
    std::vector<DateText>* date_texts = nullptr;
};

// One result column of a query as the text types it.
struct StaticColumn {
    std::optional<types::DeclaredType> type; // nullopt: no static answer
    // Without a static answer: the column's expression as a statement of its own that reads no
    // table ("SELECT <expression>" with every column reference replaced by a value of its type),
    // cheap to run for the kind of value it gives. Empty when there is none.
    std::string probe;
    // The query has several branches (UNION, EXCEPT, INTERSECT): the type is what all of them meet
    // in, and stands even for a column whose first branch reads a declared column.
    bool compound = false;
    std::string name; // the column's name in the query (its alias, or the name a reference reads)
};

// The result columns of `text` (a SELECT or WITH query, as the client wrote it), `count` of them
// (the count SQLite reports). A column that is `*` or `t.*` expands to columns typed by their
// declarations, so it is left without an answer and without a probe. When the text cannot be
// matched with `count` columns, every column is left without an answer.
std::vector<StaticColumn> TypeQueryColumns(std::string_view text, int count, const TypeSources& sources);

// The divisions of exact numerics of an UPDATE (its SET expressions and WHERE) or a DELETE (its
// WHERE) into sources.divisions, typed over the table the change names.
void FindChangeDivisions(std::string_view text, const TypeSources& sources);

// Whether a query aggregates (an aggregate function in its select list, GROUP BY, or a UNION of
// such) and whether it does so over the whole input, which makes exactly one row.
struct AggregateShape {
    bool aggregate = false;
    bool one_row = false; // aggregate without GROUP BY, UNION, LIMIT or HAVING
};
AggregateShape ShapeOfQuery(std::string_view text);

// The described type of the exact-numeric rules, shared with the tests: the result of a
// binary operator ('+', '-', '*', '/', '%') on two exact numeric types.
types::DeclaredType DecimalResult(char op, const types::DeclaredType& a, const types::DeclaredType& b);

} // namespace asaengine::proc
