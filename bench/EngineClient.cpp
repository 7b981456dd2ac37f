// Loading the engine's client library by file name and the one-SQLCA connection the engine scans use.
#include "EngineClient.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "BenchScan.h"

namespace orvan::bench::engine {

// Binds the engine's C entry points at run time and wraps them in a connection that turns negative
// SQLCODEs into exceptions. The first call fills a process-wide function table or records why it
// could not; later calls get that same result, whatever LibDir they pass. A connection borrows the
// table and passes its own SQLCA to each library call, so Check must run before another call
// overwrites the code.
const TEngineApi& LoadEngine(const std::string& LibDir) {
    static std::once_flag Once;
    static TEngineApi Api;
    static std::string Error;
    static bool Missing = false;
    std::call_once(Once, [&] {
        const std::string Path = (std::filesystem::path(LibDir) / "libdblib17.so").string();
        if (!std::filesystem::exists(Path)) {
            Missing = true;
            Error = "not built (" + Path + ")";
            return;
        }
        // RTLD_NOW makes an unresolved function symbol fail here instead of at its first call;
        // RTLD_LOCAL keeps the library's symbols from satisfying libraries loaded later.
        void* Handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle) {
            Error = std::string("cannot load ") + Path + ": " + ::dlerror();
            return;
        }
        bool Complete = true;
        auto Resolve = [&](auto& Fn, const char* Name) {
            // decltype(Fn) is a reference type, so the reference is stripped to cast to the plain
            // function pointer.
            Fn = reinterpret_cast<std::remove_reference_t<decltype(Fn)>>(::dlsym(Handle, Name));
            if (!Fn) {
                Complete = false;
                Error = Path + " has no entry point " + Name;
            }
        };
        Resolve(Api.db_init, "db_init");
        Resolve(Api.db_fini, "db_fini");
        Resolve(Api.db_string_connect, "db_string_connect");
        Resolve(Api.db_string_disconnect, "db_string_disconnect");
        Resolve(Api.sqlerror_message, "sqlerror_message");
        Resolve(Api.alloc_sqlda, "alloc_sqlda");
        Resolve(Api.free_sqlda, "free_sqlda");
        Resolve(Api.dbpp_prepare_describe, "dbpp_prepare_describe_16");
        Resolve(Api.dbpp_dropstmt, "dbpp_dropstmt");
        Resolve(Api.dbpp_declare, "dbpp_declare");
        Resolve(Api.dbpp_open, "dbpp_open");
        Resolve(Api.dbpp_fetch, "dbpp_fetch");
        Resolve(Api.dbpp_fetch_array, "dbpp_fetch_array");
        Resolve(Api.dbpp_close, "dbpp_close");
        Resolve(Api.dbpp_execute_imm, "dbpp_execute_imm");
        Resolve(Api.dbpp_execute_into, "dbpp_execute_into");
        Resolve(Api.dbpp_commit, "dbpp_commit");
        if (Complete) Error.clear();
    });
    // Thrown outside call_once: an exception leaving the callable would leave the flag unset and
    // the next call would load again.
    if (Missing) throw EScanUnavailable(Error);
    if (!Error.empty()) throw std::runtime_error(Error);
    return Api;
}

TEngineConnection::TEngineConnection(const std::string& LibDir, const std::string& ConnectionString)
    : FApi(LoadEngine(LibDir)) {
    // Fills all eight bytes, leaving no terminating null.
    std::memcpy(FCa.sqlcaid, "SQLCA   ", 8);
    FCa.sqlcabc = sizeof FCa;
    if (!FApi.db_init(&FCa)) throw std::runtime_error("db_init failed");
    FApi.db_string_connect(&FCa, ConnectionString.c_str());
    // The connection string carries a password: the message names the call, never the string.
    try {
        Check("db_string_connect");
    } catch (...) {
        // A constructor that throws gets no destructor call, so db_init is undone here.
        FApi.db_fini(&FCa);
        throw;
    }
    FConnected = true;
}

TEngineConnection::~TEngineConnection() {
    if (FConnected) FApi.db_string_disconnect(&FCa, nullptr);
    FApi.db_fini(&FCa);
}

void TEngineConnection::Check(const char* What) {
    // Zero and positive codes pass: SQLE_NOTFOUND (100) returns normally, while -1 throws.
    if (FCa.sqlcode >= 0) return;
    char Message[512] = {};
    FApi.sqlerror_message(&FCa, Message, sizeof Message);
    throw std::runtime_error(std::string(What) + ": SQLCODE " + std::to_string(FCa.sqlcode) + " " + Message);
}

void TEngineConnection::Execute(const std::string& Sql) {
    FApi.dbpp_execute_imm(&FCa, Sql.c_str(), 2);
    // The statement's full text becomes the prefix of the exception message.
    Check(Sql.c_str());
}

} // namespace orvan::bench::engine
