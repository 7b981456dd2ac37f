// Cursor opening, positioning and block fetches.
#include "engine/cursor/Cursor.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "engine/cursor/Statement.h"
#include "engine/server/Connection.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::cursor {
namespace {

// The query with the rowid of its one table as an extra first column, or "" when the text is not
// a plain single-table SELECT that a rowid can stand for.
std::string KeysetSql(const std::string& sql) {
    std::size_t i = 0;
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
    const std::string u = sql::UpperCase(sql);
    if (u.compare(i, 6, "SELECT") != 0 || i + 6 >= u.size() || !std::isspace(static_cast<unsigned char>(u[i + 6])))
        return {};
    std::size_t j = i + 6;
    while (j < u.size() && std::isspace(static_cast<unsigned char>(u[j]))) ++j;
    if (u.compare(j, 8, "DISTINCT") == 0 || u.compare(j, 3, "ALL") == 0) return {};
    for (const char* w : {" UNION ", " INTERSECT ", " EXCEPT ", " GROUP ", " WINDOW ", " OVER ", "\nUNION", "\nGROUP"})
        if (u.find(w) != std::string::npos) return {};
    return sql.substr(0, i + 6) + " rowid AS __orvan_rid," + sql.substr(i + 6);
}

// Whether SQLite answers `sql` (a keyset re-read) by looking up one rowid rather than by running
// the whole query again, as its query plan tells.
bool IsDirectLookup(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* plan = nullptr;
    bool search = false, scan = false;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) == SQLITE_OK) {
        while (sqlite3_step(plan) == SQLITE_ROW) {
            const char* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
            const std::string_view d = detail ? detail : "";
            if (d.find("SCAN") != std::string_view::npos || d.find("CO-ROUTINE") != std::string_view::npos ||
                d.find("MATERIALIZE") != std::string_view::npos)
                scan = true;
            if (d.find("rowid=?") != std::string_view::npos) search = true;
        }
    }
    sqlite3_finalize(plan);
    return search && !scan;
}

} // namespace

void Cursor::EndVersionHold() {
    if (!FVersionHold) return;
    if (Stmt && Stmt->Conn.Access) Stmt->Conn.Access->EndHeldRead(FVersionHold);
    FVersionHold = 0;
}

int Cursor::Open(const SQLDA* in, std::uint32_t options, std::int32_t& rowcount, std::string& arg) {
    rowcount = 0;
    if (FOpen) return -172;
    if (!Stmt->Stmt || !Stmt->IsQuery()) return -130;
    FOptions = Options | options;
    EndVersionHold();
    // A cursor that does not open lets the version read go.
    struct EndUnlessOpen {
        Cursor* c;
        ~EndUnlessOpen() {
            if (!c->FOpen) c->EndVersionHold();
        }
    } end_unless_open{this};
    if (const int rc = Stmt->CheckAccess(arg, &FVersionHold); rc != 0) return rc;
    sqlite3_reset(Stmt->Stmt);
    Stmt->Unbind();
    if (const int rc = Stmt->LoadInputs(in, arg); rc != 0) return rc;
    if (const int rc = Stmt->BindValues(Stmt->Stmt, arg); rc != 0) return rc;
    // Under isolation levels 1 to 3 (and snapshot) the read may wait for other connections'
    // commits, or begins the transaction whose snapshot its first read takes: it begins afresh.
    if (Stmt->Conn.CurrentOptions().IsolationLevel() != 0) EndVersionHold();
    if (const int rc = Stmt->Conn.BeforeRead(Stmt->Text, arg); rc != 0) return rc;
    FCols = static_cast<int>(Stmt->Columns.size());
    FRow.assign(static_cast<std::size_t>(FCols), types::ValueView{});
    FPlanFor = nullptr;
    FPos = FStepped = 0;
    FOnRow = FDone = FResume = FBetween = false;
    FTotal = -1;
    FRowids.clear();
    ForgetPiece();
    FNoScroll = (FOptions & CUR_NOSCROLL) != 0;
    const bool updatable = (FOptions & CUR_READONLY) == 0 && !Stmt->Tr.read_only && !FNoScroll &&
                           (FOptions & CUR_INSENSITIVE) == 0 && !Stmt->TableName.empty();
    FMode = (FOptions & CUR_INSENSITIVE) && !FNoScroll ? Remember : Stream;
    FKeysOnly = false;
    if (FMode == Remember) FStore.Reset(FCols);
    if (updatable) {
        const int rc = BuildKeyset(arg);
        if (rc < 0) return rc;
    }
    FOpen = true;
    const bool row_counts = Stmt->Conn.CurrentOptions().RowCounts();
    if (FMode != Keyset && Stmt->Shape.aggregate && (Stmt->Shape.one_row || (row_counts && !FNoScroll))) {
        // An aggregate reads all of its input before its first row: it runs here, once, and the
        // fetches read what it made. A whole-input aggregate is one row, which the statement keeps;
        // grouped rows are remembered when their count is asked for.
        const int rc = Stmt->Shape.one_row ? Locate(1, FAggregateRow, arg) : ReadToEnd(arg);
        if (rc == 0 && !Stmt->Shape.one_row) {
            rowcount = static_cast<std::int32_t>(FTotal);
        } else if (rc == 0) {
            rowcount = 1;
        } else {
            Close();
            return rc;
        }
    } else if (FMode == Keyset) {
        rowcount = static_cast<std::int32_t>(FTotal);
        EndVersionHold(); // a keyset reads each row afresh, in a read of its own
    } else if (row_counts) {
        std::int64_t n = 0;
        if (const int rc = CountRows(n, arg); rc != 0) {
            FOpen = false;
            return rc;
        }
        FTotal = n;
        rowcount = static_cast<std::int32_t>(n);
    } else {
        rowcount = Estimate();
    }
    if (Stmt->Conn.Request && Stmt->Conn.Request->Cancel.load()) {
        // Cancelled while it opened: the cursor does not stay half open.
        Close();
        arg.clear();
        return -299;
    }
    return 0;
}

int Cursor::BuildKeyset(std::string& arg) {
    const std::string ks = KeysetSql(Stmt->Tr.sqlite_sql);
    if (ks.empty()) return 1;
    sqlite3_stmt* keys = Stmt->Derived(DerivedKeyset, ks);
    const std::string refetch_sql =
        "SELECT * FROM (" + ks + ") WHERE __orvan_rid = ?" + std::to_string(Stmt->Values.size() + 1);
    // A re-read that would run the whole query again (LIMIT, a subquery SQLite cannot flatten)
    // makes a keyset too slow to scroll; such a cursor reads like a read-only one.
    if (!keys || !IsDirectLookup(Stmt->Conn.Db(), refetch_sql)) return 1;
    sqlite3_stmt* refetch = Stmt->Derived(DerivedRefetch, refetch_sql);
    if (!keys || !refetch || sqlite3_column_count(keys) != FCols + 1) return 1; // not a keyset query
    sqlite3_reset(keys);
    if (const int rc = Stmt->BindValues(keys, arg); rc != 0) return rc;
    int rc;
    while ((rc = sqlite3_step(keys)) == SQLITE_ROW) FRowids.push_back(sqlite3_column_int64(keys, 0));
    sqlite3_reset(keys); // no read transaction stays open between fetches
    if (rc != SQLITE_DONE) return Stmt->Conn.Fail(rc, arg);
    FMode = Keyset;
    FRefetch = refetch;
    FTotal = static_cast<std::int64_t>(FRowids.size());
    return 0;
}

int Cursor::CountRows(std::int64_t& n, std::string& arg) {
    sqlite3_stmt* st = Stmt->Derived(DerivedCount, "SELECT count(*) FROM (" + Stmt->Tr.sqlite_sql + ")");
    if (!st) {
        // A text SQLite will not take as a subquery is counted by reading it through.
        sqlite3_stmt* q = Stmt->Stmt;
        n = 0;
        int rc;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) ++n;
        sqlite3_reset(q);
        return rc == SQLITE_DONE ? 0 : Stmt->Conn.Fail(rc, arg);
    }
    sqlite3_reset(st);
    if (const int rc = Stmt->BindValues(st, arg); rc != 0) return rc;
    const int rc = sqlite3_step(st);
    n = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_reset(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? 0 : Stmt->Conn.Fail(rc, arg);
}

std::int32_t Cursor::Estimate() {
    // The largest rowid of the one table read is a cheap upper estimate; SQL Anywhere answers
    // estimates as negative numbers.
    if (Stmt->TableName.empty()) return -1;
    // The estimate is taken again only when the file changed since it was read (or, for a
    // temporary table, when this connection changed any rows): an open then costs no read of
    // its own. A change another connection committed shows from this connection's next read,
    // as an estimate may lag.
    sqlite3* db = Stmt->Conn.Db();
    const auto data_version = [db](unsigned& v) {
        return sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &v) == SQLITE_OK;
    };
    unsigned version = 0;
    if (Stmt->EstimateKnown && data_version(version) && version == Stmt->EstimateVersion &&
        sqlite3_total_changes64(db) == Stmt->EstimateChanges)
        return Stmt->EstimateRows;
    std::string quoted = "\"";
    for (char c : Stmt->TableName) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    sqlite3_stmt* st = Stmt->Derived(DerivedEstimate, "SELECT max(rowid) FROM " + quoted);
    if (!st) return -1;
    std::int64_t n = 0;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    if (n > 0x7fffffff) n = 0x7fffffff;
    const std::int32_t estimate = n > 0 ? static_cast<std::int32_t>(-n) : 0;
    // The version as the read just made saw it.
    Stmt->EstimateKnown = rc == SQLITE_ROW && data_version(version);
    Stmt->EstimateChanges = sqlite3_total_changes64(db);
    Stmt->EstimateVersion = version;
    Stmt->EstimateRows = estimate;
    return estimate;
}

void Cursor::Close() {
    EndVersionHold();
    if (!FOpen) return;
    FOpen = false;
    if (Stmt && Stmt->Stmt) sqlite3_reset(Stmt->Stmt);
    if (FRefetch) sqlite3_reset(FRefetch);
    FRefetch = nullptr;
    FStore.Reset(0);
    FRowids.clear();
    FRowids.shrink_to_fit();
    FBetween = false;
    ForgetPiece();
}

void Cursor::ReleaseSnapshot() {
    EndVersionHold();
    if (!FOpen || FMode == Keyset || FDone || FResume) return;
    sqlite3_reset(Stmt->Stmt);
    if (FStepped > 0) FResume = true;
    else FOnRow = false;
}

int Cursor::Resume(std::string& arg) {
    FResume = false;
    const std::int64_t target = FStepped;
    FStepped = 0;
    FOnRow = false;
    while (FStepped < target) {
        // The rows before the position are passed over again, not remembered twice.
        const int rc = sqlite3_step(Stmt->Stmt);
        if (rc == SQLITE_ROW) {
            ++FStepped;
            FOnRow = true;
        } else if (rc == SQLITE_DONE) {
            FOnRow = false;
            FDone = true;
            FTotal = FStepped;
            break;
        } else {
            const int code = Stmt->Conn.Fail(rc, arg);
            sqlite3_reset(Stmt->Stmt);
            FStepped = target; // still the position to come back to
            FResume = true;
            FOnRow = false;
            return code;
        }
    }
    return 0;
}

int Cursor::StepOnce(bool& row, std::string& arg) {
    if (FResume)
        if (const int rc = Resume(arg); rc != 0) return rc;
    const int rc = sqlite3_step(Stmt->Stmt);
    if (rc != SQLITE_ROW) return StepEnded(rc, row, arg);
    // The query reads on in the transaction the version read began.
    if (FVersionHold) EndVersionHold();
    ++FStepped;
    FOnRow = row = true;
    if (FMode == Remember) FStore.Append(Stmt->Stmt, FCols);
    return 0;
}

int Cursor::StepEnded(int rc, bool& row, std::string& arg) {
    // A failure is taken from the connection before the version read ends (ending the hold resets
    // a statement, which would overwrite it).
    if (rc == SQLITE_DONE) EndVersionHold();
    FOnRow = row = false;
    if (rc == SQLITE_DONE) {
        FDone = true;
        FTotal = FStepped;
        return 0;
    }
    // A failed step (a cancel, a lock that did not come free) leaves the statement unusable until
    // reset; the cursor stays open where it was, and the next read passes over the rows before
    // its position again, so no row is lost to the failure.
    const int code = Stmt->Conn.Fail(rc, arg);
    sqlite3_reset(Stmt->Stmt);
    EndVersionHold();
    FResume = FStepped > 0;
    return code;
}

int Cursor::SwitchToRemember(std::string& arg) {
    if (FNoScroll) return -668;
    // Re-read from the start, remembering from now on. A dynamic cursor may see changes others
    // committed meanwhile, as a re-read would on the server too.
    sqlite3_reset(Stmt->Stmt);
    if (FMode == Stream && !Stmt->TableName.empty() && !Stmt->Shape.aggregate) {
        // A query over one table whose rows SQLite finds again by rowid remembers only the rowids
        // (read in one pass of the keyset statement) and reads each row when it is fetched: its
        // memory does not depend on the width of the rows, and no row is copied.
        FRowids.clear();
        const int rc = BuildKeyset(arg);
        if (rc < 0) return rc;
        if (rc == 0) {
            EndVersionHold(); // rows are read by rowid, each in a read of its own
            FKeysOnly = true;
            FStepped = 0;
            FOnRow = FDone = FResume = false;
            return 0;
        }
        FRowids.clear();
    }
    if (const int rc = Stmt->BindValues(Stmt->Stmt, arg); rc != 0) return rc;
    FMode = Remember;
    FStore.Reset(FCols);
    FStepped = 0;
    FOnRow = FDone = FResume = false;
    return 0;
}

int Cursor::ReadToEnd(std::string& arg) {
    if (FMode == Keyset || FDone) return 0;
    if (FMode == Stream)
        if (const int rc = SwitchToRemember(arg); rc != 0) return rc;
    if (FMode == Keyset) return 0;
    bool row = true;
    while (row)
        if (const int rc = StepOnce(row, arg); rc != 0) return rc;
    return 0;
}

int Cursor::Locate(std::int64_t k, bool& exists, std::string& arg, bool views) {
    exists = false;
    FLive = nullptr;
    if (k < 1) return 0;
    if (FMode == Keyset) {
        if (k > static_cast<std::int64_t>(FRowids.size())) return 0;
        sqlite3_reset(FRefetch);
        if (const int rc = Stmt->BindValues(FRefetch, arg); rc != 0) return rc;
        sqlite3_bind_int64(FRefetch, static_cast<int>(Stmt->Values.size() + 1), FRowids[static_cast<std::size_t>(k - 1)]);
        const int rc = sqlite3_step(FRefetch);
        if (rc == SQLITE_DONE) {
            // Not in the result any more: deleted, or changed so that the query's condition no
            // longer holds; then it stays a member with its new values.
            sqlite3_reset(FRefetch);
            return LocateOutside(FRowids[static_cast<std::size_t>(k - 1)], exists, arg);
        }
        if (rc != SQLITE_ROW) {
            sqlite3_reset(FRefetch);
            return Stmt->Conn.Fail(rc, arg);
        }
        if (views) {
            for (int c = 0; c < FCols; ++c) FRow[static_cast<std::size_t>(c)] = types::ViewColumn(FRefetch, c + 1);
        } else {
            FLive = FRefetch;
            FLiveFirst = 1;
        }
        exists = true;
        return 0;
    }
    if (FResume && FMode != Remember)
        if (const int rc = Resume(arg); rc != 0) return rc;
    if (FMode == Remember && k <= static_cast<std::int64_t>(FStore.Rows())) {
        // A row the store wrote to its file and cannot read back is the storage's failure.
        if (!FStore.ViewRow(static_cast<std::size_t>(k - 1), FRow.data())) return Stmt->Conn.Fail(SQLITE_IOERR_READ, arg);
        exists = true;
        return 0;
    }
    if (FMode == Stream && (k < FStepped || (k == FStepped && !FOnRow))) {
        if (FDone && FTotal >= 0 && k > FTotal) return 0;
        if (const int rc = SwitchToRemember(arg); rc != 0) return rc;
        return Locate(k, exists, arg, views);
    }
    while (!(FStepped == k && FOnRow)) {
        if (FDone) return 0;
        bool row = false;
        if (const int rc = StepOnce(row, arg); rc != 0) return rc;
    }
    if (FMode == Remember) {
        if (!FStore.ViewRow(static_cast<std::size_t>(k - 1), FRow.data())) return Stmt->Conn.Fail(SQLITE_IOERR_READ, arg);
    } else if (views) {
        for (int c = 0; c < FCols; ++c) FRow[static_cast<std::size_t>(c)] = types::ViewColumn(Stmt->Stmt, c);
    } else {
        FLive = Stmt->Stmt;
        FLiveFirst = 0;
    }
    exists = true;
    return 0;
}

int Cursor::Deliver(SQLDA* da, int r, std::string& arg) {
    int code = 0;
    SQLVAR* vars = da->sqlvar + static_cast<std::size_t>(r) * static_cast<std::size_t>(FCols);
    const Column* columns = Stmt->Columns.data();
    const types::DateTimePictures pictures = Stmt->Conn.CurrentOptions().Pictures();
    for (int c = 0; c < FCols; ++c) {
        const int rc = types::StoreValue(FRow[static_cast<std::size_t>(c)], columns[c].Type, vars[c], &pictures);
        if (rc < 0) {
            arg = columns[c].Name;
            return rc;
        }
        if (rc > 0) code = rc;
    }
    return code;
}

int Cursor::DeliverLive(SQLDA* da, int r, std::string& arg) {
    // The row the statement FLive stands on goes from SQLite's values into the variables directly.
    int failed = 0;
    const types::DateTimePictures pictures = Stmt->Conn.CurrentOptions().Pictures();
    const int rc = types::StoreRow(FLive, FLiveFirst, FPlan.data(), FCols,
                                   da->sqlvar + static_cast<std::size_t>(r) * static_cast<std::size_t>(FCols), failed,
                                   &pictures);
    if (rc < 0) arg = Stmt->Columns[static_cast<std::size_t>(failed)].Name;
    return rc;
}

int Cursor::Fetch(std::uint16_t orientation, std::int32_t offset, SQLDA* da, int width, std::int32_t& delivered,
                  std::string& arg) {
    delivered = 0;
    if (!FOpen) return -180;
    if (width < 1) width = 1;
    if (da) {
        // Never write past the variables the client gave.
        const int room = FCols == 0 ? width : std::min<int>(da->sqln, da->sqld) / FCols;
        if (room < 1 && FCols > 0) return -758;
        width = std::min(width, std::max(room, 1));
    }
    std::int64_t target;
    if (orientation == CUR_ABSOLUTE) {
        if (offset >= 0) {
            target = offset;
        } else {
            if (FTotal < 0)
                if (const int rc = ReadToEnd(arg); rc != 0) return rc;
            target = FTotal + 1 + offset;
            // A block reaching back from the end of a result shorter than the block starts at the
            // first row, so that "the last block" of a short result is the whole result.
            if (target < 1 && width > 1 && FTotal >= 1 && target + width - 1 >= 1) target = 1;
        }
    } else if (orientation == CUR_RELATIVE) {
        // After a positioned delete FPos is the row before the gap: steps forward count from the
        // gap, a step back reaches FPos itself, and the gap is no row to read again.
        if (FBetween && offset == 0) return -197;
        target = FPos + offset + (FBetween && offset < 0 ? 1 : 0);
    } else {
        return -130;
    }
    FBetween = false;
    // On 100, sqlerrd[2] tells by how many rows the fetch went beyond the position before the first
    // row or after the last one: 0 when it asked for exactly that position, so a fetch far past the
    // end tells the client how many rows the result has.
    if (target < 1) {
        FPos = 0;
        delivered = static_cast<std::int32_t>(std::max<std::int64_t>(target, INT32_MIN));
        return 100;
    }
    // A keyset block reads its rows in one read transaction: they are consistent with each other,
    // and the re-read of each row does not begin and end a transaction of its own.
    struct BlockRead {
        sqlite3_stmt* hold = nullptr;
        ~BlockRead() {
            if (hold) sqlite3_reset(hold);
        }
    } block_read;
    if (FMode == Keyset && width > 1 && sqlite3_get_autocommit(Stmt->Conn.Db())) {
        block_read.hold = Stmt->Derived(DerivedHold, "PRAGMA main.data_version");
        if (block_read.hold && sqlite3_step(block_read.hold) != SQLITE_ROW) {
            sqlite3_reset(block_read.hold);
            block_read.hold = nullptr;
        }
    }
    if (da && (FPlanFor != Stmt || FPlan.size() != static_cast<std::size_t>(FCols))) {
        // How each column goes into its variables: chosen per open statement (StoreRow follows the
        // variables' types from there).
        FPlan.resize(static_cast<std::size_t>(FCols));
        for (int c = 0; c < FCols; ++c)
            FPlan[static_cast<std::size_t>(c)] = types::ColumnDelivery{&Stmt->Columns[static_cast<std::size_t>(c)].Type};
        FPlanFor = Stmt;
    }
    int code = 0;
    int rows = 0;
    // A streaming read on from the row the statement stands on: each row is one step, delivered
    // from the statement's values (what Locate and DeliverLive do for such a row, without their
    // other cases). The end of the result, or any other position, goes the general way below.
    bool ended = false;
    if (da && FMode == Stream && !FResume && !FDone && target == FStepped + 1) {
        sqlite3_stmt* const st = Stmt->Stmt;
        SQLVAR* vars = da->sqlvar;
        const types::DateTimePictures pictures = Stmt->Conn.CurrentOptions().Pictures();
        for (; rows < width; ++rows, vars += FCols) {
            const int step = sqlite3_step(st);
            if (step != SQLITE_ROW) {
                bool row = false;
                if (const int rc = StepEnded(step, row, arg); rc != 0 && !(rows > 0 && rc == -197)) {
                    delivered = rows;
                    return rc;
                }
                ended = true;
                break;
            }
            if (FVersionHold) EndVersionHold();
            ++FStepped;
            FOnRow = true;
            int failed = 0;
            const int rc = types::StoreRow(st, 0, FPlan.data(), FCols, vars, failed, &pictures);
            if (rc < 0) {
                arg = Stmt->Columns[static_cast<std::size_t>(failed)].Name;
                delivered = rows;
                FPos = target + rows;
                return rc;
            }
            if (rc > 0) code = rc;
        }
    }
    for (int r = rows; r < width && !ended; ++r) {
        bool exists = false;
        if (const int rc = Locate(target + r, exists, arg, /*views=*/da == nullptr); rc != 0) {
            if (rows > 0 && rc == -197) break;
            delivered = rows;
            return rc;
        }
        if (!exists) break;
        if (da) {
            const int rc = FLive ? DeliverLive(da, r, arg) : Deliver(da, r, arg);
            FLive = nullptr;
            if (FMode == Keyset) sqlite3_reset(FRefetch);
            if (rc < 0) {
                delivered = rows;
                FPos = target + r;
                return rc;
            }
            if (rc > 0) code = rc;
        } else if (FMode == Keyset) {
            sqlite3_reset(FRefetch);
        }
        ++rows;
    }
    if (rows == 0) {
        const std::int64_t total = FTotal >= 0 ? FTotal : FStepped;
        FPos = total + 1;
        delivered = static_cast<std::int32_t>(std::min<std::int64_t>(target - (total + 1), INT32_MAX));
        return 100;
    }
    FPos = target + rows - 1;
    delivered = rows;
    return code;
}

} // namespace asaengine::cursor
