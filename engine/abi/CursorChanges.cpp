// Entry points that work on the current row of an open cursor: positioned UPDATE, DELETE and PUT,
// GET DATA pieces of long values, and the plan of the cursor (EXPLAIN).
#include <algorithm>
#include <limits>
#include <string>

#include "engine/abi/Api.h"
#include "engine/abi/Call.h"
#include "engine/types/HostTypes.h"

namespace asaengine::abi {
namespace {

std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

// The open cursor a call names, or null after recording why there is none.
cursor::Cursor* OpenCursorOf(Call& call, cursor::Session& s, const char* name) {
    cursor::Cursor* c = name && *name ? s.FindCursor(name) : nullptr;
    if (!c) {
        call.Done(-170, Text(name));
        return nullptr;
    }
    if (!c->IsOpen()) {
        call.Done(SQLE_CURSOR_NOT_OPEN, Text(name));
        return nullptr;
    }
    return c;
}

} // namespace

void Update(SQLCA* ca, const char* cursor, SQLDA* values) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = OpenCursorOf(call, *s, cursor);
        if (!c) return;
        std::string arg;
        const int rc = c->Update(values, arg);
        ca->sqlerrd[2] = rc == 0 ? 1 : 0;
        call.Done(rc, arg);
    });
}

void Delete(SQLCA* ca, const char* cursor) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = OpenCursorOf(call, *s, cursor);
        if (!c) return;
        std::string arg;
        const int rc = c->Delete(arg);
        ca->sqlerrd[2] = rc == 0 ? 1 : 0;
        call.Done(rc, arg);
    });
}

void PutInto(SQLCA* ca, const char* cursor, SQLDA* values, SQLDA* row) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = OpenCursorOf(call, *s, cursor);
        if (!c) return;
        std::string arg;
        const int rc = c->Insert(values, row, arg);
        ca->sqlerrd[2] = rc >= 0 && rc != SQLE_NOTFOUND ? 1 : 0;
        call.Done(rc, arg);
    });
}

void GetData(SQLCA* ca, const char* cursor, std::uint16_t column, std::int32_t offset, SQLDA* da) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = OpenCursorOf(call, *s, cursor);
        if (!c) return;
        std::int32_t piece = 0;
        std::int64_t total = 0;
        std::string arg;
        const int rc = c->GetData(column, offset, da, piece, total, arg);
        // sqlerrd[1]: the value's whole length; sqlerrd[2]: the bytes of this piece.
        ca->sqlerrd[1] = static_cast<std::int32_t>(
            std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
        ca->sqlerrd[2] = piece;
        call.Done(rc, arg);
    });
}

void Explain(SQLCA* ca, const char* cursor, SQLDA* da) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = OpenCursorOf(call, *s, cursor);
        if (!c) return;
        if (!da || da->sqld < 1 || da->sqln < 1) return call.Done(-758);
        std::string plan, arg;
        if (const int rc = c->Explain(plan, arg); rc != 0) return call.Done(rc, arg);
        types::ValueView v;
        v.kind = types::ValueKind::Text;
        v.p = plan.data();
        v.n = plan.size();
        const int rc = types::StoreValue(v, types::DeclaredType{}, da->sqlvar[0]);
        if (rc == SQLE_TRUNCATED) {
            // A plan longer than the variable arrives cut, whole as far as it goes: the indicator
            // and the truncation flags tell so, and the call itself succeeded.
            ca->sqlwarn[0] = 'W';
            ca->sqlwarn[1] = 'W';
            return;
        }
        call.Done(rc, rc != 0 ? Text(cursor) : std::string());
    });
}

} // namespace asaengine::abi
