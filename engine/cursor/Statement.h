// A prepared statement of a connection: the SQL Anywhere text translated once, its SQLite statement,
// the described result columns and input places, and the values last bound. Owned by a Session
// under its statement number; cursors declared on it keep a plain pointer and die with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/cursor/ParamTypes.h"
#include "engine/proc/StaticTypes.h"
#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

struct sqlite3_stmt;

namespace asaengine::server {
class Connection;
}

namespace asaengine::cursor {

struct CallState;

struct Column {
    std::string Name;
    std::string Table; // the base table the column reads, empty for an expression
    types::DeclaredType Type;
    bool Nullable = true;
};

class Statement {
public:
    explicit Statement(server::Connection& conn) : Conn(conn) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Translates and prepares; describes the result columns of a query. 0 or a SQLCODE with arg.
    int Prepare(std::string_view text, std::string& arg);
    int PrepareText(std::string_view text, std::string& arg);
    // Before the statement runs: judged again when permissions changed since it was prepared.
    // 0 or -121 with arg.
    // With `hold`, the read of the permission version stays open for the statement's own first
    // read (AccessControl::Version); *hold names it, 0 when none stays open.
    int CheckAccess(std::string& arg, unsigned* hold = nullptr);

    bool IsQuery() const { return Tr.kind == sql::StatementKind::Query; }
    int InputCount() const { return FInputs; }

    // Reads the client's input variables (and the connection variables the text names) into
    // Values, in SQLite parameter order. 0, -188 (too few values), -260 (unknown variable), or the
    // conversion's code.
    int LoadInputs(const SQLDA* in, std::string& arg);
    // Binds Values to a statement whose parameters 1..N are this statement's (extra parameters
    // after N are the caller's). 0 or a SQLCODE. The statement's own Stmt gets the texts and
    // blobs where Values holds them (no copy); Values changes only in LoadInputs, which clears
    // those bindings first. Any other statement gets copies.
    int BindValues(sqlite3_stmt* st, std::string& arg);
    // Clears Stmt's bindings (every parameter NULL).
    void Unbind();

    // DESCRIBE: output columns (selector 1) or input places (2). Sets sqld to the full count and
    // fills at most sqln variables.
    void DescribeOutput(SQLDA* da) const;
    void DescribeInput(SQLDA* da) const;
    // Column names without the 30-character limit of SQLNAME, into the variables' data (460 text).
    void DescribeNames(SQLDA* da) const;

    // A statement of the same connection, prepared once per text and kept. Null on failure.
    sqlite3_stmt* Derived(int which, const std::string& sql);

    server::Connection& Conn;
    std::string Text;
    sql::Translation Tr;
    sqlite3_stmt* Stmt = nullptr;
    std::vector<Column> Columns;
    std::string TableName; // the one base table every column of a query reads; empty otherwise
    std::vector<types::HostValue> Values;
    // The target column of each parameter, found at prepare (ParamTypes.h); empty when no
    // parameter has one. LoadInputs gives every value its target's form.
    std::vector<ParamTarget> Targets;
    // Whether the query aggregates, read from its text at prepare: an aggregate runs its whole
    // input before the first row, so a cursor runs it once, at open.
    proc::AggregateShape Shape;
    // A CALL opened as a cursor: its result sets (Calls.h).
    std::shared_ptr<CallState> Call;
    // An INSERT of the rows its text lists (no query): bounded, undone by SQLite itself when it
    // fails, so it runs without a savepoint of its own (Connection::BeginStatement).
    bool Bounded = false;
    // The row estimate an open without row_counts answered, and the data version of the file
    // (SQLITE_FCNTL_DATA_VERSION: moves with every change of this connection or another) it
    // was read under; the next open answers it again while the version stands.
    std::int32_t EstimateRows = 0;
    unsigned EstimateVersion = 0;
    std::int64_t EstimateChanges = 0; // sqlite3_total_changes64 then (temporary tables)
    bool EstimateKnown = false;

private:
    void DescribeColumns();
    // Types the expression columns from the text (StaticTypes.h); nothing of the query runs.
    void TypeExpressions();
    // What the typer asks of this connection (StaticTypes.h).
    proc::TypeSources Sources();
    // A translated look at the engine's own SQL Anywhere text, prepared on the connection.
    bool PrepareLook(const std::string& sa_text, sqlite3_stmt*& st);
    // The type of the first value of a one-column look; VARCHAR when it gives none.
    types::DeclaredType LookAtFirstValue(const std::string& sa_text);
    // A look that failed for a reason other than its SQL (an I/O error, a full disk, no memory, a
    // cancel) fails the prepare with that reason: such a failure may have ended the transaction,
    // so it is never passed over. Keeps the first one; 0 while none.
    void NoteLookFailure(int sqlite_rc);
    int FLookCode = 0;
    std::string FLookArg;

    int FInputs = 0;
    bool FBoundInPlace = false; // Stmt holds bindings that point into Values
    // The divisions of exact numerics the describe found (offset of the '/', scale of the quotient).
    std::vector<std::pair<std::size_t, int>> FDivisions;
    // The UNSIGNED BIGINT references converted to text the describe found (offset of the reference).
    std::vector<std::size_t> FUnsignedTexts;
    std::vector<proc::TypeSources::DateText> FDateTexts;
    long long FCheckedVersion = 0; // the permission version the statement was judged under
    sqlite3_stmt* FDerived[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

// Indices of Statement::Derived.
// DerivedHold: a statement that only begins a read transaction and stands in it (a keyset block).
enum : int { DerivedCount = 0, DerivedKeyset = 1, DerivedRefetch = 2, DerivedEstimate = 3, DerivedHold = 4 };

// Whether a query has branches (UNION, EXCEPT, INTERSECT at its top level): its columns read no one
// base column.
bool IsCompoundQuery(std::string_view text);

// Writes a name into a SQLNAME (cut to 30 bytes).
void SetSqlName(SQLNAME& n, std::string_view name);

} // namespace asaengine::cursor
