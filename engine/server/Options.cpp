// Option names, defaults and validation.
#include "engine/server/Options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "engine/server/Registry.h"

namespace asaengine::server {
namespace {

// Checks, stores and resolves connection options. Set looks the name up in a fixed table, brings
// the value into its stored form and writes it either to the connection's own map or to the
// database's shared map, which OptionsLock guards. Get reads back through those layers, and
// Refresh copies a few results into plain members so that frequent readers need neither maps nor
// lock. A permanent change also raises the database's OptionsVersion, and Refresh keeps the value
// it saw in Version.
struct OptionDef {
    const char* name;
    // Get returns this text unchecked when nothing is set, so it must already be in stored form,
    // such as ON rather than yes.
    const char* fallback;
    enum Kind : std::uint8_t { Text, OnOff, Integer } kind;
    // Inclusive bounds, read only for Integer; the zeros in the other rows are not limits.
    int min, max;
};

// Names must be upper case, because Find compares them exactly with a key that UpperName has
// converted.
const OptionDef kOptions[] = {
    {"ISOLATION_LEVEL", "0", OptionDef::Text, 0, 0},
    {"ALLOW_SNAPSHOT_ISOLATION", "OFF", OptionDef::OnOff, 0, 0},
    {"ROW_COUNTS", "OFF", OptionDef::OnOff, 0, 0},
    {"ANSI_UPDATE_CONSTRAINTS", "CURSORS", OptionDef::Text, 0, 0},
    {"BLOCKING", "ON", OptionDef::OnOff, 0, 0},
    {"BLOCKING_TIMEOUT", "0", OptionDef::Integer, 0, 2147483647},
    {"CHAINED", "ON", OptionDef::OnOff, 0, 0},
    {"CLOSE_ON_ENDTRANS", "OFF", OptionDef::OnOff, 0, 0},
    {"AUTO_COMMIT", "OFF", OptionDef::OnOff, 0, 0},
    {"DATE_FORMAT", "YYYY-MM-DD", OptionDef::Text, 0, 0},
    {"DATE_ORDER", "YMD", OptionDef::Text, 0, 0},
    {"TIME_FORMAT", "HH:NN:SS.SSS", OptionDef::Text, 0, 0},
    {"TIMESTAMP_FORMAT", "YYYY-MM-DD HH:NN:SS.SSS", OptionDef::Text, 0, 0},
    {"NEAREST_CENTURY", "50", OptionDef::Integer, 0, 100},
    {"PRECISION", "30", OptionDef::Integer, 1, 127},
    {"SCALE", "6", OptionDef::Integer, 0, 127},
    {"QUOTED_IDENTIFIER", "ON", OptionDef::OnOff, 0, 0},
    {"ANSINULL", "ON", OptionDef::OnOff, 0, 0},
    {"STRING_RTRUNCATION", "ON", OptionDef::OnOff, 0, 0},
    {"DIVIDE_BY_ZERO_ERROR", "ON", OptionDef::OnOff, 0, 0},
    {"WAIT_FOR_COMMIT", "OFF", OptionDef::OnOff, 0, 0},
    {"MAX_CURSOR_COUNT", "50", OptionDef::Integer, 0, 2147483647},
    {"MAX_STATEMENT_COUNT", "50", OptionDef::Integer, 0, 2147483647},
    {"LOGIN_MODE", "Standard", OptionDef::Text, 0, 0},
    {"DEFAULT_TIMESTAMP_INCREMENT", "1", OptionDef::Integer, 1, 1000000},
    {"CONVERSION_ERROR", "ON", OptionDef::OnOff, 0, 0},
    {"ON_ERROR", "PROMPT", OptionDef::Text, 0, 0},
    {"COOPERATIVE_COMMITS", "ON", OptionDef::OnOff, 0, 0},
    {"DELAYED_COMMITS", "OFF", OptionDef::OnOff, 0, 0},
    {"TEMP_SPACE_LIMIT_CHECK", "ON", OptionDef::OnOff, 0, 0},
    {"TIME_ZONE_ADJUSTMENT", "0", OptionDef::Text, 0, 0},
    {"UPDATABLE_STATEMENT_ISOLATION", "0", OptionDef::Integer, 0, 3},
    {"ALLOW_NULLS_BY_DEFAULT", "ON", OptionDef::OnOff, 0, 0},
    {"RETURN_DATE_TIME_AS_STRING", "OFF", OptionDef::OnOff, 0, 0},
    {"TSQL_VARIABLES", "OFF", OptionDef::OnOff, 0, 0},
    {"CONTINUE_AFTER_RAISERROR", "ON", OptionDef::OnOff, 0, 0},
};

const OptionDef* Find(std::string_view upper) {
    for (const auto& d : kOptions)
        if (upper == d.name) return &d;
    return nullptr;
}

} // namespace

std::string UpperName(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Validates first and writes last, so a return of -200 or -201 leaves every setting as it was. An
// empty value skips validation and removes the setting, which uncovers the next layer that Get
// consults.
int Options::Set(Database& db, std::string_view user, std::string_view scope_user, bool temporary,
                 std::string_view name, std::string_view value, std::string& arg) {
    const std::string key = UpperName(name);
    arg = std::string(name);
    const OptionDef* def = Find(key);
    if (!def) return -200;
    std::string v(value);
    if (!v.empty()) {
        if (def->kind == OptionDef::OnOff) {
            const std::string u = UpperName(v);
            if (u == "ON" || u == "YES" || u == "TRUE" || u == "1") v = "ON";
            else if (u == "OFF" || u == "NO" || u == "FALSE" || u == "0") v = "OFF";
            else return -201;
        } else if (def->kind == OptionDef::Integer) {
            // The whole text must be a number: "50x" stops at the x and is refused, as is text
            // without digits. For PRECISION, 127 passes and 128 gives -201.
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (end == v.c_str() || *end != '\0' || n < def->min || n > def->max) return -201;
        } else if (key == "ISOLATION_LEVEL") {
            // 0..3, or one of the snapshot levels (which the database must allow).
            const std::string u = UpperName(v);
            if (u == "0" || u == "1" || u == "2" || u == "3") {
                v = u;
            } else if (u == "SNAPSHOT" || u == "STATEMENT-SNAPSHOT" || u == "READONLY-STATEMENT-SNAPSHOT") {
                std::string allowed, a;
                // Get takes OptionsLock itself and that mutex is not recursive, so this call has
                // to come before the lock below.
                if (Get(db, user, "allow_snapshot_isolation", allowed, a) != 0 || allowed != "ON") return -201;
                v = u == "SNAPSHOT" ? "Snapshot" : u == "STATEMENT-SNAPSHOT" ? "Statement-snapshot"
                                                                             : "Readonly-statement-snapshot";
            } else {
                return -201;
            }
        } else if (key == "ANSI_UPDATE_CONSTRAINTS") {
            v = UpperName(v);
            if (v != "OFF" && v != "CURSORS" && v != "STRICT") return -201;
        }
    }
    if (temporary) {
        if (v.empty()) Temporary.erase(key);
        else Temporary[key] = v;
    } else {
        // An empty scope_user means the user's own setting. Scope and name are joined in upper
        // case, so user dba setting blocking is stored under DBA.BLOCKING, the form Get searches
        // for.
        const std::string scope = scope_user.empty() ? UpperName(user) : UpperName(scope_user);
        std::lock_guard g(db.OptionsLock);
        if (v.empty()) db.Options.erase(scope + "." + key);
        else db.Options[scope + "." + key] = v;
        ++db.OptionsVersion;
    }
    // Runs after the guard's scope has closed, since Refresh calls Get, which may lock again.
    Refresh(db, user);
    return 0;
}

int Options::Get(Database& db, std::string_view user, std::string_view name, std::string& value,
                 std::string& arg) const {
    const std::string key = UpperName(name);
    const OptionDef* def = Find(key);
    if (!def) {
        arg = std::string(name);
        return -200;
    }
    // A temporary setting wins without a look at the shared map, so this path needs no lock.
    if (auto it = Temporary.find(key); it != Temporary.end()) {
        value = it->second;
        return 0;
    }
    std::lock_guard g(db.OptionsLock);
    if (auto it = db.Options.find(UpperName(user) + "." + key); it != db.Options.end()) value = it->second;
    else if (auto p = db.Options.find("PUBLIC." + key); p != db.Options.end()) value = p->second;
    else value = def->fallback;
    return 0;
}

void Options::Refresh(Database& db, std::string_view user) {
    // Read before the values: if another connection changes an option meanwhile, Version stays
    // behind the database's counter and the difference remains visible. Read last, it could mark
    // old values as current.
    Version = db.OptionsVersion.load();
    std::string v, arg;
    if (Get(db, user, "row_counts", v, arg) == 0) FRowCounts = v == "ON";
    // Compares with the exact spelling Set stores. Snapshot becomes 4 and both statement forms
    // become 5; otherwise the text is converted as a number, so "2" gives 2.
    if (Get(db, user, "isolation_level", v, arg) == 0)
        FIsolation = v == "Snapshot" ? kSnapshot : v == "Statement-snapshot" ? kStatementSnapshot
                     : v == "Readonly-statement-snapshot"              ? kStatementSnapshot
                                                                       : std::atoi(v.c_str());
    if (Get(db, user, "blocking_timeout", v, arg) == 0) FBlockingTimeout = std::atoi(v.c_str());
    if (Get(db, user, "blocking", v, arg) == 0) FBlocking = v == "ON";
    if (Get(db, user, "string_rtruncation", v, arg) == 0) FStringRtruncation = v == "ON";
    if (Get(db, user, "date_format", v, arg) == 0) FDateFormat = v;
    if (Get(db, user, "time_format", v, arg) == 0) FTimeFormat = v;
    if (Get(db, user, "timestamp_format", v, arg) == 0) FTimestampFormat = v;
}

} // namespace asaengine::server
