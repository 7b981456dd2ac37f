// SQLite result codes and messages mapped to SQLCODEs.
#include "engine/server/SqliteErrors.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace asaengine::server {
namespace {

// The text after `prefix` in a SQLite message, up to the end or the first of `stop`.
bool After(std::string_view msg, std::string_view prefix, std::string& out, std::string_view stop = "") {
    const auto p = msg.find(prefix);
    if (p == std::string_view::npos) return false;
    std::string_view rest = msg.substr(p + prefix.size());
    if (!stop.empty()) rest = rest.substr(0, rest.find_first_of(stop));
    out = std::string(rest);
    return true;
}

// "UNIQUE constraint failed: t.a, t.b" -> "t"
std::string TableOfConstraint(std::string_view msg) {
    std::string cols;
    if (!After(msg, "failed: ", cols)) return {};
    const auto dot = cols.find('.');
    return dot == std::string::npos ? cols : cols.substr(0, dot);
}

std::string ColumnOfConstraint(std::string_view msg) {
    std::string cols;
    if (!After(msg, "failed: ", cols, ",")) return {};
    const auto dot = cols.find('.');
    return dot == std::string::npos ? cols : cols.substr(dot + 1);
}

} // namespace

int MapSqliteError(sqlite3* db, int rc, std::string& arg, bool cancelled) {
    const std::string_view msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int primary = rc & 0xff;
    arg.clear();
    // A stored function whose body failed: its message carries the body's SQLCODE ("SQLCODE -193: t").
    if (msg.substr(0, 8) == "SQLCODE ") {
        const std::string text(msg.substr(8));
        const int code = std::atoi(text.c_str());
        if (const auto colon = text.find(": "); colon != std::string::npos) arg = text.substr(colon + 2);
        if (code < 0) return code;
    }
    if (primary == SQLITE_INTERRUPT) return cancelled ? -299 : -299;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        if (cancelled) return -299;
        // "User '%1' has the row in '%2' locked": the connection's layer names holder and table
        // when it knows them.
        arg = "another connection\xff";
        return -210;
    }
    if (primary == SQLITE_NOMEM) return -78;
    if (primary == SQLITE_FULL || primary == SQLITE_IOERR) {
        // The disk is full or the file cannot be read or written: SQL Anywhere's codes, naming the
        // database file (the connection gives the transaction up, see Connection::Fail).
        const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
        arg = file && *file ? file : std::string(msg);
        return primary == SQLITE_FULL ? -304 : -305;
    }
    if (primary == SQLITE_CONSTRAINT) {
        switch (rc) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            arg = TableOfConstraint(msg);
            return -193;
        case SQLITE_CONSTRAINT_UNIQUE:
            arg = TableOfConstraint(msg);
            return -196;
        case SQLITE_CONSTRAINT_NOTNULL:
            arg = ColumnOfConstraint(msg);
            return -195;
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            arg = std::string(msg);
            return -194;
        default:
            arg = std::string(msg);
            return -209;
        }
    }
    if (primary == SQLITE_MISMATCH || primary == SQLITE_RANGE) {
        arg = std::string(msg);
        return -157;
    }
    if (After(msg, "no such table: ", arg)) {
        if (auto dot = arg.find('.'); dot != std::string::npos) arg = arg.substr(dot + 1);
        return -141;
    }
    if (After(msg, "no such view: ", arg)) return -141;
    if (After(msg, "no such column: ", arg)) return -143;
    if (After(msg, "ambiguous column name: ", arg)) return -144;
    // SQLite's integer functions (abs, sum, total of integers) beyond 64 bits.
    if (msg == "integer overflow") {
        arg = "integer overflow";
        return -158;
    }
    if (After(msg, "no such function: ", arg)) {
        // The engine's own name for a function stands for the one the statement wrote.
        if (arg.size() > 3 && arg.compare(0, 3, "sa_") == 0) {
            arg = arg.substr(3);
            for (char& c : arg) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return -265;
    }
    if (After(msg, "near \"", arg, "\"")) return -131;
    if (msg.find("already exists") != std::string_view::npos) {
        // "table t already exists", "index i already exists"
        std::string_view m = msg;
        const auto sp = m.find(' ');
        const auto end = m.find(" already exists");
        arg = sp != std::string_view::npos && sp < end ? std::string(m.substr(sp + 1, end - sp - 1)) : std::string(m);
        return -110;
    }
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH) {
        arg = std::string(msg);
        return -121;
    }
    if (msg.find("incomplete input") != std::string_view::npos) {
        arg.clear();
        return -131;
    }
    arg = std::string(msg);
    return -300;
}

} // namespace asaengine::server
