// The interpreter of procedure bodies. Each statement's text is translated by the front end in a
// context that reports the procedure's locals and parameters as variables; the translation's
// variable references bind the locals' current values. Prepared statements are kept for the
// duration of one call, so a loop prepares its statements once.
#include "engine/proc/Interpreter.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/catalog/Catalog.h"
#include "engine/catalog/Permissions.h"
#include "engine/proc/Catalog.h"
#include "engine/proc/Functions.h"
#include "engine/proc/Merge.h"
#include "engine/proc/Transfer.h"
#include "engine/proc/StaticTypes.h"
#include "engine/server/Connection.h"
#include "engine/server/SchemaColumns.h"
#include "engine/sql/Tokenizer.h"
#include "engine/types/Codes.h"

namespace asaengine::proc {

namespace {

// Runs one parsed definition by walking its statement tree. RunCall and RunBatch feed Invoke,
// which guards the nesting depth, sets the rights and hands the tree to a Runtime, or to
// InvokeNative for a built-in procedure. Inside a Runtime, a statement's result is a code
// (negative fails, 0 and 100 go on), while a separate Flow value with its target label carries
// LEAVE, ITERATE, RETURN and GOTO outwards. Statement texts pass through Prepare, which caches
// them, and Bind, which fills in the current variables. Result sets land in temporary tables
// listed in the Outcome, and a failed stored call drops them again. The depth counter is per
// thread, whereas the numbers naming result tables are shared by the process.
thread_local int g_depth = 0;
// Atomic because connections on different threads draw from it, and a number is not handed out
// twice while the process runs.
std::atomic<unsigned long long> g_result_counter{0};

// Counts a call for as long as the guard lives, so every return path of Invoke gives the level
// back. Invoke creates it after its depth check; a call refused there is therefore not counted.
struct DepthGuard {
    DepthGuard() { ++g_depth; }
    ~DepthGuard() { --g_depth; }
};

// A type whose sqltype is 0 means untyped: Convert then leaves the value as it is. The SQLCODE and
// SQLSTATE entries and the columns of a FOR row are stored that way.
struct Var {
    types::DeclaredType type;
    types::HostValue value;
};

// Owns its SQLite statement together with the translation that says what to bind. Finalizing a
// null statement is a no-op in SQLite, so an entry that never got one can be destroyed as well.
struct Prepared {
    sql::Translation tr;
    sqlite3_stmt* st = nullptr;
    ~Prepared() { sqlite3_finalize(st); }
};

// Decides IF and WHILE conditions. NULL counts as false, so a comparison with a NULL variable
// skips the branch or ends the loop.
bool Truthy(const types::HostValue& v) {
    switch (v.kind) {
    case types::ValueKind::Null:
        return false;
    case types::ValueKind::Integer:
        return v.i != 0;
    case types::ValueKind::Real:
        return v.d != 0.0;
    default:
        // Text is judged by its leading number: "0.5" is true, while "0" and "abc" both read as 0
        // and are false.
        return std::strtod(v.bytes.c_str(), nullptr) != 0.0;
    }
}

// Brings a value to a declared type in two steps: first the kind, then the declared length,
// because the length can be judged only on the converted value. NULL passes unchanged. With
// truncate false an overlong value is left for FitDeclaredLength to refuse; Declare and Assign
// pass the option's choice, parameters and return values keep the default.
int Convert(types::HostValue& v, const types::DeclaredType& type, bool truncate = false) {
    if (v.kind == types::ValueKind::Null || type.sqltype == 0) return 0;
    if (const int rc = types::ConvertForColumn(v, type); rc != 0) return rc;
    return types::FitDeclaredLength(v, type, truncate);
}

// Gives sa_rs$1, sa_rs$2 and so on. Since nested calls and several result sets of one call live
// side by side in the temp schema, the names must differ.
std::string NewResultTable() {
    return "sa_rs$" + std::to_string(++g_result_counter);
}

// Creates the temporary table of a result set. 0 or a SQLCODE.
int CreateResultTable(server::Connection& conn, ResultSet& rs, std::string& arg) {
    // The name goes into rs before the table exists, so the caller can drop the table by it
    // afterwards.
    rs.table = NewResultTable();
    std::string ddl = "CREATE TEMP TABLE " + sql::QuotedName(rs.table) + "(";
    // Columns are called c1, c2, ... by position. The names shown to the client stay in rs.names,
    // so duplicate or empty column names of a query cannot spoil the DDL.
    for (std::size_t i = 0; i < rs.types.size(); ++i)
        // The type as the engine writes it, never the text of a definition: that text goes into no SQL.
        ddl +=
            (i ? ", c" : "c") + std::to_string(i + 1) + " " + TypeText(types::ParseDeclaredType(rs.types[i]));
    ddl += ")";
    // SQLite accepts no table without columns, so an empty type list gets the single placeholder
    // column c0.
    if (rs.types.empty()) ddl = "CREATE TEMP TABLE " + sql::QuotedName(rs.table) + "(c0)";
    return conn.Exec(ddl.c_str(), arg);
}

// The state of one call: its variables, prepared statements, cursors and errors being handled. It
// keeps references to the connection, the definition and the outcome, so these must outlive it;
// Invoke makes one on its stack per stored call, and recursion therefore gets fresh variables.
class Runtime {
public:
    Runtime(server::Connection& c, const Definition& d, bool collect, Outcome& o)
        : conn(c), def(d), collect_results(collect), out(o) {}

    // Fills the outermost scope with the parameters, runs the body, then copies the parameters
    // back out in declaration order. The code it returns is 0 or an error of the body or of a
    // conversion.
    int Run(const Arguments& args, std::string& arg) {
        scopes.emplace_back();
        for (std::size_t i = 0; i < def.params.size(); ++i) {
            const Param& p = def.params[i];
            Var v;
            v.type = p.type;
            // A domain's DEFAULT is collected here and dropped: a parameter takes a default only
            // from its own declaration.
            std::string ignored_default;
            if (const int rc = ResolveType(p.type_text, v.type, ignored_default, arg); rc != 0) return rc;
            const bool given = i < args.given.size() && args.given[i];
            if (given && p.mode != ParamMode::Out) {
                // An OUT parameter starts as NULL even when the caller passed a value, and its
                // default is not used either, since it counts as given.
                v.value = args.values[i];
            } else if (!given && p.has_default) {
                // Parameters enter the scope one by one, so a default may refer to a parameter
                // declared before it.
                if (const int rc = Eval(p.default_expr, v.value, arg); rc < 0) return rc;
            }
            // No truncation is asked for here, so an argument too long for its parameter fails the
            // call with the parameter's name, even where an assignment in the body would cut the
            // value.
            if (const int rc = Convert(v.value, v.type); rc != 0) {
                arg = p.name;
                return rc;
            }
            scopes.back().insert_or_assign(p.name, std::move(v));
        }
        // Creates SQLCODE and SQLSTATE in the parameters' scope before the first statement, so the
        // body can read them straight away as 0 and 00000.
        SetStatus(0);
        Flow flow = Flow::Normal;
        int rc = Exec(def.body, flow, arg);
        // Rebuilt with one entry per parameter in declaration order, IN ones included, because
        // NestedCall picks values out of it by parameter index.
        out.params.clear();
        for (const Param& p : def.params)
            out.params.push_back(scopes.front()[p.name].value);
        if (rc > 0) rc = 0; // a warning of the last statement is not the call's outcome
        // Only a definition with a declared return type has its value converted. The status a
        // plain procedure returns is passed on as the expression gave it.
        if (rc == 0 && !def.returns_text.empty() && out.has_return) {
            if (const int c = Convert(out.return_value, def.returns); c != 0) {
                arg = def.name;
                return c;
            }
        }
        return rc;
    }

private:
    // Goto: a Transact-SQL GOTO travelling up to the block that holds its label (target).
    enum class Flow : std::uint8_t { Normal, Leave, Iterate, Return, Goto };

    // After a loop's body or a labelled block: whether a LEAVE or ITERATE travelling up stops at
    // the statement (its label, or no label when it is the innermost loop).
    bool Takes(const Statement& s, bool loop) const {
        // An empty target means the nearest loop, so a BEGIN block, which asks with loop false,
        // lets it pass. A named target stops only at the statement carrying that label, compared
        // without regard to case.
        if (target.empty()) return loop;
        return !s.label.empty() && sql::EqualsNoCase(target, s.label);
    }

    // SQLCODE and SQLSTATE tell the body how its last statement went (0 / 100 row not found).
    void SetStatus(int rc) {
        // Written to the outermost scope on purpose. An exception handler has its own SQLCODE and
        // SQLSTATE in an inner scope, and those keep showing the handled error while statements of
        // the handler update these.
        Var& code = scopes.front()["SQLCODE"];
        code.value = types::HostValue{};
        code.value.kind = types::ValueKind::Integer;
        code.value.i = rc;
        Var& state = scopes.front()["SQLSTATE"];
        state.value = types::HostValue{};
        state.value.kind = types::ValueKind::Text;
        state.value.bytes = rc == 100 ? "02000" : "00000";
    }

    Var* Find(std::string_view name) {
        // Searches from the innermost scope outwards, so a variable declared in a nested block
        // hides one of the same name further out.
        for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
            if (auto f = it->find(std::string(name)); f != it->end()) return &f->second;
        // A parameter is kept without the @ of its Transact-SQL name.
        if (name.size() > 1 && name[0] == '@' && def.ParamIndex(name.substr(1)) >= 0)
            if (auto f = scopes.front().find(std::string(name.substr(1))); f != scopes.front().end()) return &f->second;
        return nullptr;
    }

    // The type of a variable as its text names it: a domain gives its data type (and its DEFAULT
    // where the declaration has none); a name that is neither is -131, never SQLite's affinity.
    int ResolveType(const std::string& text, types::DeclaredType& type, std::string& fallback, std::string& arg) {
        // Types that are already resolved, empty texts and built-in type names need no lookup; the
        // catalog is asked only about what remains.
        if (type.domain_id != 0 || text.empty() || sql::IsKnownTypeName(text)) return 0;
        std::string name = text;
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        sql::DomainDefinition d;
        const std::string definition = schema.Domain(name);
        if (definition.empty() || !sql::SplitDomainDefinition(definition, d)) {
            // A domain may seem missing because the schema could not be read. That failure is
            // reported instead of -131, and the reader is replaced so that the next lookup starts
            // afresh.
            if (const int failed = schema.Failure(); failed != 0) {
                schema = server::SchemaColumns{conn.Db()};
                return conn.Fail(failed, arg);
            }
            arg = text;
            return -131;
        }
        type = types::ParseDeclaredType(d.type);
        // The declaration's own default wins; the domain's is taken only where there was none.
        if (fallback.empty() && !d.fallback.empty()) fallback = d.fallback;
        return 0;
    }

    // A Transact-SQL block's variables live on after it.
    int Body(const Statement& s, const Block& body, Flow& flow, std::string& arg) {
        return s.unscoped ? Exec(body, flow, arg) : Scoped(body, flow, arg);
    }

    // Runs the statements of a block in order and answers the code of the last one, or the first
    // negative code. When flow is no longer Normal the rest is skipped and the caller decides
    // whether the jump stops with it.
    int Exec(const Block& block, Flow& flow, std::string& arg) {
        int last = 0;
        for (std::size_t i = 0; i < block.size(); ++i) {
            const Statement& s = block[i];
            // Asked before every statement, so a cancel takes effect between statements and comes
            // back as -299, which exception handlers do not take.
            if (conn.StopRequested()) return -299;
            const int rc = ExecOne(s, flow, arg);
            if (rc < 0) return rc;
            last = rc;
            // Control statements leave SQLCODE alone, so it still tells of the last real
            // statement. After a FETCH that found no row, an IF testing SQLCODE sees 100, and so
            // does the statement after that IF when no branch was taken.
            if (s.kind != Statement::If && s.kind != Statement::While && s.kind != Statement::Loop &&
                s.kind != Statement::Block && s.kind != Statement::For && s.kind != Statement::Label &&
                s.kind != Statement::Goto)
                SetStatus(rc);
            if (flow == Flow::Goto) {
                // Its label in this block: go on after it; else the GOTO leaves this block.
                std::size_t k = 0;
                // The search starts at the top of the block, so a GOTO can jump backwards as well
                // as forwards.
                while (k < block.size() &&
                       !(block[k].kind == Statement::Label && sql::EqualsNoCase(block[k].name, target)))
                    ++k;
                // The label is not here: flow stays Goto and target stays set, so the Exec of the
                // enclosing block repeats the search in its own statements.
                if (k == block.size()) break;
                flow = Flow::Normal;
                target.clear();
                // Lands on the label itself; the loop's increment then moves on to the statement
                // behind it.
                i = k;
                continue;
            }
            if (flow != Flow::Normal) break;
        }
        return last;
    }

    // Carries out one statement. A jump is no error: LEAVE, ITERATE, GOTO and RETURN answer 0 and
    // put their request into flow and target.
    int ExecOne(const Statement& s, Flow& flow, std::string& arg) {
        using K = Statement::Kind;
        switch (s.kind) {
        case K::Declare: {
            Var v;
            v.type = s.type;
            std::string fallback = s.expr;
            if (const int rc = ResolveType(s.type_text, v.type, fallback, arg); rc != 0) return rc;
            // The fallback is the declaration's expression or, without one, the domain's default.
            // With neither, the variable starts as NULL.
            if (!fallback.empty())
                if (const int rc = Eval(fallback, v.value, arg); rc < 0) return rc;
            if (const int rc = Convert(v.value, v.type, Truncates()); rc != 0) {
                arg = s.name;
                return rc;
            }
            // With a list of names, each variable gets its own copy of the one converted value, so
            // the default expression is evaluated once for the whole declaration.
            if (s.names.empty()) {
                scopes.back().insert_or_assign(s.name, std::move(v));
                return 0;
            }
            for (const std::string& n : s.names)
                scopes.back().insert_or_assign(n, v);
            return 0;
        }
        case K::Set: {
            // Evaluated into a local first: if the expression or the conversion fails, the
            // variable keeps its old value.
            types::HostValue value;
            if (const int rc = Eval(s.expr, value, arg); rc < 0) return rc;
            return Assign(s.name, std::move(value), arg);
        }
        case K::SelectInto:
            return SelectInto(s, arg);
        case K::Select:
            // When the caller takes no result sets, the query is neither prepared nor run, so it
            // costs nothing and cannot fail. Stored functions called from SQL and batches run this
            // way.
            if (!collect_results) return 0;
            return Materialise(s.text, arg);
        case K::Sql:
            return RunSql(s.text, arg);
        case K::If:
            for (const auto& [cond, body] : s.branches) {
                // An empty condition is the ELSE branch. The first branch that holds is run and
                // the others are not evaluated.
                bool take = cond.empty();
                if (!take) {
                    types::HostValue v;
                    if (const int rc = Eval(cond, v, arg); rc < 0) return rc;
                    take = Truthy(v);
                }
                if (take) return Body(s, body, flow, arg);
            }
            return 0;
        case K::While:
        case K::Loop:
            for (;;) {
                if (s.kind == K::While) {
                    types::HostValue v;
                    if (const int rc = Eval(s.expr, v, arg); rc < 0) return rc;
                    if (!Truthy(v)) return 0;
                }
                // Exec checks for a cancel per statement, so a loop with an empty body would not
                // reach that check; this one covers it.
                if (conn.StopRequested()) return -299;
                const int rc = Body(s, s.body, flow, arg);
                if (rc < 0) return rc;
                if (flow == Flow::Leave || flow == Flow::Iterate) {
                    // The jump names an outer statement. Returning 0 with flow and target
                    // untouched makes the surrounding Exec stop too and hand it further up.
                    if (!Takes(s, true)) return 0; // for a statement further out
                    const bool again = flow == Flow::Iterate;
                    flow = Flow::Normal;
                    target.clear();
                    // ITERATE starts the next round, which for a WHILE means its condition is
                    // tested again.
                    if (again) continue;
                    return 0;
                }
                // A GOTO seen here did not find its label in the loop's body, so the loop ends and
                // the enclosing blocks search for it.
                if (flow == Flow::Return || flow == Flow::Goto) return 0;
            }
        case K::Label:
            return 0;
        case K::Goto:
            flow = Flow::Goto;
            target = s.name;
            return 0;
        case K::Leave:
        case K::Iterate:
            flow = s.kind == K::Leave ? Flow::Leave : Flow::Iterate;
            target = s.name;
            return 0;
        case K::Return:
            flow = Flow::Return;
            if (s.expr.empty()) return 0;
            // Marks that a value was returned, which lets NestedCall tell a returned NULL from a
            // procedure that returned nothing. The value stays unconverted until Run applies the
            // declared type.
            out.has_return = true;
            if (const int rc = Eval(s.expr, out.return_value, arg); rc < 0) return rc;
            return 0;
        case K::Call:
            return NestedCall(s.text, s.name, arg);
        case K::Commit:
            return conn.Commit(arg);
        case K::Rollback:
            return conn.Rollback(arg);
        case K::Message: {
            std::string text;
            std::vector<std::string> parts;
            // Without a format the texts are joined as they come and a NULL adds nothing. With
            // one, the parts are kept apart for Formatted, the first being the format.
            for (const std::string& e : s.names) {
                types::HostValue v;
                if (const int rc = Eval(e, v, arg); rc < 0) return rc;
                parts.push_back(AsText(v));
                if (!s.format) text += parts.back();
            }
            if (s.format) text = Formatted(parts);
            if (s.to_client)
                SendMessage(conn, s.msg_type, text);
            else
                conn.Debug("Message: " + text);
            return 0;
        }
        case K::Block: {
            const int rc = Body(s, s.body, flow, arg);
            // A block stops a LEAVE only when its own label is named; an unlabelled LEAVE passes
            // through to the nearest loop.
            if (rc >= 0 && flow == Flow::Leave && Takes(s, false)) {
                flow = Flow::Normal;
                // Cleared together with flow, since an empty target has a meaning of its own: the
                // innermost loop.
                target.clear();
            }
            // A handler takes the block's errors, but not a cancel: the client asked to stop.
            if (rc >= 0 || s.branches.empty() || rc == -299 || rc == kResignal) return rc;
            // The error's SQLSTATE: a signalled one, or the state of the code.
            std::string state = conn.Globals.SignalCode == rc && !conn.Globals.SignalState.empty()
                                    ? conn.Globals.SignalState
                                    : std::string(LookupCode(rc).sqlstate);
            const Block* handler = nullptr;
            // Handlers are tried as written and the first match wins. Commas around both sides
            // make it a match of whole states: ",23505," is found in ",42W01,23505,", while a mere
            // part of a state is not.
            for (const auto& [states, body] : s.branches) {
                if (states == "OTHERS" || ("," + states + ",").find("," + state + ",") != std::string::npos) {
                    handler = &body;
                    break;
                }
            }
            if (!handler) return rc; // no handler of this block takes it: it goes on out
            // The handler runs in a scope holding the error's SQLCODE and SQLSTATE, in front of
            // the ones SetStatus keeps updating. Its own statements can therefore succeed without
            // hiding what went wrong.
            scopes.emplace_back();
            Var code;
            code.value.kind = types::ValueKind::Integer;
            code.value.i = rc;
            scopes.back().insert_or_assign("SQLCODE", std::move(code));
            Var st;
            st.value.kind = types::ValueKind::Text;
            st.value.bytes = state;
            scopes.back().insert_or_assign("SQLSTATE", std::move(st));
            // Keeps code, argument and state aside, because statements of the handler may
            // overwrite arg and the signal globals before a RESIGNAL needs them. A stack, since a
            // handler may itself contain a block whose handler runs.
            handled.push_back({rc, arg, state});
            int hr = Exec(*handler, flow, arg);
            // The marker is turned back into the original error here. The signal globals are
            // restored too, so that an outer block's handlers compare the state that was signalled
            // and not just the one its code maps to.
            if (hr == kResignal) {
                hr = handled.back().code;
                arg = handled.back().arg;
                conn.Globals.SignalCode = hr;
                conn.Globals.SignalState = handled.back().state;
            }
            handled.pop_back();
            scopes.pop_back();
            // The handler's outcome replaces the error: 0 or more means it was dealt with and the
            // statements behind the block go on, a negative code is a new error for the blocks
            // around.
            return hr;
        }
        case K::Resignal:
            // RESIGNAL makes sense only while some handler is running; elsewhere it is refused.
            if (handled.empty()) return -130;
            return kResignal;
        case K::Signal: {
            // A state the engine has a code for is that error; any other is a user-defined exception.
            const int known = CodeOfState(s.text);
            // User-defined exceptions share one code, so SignalState is what tells them apart when
            // a handler is chosen.
            const int code = known != 0 ? known : kUserException;
            conn.Globals.SignalCode = code;
            conn.Globals.SignalState = s.text;
            arg = s.name;
            return code;
        }
        case K::Raiserror:
            return Raiserror(s, arg);
        case K::Immediate:
            return Immediate(s, flow, arg);
        case K::DeclareCursor:
            {
                // Nothing is prepared yet: faults in the query show at OPEN. Declaring the name
                // again replaces the cursor with a closed, empty one. Cursors belong to the whole
                // call and not to the block that declared them.
                LocalCursor cursor;
                cursor.text = s.text;
                cursors.insert_or_assign(s.name, std::move(cursor));
            }
            return 0;
        case K::OpenCursor:
            return OpenLocal(s.name, arg);
        case K::Fetch:
            return FetchLocal(s, arg);
        case K::CloseCursor: {
            auto it = cursors.find(s.name);
            // The codes tell two cases apart: -170 for a name never declared, -180 for a cursor
            // that is not open. FetchLocal answers alike.
            if (it == cursors.end() || !it->second.open) {
                arg = s.name;
                return it == cursors.end() ? -170 : -180;
            }
            it->second.open = false;
            // Frees the rows but keeps the query text, so the cursor can be opened again and then
            // reads the tables anew.
            it->second.rows.clear();
            return 0;
        }
        case K::For:
            return ForEachRow(s, flow, arg);
        }
        return -130;
    }

    // A cursor of the body reads its rows at OPEN, so the statements between the fetches may
    // change the tables it reads.
    int OpenLocal(const std::string& name, std::string& arg) {
        auto it = cursors.find(name);
        if (it == cursors.end()) {
            arg = name;
            return -170;
        }
        // Opening an open cursor is refused, which protects the rows and the position it already
        // has.
        if (it->second.open) return -172;
        Prepared* p = nullptr;
        // Binding happens here, so the cursor sees the variables as they are at OPEN; changing
        // them later does not alter its rows.
        if (const int rc = Prepare(it->second.text, false, p, arg); rc != 0) return rc;
        if (!p || !p->st || p->tr.kind != sql::StatementKind::Query) return -130;
        if (const int rc = conn.BeforeRead(it->second.text, arg); rc != 0) return rc;
        const int n = sqlite3_column_count(p->st);
        it->second.rows.clear();
        int rc;
        while ((rc = sqlite3_step(p->st)) == SQLITE_ROW) {
            it->second.rows.emplace_back();
            // Owned copies the value, as SQLite's pointers hold only until the next step or reset.
            for (int c = 0; c < n; ++c)
                it->second.rows.back().push_back(Owned(types::ViewColumn(p->st, c)));
        }
        if (rc != SQLITE_DONE) return StepError(rc, p->st, arg);
        // Ends the read of the cached statement. The cursor counts as open only after this point,
        // so a query that failed midway leaves it closed.
        sqlite3_reset(p->st);
        it->second.columns = n;
        it->second.next = 0;
        it->second.open = true;
        return 0;
    }

    int FetchLocal(const Statement& s, std::string& arg) {
        auto it = cursors.find(s.name);
        if (it == cursors.end() || !it->second.open) {
            arg = s.name;
            return it == cursors.end() ? -170 : -180;
        }
        LocalCursor& c = it->second;
        // The target list must match the query's column count exactly; on a mismatch -131 is
        // returned before the position moves.
        if (static_cast<int>(s.names.size()) != c.columns) {
            arg = s.name;
            return -131;
        }
        // With two rows, next goes 0, 1, 2 and the third FETCH finds 2 >= 2: it answers 100 and
        // leaves the variables unchanged. Further fetches do the same until the cursor is closed
        // and opened again.
        if (c.next >= c.rows.size()) {
            conn.Globals.FetchStatus = -1;
            conn.Globals.SqlStatus = 2;
            return 100;
        }
        conn.Globals.FetchStatus = 0;
        conn.Globals.SqlStatus = 0;
        auto& row = c.rows[c.next++];
        // Values are moved out of the stored row, which is fine because next has already gone past
        // it and there is no way back.
        for (std::size_t k = 0; k < s.names.size(); ++k)
            if (const int rc = Assign(s.names[k], std::move(row[k]), arg); rc != 0) return rc;
        return 0;
    }

    // The rows are read first, so the body may change the table the loop reads.
    int ForEachRow(const Statement& s, Flow& flow, std::string& arg) {
        Prepared* p = nullptr;
        if (const int rc = Prepare(s.text, false, p, arg); rc != 0) return rc;
        if (!p || !p->st || p->tr.kind != sql::StatementKind::Query) return -130;
        if (const int rc = conn.BeforeRead(s.text, arg); rc != 0) return rc;
        const int n = sqlite3_column_count(p->st);
        std::vector<std::string> names;
        for (int c = 0; c < n; ++c)
            names.emplace_back(sqlite3_column_name(p->st, c) ? sqlite3_column_name(p->st, c) : "");
        std::vector<std::vector<types::HostValue>> rows;
        int rc;
        while ((rc = sqlite3_step(p->st)) == SQLITE_ROW) {
            rows.emplace_back();
            for (int c = 0; c < n; ++c)
                rows.back().push_back(Owned(types::ViewColumn(p->st, c)));
        }
        if (rc != SQLITE_DONE) return StepError(rc, p->st, arg);
        // Reset before the body runs: the body may contain the same query text and would then get
        // this very statement from the cache.
        sqlite3_reset(p->st);
        for (auto& row : rows) {
            if (conn.StopRequested()) return -299;
            // One scope holds the row's columns and Scoped adds another for the body, so a DECLARE
            // in the body may reuse a column's name and is gone by the next row.
            scopes.emplace_back();
            for (int c = 0; c < n; ++c) {
                Var v;
                v.value = std::move(row[static_cast<std::size_t>(c)]);
                scopes.back().insert_or_assign(names[static_cast<std::size_t>(c)], std::move(v));
            }
            const int r = Scoped(s.body, flow, arg);
            scopes.pop_back();
            if (r < 0) return r;
            if (flow == Flow::Leave || flow == Flow::Iterate) {
                // A jump meant for an outer statement ends this loop but stays in flow, which the
                // surrounding Exec then acts on.
                if (!Takes(s, true)) break;
                const bool again = flow == Flow::Iterate;
                flow = Flow::Normal;
                target.clear();
                if (again) continue;
                break;
            }
            if (flow == Flow::Return || flow == Flow::Goto) break;
        }
        return 0;
    }

    int Scoped(const Block& body, Flow& flow, std::string& arg) {
        // The scope is popped for errors as well, so a handler further out finds scopes.back()
        // where it left it.
        scopes.emplace_back();
        const int rc = Exec(body, flow, arg);
        scopes.pop_back();
        return rc;
    }

    // The text form used in messages, RAISERROR and EXECUTE IMMEDIATE. NULL becomes an empty
    // string, and a real is written with up to 15 significant digits, so 0.1 reads "0.1".
    static std::string AsText(const types::HostValue& v) {
        switch (v.kind) {
        case types::ValueKind::Null:
            return {};
        case types::ValueKind::Integer:
            return std::to_string(v.i);
        case types::ValueKind::Real: {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.15g", v.d);
            return buf;
        }
        default:
            return v.bytes;
        }
    }

    // EXECUTE IMMEDIATE: the text the expression gives runs here as statements of the body, with
    // the body's variables in reach (parsed once per text).
    int Immediate(const Statement& s, Flow& flow, std::string& arg) {
        types::HostValue text;
        if (const int rc = Eval(s.expr, text, arg); rc < 0) return rc;
        // A NULL text runs nothing and is no error, whereas a text that is empty after trimming is
        // refused with -130.
        if (text.kind == types::ValueKind::Null) return 0;
        std::string body = AsText(text);
        // Trailing semicolons and blanks go before the lookup, so texts differing only in these
        // share one parsed entry.
        while (!body.empty() && (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back()))))
            body.pop_back();
        if (body.empty()) return -130;
        auto it = immediates.find(body);
        if (it == immediates.end()) {
            auto d = std::make_unique<Definition>();
            std::vector<sql::Token> tokens;
            // The text near a fault may be a password the text carries: messages never show one.
            auto masked = [&](int rc) {
                if (sql::MaskSecrets(body) != body) arg = "***";
                return rc;
            };
            if (const int rc = sql::Tokenize(body, tokens, arg, true); rc != 0) return masked(rc);
            // A text that is already BEGIN ... END serves as the body itself; others are wrapped.
            // The line break before the added end keeps a trailing "--" comment from swallowing
            // it.
            const bool compound = !tokens.empty() && tokens[0].IsWord("BEGIN");
            const std::string definition =
                std::string("create procedure \"sa$immediate\"() ") + (compound ? body : "begin " + body + "\nend");
            if (const int rc = ParseDefinition(definition, *d, arg); rc != 0) return masked(rc);
            // Stored only after a successful parse. The map owns the tree, which has to stay alive
            // while Exec walks it and its statements possibly run further texts.
            it = immediates.emplace(body, std::move(d)).first;
        }
        // Variables the text declares end with it. Since flow is passed through, a LEAVE or RETURN
        // in the text acts on the surrounding body.
        scopes.emplace_back();
        const int rc = Exec(it->second->body, flow, arg);
        scopes.pop_back();
        return rc;
    }

    // A Transact-SQL format: %n! stands for the n-th of the values after the format.
    static std::string Formatted(const std::vector<std::string>& parts) {
        if (parts.empty()) return {};
        const std::string& f = parts.front();
        std::string out;
        for (std::size_t i = 0; i < f.size(); ++i) {
            // For the parts "%1! of %2!", "3" and "7" the result is "3 of 7". A percent sign
            // without digits and a closing "!" is copied as it stands, so "50%" survives.
            if (f[i] == '%' && i + 1 < f.size() && std::isdigit(static_cast<unsigned char>(f[i + 1]))) {
                std::size_t k = i + 1;
                int n = 0;
                // Stops once n has reached 100, which keeps n far from overflowing. A longer run
                // of digits then has no "!" at the stopping point and is copied literally.
                while (k < f.size() && std::isdigit(static_cast<unsigned char>(f[k])) && n < 100)
                    n = n * 10 + (f[k++] - '0');
                if (k < f.size() && f[k] == '!') {
                    // A number with no matching value, 0 included, disappears from the message.
                    // Part 0 is the format itself and is never inserted.
                    if (n >= 1 && static_cast<std::size_t>(n) < parts.size()) out += parts[static_cast<std::size_t>(n)];
                    i = k;
                    continue;
                }
            }
            out += f[i];
        }
        return out;
    }

    // RAISERROR n [format] [, values]: @@error becomes n and the client is told "RAISERROR executed"
    // with the message. With continue_after_raiserror ON (the default) the body goes on and the
    // error comes when the outermost call ends; OFF, the statement fails here (handlers take it).
    int Raiserror(const Statement& s, std::string& arg) {
        types::HostValue number;
        if (const int rc = Eval(s.expr, number, arg); rc < 0) return rc;
        std::vector<std::string> parts;
        for (std::size_t k = 0; k < s.names.size(); ++k) {
            // An empty first name means no format was written. An empty part holds its place, so
            // the values behind it keep their numbers.
            if (k == 0 && s.names[k].empty()) {
                parts.emplace_back();
                continue;
            }
            types::HostValue v;
            if (const int rc = Eval(s.names[k], v, arg); rc < 0) return rc;
            parts.push_back(AsText(v));
        }
        const std::string text = Formatted(parts);
        const long long n = number.kind == types::ValueKind::Integer ? number.i : std::atoll(AsText(number).c_str());
        // Set in both modes, so @@error shows the number whether or not the body goes on.
        conn.Globals.Error = static_cast<int>(n);
        std::string value = "ON", ignored;
        conn.GetOption("continue_after_raiserror", value, ignored);
        if (value == "ON") {
            // Only noted here; Invoke turns it into the outcome when the outermost call ends. A
            // later RAISERROR overwrites the text, so the last one counts.
            conn.Globals.Raised = true;
            conn.Globals.RaisedText = text;
            return 0;
        }
        arg = text;
        return kRaiserror;
    }

    // string_rtruncation OFF: a value longer than its variable is cut instead of refused.
    bool Truncates() { return !conn.CurrentOptions().StringRtruncation(); }

    // Stores into the nearest local or, failing that, a connection variable. The value is
    // converted before it is stored, so a refused one leaves the variable as it was.
    int Assign(const std::string& name, types::HostValue value, std::string& arg) {
        if (Var* v = Find(name)) {
            if (const int rc = Convert(value, v->type, Truncates()); rc != 0) {
                arg = name;
                return rc;
            }
            v->value = std::move(value);
            return 0;
        }
        auto it = conn.Variables.find(name);
        if (it == conn.Variables.end()) {
            arg = name;
            return SQLE_VARIABLE_NOT_FOUND;
        }
        if (const int rc = Convert(value, it->second.Type, Truncates()); rc != 0) {
            arg = name;
            return rc;
        }
        it->second.Value = std::move(value);
        return 0;
    }

    // Translates (once per text) and prepares. as_expr: the text is an expression, run as SELECT.
    int Prepare(const std::string& text, bool as_expr, Prepared*& p, std::string& arg) {
        // The prefix separates the two readings of one text: as an expression it gets a SELECT in
        // front and no column can hide a variable, as a statement neither holds.
        const std::string key = (as_expr ? "E:" : "S:") + text;
        // A cached statement is bound again every time: its variables may have changed, and a name
        // may now mean another variable because a different scope is in force.
        if (auto it = cache.find(key); it != cache.end()) {
            p = it->second.get();
            sqlite3_reset(p->st);
            sqlite3_clear_bindings(p->st);
            return Bind(*p, arg);
        }
        auto fresh = std::make_unique<Prepared>();
        // A column of a table the statement reads hides a variable of the same name, as in SQL
        // Anywhere: "where id = id" compares the column with itself. An expression (SET, IF, ...)
        // has no table of its own: there a name is the variable.
        sql::Context ctx;
        ctx.is_connection_variable = [this](std::string_view n) {
            return Find(n) != nullptr || conn.Variables.count(std::string(n)) != 0;
        };
        ctx.is_exact_variable = [this](std::string_view n) {
            // Masking the lowest bit lets both forms of the decimal type code, even and odd, count
            // as decimal.
            if (const Var* v = Find(n)) return (v->type.sqltype & ~1) == DT_DECIMAL;
            auto it = conn.Variables.find(std::string(n));
            return it != conn.Variables.end() && (it->second.Type.sqltype & ~1) == DT_DECIMAL;
        };
        if (!as_expr)
            ctx.is_column = [this](std::string_view t, std::string_view c) { return schema.Has(t, c); };
        ctx.is_user = [this](std::string_view n) { return IsUser(n); };
        schema.Serve(ctx);
        const int translated = sql::Translate(as_expr ? "SELECT " + text : text, ctx, fresh->tr, arg);
        if (const int failed = schema.Failure(); failed != 0) {
            // The schema could not be read: the names may have been taken wrongly. Read afresh next time.
            schema = server::SchemaColumns{conn.Db()};
            return conn.Fail(failed, arg);
        }
        if (translated != 0) return translated;
        // Some statements, such as those RunSql carries out through the connection, may translate
        // to no SQL at all. The entry is kept without a statement, which is why callers test
        // p->st.
        if (fresh->tr.sqlite_sql.empty()) {
            // The pointer is taken before the owner moves into the cache; the object itself stays
            // where it is.
            p = fresh.get();
            cache[key] = std::move(fresh);
            return 0;
        }
        // At most two rounds. The second follows only when the first failed on a missing function,
        // which DefineMissingFunction may have registered meanwhile.
        for (int attempt = 0;; ++attempt) {
            // Judged with the rights of the procedure's owner (or the caller's, for a batch).
            const int rc = conn.Access ? conn.Access->Prepare(fresh->tr.sqlite_sql, fresh->tr, conn.EffectiveUser(),
                                                              &fresh->st, arg)
                                       : sqlite3_prepare_v2(conn.Db(), fresh->tr.sqlite_sql.c_str(), -1,
                                                            &fresh->st, nullptr);
            if (rc == SQLE_PERMISSION_DENIED) return rc;
            if (rc == SQLITE_OK && fresh->st) break;
            sqlite3_finalize(fresh->st);
            fresh->st = nullptr;
            if (attempt == 0 && DefineMissingFunction(conn)) continue;
            // SQLite accepted the text but made no statement of it, as it does for a text of
            // comments only.
            if (rc == SQLITE_OK) return -130;
            return conn.Fail(rc, arg);
        }
        p = fresh.get();
        cache[key] = std::move(fresh);
        return Bind(*p, arg);
    }

    bool IsUser(std::string_view n) {
        // Read once per call, and only when the translation asks about a user name; later
        // questions are answered from the set.
        if (!users_loaded) {
            users_loaded = true;
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(conn.Db(), "SELECT user_name FROM sa_user", -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    if (const auto* t = sqlite3_column_text(st, 0))
                        users.insert(reinterpret_cast<const char*>(t));
            sqlite3_finalize(st);
        }
        return users.count(std::string(n)) != 0;
    }

    // Binds the translation's references in order, a local before a connection variable of the
    // same name. A name that neither has is an error, not a NULL.
    int Bind(Prepared& p, std::string& arg) {
        if (!p.st) return 0;
        for (std::size_t k = 0; k < p.tr.params.size(); ++k) {
            const sql::HostRef& ref = p.tr.params[k];
            types::HostValue value;
            // A positional reference has no variable in a body and is bound as NULL.
            if (ref.kind != sql::HostRef::Positional) {
                if (Var* v = Find(ref.name)) {
                    value = v->value;
                } else if (auto it = conn.Variables.find(ref.name); it != conn.Variables.end()) {
                    value = it->second.Value;
                } else {
                    arg = ref.name;
                    return SQLE_VARIABLE_NOT_FOUND;
                }
            }
            // An UNSIGNED BIGINT above INT64_MAX binds in its column form only where it is stored into or
            // compared with a column; anywhere else SQLite reads its digits.
            if (ref.target_use == sql::HostRef::NoTarget) types::KeepUnsignedValue(value, types::DeclaredType{});
            // SQLite numbers parameters from 1, hence k + 1.
            if (const int rc = types::BindValue(p.st, static_cast<int>(k + 1), value); rc != 0) return rc;
        }
        return 0;
    }

    int StepError(int rc, sqlite3_stmt* st, std::string& arg) {
        // The failure is mapped first, while the failed step is still the connection's latest
        // operation; the reset then makes the statement usable again.
        const int mapped = conn.Fail(rc, arg);
        sqlite3_reset(st);
        return mapped;
    }

    // Evaluates an expression as a one-row SELECT and takes its first column. The value is copied
    // before the reset, which invalidates SQLite's own memory.
    int Eval(const std::string& expr, types::HostValue& value, std::string& arg) {
        Prepared* p = nullptr;
        if (const int rc = Prepare(expr, true, p, arg); rc != 0) return rc;
        if (!p || !p->st) return -130;
        const int rc = sqlite3_step(p->st);
        if (rc == SQLITE_ROW) {
            value = Owned(types::ViewColumn(p->st, 0));
        } else if (rc == SQLITE_DONE) {
            // No row at all counts as NULL.
            value = types::HostValue{};
        } else {
            return StepError(rc, p->st, arg);
        }
        sqlite3_reset(p->st);
        return 0;
    }

    int SelectInto(const Statement& s, std::string& arg) {
        Prepared* p = nullptr;
        if (const int rc = Prepare(s.text, false, p, arg); rc != 0) return rc;
        if (!p || !p->st) return -130;
        if (const int rc = conn.BeforeRead(s.text, arg); rc != 0) return rc;
        // Checked before the first step, so a wrong number of variables is found without reading a
        // row.
        if (sqlite3_column_count(p->st) != static_cast<int>(s.names.size())) {
            arg = s.names.front();
            return -131;
        }
        int rc = sqlite3_step(p->st);
        // No row is 100, not an error, and the variables keep their values.
        if (rc == SQLITE_DONE) {
            sqlite3_reset(p->st);
            return 100;
        }
        if (rc != SQLITE_ROW) return StepError(rc, p->st, arg);
        std::vector<types::HostValue> row;
        for (std::size_t c = 0; c < s.names.size(); ++c)
            row.push_back(Owned(types::ViewColumn(p->st, static_cast<int>(c))));
        // A second step shows whether there is another row. The first row sits in copies until
        // then, so a query with too many rows changes no variable.
        rc = sqlite3_step(p->st);
        sqlite3_reset(p->st);
        if (rc == SQLITE_ROW) return SQLE_TOO_MANY_ROWS;
        for (std::size_t c = 0; c < s.names.size(); ++c)
            if (const int a = Assign(s.names[c], std::move(row[c]), arg); a != 0) return a;
        return 0;
    }

    // Runs a statement by the kind its translation reports. Transaction, option, load, unload,
    // merge and DDL statements are finished in their own case; plain changes fall out of the
    // switch and run as one atomic step below.
    int RunSql(const std::string& text, std::string& arg) {
        Prepared* p = nullptr;
        if (const int rc = Prepare(text, false, p, arg); rc != 0) return rc;
        using K = sql::StatementKind;
        const sql::Translation& tr = p->tr;
        switch (tr.kind) {
        case K::Commit:
            return conn.Commit(arg);
        case K::Rollback:
            return conn.Rollback(arg);
        case K::BeginTransaction:
            ++conn.Globals.TranCount;
            return 0;
        case K::SetOption:
            return conn.SetOption(tr.option.temporary, tr.option.user, tr.option.name, tr.option.value, arg);
        case K::Query:
            // Prepare has already cached this text, so Materialise finds it there. Without a taker
            // for results the query is not run.
            return collect_results ? Materialise(text, arg) : 0;
        case K::Insert:
        case K::Update:
        case K::Delete:
        case K::Other:
            break;
        case K::Load: {
            long long done = 0;
            return conn.Atomically(arg, [&] { return RunLoad(conn, tr, done, arg); });
        }
        case K::Unload: {
            long long done = 0;
            // Lets the unload store into a variable by name, with the same lookup and conversion
            // as a SET.
            auto set = [this](const std::string& name, types::HostValue v, std::string& a) {
                return Assign(name, std::move(v), a);
            };
            return RunUnload(conn, tr, p->st, set, done, arg);
        }
        case K::Merge: {
            // The merge resolves variables itself through this function, in the same order as
            // Bind: locals first, then the connection's.
            auto bind = [this](const sql::HostRef& ref, types::HostValue& v, std::string& a) -> int {
                if (Var* local = Find(ref.name)) {
                    v = local->value;
                    return 0;
                }
                auto it = conn.Variables.find(ref.name);
                if (it == conn.Variables.end()) {
                    a = ref.name;
                    return SQLE_VARIABLE_NOT_FOUND;
                }
                v = it->second.Value;
                return 0;
            };
            long long changed = 0;
            return conn.Atomically(arg, [&] { return RunMerge(conn, tr, bind, changed, arg); });
        }
        case K::Ddl: {
            if (conn.IsUtility()) return -121;
            // DDL has a transaction of its own: whatever the body changed before is committed here
            // and a later failure does not undo it.
            if (const int rc = conn.Commit(arg); rc != 0) return rc;
            if (const int rc = conn.BeginWrite(arg, tr.table); rc != 0) return rc;
            // Takes the message argument of the rollbacks, so the one describing the actual
            // failure stays in arg.
            std::string ignored;
            if (const int rc = conn.CatalogFailure(catalog::CheckDdl(conn.Db(), tr, conn.EffectiveUser(), arg), arg); rc != 0) {
                conn.Rollback(ignored);
                return rc;
            }
            if (const int c = catalog::BeforeStatement(conn.Db(), tr); c != 0) {
                conn.Rollback(ignored);
                return c;
            }
            // A statement without SQL of its own counts as done; its work then lies in the catalog
            // steps around it.
            const int rc = p->st ? sqlite3_step(p->st) : SQLITE_DONE;
            if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
                const int code = StepError(rc, p->st, arg);
                conn.Rollback(ignored);
                return code;
            }
            if (p->st) sqlite3_reset(p->st);
            if (const int c =
                    conn.CatalogFailure(catalog::AfterStatement(conn.Db(), tr, conn.UserId(), &arg), arg);
                c != 0) {
                conn.Rollback(ignored);
                return c;
            }
            // The view exists by now but is not yet committed, so a refusal by the check rolls it
            // back along with its catalog entries.
            if (tr.ddl == sql::DdlKind::CreateView && conn.Access)
                if (const int c = conn.Access->CheckView(tr.table, tr.sqlite_sql, conn.EffectiveUser(), arg); c != SQLITE_OK) {
                    conn.Rollback(ignored);
                    return c < 0 ? c : conn.Fail(c, arg);
                }
            // Reached only when every step went well; this makes the change permanent before the
            // next statement of the body runs.
            return conn.Commit(arg);
        }
        default:
            return -130;
        }
        if (!p->st) return 0;
        if (sqlite3_stmt_readonly(p->st)) {
            // A SAVEPOINT, RELEASE or ROLLBACK TO of the body's.
            const int rc = StepChange(*p, arg);
            if (rc >= 0) conn.ControlDone();
            return rc;
        }
        // Each change is atomic: inside a CALL the whole call is one statement (this nests into
        // it); in a compound statement sent as a batch every statement is one of its own.
        return conn.Atomically(arg, [&] {
            if (const int rc = conn.BeginWrite(arg, p->tr.table); rc != 0) return rc;
            if (const int rc = conn.PrepareStore(arg); rc != 0) return rc;
            return StepChange(*p, arg);
        });
    }

    int StepChange(Prepared& p, std::string& arg) {
        using K = sql::StatementKind;
        int rc;
        // Rows are thrown away, since stepping has to go on to SQLITE_DONE for the statement to be
        // complete.
        while ((rc = sqlite3_step(p.st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) return StepError(rc, p.st, arg);
        sqlite3_reset(p.st);
        if (p.tr.kind == K::Insert || p.tr.kind == K::Update || p.tr.kind == K::Delete) {
            // Read straight after the statement, before NoteInsert or another change can replace
            // SQLite's count. Other kinds of statement leave RowCount as it was.
            conn.Globals.RowCount = sqlite3_changes64(conn.Db());
            if (p.tr.kind == K::Insert && conn.Globals.RowCount > 0)
                if (const int note = conn.NoteInsert(p.tr.table); note != 0) return conn.Fail(note, arg);
            // A change that touched no row answers 100, so the body can test SQLCODE right after
            // an UPDATE or DELETE.
            if (conn.Globals.RowCount == 0) return 100;
        }
        return 0;
    }

    // Types the result set's expression columns (types[c] empty) from the query's text, as a
    // cursor's describe does, so the query does not run for its types. Answers whether some
    // column is still without a type.
    bool TypeFromText(const std::string& text, int n, std::vector<std::string>& types_out) {
        TypeSources sources;
        sources.columns = [this](const std::string& with, const std::string& from, const std::vector<ColumnRef>& refs,
                                 std::vector<std::optional<types::DeclaredType>>& out) {
            // The references over the query's FROM, prepared in the body's scope and never stepped.
            auto probe = [&](std::size_t a, std::size_t b) {
                std::string sql = with + "SELECT ";
                for (std::size_t k = a; k < b; ++k) sql += (k > a ? ", " : "") + refs[k].text;
                sql += " " + from;
                Prepared* q = nullptr;
                std::string x;
                if (Prepare(sql, false, q, x) != 0 || !q || !q->st ||
                    sqlite3_column_count(q->st) != static_cast<int>(b - a))
                    return false;
                for (std::size_t k = a; k < b; ++k) {
                    const char* decl = sqlite3_column_decltype(q->st, static_cast<int>(k - a));
                    if (decl && *decl) out[k] = types::ParseDeclaredType(decl);
                }
                return true;
            };
            // One reference that does not resolve fails the joint query. The references are then
            // tried singly, so of a, b and an unknown c only c stays without a type.
            if (!probe(0, refs.size()))
                for (std::size_t k = 0; k < refs.size(); ++k) probe(k, k + 1);
        };
        sources.variable = [this](std::string_view name) -> std::optional<types::DeclaredType> {
            if (const Var* v = Find(name); v && v->type.sqltype != 0) return v->type;
            auto it = conn.Variables.find(std::string(name));
            if (it != conn.Variables.end() && it->second.Type.sqltype != 0) return it->second.Type;
            return std::nullopt;
        };
        sources.domain_type = [this](std::string_view name) { return proc::DomainType(conn.Db(), name); };
        sources.function = [this](std::string_view name) -> std::optional<types::DeclaredType> {
            std::shared_ptr<const Definition> fn;
            std::string a;
            if (FindDefinition(conn.Db(), name, "", conn.UserId(), fn, a) != 0 || !fn || !fn->is_function ||
                fn->returns.sqltype == 0)
                return std::nullopt;
            return fn->returns;
        };
        sources.view_text = [this](std::string_view name) -> std::string {
            // The view's source as kept in sa_object comes first, SQLite's own stored SQL serves
            // where that gives nothing.
            for (const char* sql : {"SELECT source FROM main.sa_object WHERE type = 'view' AND name = ?1 COLLATE NOCASE",
                                    "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = ?1 COLLATE NOCASE"}) {
                sqlite3_stmt* st = nullptr;
                std::string found;
                if (sqlite3_prepare_v2(conn.Db(), sql, -1, &st, nullptr) == SQLITE_OK) {
                    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
                    if (sqlite3_step(st) == SQLITE_ROW)
                        if (const auto* t = sqlite3_column_text(st, 0)) found = reinterpret_cast<const char*>(t);
                }
                sqlite3_finalize(st);
                if (!found.empty()) return found;
            }
            return {};
        };
        const auto typed = TypeQueryColumns(text, n, sources);
        bool missing = false;
        for (int c = 0; c < n; ++c) {
            auto& t = types_out[static_cast<std::size_t>(c)];
            const StaticColumn* s = static_cast<std::size_t>(c) < typed.size() ? &typed[static_cast<std::size_t>(c)] : nullptr;
            // A type already known is kept, except in a column marked compound, where the one
            // worked out from the text replaces it.
            if (s && s->type && (t.empty() || s->compound)) t = TypeText(*s->type);
            if (t.empty()) missing = true;
        }
        return missing;
    }

    // Runs a query into a new result set: the RESULT clause names and types its columns when it
    // declares as many as the query yields, the query's own columns otherwise.
    int Materialise(const std::string& text, std::string& arg) {
        Prepared* p = nullptr;
        if (const int rc = Prepare(text, false, p, arg); rc != 0) return rc;
        if (!p || !p->st) return -130;
        if (const int rc = conn.BeforeRead(text, arg); rc != 0) return rc;
        const int n = sqlite3_column_count(p->st);
        ResultSet rs;
        // The RESULT clause applies only if its column count equals the query's. With two declared
        // columns and a query of three, names and types come from the query.
        const bool declared = def.has_result && static_cast<int>(def.result.size()) == n;
        bool peek = false;
        for (int c = 0; c < n; ++c) {
            if (declared) {
                rs.names.push_back(def.result[static_cast<std::size_t>(c)].name);
                rs.types.push_back(def.result[static_cast<std::size_t>(c)].type_text);
                continue;
            }
            const char* nm = sqlite3_column_name(p->st, c);
            rs.names.push_back(nm ? nm : "");
            const char* decl = sqlite3_column_decltype(p->st, c);
            const auto type = decl && *decl ? types::ParseDeclaredType(decl) : types::DeclaredType{};
            rs.types.push_back(type.sqltype != 0 ? TypeText(type) : std::string());
            // SQLite reports no declared type for an expression, so one such column is enough to
            // ask for more work below.
            if (type.sqltype == 0) peek = true;
        }
        if (peek) peek = TypeFromText(text, n, rs.types);
        if (peek) {
            // What no text types: its first value tells what it produces.
            DescribeOnly look;
            const int rc = sqlite3_step(p->st);
            if (rc != SQLITE_ROW && rc != SQLITE_DONE) return StepError(rc, p->st, arg);
            for (int c = 0; c < n; ++c) {
                auto& t = rs.types[static_cast<std::size_t>(c)];
                if (!t.empty()) continue;
                types::ValueView v;
                // Without a first row the view stays at its default, and the column gets whatever
                // type that stands for.
                if (rc == SQLITE_ROW) v = types::ViewColumn(p->st, c);
                t = TypeText(types::TypeOfExpression(v.kind, v.n));
            }
            sqlite3_reset(p->st);
            if (const int b = Bind(*p, arg); b != 0) return b;
        }
        if (const int rc = CreateResultTable(conn, rs, arg); rc != 0) return rc;
        // A query that fails while its rows are read leaves no result set (an exception handler's
        // result comes next in its place).
        std::vector<ResultSet> made{rs};
        // SQLite copies the rows itself, so they do not pass through this code. The text in front
        // adds no parameters, so the query's own keep their numbers.
        const std::string fill = "INSERT INTO temp." + sql::QuotedName(rs.table) + " " + p->tr.sqlite_sql;
        sqlite3_stmt* ins = nullptr;
        const int prc = conn.Access ? conn.Access->Prepare(fill, p->tr, conn.EffectiveUser(), &ins, arg)
                                    : sqlite3_prepare_v2(conn.Db(), fill.c_str(), -1, &ins, nullptr);
        if (prc != SQLITE_OK) {
            sqlite3_finalize(ins);
            DropResults(conn, made);
            return prc < 0 ? prc : conn.Fail(prc, arg);
        }
        // From here on tmp owns ins and finalizes it on every return. Its copy of the translation
        // lets Bind treat the combined statement like the query.
        Prepared tmp;
        tmp.tr = p->tr;
        tmp.st = ins;
        if (const int rc = Bind(tmp, arg); rc != 0) {
            DropResults(conn, made);
            return rc;
        }
        const int rc = sqlite3_step(ins);
        if (rc != SQLITE_DONE) {
            // StepError resets the insert first; SQLite would refuse to drop a table that a
            // running statement still uses.
            const int code = StepError(rc, ins, arg);
            DropResults(conn, made);
            return code;
        }
        // Added only once the table is filled, so the outcome lists complete result sets in the
        // order they were produced.
        out.results.push_back(rs);
        return 0;
    }

    // CALL p(...), or var = CALL p(...) with `into` the variable given the return value (0 from a
    // procedure that returns none).
    int NestedCall(const std::string& text, const std::string& into, std::string& arg) {
        Prepared* p = nullptr;
        if (const int rc = Prepare(text, false, p, arg); rc != 0) return rc;
        if (p->tr.kind != sql::StatementKind::Call || !p->st) return -130;
        Outcome inner;
        std::vector<int> param_of_arg;
        std::shared_ptr<const Definition> callee;
        // RunCall steps the prepared statement to get the argument values and then runs the callee
        // in a Runtime of its own.
        const int rc = RunCall(conn, p->tr, p->st, collect_results, inner, param_of_arg, callee, arg);
        // The callee's result sets join the caller's at this point, so the client sees them in the
        // order of execution.
        for (auto& r : inner.results)
            out.results.push_back(std::move(r));
        if (rc < 0) return rc;
        // OUT and INOUT arguments that name a variable receive the values the callee left.
        for (std::size_t k = 0; k < p->tr.call_args.size() && k < param_of_arg.size(); ++k) {
            const auto& a = p->tr.call_args[k];
            const int pi = param_of_arg[k];
            if (a.variable.empty() || pi < 0 ||
                callee->params[static_cast<std::size_t>(pi)].mode == ParamMode::In)
                continue;
            if (const int c = Assign(a.variable, inner.params[static_cast<std::size_t>(pi)], arg); c != 0)
                return c;
        }
        if (!into.empty()) {
            types::HostValue status;
            if (inner.has_return) {
                status = std::move(inner.return_value);
            } else {
                status.kind = types::ValueKind::Integer;
                status.i = 0;
            }
            return Assign(into, std::move(status), arg);
        }
        return 0;
    }

    server::Connection& conn;
    const Definition& def;
    bool collect_results;
    Outcome& out;
    // The first map holds the parameters, SQLCODE and SQLSTATE for the whole call, the last one is
    // the innermost block. A push must be matched by a pop on error paths too.
    std::vector<std::map<std::string, Var, server::CaseLess>> scopes;
    // Keyed by exact text with the prefix from Prepare. Entries are held by pointer, so a Prepared
    // handed out stays valid while further texts are added.
    std::map<std::string, std::unique_ptr<Prepared>> cache;
    std::map<std::string, std::unique_ptr<Definition>> immediates; // EXECUTE IMMEDIATE texts, parsed
    std::set<std::string, server::CaseLess> users;
    bool users_loaded = false;
    server::SchemaColumns schema{conn.Db()}; // what hides a variable: read on first need
    struct Handled {
        int code;
        std::string arg;
        std::string state;
    };
    std::vector<Handled> handled; // errors of the handlers running, innermost last
    // A cursor's rows are held in memory from OPEN to CLOSE; next is the index of the row the
    // following FETCH takes, and columns is what its target list must match.
    struct LocalCursor {
        std::string text;
        bool open = false;
        int columns = 0;
        std::size_t next = 0;
        std::vector<std::vector<types::HostValue>> rows;
    };
    std::map<std::string, LocalCursor, server::CaseLess> cursors;
    std::string target; // the label a LEAVE or ITERATE travelling up goes to ("" the innermost loop)
    // Negative, so it unwinds blocks and loops like an error; the handler's block exchanges it for
    // the real code.
    static constexpr int kResignal = -32768; // a RESIGNAL travelling up to its handler's block
    static constexpr int kUserException = -297;
};

// Calls a built-in procedure: arguments are converted to their declared types on the way in and
// out, and the rows it produced are written to a result table if the caller takes results.
int InvokeNative(server::Connection& conn, const Definition& d, const Arguments& args, bool collect_results,
                 Outcome& out, std::string& arg) {
    NativeProcedure native;
    if (!FindNative(d.name, native) || !native.fn) {
        arg = d.name;
        return SQLE_PROCEDURE_NOT_FOUND;
    }
    NativeCall call(conn);
    call.args.resize(d.params.size());
    // A native sees its arguments in the types it declared, as a stored procedure's body does.
    for (std::size_t i = 0; i < d.params.size(); ++i) {
        if (i < args.given.size() && args.given[i] && d.params[i].mode != ParamMode::Out)
            call.args[i] = args.values[i];
        // Covers parameters that were not given too: they are NULL, which Convert lets through.
        if (const int c = Convert(call.args[i], d.params[i].type); c != 0) {
            arg = d.params[i].name;
            return c;
        }
    }
    // The outputs start as copies of the inputs, so a parameter the native does not touch comes
    // back with the value it had.
    call.out = call.args;
    const int rc = native.fn(call);
    if (rc < 0) {
        arg = call.message_arg;
        return rc;
    }
    out.params = call.out;
    // Brings the list back to one entry per parameter whatever the native did to it, as callers
    // index it by parameter.
    out.params.resize(d.params.size());
    for (std::size_t i = 0; i < d.params.size(); ++i)
        if (const int c = Convert(out.params[i], d.params[i].type); c != 0) {
            arg = d.params[i].name;
            return c;
        }
    if (!d.returns_text.empty()) {
        out.has_return = true;
        out.return_value = call.return_value;
        if (const int c = Convert(out.return_value, d.returns); c != 0) {
            arg = d.name;
            return c;
        }
    }
    if (collect_results && !native.result.empty()) {
        ResultSet rs;
        for (const auto& c : native.result) {
            rs.names.push_back(c.name);
            rs.types.push_back(c.type);
        }
        if (const int c = CreateResultTable(conn, rs, arg); c != 0) return c;
        out.results.push_back(rs);
        std::string sql = "INSERT INTO temp." + sql::QuotedName(rs.table) + " VALUES(";
        for (std::size_t i = 0; i < rs.types.size(); ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        sqlite3_stmt* ins = nullptr;
        if (sqlite3_prepare_v2(conn.Db(), sql.c_str(), -1, &ins, nullptr) != SQLITE_OK) {
            sqlite3_finalize(ins);
            return conn.Fail(sqlite3_errcode(conn.Db()), arg);
        }
        for (const auto& row : call.rows) {
            // A statement that has been stepped must be reset before SQLite accepts new bindings.
            sqlite3_reset(ins);
            // Every column is bound for every row: a short row is filled up with NULLs and no
            // value of the previous row lingers.
            for (std::size_t i = 0; i < rs.types.size(); ++i)
                types::BindValue(ins, static_cast<int>(i + 1), i < row.size() ? row[i] : types::HostValue{});
            if (const int s = sqlite3_step(ins); s != SQLITE_DONE) {
                const int code = conn.Fail(s, arg);
                sqlite3_finalize(ins);
                return code;
            }
        }
        sqlite3_finalize(ins);
    }
    return rc;
}

} // namespace

// Turns a view into an independent value. Text and blob bytes are copied with their length, so
// embedded zero bytes survive.
types::HostValue Owned(const types::ValueView& v) {
    types::HostValue h;
    h.kind = v.kind;
    h.i = v.i;
    h.d = v.d;
    if (v.kind == types::ValueKind::Text || v.kind == types::ValueKind::Blob) h.bytes.assign(v.p, v.n);
    return h;
}

// Delivers a message through the callback of the request in progress; without a request or a
// registered callback it is dropped silently.
void SendMessage(server::Connection& conn, int type, std::string_view text) {
    if (!conn.Request) return;
    auto cb = reinterpret_cast<server::MessageCallback>(conn.Request->Callbacks[DB_CALLBACK_MESSAGE]);
    if (!cb) return;
    // The length is passed as an unsigned short, so 65535 bytes is the most that can be told: a
    // text of 70000 bytes is cut there.
    std::string copy(text.substr(0, 65535));
    cb(conn.Request->Ca, static_cast<unsigned char>(type), 0, static_cast<unsigned short>(copy.size()),
       copy.data());
}

// The single entrance for running a definition, reached from RunCall, RunBatch and the SQL
// function wrapper. It resets the outcome, so a caller must not expect earlier contents of out to
// remain.
int Invoke(server::Connection& conn, const Definition& d, const Arguments& args, bool collect_results,
           Outcome& out, std::string& arg) {
    // Stops runaway recursion before it exhausts the thread's stack. The limit spans the whole
    // chain on this thread, functions called from SQL included.
    if (g_depth >= kMaxCallDepth) {
        arg = d.name;
        return SQLE_NESTING_TOO_DEEP;
    }
    DepthGuard guard;
    out = Outcome{};
    if (d.native) return InvokeNative(conn, d, args, collect_results, out, arg);
    // @@procid and @@nestlevel while a stored procedure's body runs (a batch is none).
    struct Running {
        server::Connection::GlobalState& g;
        const long long proc_id;
        const int nest_level;
        // Puts both globals back on every way out, so after a nested call the caller's body reads
        // its own values again.
        ~Running() {
            g.ProcId = proc_id;
            g.NestLevel = nest_level;
        }
    } running{conn.Globals, conn.Globals.ProcId, conn.Globals.NestLevel};
    if (args.proc_id != 0) {
        conn.Globals.ProcId = args.proc_id;
        ++conn.Globals.NestLevel;
    }
    // A negative run_as passes no access object, so a batch keeps the caller's rights. The object
    // is declared before the Runtime and therefore outlives it.
    server::RunAs owner(args.run_as >= 0 ? conn.Access.get() : nullptr, args.run_as);
    Runtime rt(conn, d, collect_results, out);
    int rc = rt.Run(args, arg);
    // Only the outermost call settles a pending RAISERROR and clears the signal state; an inner
    // call must leave both for the bodies around it.
    if (g_depth == 1) {
        // The last RAISERROR of a call that went on after it is the outermost call's outcome.
        if (conn.Globals.Raised && rc >= 0) {
            rc = kRaiserror;
            arg = conn.Globals.RaisedText;
        }
        conn.Globals.Raised = false;
        conn.Globals.RaisedText.clear();
        conn.Globals.SignalCode = 0;
        conn.Globals.SignalState.clear();
    }
    if (rc < 0) {
        // A failed call hands over no result sets, not even those completed before the error, so
        // their tables are removed here.
        DropResults(conn, out.results);
        out.results.clear();
    }
    return rc;
}

// Maps a call's arguments to parameters. For p(a, b, c) called as p(1, c = 3), param_of_arg
// becomes 0, 2; b stays not given, so Run uses its default.
int MatchArguments(const Definition& d, const sql::Translation& tr,
                   const std::vector<types::HostValue>& values, Arguments& out,
                   std::vector<int>& param_of_arg, std::string& arg) {
    out.values.assign(d.params.size(), types::HostValue{});
    out.given.assign(d.params.size(), false);
    param_of_arg.assign(tr.call_args.size(), -1);
    std::size_t next = 0;
    for (std::size_t k = 0; k < tr.call_args.size(); ++k) {
        const auto& a = tr.call_args[k];
        int pi;
        if (a.name.empty()) {
            // Counts positional arguments only; named ones do not advance it.
            pi = static_cast<int>(next++);
        } else {
            pi = d.ParamIndex(a.name);
            if (pi < 0) {
                arg = a.name;
                return SQLE_VARIABLE_NOT_FOUND;
            }
        }
        // Catches both too many arguments and a parameter filled twice: in p(a = 1, 5) the 5 also
        // goes to a and is refused.
        if (pi >= static_cast<int>(d.params.size()) || out.given[static_cast<std::size_t>(pi)]) {
            arg = d.name;
            return SQLE_WRONG_PARAMETER_COUNT;
        }
        out.given[static_cast<std::size_t>(pi)] = true;
        out.values[static_cast<std::size_t>(pi)] = k < values.size() ? values[k] : types::HostValue{};
        param_of_arg[k] = pi;
    }
    return 0;
}

// Runs a translated CALL: values first, then the lookup, the EXECUTE check, the matching and the
// run. def is handed back so that the caller can read the parameter modes afterwards.
int RunCall(server::Connection& conn, const sql::Translation& tr, sqlite3_stmt* args_row,
            bool collect_results, Outcome& out, std::vector<int>& param_of_arg,
            std::shared_ptr<const Definition>& def, std::string& arg) {
    std::vector<types::HostValue> values;
    if (args_row) {
        const int rc = sqlite3_step(args_row);
        if (rc == SQLITE_ROW) {
            const int n = sqlite3_column_count(args_row);
            // Column 0 of the row is not an argument, so a row of three columns gives two values.
            for (int c = 1; c < n; ++c)
                values.push_back(Owned(types::ViewColumn(args_row, c)));
        }
        // The values are copies by now. Resetting before the callee runs keeps this statement from
        // holding a read open meanwhile.
        sqlite3_reset(args_row);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return conn.Fail(rc, arg);
        }
    }
    int creator = -1;
    long long proc_id = 0;
    if (const int rc = FindDefinition(conn.Db(), tr.procedure, tr.owner, conn.UserId(), def, arg, &creator, &proc_id);
        rc != 0) {
        // Here 100 means that no procedure of the name exists, which a caller must see as an error
        // and not as an empty result.
        if (rc == 100) {
            arg = tr.procedure;
            return SQLE_PROCEDURE_NOT_FOUND;
        }
        return conn.CatalogFailure(rc, arg);
    }
    // A stored procedure runs for those its owner granted EXECUTE, with the owner's rights; the
    // engine's native procedures are everyone's.
    if (conn.Access && !def->native && proc_id != 0) {
        const auto perms = conn.Access->Current();
        if (!perms || !perms->CanExecute(conn.EffectiveUser(), proc_id, creator)) {
            arg = "you do not have permission to execute the procedure \"" + tr.procedure + "\"";
            // Permissions that could not be read for a storage failure answer as that failure.
            return perms ? SQLE_PERMISSION_DENIED : conn.CatalogFailure(SQLE_PERMISSION_DENIED, arg);
        }
    }
    Arguments args;
    if (const int rc = MatchArguments(*def, tr, values, args, param_of_arg, arg); rc != 0) return rc;
    // A native procedure gets no owner to run as and keeps the rights in force at the call.
    if (!def->native) args.run_as = creator;
    args.proc_id = proc_id;
    return Invoke(conn, *def, args, collect_results, out, arg);
}

// Runs a batch as the body of an unnamed-to-the-catalog procedure without parameters. Result sets
// are not collected, so a plain SELECT in it does nothing; the definition lives on the stack just
// for this run.
int RunBatch(server::Connection& conn, std::string_view text, std::string& arg) {
    std::string body(text);
    while (!body.empty() && (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back()))))
        body.pop_back();
    std::vector<sql::Token> tokens;
    if (const int rc = sql::Tokenize(body, tokens, arg, true); rc != 0) return rc;
    // A batch starting with BEGIN is taken as the body itself; others are wrapped, with a line
    // break so that a closing "--" comment cannot hide the end.
    const bool compound = !tokens.empty() && tokens[0].IsWord("BEGIN");
    Definition d;
    const std::string definition =
        std::string("create procedure \"sa$batch\"() ") + (compound ? body : "begin " + body + "\nend");
    if (const int rc = ParseDefinition(definition, d, arg); rc != 0) return rc;
    Outcome out;
    return Invoke(conn, d, Arguments{}, false, out, arg);
}

// Drops the tables in the temp schema by qualified name, so a table of the same name in the
// database is not touched. Failures are ignored because callers are usually reporting another
// error already.
void DropResults(server::Connection& conn, const std::vector<ResultSet>& results) {
    for (const auto& r : results) {
        std::string ignored;
        conn.Exec(("DROP TABLE IF EXISTS temp." + sql::QuotedName(r.table)).c_str(), ignored);
    }
}

} // namespace asaengine::proc
