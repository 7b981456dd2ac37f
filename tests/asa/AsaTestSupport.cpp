// Shared helpers of the SQL Anywhere tests (see AsaTestSupport.h).
#include "tests/asa/AsaTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "platform/rtl/CodePages.h"

// Launches the database creation tool, builds configured sessions, and runs SQL through entry
// points looked up by name in the loaded client library. NewDbaSession builds on NewSession; both
// only set properties, and the caller opens the session. ExecImm and QueryInt make sure the
// library is loaded, then read the outcome from the session's sqlcaptr, which each library call
// here shares.
extern char** environ;

namespace asatest {

using namespace orvan;

int CreateDatabase(const String& File, const String& DbaPassword) {
    // The tool takes the DBA password from its environment, so that it never shows on a command line.
    const String Tool = IncludeTrailingPathDelimiter(BinDir()) + "orvan-dbinit";
    setenv("ORVAN_DBA_PASSWORD", DbaPassword.c_str(), 1);
    char PasswordSwitch[] = "-p", FromEnvironment[] = "-";
    // Passes "-p -" and the file name, so the password itself never becomes an argument; the list
    // ends in nullptr, as posix_spawn requires.
    std::vector<char*> Args = {const_cast<char*>(Tool.c_str()), PasswordSwitch, FromEnvironment,
                               const_cast<char*>(File.c_str()), nullptr};
    pid_t Pid = 0;
    if (posix_spawn(&Pid, Tool.c_str(), nullptr, nullptr, Args.data(), environ) != 0) return -1;
    int Status = 0;
    waitpid(Pid, &Status, 0);
    unsetenv("ORVAN_DBA_PASSWORD");
    // A tool that exits with 3 gives 3; one killed by a signal has no exit status and gives -1, as
    // a failed start does.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::unique_ptr<TAsaSession> NewSession(const String& LibraryFile) {
    auto Session = std::make_unique<TAsaSession>(nullptr);
    Session->SetLibraryPath(LibDir());
    Session->SetLibraryFile(LibraryFile);
    return Session;
}

std::unique_ptr<TAsaSession> NewDbaSession(const String& File, TAsaServerType Type,
                                           const String& LibraryFile) {
    auto Session = NewSession(LibraryFile);
    Session->SetLoginDatabase(File);
    Session->SetLoginUser("DBA");
    Session->SetLoginPassword(TestPassword());
    Session->SetServerType(Type);
    return Session;
}

int ExecImm(TAsaSession& Session, const String& SQL) {
    Session.InternalNeedLibrary();
    auto Proc = GetProcAddressAs<Tdbpp_execute_imm>(Session.LibraryHandle(), "dbpp_execute_imm");
    // Stays negative, so callers testing for a code below zero see a failure, yet differs from
    // SQLE_NOT_CONNECTED itself.
    if (!Proc) return SQLE_NOT_CONNECTED - 1000;
    AnsiString Text = Utf8ToAnsi(SQL);
    AsaCallDbpp(Proc, Session.sql_lib_version, Session.sqlcaptr, &Session.minfo, Text.data(),
                static_cast<std::uint16_t>(2));
    return Session.sqlcaptr->sqlcode;
}

int QueryInt(TAsaSession& Session, const String& SQL, long long& Value) {
    Value = 0;
    Session.InternalNeedLibrary();
    HMODULE H = Session.LibraryHandle();
    auto Prepare = GetProcAddressAs<Tdbpp_prepare_describe_12>(H, "dbpp_prepare_describe_12");
    auto Execute = GetProcAddressAs<Tdbpp_execute_into>(H, "dbpp_execute_into");
    auto Drop = GetProcAddressAs<Tdbpp_dropstmt>(H, "dbpp_dropstmt");
    // Checked before anything is prepared, so a statement is never created without the function
    // needed to drop it.
    if (!Prepare || !Execute || !Drop || Session.sql_lib_version < 12) return -1000;
    Tsqlca* Ca = Session.sqlcaptr;
    char Module[] = "ORVAN";
    std::int16_t Number = 0;
    AnsiString Text = Utf8ToAnsi(SQL);
    Prepare(Ca, nullptr, Module, &Number, Text.data(), nullptr, nullptr, 0, 0, 0);
    // Only negative codes stop here; a warning, which is positive, goes on to the execution.
    if (Ca->sqlcode < 0) return Ca->sqlcode;
    Tsqlda* Out = Session.alloc_sqlda(1);
    std::int64_t Result = 0;
    std::int16_t Indicator = 0;
    Out->sqld = 1;
    // Type and length must describe Result exactly, because the library writes the fetched value
    // straight through sqldata.
    Out->sqlvar[0].sqltype = DT_BIGINT;
    Out->sqlvar[0].sqllen = sizeof Result;
    Out->sqlvar[0].sqldata = &Result;
    Out->sqlvar[0].sqlind = &Indicator;
    Execute(Ca, nullptr, Module, &Number, nullptr, Out);
    // Saved before the drop, which is given the same sqlca and can overwrite sqlcode.
    const int Code = Ca->sqlcode;
    Session.free_sqlda(Out);
    Drop(Ca, nullptr, Module, &Number);
    Value = Result;
    return Code;
}

} // namespace asatest
