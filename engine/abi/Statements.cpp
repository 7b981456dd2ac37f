// Statement entry points: prepare and describe, cursors and fetches, execution, transactions and
// options. Each finds the SQLCA's current connection and hands the work to the cursor layer.
#include <cstring>
#include <string>

#include "engine/abi/Api.h"
#include "engine/abi/Call.h"
#include "engine/cursor/Calls.h"
#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

namespace asaengine::abi {
namespace {

// Constructing a std::string from a null pointer is undefined, so a null name from the client
// becomes an empty one.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// The statement a call designates through a cursor name, or through (name, number).
cursor::Statement* StatementOf(cursor::Session& s, const char* cursor, const char* name, std::int16_t* number) {
    // A named cursor decides alone: if it is unknown the result is null, with no second try
    // through name and number. Those count only when the cursor is null or empty.
    if (cursor && *cursor) {
        cursor::Cursor* c = s.FindCursor(cursor);
        return c ? c->Stmt : nullptr;
    }
    return s.Find(name, number);
}

void DescribeInto(SQLCA* ca, cursor::Statement& st, SQLDA* da, std::uint32_t selector) {
    // Compared as a whole value and first, because 9 contains bit 1 but not the input bit 2: the
    // tests below would take a probe for an output describe.
    if (selector == SQL_DESCRIBE_PROBE) {
        // The probe answers the column count in sqld and, in sqlerrd[2], whether the result's
        // shape is known now (1) or only when the statement runs (0: a procedure call).
        if (da) da->sqld = static_cast<std::int16_t>(st.Columns.size());
        ca->sqlerrd[2] = st.Tr.kind == sql::StatementKind::Call ? 0 : 1;
    } else if (selector & SQL_DESCRIBE_INPUT) {
        st.DescribeInput(da);
    } else {
        // Reached by any other selector without the input bit, so 0 is answered like
        // SQL_DESCRIBE_OUTPUT. A selector of 3 has the input bit and never gets here.
        st.DescribeOutput(da);
    }
}

} // namespace

// Prepares first and describes after, into whichever of the two descriptors the caller supplied.
// The selector argument is unused.
void Prepare(SQLCA* ca, const char* name, std::int16_t* number, const char* sql, SQLDA* out, SQLDA* in,
             std::uint32_t /*what*/) {
    // The work runs in a lambda, so "return call.Done(...)" leaves the lambda and not Prepare
    // directly. The other entry points below have the same shape: get the session, check the
    // arguments, do the work, record the outcome.
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        if (!sql) return call.Done(SQLE_INVALID_STATEMENT);
        // The message string is built only when a debug callback is registered, which spares other
        // clients the copy of the SQL text.
        if (call.GetClient().Request.Callbacks[DB_CALLBACK_DEBUG_MESSAGE])
            s->Conn->Debug(std::string("Prepare: ") + sql);
        std::string arg;
        // On failure neither descriptor is touched, so the caller must look at the code before
        // reading them.
        if (const int rc = s->Prepare(name, number, sql, arg); rc != 0) return call.Done(rc, arg);
        // Session::Prepare returns only a code, so the statement is fetched again under the same
        // name and number in order to describe it.
        cursor::Statement* st = s->Find(name, number);
        if (out) st->DescribeOutput(out);
        if (in) st->DescribeInput(in);
    });
}

void DropStatement(SQLCA* ca, const char* name, std::int16_t* number) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        call.Done(s->Drop(name, number));
    });
}

void Describe(SQLCA* ca, const char* name, std::int16_t* number, SQLDA* da, std::uint32_t selector) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Statement* st = s->Find(name, number);
        if (!st) return call.Done(SQLE_INVALID_STATEMENT);
        DescribeInto(ca, *st, da, selector);
    });
}

void DescribeCursor(SQLCA* ca, const char* cursor, SQLDA* da, std::uint32_t selector) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        // With no name or number given, the cursor is the only way to the statement, and a failed
        // lookup is therefore reported as the cursor code -170.
        cursor::Statement* st = StatementOf(*s, cursor, nullptr, nullptr);
        if (!st) return call.Done(-170, Text(cursor));
        DescribeInto(ca, *st, da, selector);
    });
}

void DescribeNames(SQLCA* ca, const char* name, std::int16_t* number, const char* cursor, SQLDA* da,
                   std::uint32_t /*kind*/, std::uint16_t what) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Statement* st = StatementOf(*s, cursor, name, number);
        // The code follows the key that was used: -170 with the cursor's name if one was given,
        // otherwise SQLE_INVALID_STATEMENT with an empty argument.
        if (!st) return call.Done(cursor && *cursor ? -170 : SQLE_INVALID_STATEMENT, Text(cursor));
        if (what == 2) {
            // The table of a cursor over one table; nothing (code 100) for other results.
            if (st->TableName.empty() || !da || da->sqln < 1) return call.Done(SQLE_NOTFOUND);
            types::ValueView v;
            // The view borrows the characters of TableName without copying them; the statement
            // outlives this block, so they stay valid while StoreValue writes to the client's
            // variable.
            v.kind = types::ValueKind::Text;
            v.p = st->TableName.data();
            v.n = st->TableName.size();
            types::StoreValue(v, types::DeclaredType{}, da->sqlvar[0]);
            return;
        }
        st->DescribeNames(da);
    });
}

void Declare(SQLCA* ca, const char* cursor, const char* name, std::int16_t* number, std::uint32_t options) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        // An empty name is refused here because StatementOf treats it as "no cursor given", so a
        // cursor declared under it could not be found by the describe calls.
        if (!cursor || !*cursor) return call.Done(-170);
        cursor::Statement* st = s->Find(name, number);
        if (!st) return call.Done(SQLE_INVALID_STATEMENT);
        call.Done(s->Declare(cursor, st, options));
    });
}

void Open(SQLCA* ca, const char* cursor, const char* name, std::int16_t* number, SQLDA* in, std::int16_t /*block*/,
          std::int16_t /*isolation*/, std::uint32_t options) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        if (!cursor || !*cursor) return call.Done(-170);
        cursor::Cursor* c = s->FindCursor(cursor);
        if (!c) {
            // Opening names the statement too, so an undeclared cursor is declared on the way.
            cursor::Statement* st = s->Find(name, number);
            if (!st) return call.Done(-170, cursor);
            // The caller's open options serve twice on this path: for the implied declaration and
            // then for the open itself.
            if (const int rc = s->Declare(cursor, st, options); rc != 0) return call.Done(rc);
            c = s->FindCursor(cursor);
        }
        // One statement serves one open cursor at a time. The test is skipped when this cursor is
        // already open itself; that case goes on to the open call below, which answers for it.
        if (!c->IsOpen() && s->StatementBusy(c->Stmt, c)) return call.Done(SQLE_CURSOR_ALREADY_OPEN, cursor);
        std::int32_t rows = 0;
        std::string arg;
        // A CALL runs its procedure at open; the cursor then reads the first result set.
        const int rc = cursor::IsCallCursor(*c) ? cursor::OpenCall(*c, in, options, rows, arg)
                                                : c->Open(in, options, rows, arg);
        // Written before the outcome is recorded and also when rc is not 0. Since rows starts at
        // 0, an open that fails early reports 0 and not the count of an earlier request.
        ca->sqlerrd[2] = rows;
        call.Done(rc, arg);
    });
}

void Fetch(SQLCA* ca, const char* cursor, std::uint16_t orientation, std::int32_t offset, SQLDA* da,
           std::int16_t /*block*/, std::uint16_t mode, std::uint16_t rows) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = cursor ? s->FindCursor(cursor) : nullptr;
        if (!c) return call.Done(-170, Text(cursor));
        std::int32_t delivered = 0;
        std::string arg;
        // The width must be at least one row: 0 becomes 1, and 20 stays 20.
        const int width = rows == 0 ? 1 : rows;
        // Only the FETCH_FOR_UPDATE bit of mode is looked at, so 8 and 9 both take the first
        // branch. Both calls share their arguments, and delivered goes back in sqlerrd[2].
        const int rc = mode & FETCH_FOR_UPDATE ? c->FetchForUpdate(orientation, offset, da, width, delivered, arg)
                                               : c->Fetch(orientation, offset, da, width, delivered, arg);
        ca->sqlerrd[2] = delivered;
        call.Done(rc, arg);
    });
}

void Close(SQLCA* ca, const char* cursor) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = cursor ? s->FindCursor(cursor) : nullptr;
        if (!c) return call.Done(-170, Text(cursor));
        // Closing twice is an error for the client, not a silent success: the second call finds
        // the cursor but answers SQLE_CURSOR_NOT_OPEN.
        if (!c->IsOpen()) return call.Done(SQLE_CURSOR_NOT_OPEN);
        c->Close();
    });
}

void ExecuteInto(SQLCA* ca, const char* name, std::int16_t* number, SQLDA* in, SQLDA* out) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Statement* st = s->Find(name, number);
        if (!st) return call.Done(SQLE_INVALID_STATEMENT);
        std::int32_t rows = 0;
        std::string arg;
        // Either descriptor may come from the client as null and is passed on unchanged; the row
        // count and the argument text come back through the two references.
        const int rc = s->Execute(*st, in, out, rows, arg);
        ca->sqlerrd[2] = rows;
        call.Done(rc, arg);
    });
}

void ExecuteImmediate(SQLCA* ca, const char* sql, std::uint16_t /*flags*/) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        if (!sql) return call.Done(SQLE_INVALID_STATEMENT);
        if (call.GetClient().Request.Callbacks[DB_CALLBACK_DEBUG_MESSAGE])
            s->Conn->Debug(std::string("Execute: ") + sql);
        // A local statement that is never entered in the session under a name or number. It is
        // destroyed when the lambda ends, so no later call can describe it or open a cursor on it.
        cursor::Statement st(*s->Conn);
        std::string arg;
        if (const int rc = st.Prepare(sql, arg); rc != 0) return call.Done(rc, arg);
        std::int32_t rows = 0;
        // The null descriptors mean that there are no host variables to read and no place to
        // deliver a result row.
        const int rc = s->Execute(st, nullptr, nullptr, rows, arg);
        ca->sqlerrd[2] = rows;
        call.Done(rc, arg);
    });
}

void Commit(SQLCA* ca, std::uint32_t /*flags*/) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        std::string arg;
        const int rc = s->Conn->Commit(arg);
        // The transaction count goes back to 0 only after a successful commit. If the commit
        // fails, the count keeps its value.
        if (rc == 0) s->Conn->Globals.TranCount = 0;
        call.Done(rc, arg);
    });
}

void Rollback(SQLCA* ca, std::uint32_t /*flags*/) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        std::string arg;
        const int rc = s->Conn->Rollback(arg);
        // As in Commit, the count is reset only when the rollback succeeded.
        if (rc == 0) s->Conn->Globals.TranCount = 0;
        call.Done(rc, arg);
    });
}

void GetOption(SQLCA* ca, int /*temporary*/, const char* /*user*/, const char* option, SQLDA* value) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        // The value travels in the first variable, so the descriptor needs room for at least one;
        // sqln, the capacity, is tested and not sqld.
        if (!option || !value || value->sqln < 1) return call.Done(-758);
        std::string text, arg;
        if (const int rc = s->Conn->GetOption(option, text, arg); rc != 0) return call.Done(rc, arg);
        types::ValueView v;
        // The view points into the local string text, so the value has to be stored before this
        // lambda returns.
        v.kind = types::ValueKind::Text;
        v.p = text.data();
        v.n = text.size();
        const int rc = types::StoreValue(v, types::DeclaredType{}, value->sqlvar[0]);
        // The option's name is reported only if storing the value failed; on success the argument
        // is empty.
        call.Done(rc, rc != 0 ? option : "");
    });
}

void SetOption(SQLCA* ca, int temporary, const char* user, const char* option, SQLDA* value) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        if (!option || !value || value->sqln < 1) return call.Done(-758);
        types::HostValue v;
        if (const int rc = types::LoadHostVar(value->sqlvar[0], v); rc != 0) return call.Done(rc, option);
        // The connection takes option values as text: an integer 5 becomes "5", while other kinds
        // hand over their bytes as loaded.
        std::string text = v.kind == types::ValueKind::Integer ? std::to_string(v.i) : v.bytes;
        std::string arg;
        call.Done(s->Conn->SetOption(temporary != 0, Text(user), option, text, arg), arg);
    });
}

} // namespace asaengine::abi
