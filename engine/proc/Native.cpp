// The registry of native procedures and their catalog rows.
#include "engine/proc/Native.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "engine/catalog/Catalog.h"
#include "engine/proc/Catalog.h"
#include "engine/server/Connection.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::proc {

namespace {

// Keeps a process-wide map of C++ procedures, found by name without regard to case, and writes
// them into a database's catalog. RegisterNative fills the map, FindNative and NativeNames hand
// out copies, and InstallNatives turns each entry into CREATE text with NativeDefinition, then
// parses and stores it like a written definition. The NativeCall methods fill in what a running
// native hands back. Registry takes no lock itself, so g_lock must be held around its use.
struct Less {
    bool operator()(const std::string& a, const std::string& b) const {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            // The cast matters because tolower is undefined for a negative char.
            const int x = std::tolower(static_cast<unsigned char>(a[i]));
            const int y = std::tolower(static_cast<unsigned char>(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

std::mutex g_lock;
std::map<std::string, NativeProcedure, Less>& Registry() {
    static auto* r = new std::map<std::string, NativeProcedure, Less>; // never destroyed, like the calls into it
    return *r;
}

} // namespace

void NativeCall::SetOut(std::size_t param, std::int64_t v) {
    // Grows the list when needed and resets the slot, so nothing of a copied INOUT value stays
    // behind.
    if (param >= out.size()) out.resize(param + 1);
    out[param] = types::HostValue{};
    out[param].kind = types::ValueKind::Integer;
    out[param].i = v;
}

void NativeCall::SetOut(std::size_t param, std::string_view text) {
    if (param >= out.size()) out.resize(param + 1);
    out[param] = types::HostValue{};
    out[param].kind = types::ValueKind::Text;
    out[param].bytes.assign(text);
}

bool NativeCall::Stopped() const {
    return conn.Request && conn.Request->Poll();
}

void RegisterNative(NativeProcedure procedure) {
    std::lock_guard g(g_lock);
    std::string key = procedure.name;
    Registry().insert_or_assign(std::move(key), std::move(procedure));
}

bool FindNative(std::string_view name, NativeProcedure& out) {
    std::lock_guard g(g_lock);
    auto it = Registry().find(std::string(name));
    if (it == Registry().end()) return false;
    // Copied under the lock, so the caller can run the function after the lock is released.
    out = it->second;
    return true;
}

std::vector<std::string> NativeNames() {
    std::lock_guard g(g_lock);
    std::vector<std::string> names;
    for (const auto& [name, p] : Registry())
        names.push_back(name);
    return names;
}

std::string NativeDefinition(const NativeProcedure& p) {
    std::string text = std::string(p.returns.empty() ? "create procedure" : "create function") + " DBA." +
                       sql::QuoteIdentifier(p.name) + "(";
    for (std::size_t i = 0; i < p.params.size(); ++i) {
        const auto& a = p.params[i];
        text += i ? ", " : "";
        text += a.mode == ParamMode::In ? "in " : a.mode == ParamMode::Out ? "out " : "inout ";
        text += sql::QuoteIdentifier(a.name) + " " + a.type;
    }
    text += ")";
    // Parser::Header accepts RETURNS for a function alone, which is why the text began with
    // "create function" in this case.
    if (!p.returns.empty()) text += " returns " + p.returns;
    if (!p.result.empty()) {
        text += " result(";
        for (std::size_t i = 0; i < p.result.size(); ++i)
            text += (i ? ", " : "") + sql::QuoteIdentifier(p.result[i].name) + " " + p.result[i].type;
        text += ")";
    }
    return text + " external name 'native'";
}

int InstallNatives(sqlite3* db) {
    if (!db) return -101;
    std::vector<NativeProcedure> all;
    {
        // The lock covers the copying and is released before the database work starts.
        std::lock_guard g(g_lock);
        for (const auto& [name, p] : Registry())
            all.push_back(p);
    }
    // Autocommit on means that no transaction is open; otherwise the caller's transaction stays
    // open, and ending it is left to the caller.
    const bool own = sqlite3_get_autocommit(db) != 0;
    std::string arg;
    if (own && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return -210;
    int rc = 0;
    for (const auto& p : all) {
        Definition d;
        if ((rc = ParseDefinition(NativeDefinition(p), d, arg)) != 0) break;
        rc = StoreDefinition(db, d, catalog::DbaUserId, false, arg);
        if (rc == -110) rc = 0; // listed already
        if (rc != 0) break;
    }
    if (own) sqlite3_exec(db, rc == 0 ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

} // namespace asaengine::proc
