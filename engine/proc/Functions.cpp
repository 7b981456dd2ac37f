// SQLite functions that run stored functions. The definition is looked up at every call, so a
// function dropped or replaced on any connection is seen at once; a failure inside the body is
// kept per thread so the statement that called the function reports the body's SQLCODE.
#include "engine/proc/Functions.h"

#include <sqlite3.h>

#include <string_view>

#include "engine/proc/Catalog.h"
#include "engine/proc/Interpreter.h"
#include "engine/server/Connection.h"

namespace asaengine::proc {

namespace {

thread_local int g_describe_only = 0;

struct Registered {
    server::Connection* conn;
    std::string name;
};

void SetResult(sqlite3_context* ctx, const types::HostValue& v) {
    switch (v.kind) {
    case types::ValueKind::Null:
        sqlite3_result_null(ctx);
        break;
    case types::ValueKind::Integer:
        sqlite3_result_int64(ctx, v.i);
        break;
    case types::ValueKind::Real:
        sqlite3_result_double(ctx, v.d);
        break;
    case types::ValueKind::Text:
        sqlite3_result_text(ctx, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case types::ValueKind::Blob:
        sqlite3_result_blob(ctx, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

// The message form the engine's SQLite error mapping reads the SQLCODE back from.
void Fail(sqlite3_context* ctx, int code, const std::string& arg) {
    const std::string msg = "SQLCODE " + std::to_string(code) + (arg.empty() ? "" : ": " + arg);
    sqlite3_result_error(ctx, msg.c_str(), -1);
}

void Run(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* reg = static_cast<Registered*>(sqlite3_user_data(ctx));
    server::Connection& conn = *reg->conn;
    std::string arg;
    std::shared_ptr<const Definition> def;
    int creator = -1;
    long long proc_id = 0;
    const int found = FindDefinition(conn.Db(), reg->name, "", conn.UserId(), def, arg, &creator, &proc_id);
    if (found != 0 || !def || !def->is_function) return Fail(ctx, SQLE_PROCEDURE_NOT_FOUND, reg->name);
    if (argc > static_cast<int>(def->params.size())) return Fail(ctx, SQLE_WRONG_PARAMETER_COUNT, reg->name);
    if (g_describe_only > 0) {
        // A look at the first row for its types: a value of the return type's kind, no side effects.
        switch (def->returns.sqltype) {
        case DT_TINYINT:
        case DT_SMALLINT:
        case DT_INT:
        case DT_BIGINT:
        case DT_UNSINT:
        case DT_UNSSMALLINT:
        case DT_UNSBIGINT:
        case DT_BIT:
            sqlite3_result_int(ctx, 0);
            break;
        case DT_FLOAT:
        case DT_DOUBLE:
            sqlite3_result_double(ctx, 0.0);
            break;
        case DT_BINARY:
        case DT_LONGBINARY:
            sqlite3_result_zeroblob(ctx, 0);
            break;
        default:
            sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
            break;
        }
        return;
    }
    Arguments args;
    // The statement naming the function was judged for EXECUTE when it was prepared; the body
    // runs with its owner's rights.
    if (!def->native) args.run_as = creator;
    args.proc_id = proc_id;
    args.values.resize(def->params.size());
    args.given.assign(def->params.size(), false);
    for (int i = 0; i < argc; ++i) {
        types::ValueView v;
        switch (sqlite3_value_type(argv[i])) {
        case SQLITE_INTEGER:
            v.kind = types::ValueKind::Integer, v.i = sqlite3_value_int64(argv[i]);
            break;
        case SQLITE_FLOAT:
            v.kind = types::ValueKind::Real, v.d = sqlite3_value_double(argv[i]);
            break;
        case SQLITE_TEXT:
            v.kind = types::ValueKind::Text;
            v.p = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
            v.n = static_cast<std::size_t>(sqlite3_value_bytes(argv[i]));
            break;
        case SQLITE_BLOB:
            v.kind = types::ValueKind::Blob;
            v.p = static_cast<const char*>(sqlite3_value_blob(argv[i]));
            v.n = static_cast<std::size_t>(sqlite3_value_bytes(argv[i]));
            break;
        default:
            break;
        }
        args.values[static_cast<std::size_t>(i)] = Owned(v);
        args.given[static_cast<std::size_t>(i)] = true;
    }
    Outcome out;
    const int rc = Invoke(conn, *def, args, false, out, arg);
    if (rc < 0) return Fail(ctx, rc, arg);
    SetResult(ctx, out.return_value);
}

} // namespace

bool DefineMissingFunction(server::Connection& conn) {
    const char* msg = sqlite3_errmsg(conn.Db());
    constexpr std::string_view kPrefix = "no such function: ";
    if (!msg) return false;
    std::string_view m(msg);
    if (m.substr(0, kPrefix.size()) != kPrefix) return false;
    std::string name(m.substr(kPrefix.size()));
    std::shared_ptr<const Definition> def;
    std::string arg;
    if (FindDefinition(conn.Db(), name, "", conn.UserId(), def, arg) != 0 || !def || !def->is_function)
        return true;
    auto* reg = new Registered{&conn, name};
    sqlite3_create_function_v2(conn.Db(), name.c_str(), -1, SQLITE_UTF8, reg, &Run, nullptr, nullptr,
                               [](void* p) { delete static_cast<Registered*>(p); });
    return true;
}

DescribeOnly::DescribeOnly() {
    ++g_describe_only;
}
DescribeOnly::~DescribeOnly() {
    --g_describe_only;
}

} // namespace asaengine::proc
