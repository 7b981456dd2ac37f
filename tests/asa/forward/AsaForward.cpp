// A thin client library for tests: it exports the session's embedded-SQL entry points, counts and logs
// each call in the shared block of AsaForward.h, and passes it unchanged to the real client library
// whose file ORVAN_FORWARD_TARGET names. Answers always come from that library; nothing is made up here.
// It forwards the call forms of generation 7 and later only, and exports only entry points that the
// bundled engine's generation-17 library has: an export here makes a session see the entry point, so
// one the target lacks (an optional one above all) must not appear. Add entry points as the engine does.
#include "tests/asa/forward/AsaForward.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "asa/AsaApi.h"

using namespace orvan;

namespace {

asaforward::TLog Log;

// The target named by ORVAN_FORWARD_TARGET now. A test may name another file for its own sessions;
// earlier targets stay loaded, as the sessions that used them may not have let go of them yet.
void* Target() {
    static std::mutex Lock;
    static std::string LoadedFile;
    static void* Handle = nullptr;
    std::lock_guard<std::mutex> Guard(Lock);
    const char* File = std::getenv("ORVAN_FORWARD_TARGET");
    if (!File) File = "";
    if (!Handle || LoadedFile != File) {
        Handle = *File ? dlopen(File, RTLD_NOW | RTLD_LOCAL) : nullptr;
        LoadedFile = File;
        if (!Handle)
            std::fprintf(stderr, "asaforward: cannot load ORVAN_FORWARD_TARGET '%s': %s\n", File, dlerror());
    }
    return Handle;
}

template <typename TProc> TProc Resolve(const char* Name) {
    void* H = Target();
    void* P = H ? dlsym(H, Name) : nullptr;
    if (!P) {
        std::fprintf(stderr, "asaforward: target lacks %s\n", Name);
        std::abort();
    }
    return reinterpret_cast<TProc>(P);
}

std::mutex LogLock;

void Record(asaforward::TEntry Entry, std::int32_t A = 0, std::int32_t B = 0, const void* Sqlca = nullptr,
            const char* Text = nullptr) {
    Log.Counts[Entry].fetch_add(1);
    std::lock_guard<std::mutex> Guard(LogLock);
    int N = Log.CallCount.load();
    if (N < asaforward::MaxCalls) {
        asaforward::TCall& C = Log.Calls[N];
        C.Entry = Entry;
        C.A = A;
        C.B = B;
        C.Sqlca = Sqlca;
        C.Text[0] = 0;
        if (Text) std::snprintf(C.Text, sizeof C.Text, "%s", Text);
    }
    Log.CallCount.store(N + 1);
}

} // namespace

#define ASA_FORWARD(Type, Name) const Type Real = Resolve<Type>(#Name);

extern "C" {

asaforward::TLog* asa_forward_log() {
    return &Log;
}

void asa_forward_reset() {
    std::lock_guard<std::mutex> Guard(LogLock);
    for (auto& C : Log.Counts)
        C.store(0);
    Log.CallCount.store(0);
}

int db_init(Tsqlca* ca) {
    ASA_FORWARD(Tdb_init, db_init);
    Record(asaforward::eDbInit, 0, 0, ca);
    return Real(ca);
}
int db_version_check(Tsqlca* ca, std::uint16_t g) {
    ASA_FORWARD(Tdb_version_check, db_version_check);
    Record(asaforward::eDbVersionCheck, g, 0, ca);
    return Real(ca, g);
}
int db_fini(Tsqlca* ca) {
    ASA_FORWARD(Tdb_fini, db_fini);
    Record(asaforward::eDbFini, 0, 0, ca);
    return Real(ca);
}

#define ASA_FORWARD_STRING(Name, Entry)                                                                      \
    std::uint32_t Name(Tsqlca* ca, char* parms) {                                                            \
        ASA_FORWARD(Tdb_string_proc, Name);                                                                  \
        Record(asaforward::Entry, 0, 0, ca);                                                                 \
        return Real(ca, parms);                                                                              \
    }
ASA_FORWARD_STRING(db_start_engine, eDbStartEngine)
ASA_FORWARD_STRING(db_start_database, eDbStartDatabase)
ASA_FORWARD_STRING(db_stop_database, eDbStopDatabase)
ASA_FORWARD_STRING(db_string_connect, eDbStringConnect)
ASA_FORWARD_STRING(db_stop_engine, eDbStopEngine)
ASA_FORWARD_STRING(db_string_disconnect, eDbStringDisconnect)

void db_register_a_callback(Tsqlca* ca, int index, TAsaCallback cb) {
    ASA_FORWARD(Tdb_register_a_callback, db_register_a_callback);
    Record(asaforward::eDbRegisterACallback, index, cb ? 1 : 0, ca);
    Real(ca, index, cb);
}
char* sqlerror_message(Tsqlca* ca, char* buffer, int max) {
    ASA_FORWARD(Tsqlerror_message, sqlerror_message);
    Record(asaforward::eSqlerrorMessage, ca ? ca->sqlcode : 0, 0, ca);
    return Real(ca, buffer, max);
}
int db_cancel_request(Tsqlca* ca) {
    ASA_FORWARD(Tdb_cancel_request, db_cancel_request);
    Record(asaforward::eDbCancelRequest, 0, 0, ca);
    return Real(ca);
}
std::uint16_t db_is_working(Tsqlca* ca) {
    ASA_FORWARD(Tdb_is_working, db_is_working);
    Record(asaforward::eDbIsWorking, 0, 0, ca);
    return Real(ca);
}
std::uint16_t db_connection_info(Tsqlca* ca, std::int16_t what, Tsqlda* da) {
    ASA_FORWARD(Tdb_connection_info, db_connection_info);
    Record(asaforward::eDbConnectionInfo, what, 0, ca);
    return Real(ca, what, da);
}
std::uint32_t db_get_property(Tsqlca* ca, int property, char* buffer, int size) {
    ASA_FORWARD(Tdb_get_property, db_get_property);
    Record(asaforward::eDbGetProperty, property, 0, ca);
    return Real(ca, property, buffer, size);
}
std::uint16_t db_find_engine(Tsqlca* ca, char* name) {
    ASA_FORWARD(Tdb_find_engine, db_find_engine);
    Record(asaforward::eDbFindEngine, 0, 0, ca, name);
    return Real(ca, name);
}
std::uint32_t db_time_change(Tsqlca* ca) {
    ASA_FORWARD(Tdb_time_change, db_time_change);
    Record(asaforward::eDbTimeChange, 0, 0, ca);
    return Real(ca);
}
std::uint32_t db_change_nchar_charset(Tsqlca* ca, const char* charset) {
    ASA_FORWARD(Tdb_change_nchar_charset, db_change_nchar_charset);
    Record(asaforward::eDbChangeNcharCharset, 0, 0, ca, charset);
    return Real(ca, charset);
}
Tsqlda* alloc_sqlda(std::uint32_t n) {
    ASA_FORWARD(Talloc_sqlda, alloc_sqlda);
    Record(asaforward::eAllocSqlda, static_cast<std::int32_t>(n));
    return Real(n);
}
void free_sqlda(Tsqlda* da) {
    ASA_FORWARD(Tfree_sqlda, free_sqlda);
    Record(asaforward::eFreeSqlda);
    Real(da);
}
void dbpp_commit(Tsqlca* ca, std::uint32_t x) {
    ASA_FORWARD(Tdbpp_commit, dbpp_commit);
    Record(asaforward::eDbppCommit, 0, 0, ca);
    Real(ca, x);
}
void dbpp_rollback(Tsqlca* ca, std::uint32_t x) {
    ASA_FORWARD(Tdbpp_rollback, dbpp_rollback);
    Record(asaforward::eDbppRollback, 0, 0, ca);
    Real(ca, x);
}
void dbpp_getoption(Tsqlca* ca, int temporary, char* user, char* option, Tsqlda* da) {
    ASA_FORWARD(Tdbpp_getoption, dbpp_getoption);
    Record(asaforward::eDbppGetoption, 0, temporary, ca, option);
    Real(ca, temporary, user, option, da);
}
void dbpp_setoption(Tsqlca* ca, int temporary, char* user, char* option, Tsqlda* da) {
    ASA_FORWARD(Tdbpp_setoption, dbpp_setoption);
    Record(asaforward::eDbppSetoption, 0, temporary, ca, option);
    Real(ca, temporary, user, option, da);
}
void dbpp_execute_imm(Tsqlca* ca, char* sql, std::uint16_t x) {
    ASA_FORWARD(Tdbpp_execute_imm, dbpp_execute_imm);
    Record(asaforward::eDbppExecuteImm, 0, 0, ca, sql);
    Real(ca, sql, x);
}

} // extern "C"
