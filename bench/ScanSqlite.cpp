// Raw SQLite scans: the limit every other scan is measured against. They do the least a reader
// can do (one prepared statement, column values read in place, no copies of the text), over a
// connection opened as the engine opens its own: read-write, without SQLite's per-call mutex
// (SQLITE_OPEN_NOMUTEX), extended result codes, foreign keys on, the file in WAL mode.
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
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

TDb OpenLikeEngine(const std::string& Path, int Extra = 0) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(Path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | Extra, nullptr);
    TDb db(raw);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + Path + ": " + sqlite3_errmsg(raw));
    sqlite3_extended_result_codes(raw, 1);
    if (sqlite3_exec(raw, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("foreign_keys: ") + sqlite3_errmsg(raw));
    return db;
}

void Exec(sqlite3* Db, const char* Sql) {
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(Sql) + ": " + sqlite3_errmsg(Db));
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
    TDb db = OpenLikeEngine(Path);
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
    TDb db = OpenLikeEngine(Path);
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
    TDb db = OpenLikeEngine(Path);
    TScanResult out;
    const auto start = std::chrono::steady_clock::now();
    TStmt stmt = Prepare(db.get(), kAggregateSQL);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db.get()));
    AddCurrentRow(stmt.get(), out.Digest);
    out.TimedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.Rows = 1;
    return out;
}

double Since(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Connect and disconnect, kConnects times.
TScanResult ConnectScan(const std::string& Path) {
    TScanResult out;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnects; ++i) {
        TDb db = OpenLikeEngine(Path);
        ++out.Rows;
    }
    out.TimedSeconds = Since(start);
    return out;
}

// kInserts rows with bound values in one transaction, into a fresh WAL file beside the data
// (the file is made and removed outside the clock).
TScanResult InsertScan(const std::string& Path) {
    const std::string file = Path + ".insert." + std::to_string(::getpid());
    std::filesystem::remove(file);
    TScanResult out;
    {
        TDb db = OpenLikeEngine(file, SQLITE_OPEN_CREATE);
        Exec(db.get(), "PRAGMA journal_mode=WAL");
        Exec(db.get(), "CREATE TABLE bench_insert (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                       "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)");
        const auto start = std::chrono::steady_clock::now();
        Exec(db.get(), "BEGIN");
        TStmt ins = Prepare(db.get(), "INSERT INTO bench_insert (id, big, amount, name, day) VALUES (?, ?, ?, ?, ?)");
        for (std::int64_t i = 0; i < kInserts; ++i) {
            const TBenchRow r = BenchRowAt(i);
            const std::string day = r.DayText();
            sqlite3_bind_int(ins.get(), 1, r.Id);
            sqlite3_bind_int64(ins.get(), 2, r.Big);
            sqlite3_bind_double(ins.get(), 3, r.Amount);
            sqlite3_bind_text(ins.get(), 4, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
            sqlite3_bind_text(ins.get(), 5, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
            if (sqlite3_step(ins.get()) != SQLITE_DONE) throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(db.get()));
            sqlite3_reset(ins.get());
        }
        ins.reset();
        Exec(db.get(), "COMMIT");
        out.TimedSeconds = Since(start);
        TStmt count = Prepare(db.get(), "SELECT count(*) FROM bench_insert");
        if (sqlite3_step(count.get()) == SQLITE_ROW) out.Rows = sqlite3_column_int64(count.get(), 0);
    }
    std::filesystem::remove(file);
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    return out;
}

// kKeyReads reads of one row by its key, one prepared statement.
TScanResult KeyScan(const std::string& Path) {
    TDb db = OpenLikeEngine(Path);
    const std::vector<std::int64_t> keys = StatementPositions(BenchRows(), kKeyReads);
    TScanResult out;
    const auto start = std::chrono::steady_clock::now();
    TStmt stmt = Prepare(db.get(), std::string(kForwardSQL) + " WHERE id = ?");
    for (const std::int64_t pos : keys) {
        sqlite3_bind_int64(stmt.get(), 1, pos + 1);
        if (sqlite3_step(stmt.get()) != SQLITE_ROW) throw std::runtime_error("no row with key " + std::to_string(pos + 1));
        AddCurrentRow(stmt.get(), out.Digest);
        sqlite3_reset(stmt.get());
        ++out.Rows;
    }
    out.TimedSeconds = Since(start);
    return out;
}

// The whole-table query started kOpens times and its first row read.
TScanResult OpenFirstScan(const std::string& Path) {
    TDb db = OpenLikeEngine(Path);
    TScanResult out;
    const auto start = std::chrono::steady_clock::now();
    TStmt stmt = Prepare(db.get(), kForwardSQL);
    for (int i = 0; i < kOpens; ++i) {
        if (sqlite3_step(stmt.get()) != SQLITE_ROW) throw std::runtime_error("no first row");
        AddCurrentRow(stmt.get(), out.Digest);
        sqlite3_reset(stmt.get());
        ++out.Rows;
    }
    out.TimedSeconds = Since(start);
    return out;
}

// The last row, then the one before it: SQLite's statements only go forward, so a reader keeps
// the row before the current one as it steps through the result.
TScanResult LastPrevScan(const std::string& Path) {
    TDb db = OpenLikeEngine(Path);
    TScanResult out;
    struct TKept {
        std::int32_t Id = 0;
        std::int64_t Big = 0;
        double Amount = 0;
        std::string Name, Day;
    } cur, prev;
    const auto start = std::chrono::steady_clock::now();
    TStmt stmt = Prepare(db.get(), kForwardSQL);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::swap(prev, cur);
        cur.Id = sqlite3_column_int(stmt.get(), 0);
        cur.Big = sqlite3_column_int64(stmt.get(), 1);
        cur.Amount = sqlite3_column_double(stmt.get(), 2);
        cur.Name.assign(Text(stmt.get(), 3));
        cur.Day.assign(Text(stmt.get(), 4));
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("step: ") + sqlite3_errmsg(db.get()));
    for (const TKept* k : {&cur, &prev}) {
        out.Digest.AddRow(k->Id, k->Big, k->Amount, k->Name, k->Day);
        ++out.Rows;
    }
    out.TimedSeconds = Since(start);
    return out;
}

} // namespace

void RegisterSqliteScans(TScanRegistry& Registry) {
    Registry.AddAggregate("raw SQLite (prepare, step once)", AggregateOnce, /*Baseline=*/true);
    Registry.AddForward("raw SQLite (sqlite3_step)", ForwardScan, /*Baseline=*/true);
    Registry.AddRandom("raw SQLite LIMIT 1 OFFSET k", RandomByOffset, /*Baseline=*/true,
                       /*LimitedMoves=*/true);
    Registry.AddRandom("raw SQLite WHERE id = k+1 (key seek)", RandomByRowid);
    RegisterStatementGroups(Registry, "raw SQLite", ConnectScan, InsertScan, KeyScan, OpenFirstScan, LastPrevScan,
                            /*Baseline=*/true);
}

void RegisterStatementGroups(TScanRegistry& Registry, const std::string& Who, TForwardScan Connect,
                             TForwardScan Insert, TForwardScan Key, TForwardScan OpenFirst, TForwardScan LastPrev,
                             bool Baseline) {
    Registry.AddStatement(kGroupConnect, Who + " connect + disconnect", kConnects, std::move(Connect),
                          nullptr, Baseline);
    Registry.AddStatement(kGroupInsert, Who + " INSERT with bound values, one transaction", kInserts,
                          std::move(Insert), nullptr, Baseline);
    Registry.AddStatement(kGroupKey, Who + " SELECT by key", kKeyReads, std::move(Key),
                          [](std::int64_t Rows) { return ExpectedRandomDigest(StatementPositions(Rows, kKeyReads)); },
                          Baseline);
    Registry.AddStatement(kGroupOpenFirst, Who + " open the whole-table query, read the first row", kOpens,
                          std::move(OpenFirst),
                          [](std::int64_t) {
                              const std::vector<std::int64_t> first(kOpens, 0);
                              return ExpectedRandomDigest(first);
                          },
                          Baseline);
    Registry.AddStatement(kGroupLastPrev, Who + " last row, then the one before", 2, std::move(LastPrev),
                          [](std::int64_t Rows) {
                              const std::vector<std::int64_t> rows{Rows - 1, Rows - 2};
                              return ExpectedRandomDigest(rows);
                          },
                          Baseline);
}

} // namespace orvan::bench
