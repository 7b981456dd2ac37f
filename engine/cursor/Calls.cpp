// CALL opened as a cursor, resumed, executed and described.
#include "engine/cursor/Calls.h"

#include <sqlite3.h>

#include <algorithm>

#include "engine/cursor/Cursor.h"
#include "engine/cursor/Statement.h"
#include "engine/proc/Catalog.h"
#include "engine/server/Connection.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::cursor {

namespace {

using proc::ParamMode;

// Looks the procedure up as the connection's user. A failed lookup gives null and its message is
// dropped, so the describe functions answer with what the CALL's text alone tells them.
std::shared_ptr<const proc::Definition> DefinitionOf(const Statement& st) {
    std::shared_ptr<const proc::Definition> def;
    std::string arg;
    if (proc::FindDefinition(st.Conn.Db(), st.Tr.procedure, st.Tr.owner, st.Conn.UserId(), def, arg) != 0)
        return nullptr;
    return def;
}

// Either side can ask for a return value: the form of the CALL or a definition that is a function.
bool HasReturn(const Statement& st, const proc::Definition& d) {
    return st.Tr.call_returns || d.is_function;
}

types::DeclaredType ReturnType(const proc::Definition& d) {
    return d.returns_text.empty() ? types::ParseDeclaredType("integer") : d.returns;
}

// The view borrows v's bytes without copying them, so v must outlive it and stay unchanged.
types::ValueView View(const types::HostValue& v) {
    types::ValueView view;
    view.kind = v.kind;
    view.i = v.i;
    view.d = v.d;
    view.p = v.bytes.data();
    view.n = v.bytes.size();
    return view;
}

// Reads result set `k` of the state through a new read-only statement and opens the cursor on it.
int OpenResult(Cursor& c, Statement& call, CallState& state, std::size_t k, std::int32_t& rowcount,
               std::string& arg) {
    const proc::ResultSet& rs = state.results[k];
    // Columns are read by position and renamed: for the names id and qty the text starts SELECT c1
    // AS "id", c2 AS "qty". Ordering by rowid keeps the row order fixed.
    std::string text = "SELECT ";
    for (std::size_t i = 0; i < rs.names.size(); ++i)
        text += (i ? ", c" : "c") + std::to_string(i + 1) + " AS " + sql::QuoteIdentifier(rs.names[i]);
    if (rs.names.empty()) text += "c0";
    text += " FROM temp." + sql::QuoteIdentifier(rs.table) + " ORDER BY rowid FOR READ ONLY";
    auto reader = std::make_unique<Statement>(call.Conn);
    // Preparing comes before any change to the cursor or the state, so a text that fails to
    // prepare leaves both as they were.
    if (const int rc = reader->Prepare(text, arg); rc != 0) return rc;
    // A procedure's result is no table of the database: not updatable, and no table name to report.
    reader->TableName.clear();
    for (auto& col : reader->Columns)
        col.Table.clear();
    // The cursor may still stand on the previous reader. Close resets that statement, so it must
    // run before the assignment to state.reader destroys it. The raw pointer in c.Stmt stays good
    // because moving a unique_ptr does not move the object.
    c.Close();
    c.Stmt = reader.get();
    c.Owner = &call;
    state.reader = std::move(reader);
    state.current = k;
    // The options are 0 because OpenCall has already merged the caller's into c.Options, which
    // Open adds itself.
    return c.Open(nullptr, 0, rowcount, arg);
}

} // namespace

CallState::~CallState() {
    // The reader goes first: SQLite will not drop a table that a statement is still reading.
    reader.reset();
    proc::DropResults(conn, results);
}

bool IsCallCursor(const Cursor& c) {
    // While a result set is open, Stmt is the reader, which is no CALL, so Owner is what
    // identifies the cursor. Before that, the statement's own kind does.
    return c.Owner != nullptr || (c.Stmt && c.Stmt->Tr.kind == sql::StatementKind::Call);
}

// OUT and INOUT arguments that name a connection variable take the value the procedure left.
static int AssignOutVariables(server::Connection& conn, const sql::Translation& tr, const proc::Definition& def,
                       const proc::Outcome& outcome, const std::vector<int>& param_of_arg, std::string& arg) {
    for (std::size_t k = 0; k < tr.call_args.size() && k < param_of_arg.size(); ++k) {
        const auto& a = tr.call_args[k];
        // Maps argument k to its parameter's index; a negative index means the argument has none.
        const int pi = param_of_arg[k];
        if (a.variable.empty() || pi < 0 || static_cast<std::size_t>(pi) >= outcome.params.size() ||
            def.params[static_cast<std::size_t>(pi)].mode == ParamMode::In)
            continue;
        auto it = conn.Variables.find(a.variable);
        if (it == conn.Variables.end()) continue;
        // A copy, because ExecuteCall still delivers the outcome's own value to the client
        // afterwards.
        types::HostValue v = outcome.params[static_cast<std::size_t>(pi)];
        // NULL, and a value for a variable without a declared type, is stored unconverted.
        if (v.kind != types::ValueKind::Null && it->second.Type.sqltype != 0) {
            int rc = types::ConvertForColumn(v, it->second.Type);
            if (rc == 0) rc = types::FitDeclaredLength(v, it->second.Type, !conn.CurrentOptions().StringRtruncation());
            if (rc != 0) {
                arg = a.variable;
                return rc;
            }
        }
        it->second.Value = std::move(v);
    }
    return 0;
}

int ExecuteCall(Statement& st, SQLDA* out, std::string& arg) {
    proc::Outcome outcome;
    std::vector<int> param_of_arg;
    std::shared_ptr<const proc::Definition> def;
    const int rc = proc::RunCall(st.Conn, st.Tr, st.Stmt, false, outcome, param_of_arg, def, arg);
    if (rc < 0) return rc;
    if (const int a = AssignOutVariables(st.Conn, st.Tr, *def, outcome, param_of_arg, arg); a != 0) return a;
    if (!out) return rc;
    // The pairs point into outcome, which must stay unchanged until the last StoreValue. The order
    // matches DescribeCallOutput.
    std::vector<std::pair<const types::HostValue*, types::DeclaredType>> values;
    if (HasReturn(st, *def)) values.emplace_back(&outcome.return_value, ReturnType(*def));
    for (std::size_t i = 0; i < def->params.size(); ++i)
        if (def->params[i].mode != ParamMode::In && i < outcome.params.size())
            values.emplace_back(&outcome.params[i], def->params[i].type);
    int code = rc;
    // Bounded by the values, the variables in use and those allocated: 3 values with sqld 2 and
    // sqln 5 store 2.
    const int n = std::min<int>(static_cast<int>(values.size()), std::min<int>(out->sqld, out->sqln));
    const types::DateTimePictures pictures = st.Conn.CurrentOptions().Pictures();
    for (int i = 0; i < n; ++i) {
        const int r = types::StoreValue(View(*values[static_cast<std::size_t>(i)].first),
                                        values[static_cast<std::size_t>(i)].second, out->sqlvar[i], &pictures);
        if (r < 0) return r;
        // A positive code does not stop the loop; the last one replaces the code RunCall gave.
        if (r > 0) code = r;
    }
    return code;
}

int OpenCall(Cursor& c, const SQLDA* in, std::uint32_t options, std::int32_t& rowcount, std::string& arg) {
    rowcount = 0;
    if (c.IsOpen()) return -172;
    // After an earlier open the cursor may still point at that open's reader. It goes back to the
    // CALL here, before call.Call.reset() destroys the reader.
    Statement& call = c.Owner ? *c.Owner : *c.Stmt;
    c.Stmt = &call;
    c.Owner = nullptr;
    // Kept in the cursor, so that the result sets reached later by resume open with the same
    // options.
    c.Options |= options;
    call.Call.reset(); // the result sets of an earlier open
    if (!call.Stmt) return -130;
    // SQLite refuses to bind values to a statement that is still running.
    sqlite3_reset(call.Stmt);
    call.Unbind();
    if (const int rc = call.LoadInputs(in, arg); rc != 0) return rc;
    if (const int rc = call.BindValues(call.Stmt, arg); rc != 0) return rc;
    proc::Outcome outcome;
    std::vector<int> param_of_arg;
    std::shared_ptr<const proc::Definition> def;
    // The procedure runs as one statement: a failure undoes all its body did.
    auto run = [&] {
        return proc::RunCall(call.Conn, call.Tr, call.Stmt, true, outcome, param_of_arg, def, arg);
    };
    if (const int rc = call.Conn.Atomically(arg, run); rc < 0) {
        // No CallState owns the result sets yet, so each failure path up to the move below must
        // drop them itself.
        proc::DropResults(call.Conn, outcome.results);
        return rc;
    }
    if (const int a = AssignOutVariables(call.Conn, call.Tr, *def, outcome, param_of_arg, arg); a != 0) {
        proc::DropResults(call.Conn, outcome.results);
        return a;
    }
    // By now the procedure has run and its OUT variables are assigned, even though the cursor
    // stays closed.
    if (outcome.results.empty()) return 105;
    auto state = std::make_shared<CallState>(call.Conn);
    state->results = std::move(outcome.results);
    call.Call = state;
    const int rc = OpenResult(c, call, *state, 0, rowcount, arg);
    if (rc < 0) {
        // OpenResult may have left the cursor on the reader. It must let go before the state, and
        // the reader with it, is destroyed.
        c.Stmt = &call;
        c.Owner = nullptr;
        call.Call.reset();
    }
    return rc;
}

int ResumeCall(Cursor& c, std::int32_t& rowcount, std::string& arg) {
    rowcount = 0;
    if (!c.IsOpen()) return -180;
    if (!c.Owner || !c.Owner->Call) return 105;
    Statement& call = *c.Owner;
    CallState& state = *call.Call;
    // With 2 result sets, current 0 moves on (1 < 2) and current 1 answers 105 (2 >= 2). This
    // precedes Close, so the cursor stays open on the last set.
    if (state.current + 1 >= state.results.size()) return 105;
    const std::size_t next = state.current + 1;
    // Closing resets the reader, which frees the table for dropping. The dropped set keeps its
    // entry in results, so the indexes do not shift, and ~CallState passes it to DropResults
    // again.
    c.Close();
    // The result set passed is gone for good; its rows need not wait for the cursor to close.
    proc::DropResults(call.Conn, {state.results[state.current]});
    const int rc = OpenResult(c, call, state, next, rowcount, arg);
    // The remaining result sets go too: the cursor is left closed on the CALL, and another resume
    // answers -180.
    if (rc < 0) {
        c.Stmt = &call;
        c.Owner = nullptr;
        call.Call.reset();
    }
    return rc;
}

void DescribeCallInput(const Statement& st, SQLDA* da) {
    const auto def = DefinitionOf(st);
    std::vector<int> param_of_arg;
    proc::Arguments ignored;
    std::string arg;
    // No values are passed; the call serves just to fill param_of_arg.
    if (def) proc::MatchArguments(*def, st.Tr, {}, ignored, param_of_arg, arg);
    int places = 0;
    for (const auto& ref : st.Tr.params)
        if (ref.kind != sql::HostRef::ConnectionVariable) ++places;
    // The full number of places, even when it exceeds sqln, so the client can see how large a
    // descriptor it needs.
    da->sqld = static_cast<std::int16_t>(places);
    int i = 0;
    // k counts connection variables as well, since call_args refers to places by that index, while
    // i counts the descriptor's entries. If the first of three is a variable, k = 1 fills
    // sqlvar[0].
    for (std::size_t k = 0; k < st.Tr.params.size(); ++k) {
        const auto& ref = st.Tr.params[k];
        if (ref.kind == sql::HostRef::ConnectionVariable) continue;
        if (i >= da->sqln) break;
        SQLVAR& v = da->sqlvar[i++];
        std::uint16_t flags = DT_PROCEDURE_IN;
        std::string name = ref.name;
        types::DeclaredType type;
        // In this form the first place receives the return value and feeds no parameter.
        if (st.Tr.call_returns && k == 0) {
            flags = DT_PROCEDURE_OUT;
            if (def) {
                name = def->name;
                type = ReturnType(*def);
            }
        } else if (def) {
            for (std::size_t a = 0; a < st.Tr.call_args.size() && a < param_of_arg.size(); ++a) {
                if (st.Tr.call_args[a].place != static_cast<int>(k) || param_of_arg[a] < 0) continue;
                const proc::Param& p = def->params[static_cast<std::size_t>(param_of_arg[a])];
                flags = p.mode == ParamMode::In ? DT_PROCEDURE_IN
                        : p.mode == ParamMode::Out
                            ? DT_PROCEDURE_OUT
                            : static_cast<std::uint16_t>(DT_PROCEDURE_IN | DT_PROCEDURE_OUT);
                name = p.name;
                type = p.type;
            }
        }
        // Without a known type the place is offered as a nullable string of up to 32767 bytes.
        if (type.sqltype != 0) {
            types::DescribeVar(type, true, v);
        } else {
            v.sqltype = static_cast<std::int16_t>(DT_STRING | DT_NULLABLE);
            v.sqllen = 32767;
        }
        SetSqlName(v.sqlname, name);
        // INOUT sets both bits, 0x4000 and 0x8000. The sum 0xC000 reads as -16384 in the signed
        // indicator, so test bits rather than compare values.
        if (v.sqlind) *v.sqlind = static_cast<std::int16_t>(flags);
    }
}

void DescribeCallOutput(const Statement& st, SQLDA* da) {
    // Set first, so that a procedure that is not found describes as having no outputs.
    da->sqld = 0;
    const auto def = DefinitionOf(st);
    if (!def) return;
    std::vector<std::pair<std::string, types::DeclaredType>> outs;
    if (HasReturn(st, *def)) outs.emplace_back(def->name, ReturnType(*def));
    for (const auto& p : def->params)
        if (p.mode != ParamMode::In) outs.emplace_back(p.name, p.type);
    if (outs.empty())
        for (const auto& c : def->result)
            outs.emplace_back(c.name, c.type);
    // As for the input, sqld gives the full count while the loop fills at most sqln entries: 5
    // outputs with sqln 3 give sqld 5 and 3 described variables.
    da->sqld = static_cast<std::int16_t>(outs.size());
    for (int i = 0; i < static_cast<int>(outs.size()) && i < da->sqln; ++i) {
        SQLVAR& v = da->sqlvar[i];
        types::DescribeVar(outs[static_cast<std::size_t>(i)].second, true, v);
        SetSqlName(v.sqlname, outs[static_cast<std::size_t>(i)].first);
    }
}

} // namespace asaengine::cursor
