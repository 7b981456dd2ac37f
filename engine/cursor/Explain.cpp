// EXPLAIN of an open cursor: SQLite's query plan of the statement the cursor runs, one step a
// line, each step indented under the step it belongs to.
#include <sqlite3.h>

#include <map>
#include <string>

#include "engine/cursor/Cursor.h"
#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {

int Cursor::Explain(std::string& plan, std::string& arg) {
    plan.clear();
    if (!FOpen) return SQLE_CURSOR_NOT_OPEN;
    if (Stmt->Tr.sqlite_sql.empty()) return 0;
    const std::string sql = "EXPLAIN QUERY PLAN " + Stmt->Tr.sqlite_sql;
    sqlite3_stmt* st = nullptr;
    if (const int rc = sqlite3_prepare_v2(Stmt->Conn.Db(), sql.c_str(), -1, &st, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return Stmt->Conn.Fail(rc, arg);
    }
    // The values the cursor was opened with: a plan may depend on them.
    if (const int rc = Stmt->BindValues(st, arg); rc != 0) {
        sqlite3_finalize(st);
        return rc;
    }
    std::map<int, int> depth; // step id -> its depth
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int id = sqlite3_column_int(st, 0);
        const int parent = sqlite3_column_int(st, 1);
        const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
        auto up = depth.find(parent);
        const int d = up == depth.end() ? 0 : up->second + 1;
        depth[id] = d;
        if (!plan.empty()) plan += '\n';
        plan.append(static_cast<std::size_t>(2 * d), ' ');
        plan += detail ? detail : "";
    }
    const int code = rc == SQLITE_DONE ? 0 : Stmt->Conn.Fail(rc, arg);
    sqlite3_finalize(st);
    if (code != 0) plan.clear();
    return code;
}

} // namespace asaengine::cursor
