// Shared helpers of the administrative-operation tests (see admin_Support.h).
#include "tests/asa/admin_Support.h"

#include "asa/AsaSQL.h"
#include "platform/rtl/Variant.h"

namespace admintest {

using namespace orvan;
using namespace asatest;

namespace {

// Flattens query results into strings, so that two databases can be compared with plain equality.
// DumpDatabase first uses Rows to list the tables, then once more per table to fill the map.
// Failures are recorded in the running test without stopping it, so a failed query yields an empty
// list.
std::vector<String> Rows(TAsaSession& Session, const String& Query) {
    std::vector<String> Result;
    TAsaSQL SQL(nullptr);
    SQL.SetSession(&Session);
    SQL.SetWantExceptions(true);
    if (!SQL.Open(Query, {}, true)) {
        ADD_FAILURE() << Query << ": " << SQL.LastError();
        return Result;
    }
    for (bool Row = SQL.First(); Row; Row = SQL.Next()) {
        String Text;
        for (int I = 0; I < SQL.GetFieldCount(); ++I) {
            const Variant Value = SQL.GetFieldValue(I);
            Text += I ? "|" : "";
            // A row holding 7 and NULL becomes "7|<null>", which keeps NULL distinct from an empty
            // string.
            Text += Value.IsNull() ? String("<null>") : VarToStr(Value);
        }
        Result.push_back(Text);
    }
    SQL.Close();
    return Result;
}

} // namespace

TDump DumpDatabase(TAsaSession& Session) {
    TDump Dump;
    // The DBA's base tables (user id 1); the catalog of the engine itself is the same in every copy.
    for (const String& Table :
         Rows(Session, "SELECT table_name FROM SYS.SYSTABLE WHERE creator = 1 AND table_type = 'BASE' "
                       "ORDER BY table_name"))
        Dump[Table] = Rows(Session, "SELECT * FROM \"" + Table + "\" ORDER BY 1");
    // A table without rows still has its key, with an empty list, so a missing table and an empty
    // one compare as different.
    return Dump;
}

std::unique_ptr<TAsaSession> OpenServer(const String& File, const String& Engine, const String& LibraryFile) {
    auto Session = NewDbaSession(File, stServer, LibraryFile);
    Session->SetLoginEngineName(Engine);
    Session->Open();
    return Session;
}

void Exec(TAsaSession& Session, const String& SQL) {
    const int Code = ExecImm(Session, SQL);
    // Warnings are positive and pass; for an error, Check records the outcome in the session
    // first, so that LastError can describe it.
    if (Code < 0) {
        (void)Session.Check(nullptr, 0, 0, false);
        ADD_FAILURE() << SQL << ": " << Session.LastError();
    }
}

} // namespace admintest
