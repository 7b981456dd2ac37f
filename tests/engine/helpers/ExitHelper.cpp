// orvan_exit_helper: a program that ends with things of the engine still open, for the tests of a
// clean exit. It loads the client library by file name, as a program would, sets up what the mode
// names, writes "ready" to stdout and then returns from main without closing anything.
//
//   orvan_exit_helper <mode> <library file> <database file>      (DBA password in ORVAN_EXIT_PASSWORD)
//
// Modes: connection, transaction (a committed row and an uncommitted one), cursor (open, one row
// fetched), server (started, no connection), query (another thread inside a long query), alert
// (another thread waiting for an alert), session / static-session (a component session, leaked or
// a static object destroyed at exit; built with the component layer only).
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/abi/Structures.h"

#ifdef ORVAN_EXIT_WITH_SESSION
#include "asa/OrvanAsa.h"
#endif

using namespace asaengine;

namespace {

struct Api {
    int (*db_init)(SQLCA*);
    std::uint32_t (*db_string_connect)(SQLCA*, const char*);
    std::uint32_t (*db_start_engine)(SQLCA*, const char*);
    void (*dbpp_execute_imm)(SQLCA*, const char*, std::uint16_t);
    void (*dbpp_commit)(SQLCA*, std::uint32_t);
    void (*dbpp_prepare_describe)(SQLCA*, const char*, const char*, std::int16_t*, const char*, SQLDA*, SQLDA*,
                                  std::uint32_t, std::uint16_t);
    void (*dbpp_declare)(SQLCA*, const char*, const char*, const char*, std::int16_t*, std::uint32_t);
    void (*dbpp_open)(SQLCA*, const char*, const char*, const char*, std::int16_t*, SQLDA*, std::int16_t,
                      std::int16_t, std::uint32_t);
    void (*dbpp_fetch)(SQLCA*, const char*, std::uint16_t, std::int32_t, SQLDA*, std::int16_t, std::uint16_t);
    SQLDA* (*alloc_sqlda)(std::uint32_t);
    std::uint16_t (*db_is_working)(SQLCA*);
};

Api api;

int Fail(const char* step, const SQLCA& ca) {
    std::printf("error %s %d\n", step, static_cast<int>(ca.sqlcode));
    std::fflush(stdout);
    return 1;
}

std::string ConnectString(const char* file) {
    const char* pw = std::getenv("ORVAN_EXIT_PASSWORD");
    return std::string("UID=DBA;PWD=") + (pw ? pw : "") + ";DBF=" + file;
}

bool Connect(SQLCA& ca, const char* file) {
    api.db_init(&ca);
    return api.db_string_connect(&ca, ConnectString(file).c_str()) && ca.sqlcode == 0;
}

bool Exec(SQLCA& ca, const char* sql) {
    api.dbpp_execute_imm(&ca, sql, 2);
    return ca.sqlcode >= 0;
}

// SQLCAs of the threads that are still inside the library when main returns.
SQLCA gWorker;
std::atomic<bool> gWorkerIn{false};

void Ready() {
    std::printf("ready\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: orvan_exit_helper <mode> <library file> <database file>\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* file = argv[3];
#ifdef ORVAN_EXIT_WITH_SESSION
    if (mode == "session" || mode == "static-session") {
        static orvan::TAsaSession Static(nullptr);
        auto* s = mode == "session" ? new orvan::TAsaSession(nullptr) : &Static;
        const std::string lib = argv[2];
        const auto slash = lib.rfind('/');
        s->SetLibraryPath(lib.substr(0, slash));
        // The session takes the client library by its Windows name and finds the file beside it.
        std::string name = lib.substr(slash + 1);
        if (name.rfind("lib", 0) == 0) name = name.substr(3);
        if (const auto dot = name.rfind(".so"); dot != std::string::npos) name = name.substr(0, dot) + ".dll";
        s->SetLibraryFile(name);
        s->SetLoginDatabase(file);
        s->SetLoginUser("DBA");
        s->SetServerType(orvan::stServer); // starts the server on the file, as a personal server
        const char* pw = std::getenv("ORVAN_EXIT_PASSWORD");
        s->SetLoginPassword(pw ? pw : "");
        try {
            s->Open();
        } catch (const orvan::EOrvanException& e) {
            std::printf("error session %d\n", e.ErrorCode());
            return 1;
        }
        Ready();
        return 0;
    }
#endif
    void* lib = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("error dlopen %s\n", dlerror());
        return 1;
    }
#define RESOLVE(n) api.n = reinterpret_cast<decltype(api.n)>(dlsym(lib, #n))
    RESOLVE(db_init); RESOLVE(db_string_connect); RESOLVE(db_start_engine); RESOLVE(dbpp_execute_imm);
    RESOLVE(dbpp_commit); RESOLVE(dbpp_prepare_describe); RESOLVE(dbpp_declare); RESOLVE(dbpp_open);
    RESOLVE(dbpp_fetch); RESOLVE(alloc_sqlda); RESOLVE(db_is_working);
#undef RESOLVE
    static SQLCA ca;
    if (mode == "server") {
        api.db_init(&ca);
        if (!api.db_start_engine(&ca, (std::string("-n exit_helper_srv ") + file).c_str())) return Fail("start", ca);
        Ready();
        return 0;
    }
    if (!Connect(ca, file)) return Fail("connect", ca);
    if (mode == "connection") {
        if (!Exec(ca, "SELECT 1")) return Fail("select", ca);
    } else if (mode == "transaction") {
        if (!Exec(ca, "INSERT INTO kept VALUES ('committed')")) return Fail("insert", ca);
        api.dbpp_commit(&ca, 0);
        if (!Exec(ca, "INSERT INTO kept VALUES ('uncommitted')")) return Fail("insert", ca);
    } else if (mode == "cursor") {
        std::int16_t number = 0;
        api.dbpp_prepare_describe(&ca, nullptr, "exit", &number, "SELECT name FROM kept", nullptr, nullptr, 1, 0);
        api.dbpp_declare(&ca, "c1", nullptr, "exit", &number, CUR_READONLY);
        api.dbpp_open(&ca, "c1", nullptr, "exit", &number, nullptr, 0, 0, CUR_READONLY);
        if (ca.sqlcode < 0) return Fail("open", ca);
        static char value[64];
        static std::int16_t ind = 0;
        static SQLDA* da = api.alloc_sqlda(1); // kept: the cursor is left open on it
        da->sqld = 1;
        da->sqlvar[0].sqltype = DT_STRING | DT_NULLABLE;
        da->sqlvar[0].sqllen = sizeof value;
        da->sqlvar[0].sqldata = value;
        da->sqlvar[0].sqlind = &ind;
        api.dbpp_fetch(&ca, "c1", CUR_RELATIVE, 1, da, 0, 0);
        if (ca.sqlcode != 0) return Fail("fetch", ca);
    } else if (mode == "query" || mode == "alert") {
        if (!Connect(gWorker, file)) return Fail("connect", gWorker);
        const char* sql =
            mode == "query"
                ? "SELECT count(*) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                  "i < 1000000000) SELECT i FROM n)"
                : "BEGIN DECLARE h INTEGER; DECLARE n VARCHAR(128); DECLARE m LONG VARCHAR; DECLARE p INTEGER; "
                  "SET h = 0; CALL op_alert_subscribe('exit_helper'); "
                  "CALL op_alert_receive(1, 0, n, m, p); END";
        std::thread([sql] {
            gWorkerIn = true;
            api.dbpp_execute_imm(&gWorker, sql, 2);
        }).detach();
        while (!gWorkerIn || !api.db_is_working(&gWorker)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!api.db_is_working(&gWorker)) return Fail("worker ended early", gWorker);
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    Ready();
    return 0;
}
