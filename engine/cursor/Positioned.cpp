// Positioned changes through an updatable cursor: UPDATE and DELETE of the current row, PUT of a
// new row, and the fetch for update. The cursor addresses its rows by the rowids of its keyset, so
// every change lands on exactly the row the client sees, and every re-read shows the stored row.
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/cursor/Cursor.h"
#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"

namespace asaengine::cursor {
namespace {

std::string Quote(std::string_view name) {
    std::string q = "\"";
    for (char c : name)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + '"';
}

// A named value of a client's SQLDA, bound for the table column it names.
struct Assignment {
    std::string column; // the column of the table, as the table declares it
    types::HostValue value;
};

// One statement of the connection run to completion; the rows it yields are not wanted.
class Runner {
public:
    explicit Runner(sqlite3* db) : FDb(db) {}
    ~Runner() { sqlite3_finalize(FStmt); }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;
    int Prepare(const std::string& sql) { return sqlite3_prepare_v2(FDb, sql.c_str(), -1, &FStmt, nullptr); }
    // A change of the client's: judged for the connection's user like any statement of its own.
    // SQLITE_OK, a SQLite error code, or -121 with arg.
    int PrepareChange(server::Connection& conn, const std::string& sql, sql::StatementKind kind,
                      const std::string& table, std::string& arg) {
        if (!conn.Access) return Prepare(sql);
        sql::Translation tr;
        tr.kind = kind;
        tr.table = table;
        return conn.Access->Prepare(sql, tr, conn.EffectiveUser(), &FStmt, arg);
    }
    sqlite3_stmt* Get() const { return FStmt; }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};

} // namespace

int Cursor::CheckCurrent(std::string& arg) const {
    if (!FOpen) return SQLE_CURSOR_NOT_OPEN;
    if (!Changeable()) {
        arg = Name;
        return SQLE_READ_ONLY_CURSOR;
    }
    if (FBetween || FPos < 1 || FPos > static_cast<std::int64_t>(FRowids.size())) {
        arg = Name;
        return SQLE_NO_CURRENT_ROW;
    }
    return 0;
}

namespace {

// The table column behind result column c of the cursor's statement, or "" for an expression.
std::string OriginColumn(const Statement& st, int c) {
    const char* origin = sqlite3_column_origin_name(st.Stmt, c);
    return origin ? std::string(origin) : std::string();
}

// The quoted schema-qualified table the cursor reads.
std::string TableOf(const Statement& st) {
    const char* db = st.Columns.empty() ? nullptr : sqlite3_column_database_name(st.Stmt, 0);
    return (db ? Quote(db) + "." : std::string()) + Quote(st.TableName);
}

// The cursor column a variable's name designates: the column of that name, without regard to
// case. A name that fills the whole SQLNAME may be a longer column name cut to 30 characters, as
// DESCRIBE hands it out; then the column it begins, preferring the one at the variable's place.
int MatchColumn(const Statement& st, const std::string& name, int place) {
    const int n = static_cast<int>(st.Columns.size());
    for (int c = 0; c < n; ++c)
        if (strcasecmp(st.Columns[static_cast<std::size_t>(c)].Name.c_str(), name.c_str()) == 0) return c;
    if (name.size() < sizeof(SQLNAME::data)) return -1;
    auto begins = [&](int c) {
        const std::string& full = st.Columns[static_cast<std::size_t>(c)].Name;
        return full.size() > name.size() && strncasecmp(full.c_str(), name.c_str(), name.size()) == 0;
    };
    if (place < n && begins(place)) return place;
    for (int c = 0; c < n; ++c)
        if (begins(c)) return c;
    return -1;
}

// Reads the variables of `da` that carry a name into assignments for the table's columns. Names
// match the cursor's columns without regard to case. A DT_VARIABLE value is the named connection
// variable's. `skip_null` leaves NULL values out (an insert then gives those columns their default).
int ReadAssignments(Statement& st, const SQLDA* da, bool skip_null, std::vector<Assignment>& out,
                    std::string& arg) {
    out.clear();
    if (!da) return 0;
    const int n = std::min<int>(da->sqld, da->sqln);
    for (int i = 0; i < n; ++i) {
        const SQLVAR& var = da->sqlvar[i];
        const int len = std::clamp<int>(var.sqlname.length, 0, static_cast<int>(sizeof var.sqlname.data));
        if (len == 0) continue;
        std::string name(var.sqlname.data, static_cast<std::size_t>(len));
        if (const auto z = name.find('\0'); z != std::string::npos) name.resize(z);
        const int col = MatchColumn(st, name, i);
        const std::string origin = col >= 0 ? OriginColumn(st, col) : std::string();
        if (origin.empty()) {
            // Not a column of the cursor, or a computed one: there is no table column to write.
            arg = name;
            return SQLE_COLUMN_NOT_FOUND;
        }
        Assignment a;
        a.column = origin;
        if (const int rc = types::LoadHostVar(var, a.value); rc < 0) {
            arg = name;
            return rc;
        }
        if (a.value.host_type == DT_VARIABLE && a.value.kind != types::ValueKind::Null) {
            auto it = st.Conn.Variables.find(a.value.bytes);
            if (it == st.Conn.Variables.end()) {
                arg = a.value.bytes;
                return -260;
            }
            a.value = it->second.Value;
        }
        if (a.value.kind == types::ValueKind::Null && skip_null) continue;
        if (const int rc = types::ConvertForColumn(a.value, st.Columns[static_cast<std::size_t>(col)].Type);
            rc != 0) {
            arg = name;
            return rc;
        }
        // A column named twice takes the later value, as the later assignment of a SET would.
        auto same =
            std::find_if(out.begin(), out.end(), [&](const Assignment& o) { return o.column == a.column; });
        if (same != out.end())
            *same = std::move(a);
        else
            out.push_back(std::move(a));
    }
    return 0;
}

int BindAll(sqlite3_stmt* st, const std::vector<Assignment>& values, std::string& arg) {
    for (std::size_t k = 0; k < values.size(); ++k)
        if (const int rc = types::BindValue(st, static_cast<int>(k + 1), values[k].value); rc != 0) {
            arg = values[k].column;
            return rc;
        }
    return 0;
}

} // namespace

int Cursor::Update(const SQLDA* values, std::string& arg) {
    if (const int rc = CheckCurrent(arg); rc != 0) return rc;
    std::vector<Assignment> set;
    if (const int rc = ReadAssignments(*Stmt, values, false, set, arg); rc != 0) return rc;
    if (set.empty()) return 0; // nothing named: nothing changes
    std::string sql = "UPDATE " + TableOf(*Stmt) + " SET ";
    for (std::size_t k = 0; k < set.size(); ++k)
        sql += (k ? ", " : "") + Quote(set[k].column) + " = ?" + std::to_string(k + 1);
    // The row's rowid afterwards: a new value of an INTEGER PRIMARY KEY column is its new rowid,
    // and the keyset must follow the row there.
    sql += " WHERE rowid = ?" + std::to_string(set.size() + 1) + " RETURNING rowid";
    server::Connection& conn = Stmt->Conn;
    std::int64_t& rowid = FRowids[static_cast<std::size_t>(FPos - 1)];
    bool found = false;
    std::int64_t moved = rowid;
    // One row by its rowid: bounded, SQLite undoes it itself when it fails (BeginStatement). The
    // keyset follows the row only once the change stands.
    auto change = [&] {
        if (const int b = conn.BeginWrite(arg, Stmt->Tr.table); b != 0) return b;
        if (const int b = conn.PrepareStore(arg); b != 0) return b;
        Runner run(conn.Db());
        if (const int p = run.PrepareChange(conn, sql, sql::StatementKind::Update, Stmt->TableName, arg);
            p != SQLITE_OK)
            return p < 0 ? p : conn.Fail(p, arg);
        if (const int b = BindAll(run.Get(), set, arg); b != 0) return b;
        sqlite3_bind_int64(run.Get(), static_cast<int>(set.size() + 1), rowid);
        int step = sqlite3_step(run.Get());
        found = step == SQLITE_ROW;
        if (found) moved = sqlite3_column_int64(run.Get(), 0);
        while (step == SQLITE_ROW)
            step = sqlite3_step(run.Get());
        return step == SQLITE_DONE ? 0 : conn.Fail(step, arg);
    };
    if (const int rc = conn.Atomically(arg, change, true); rc != 0) return rc;
    ForgetPiece();
    if (!found) {
        // Another connection deleted the row since this cursor last read it.
        arg = Name;
        return SQLE_NO_CURRENT_ROW;
    }
    rowid = moved;
    return 0;
}

int Cursor::Delete(std::string& arg) {
    if (const int rc = CheckCurrent(arg); rc != 0) return rc;
    server::Connection& conn = Stmt->Conn;
    const auto at = static_cast<std::size_t>(FPos - 1);
    bool gone = false;
    auto change = [&] {
        if (const int b = conn.BeginWrite(arg, Stmt->Tr.table); b != 0) return b;
        Runner run(conn.Db());
        if (const int p = run.PrepareChange(conn, "DELETE FROM " + TableOf(*Stmt) + " WHERE rowid = ?1",
                                            sql::StatementKind::Delete, Stmt->TableName, arg);
            p != SQLITE_OK)
            return p < 0 ? p : conn.Fail(p, arg);
        sqlite3_bind_int64(run.Get(), 1, FRowids[at]);
        const int step = sqlite3_step(run.Get());
        if (step != SQLITE_DONE) return conn.Fail(step, arg);
        gone = sqlite3_changes64(conn.Db()) == 0;
        return 0;
    };
    if (const int rc = conn.Atomically(arg, change, true); rc != 0) return rc;
    ForgetPiece();
    // Either way the row is no longer one of the cursor's: the keyset closes the gap and the
    // cursor stands before the row that followed it.
    FRowids.erase(FRowids.begin() + static_cast<std::ptrdiff_t>(at));
    FTotal = static_cast<std::int64_t>(FRowids.size());
    FPos -= 1;
    FBetween = true;
    if (gone) {
        arg = Name;
        return SQLE_NO_CURRENT_ROW;
    }
    return 0;
}

int Cursor::Insert(const SQLDA* values, SQLDA* row, std::string& arg) {
    if (!FOpen) return SQLE_CURSOR_NOT_OPEN;
    if (!Changeable()) {
        arg = Name;
        return SQLE_READ_ONLY_CURSOR;
    }
    if (row && FCols > 0 && std::min<int>(row->sqld, row->sqln) < FCols) return -758;
    std::vector<Assignment> put;
    if (const int rc = ReadAssignments(*Stmt, values, true, put, arg); rc != 0) return rc;
    std::string sql = "INSERT INTO " + TableOf(*Stmt);
    if (put.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        std::string places;
        sql += " (";
        for (std::size_t k = 0; k < put.size(); ++k) {
            sql += (k ? ", " : "") + Quote(put[k].column);
            places += (k ? ", ?" : "?") + std::to_string(k + 1);
        }
        sql += ") VALUES (" + places + ")";
    }
    server::Connection& conn = Stmt->Conn;
    std::int64_t rowid = 0;
    auto change = [&] {
        if (const int b = conn.BeginWrite(arg, Stmt->Tr.table); b != 0) return b;
        if (const int b = conn.PrepareStore(arg); b != 0) return b;
        Runner run(conn.Db());
        if (const int p = run.PrepareChange(conn, sql, sql::StatementKind::Insert, Stmt->TableName, arg);
            p != SQLITE_OK)
            return p < 0 ? p : conn.Fail(p, arg);
        if (const int b = BindAll(run.Get(), put, arg); b != 0) return b;
        const int step = sqlite3_step(run.Get());
        if (step != SQLITE_DONE) return conn.Fail(step, arg);
        rowid = sqlite3_last_insert_rowid(conn.Db());
        return 0;
    };
    if (const int rc = conn.Atomically(arg, change, true); rc != 0) return rc;
    // The new row joins the keyset at its end and becomes the current row, so that the next
    // positioned change addresses it.
    ForgetPiece();
    FRowids.push_back(rowid);
    FTotal = static_cast<std::int64_t>(FRowids.size());
    FPos = FTotal;
    FBetween = false;
    if (!row) return 0;
    // The stored row, with what defaults and autoincrement gave it: through the cursor's own
    // query when the row belongs to its result, else straight from the table.
    sqlite3_reset(FRefetch);
    if (const int rc = Stmt->BindValues(FRefetch, arg); rc != 0) return rc;
    sqlite3_bind_int64(FRefetch, static_cast<int>(Stmt->Values.size() + 1), rowid);
    int rc = sqlite3_step(FRefetch);
    if (rc == SQLITE_ROW) {
        for (int c = 0; c < FCols; ++c)
            FRow[static_cast<std::size_t>(c)] = types::ViewColumn(FRefetch, c + 1);
        rc = Deliver(row, 0, arg);
        sqlite3_reset(FRefetch);
        return rc;
    }
    sqlite3_reset(FRefetch);
    if (rc != SQLITE_DONE) return conn.Fail(rc, arg);
    bool exists = false;
    if (const int orc = LocateOutside(rowid, exists, arg, true); orc != 0) return orc;
    return exists ? Deliver(row, 0, arg) : 0;
}

int Cursor::LocateOutside(std::int64_t rowid, bool& exists, std::string& arg, bool computed_as_null) {
    exists = false;
    std::string sql = "SELECT ";
    for (int c = 0; c < FCols; ++c) {
        const std::string origin = OriginColumn(*Stmt, c);
        // A computed column cannot be read from the table alone.
        if (origin.empty() && !computed_as_null) return SQLE_NO_CURRENT_ROW;
        sql += (c ? ", " : "") + (origin.empty() ? std::string("NULL") : Quote(origin));
    }
    sql += " FROM " + TableOf(*Stmt) + " WHERE rowid = ?1";
    Runner read(Stmt->Conn.Db());
    if (const int rc = read.Prepare(sql); rc != SQLITE_OK) return Stmt->Conn.Fail(rc, arg);
    sqlite3_bind_int64(read.Get(), 1, rowid);
    const int rc = sqlite3_step(read.Get());
    if (rc == SQLITE_DONE) return SQLE_NO_CURRENT_ROW; // deleted since the cursor read it
    if (rc != SQLITE_ROW) return Stmt->Conn.Fail(rc, arg);
    // The values are kept, so that the statement ends its read now and FRow views stay valid
    // until the next row is located.
    FOutsideRow.assign(static_cast<std::size_t>(FCols), types::HostValue{});
    for (int c = 0; c < FCols; ++c) {
        const types::ValueView v = types::ViewColumn(read.Get(), c);
        types::HostValue& h = FOutsideRow[static_cast<std::size_t>(c)];
        h.kind = v.kind;
        h.i = v.i;
        h.d = v.d;
        if (v.kind == types::ValueKind::Text || v.kind == types::ValueKind::Blob)
            h.bytes.assign(v.p ? v.p : "", v.n);
    }
    for (int c = 0; c < FCols; ++c) {
        const types::HostValue& h = FOutsideRow[static_cast<std::size_t>(c)];
        types::ValueView& v = FRow[static_cast<std::size_t>(c)];
        v.kind = h.kind;
        v.i = h.i;
        v.d = h.d;
        v.p = h.bytes.data();
        v.n = h.bytes.size();
    }
    exists = true;
    return 0;
}

int Cursor::FetchForUpdate(std::uint16_t orientation, std::int32_t offset, SQLDA* da, int width,
                           std::int32_t& delivered, std::string& arg) {
    delivered = 0;
    if (!FOpen) return SQLE_CURSOR_NOT_OPEN;
    if (!Changeable()) {
        arg = Name;
        return SQLE_READ_ONLY_CURSOR;
    }
    if (orientation == CUR_RELATIVE && offset == 0)
        if (const int rc = CheckCurrent(arg); rc != 0) return rc;
    // The write lock first, then the read: no other connection can change the row between the
    // read and this connection's change, and the read sees the newest committed values.
    if (const int rc = Stmt->Conn.BeginWrite(arg, Stmt->Tr.table); rc != 0) return rc;
    ForgetPiece();
    return Fetch(orientation, offset, da, width, delivered, arg);
}

} // namespace asaengine::cursor
