// dbpp_resume: a CALL opened as a cursor moves on to the procedure's next result set.
#include <string>

#include "engine/abi/Api.h"
#include "engine/abi/Call.h"
#include "engine/cursor/Calls.h"

namespace asaengine::abi {

void Resume(SQLCA* ca, const char* cursor) {
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        if (!s) return;
        cursor::Cursor* c = cursor ? s->FindCursor(cursor) : nullptr;
        if (!c) return call.Done(-170, cursor ? cursor : "");
        std::int32_t rows = 0;
        std::string arg;
        const int rc = cursor::ResumeCall(*c, rows, arg);
        ca->sqlerrd[2] = rows;
        call.Done(rc, arg);
    });
}

} // namespace asaengine::abi
