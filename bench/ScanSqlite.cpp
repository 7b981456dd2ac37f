// Raw SQLite scans: the limit every other scan is measured against. They do the least a reader
// can do (one prepared statement, column values read in place, no copies of the text).
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

struct TDbCloser {
    void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
};
struct TStmtFinalizer {
    void operator()(sqlite3_stmt* Stmt) const { sqlite3_finalize(Stmt); }
};
using TDb = std::unique_ptr<sqlite3, TDbCloser>;
using TStmt = std::unique_ptr<sqlite3_stmt, TStmtFinalizer>;

TDb OpenReadOnly(const std::string& Path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(Path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    TDb db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + Path + ": " + sqlite3_errmsg(raw));
    return db;
}

TStmt Prepare(sqlite3* Db, const std::string& Sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(Db, Sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(Sql + ": " + sqlite3_errmsg(Db));
    return TStmt(raw);
}

std::string_view Text(sqlite3_stmt* Stmt, int Col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, Col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(Stmt, Col)))
             : std::string_view();
}

void AddCurrentRow(sqlite3_stmt* Stmt, TRowDigest& Digest) {
    Digest.AddRow(sqlite3_column_int(Stmt, 0), sqlite3_column_int64(Stmt, 1), sqlite3_column_double(Stmt, 2),
                  Text(Stmt, 3), Text(Stmt, 4));
}

TScanResult ForwardScan(const std::string& Path) {
    TDb db = OpenReadOnly(Path);
    TStmt stmt = Prepare(db.get(), kForwardSQL);
    TScanResult out;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        AddCurrentRow(stmt.get(), out.Digest);
        ++out.Rows;
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db.get()));
    return out;
}

// Moves to each position with one bound statement; Bind turns a zero-based position into the
// statement's parameter.
template <typename BindFn>
TScanResult PositionedScan(const std::string& Path, const std::string& Sql,
                           std::span<const std::int64_t> Positions, BindFn Bind) {
    TDb db = OpenReadOnly(Path);
    TStmt stmt = Prepare(db.get(), Sql);
    TScanResult out;
    TMoveClock clock(Positions.size());
    for (std::int64_t pos : Positions) {
        clock.Start();
        sqlite3_reset(stmt.get());
        sqlite3_bind_int64(stmt.get(), 1, Bind(pos));
        const int rc = sqlite3_step(stmt.get());
        if (rc != SQLITE_ROW)
            throw std::runtime_error("no row at position " + std::to_string(pos) + ": " +
                                     sqlite3_errmsg(db.get()));
        AddCurrentRow(stmt.get(), out.Digest);
        clock.Stop(pos);
        ++out.Rows;
    }
    clock.Fold(out);
    return out;
}

// The honest peer of a cursor's absolute move: a query's rows have positions, not keys, so
// SQLite has to step over the rows before the one wanted.
TScanResult RandomByOffset(const std::string& Path, std::span<const std::int64_t> Positions) {
    return PositionedScan(Path, std::string(kForwardSQL) + " LIMIT 1 OFFSET ?", Positions,
                          [](std::int64_t pos) { return pos; });
}

// What SQLite can do when the position happens to be a key: a b-tree seek per move.
// It is the floor for random access, not a like-for-like peer of a cursor.
TScanResult RandomByRowid(const std::string& Path, std::span<const std::int64_t> Positions) {
    return PositionedScan(Path, std::string(kForwardSQL) + " WHERE id = ?", Positions,
                          [](std::int64_t pos) { return pos + 1; });
}

// The aggregate run once: prepare and step to its one row (the file is open before the clock).
TScanResult AggregateOnce(const std::string& Path) {
    TDb db = OpenReadOnly(Path);
    TScanResult out;
    const auto start = std::chrono::steady_clock::now();
    TStmt stmt = Prepare(db.get(), kAggregateSQL);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db.get()));
    AddCurrentRow(stmt.get(), out.Digest);
    out.TimedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.Rows = 1;
    return out;
}

} // namespace

void RegisterSqliteScans(TScanRegistry& Registry) {
    Registry.AddAggregate("raw SQLite (prepare, step once)", AggregateOnce, /*Baseline=*/true);
    Registry.AddForward("raw SQLite (sqlite3_step)", ForwardScan, /*Baseline=*/true);
    Registry.AddRandom("raw SQLite LIMIT 1 OFFSET k", RandomByOffset, /*Baseline=*/true,
                       /*LimitedMoves=*/true);
    Registry.AddRandom("raw SQLite WHERE id = k+1 (key seek)", RandomByRowid);
}

} // namespace orvan::bench
