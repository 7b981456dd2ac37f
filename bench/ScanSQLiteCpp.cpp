// SQLiteCpp peer: SQLite::Statement::executeStep with typed getColumn reads; text columns are
// copied into std::string (name) and read in place (day), as its users usually do.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

// Steps once through the result of kForwardSQL on a read-only connection and digests each row as
// it goes by. It sets no TimedSeconds. The statement is declared after the database, so it is
// finalized before the connection closes.
TScanResult SQLiteCppForwardScan(const std::string& Path) {
    try {
        SQLite::Database db(Path, SQLite::OPEN_READONLY);
        SQLite::Statement query(db, kForwardSQL);
        TScanResult out;
        while (query.executeStep()) {
            const int id = query.getColumn(0).getInt();
            const std::int64_t big = query.getColumn(1).getInt64();
            const double amount = query.getColumn(2).getDouble();
            const std::string name = query.getColumn(3).getString();
            const SQLite::Column day = query.getColumn(4);
            // The day text is a view into SQLite's own buffer, valid only until the statement is
            // stepped or reset, so it has to be consumed within this turn of the loop.
            out.Digest.AddRow(id, big, amount, name,
                              std::string_view(day.getText(), static_cast<std::size_t>(day.getBytes())));
            ++out.Rows;
        }
        return out;
    } catch (const SQLite::Exception& e) {
        // Rethrown as a plain std::runtime_error with the library's name in front, so that the
        // message shows which peer failed.
        throw std::runtime_error(std::string("SQLiteCpp: ") + e.what());
    }
}

// Elapsed seconds as a double, 250 ms being 0.25. The unnamed namespace lets other sources of the
// program define a helper of the same name.
double Since(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The peer's statement scans, its users' usual way: a Database and a Statement per task, its
// default open flags (read-write, SQLite's default threading mode) and exceptions for failures.
template <typename Body> TScanResult Guarded(Body&& B) {
    // Only SQLite::Exception is translated. The "no row" errors thrown by the scans are plain
    // std::runtime_error and pass through unchanged.
    try {
        return B();
    } catch (const SQLite::Exception& e) {
        throw std::runtime_error(std::string("SQLiteCpp: ") + e.what());
    }
}

// Digests the current row but does not count it; each caller raises Rows itself. It must run after
// a successful executeStep and before reset, because the day text is read in place.
void AddRow(SQLite::Statement& Query, TScanResult& Out) {
    const SQLite::Column day = Query.getColumn(4);
    Out.Digest.AddRow(Query.getColumn(0).getInt(), Query.getColumn(1).getInt64(), Query.getColumn(2).getDouble(),
                      Query.getColumn(3).getString(),
                      std::string_view(day.getText(), static_cast<std::size_t>(day.getBytes())));
}

TScanResult ConnectScan(const std::string& Path) {
    return Guarded([&] {
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kConnects; ++i) {
            // The connection closes at the end of each turn, when db goes out of scope, so the
            // clock covers both opening and closing.
            SQLite::Database db(Path, SQLite::OPEN_READWRITE);
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult InsertScan(const std::string& Path) {
    // Work happens in a separate file named after the process, leaving the database at Path
    // unwritten. A leftover is deleted first so that the table can be created.
    const std::string file = Path + ".sqlitecpp-insert." + std::to_string(::getpid());
    std::filesystem::remove(file);
    TScanResult out = Guarded([&] {
        TScanResult r;
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("CREATE TABLE bench_insert (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)");
        const auto start = std::chrono::steady_clock::now();
        {
            // The transaction begins here and rolls back in its destructor unless commit() was
            // reached, so an exception in the loop stores nothing. The statement is declared later
            // and is therefore finalized first.
            SQLite::Transaction tx(db);
            SQLite::Statement ins(db, "INSERT INTO bench_insert (id, big, amount, name, day) VALUES (?, ?, ?, ?, ?)");
            for (std::int64_t i = 0; i < kInserts; ++i) {
                const TBenchRow row = BenchRowAt(i);
                ins.bind(1, row.Id);
                // SQLiteCpp numbers parameters from 1. The cast picks the 64-bit overload of bind
                // whatever integer type Big has.
                ins.bind(2, static_cast<std::int64_t>(row.Big));
                ins.bind(3, row.Amount);
                ins.bind(4, row.Name);
                // bind copies the string, so the temporary returned by DayText may die at the end
                // of this line.
                ins.bind(5, row.DayText());
                ins.exec();
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so the next turn's bind calls depend on this.
                ins.reset();
            }
            tx.commit();
        }
        r.TimedSeconds = Since(start);
        // Runs after the clock has stopped, and takes the number of rows from the table itself.
        SQLite::Statement count(db, "SELECT count(*) FROM bench_insert");
        if (count.executeStep()) r.Rows = count.getColumn(0).getInt64();
        return r;
    });
    // The database was closed when the lambda returned, so its files can go now. Companion files
    // that SQLite has already deleted are no error for remove().
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    return out;
}

TScanResult KeyScan(const std::string& Path) {
    return Guarded([&] {
        SQLite::Database db(Path, SQLite::OPEN_READWRITE);
        const std::vector<std::int64_t> keys = StatementPositions(BenchRows(), kKeyReads);
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        // Preparing happens once, inside the clock. The appended condition needs a kForwardSQL
        // that does not already end in a clause of its own after the table.
        SQLite::Statement query(db, std::string(kForwardSQL) + " WHERE id = ?");
        for (const std::int64_t pos : keys) {
            // Keys are positions plus one, so position 0 reads id 1.
            query.bind(1, static_cast<std::int64_t>(pos + 1));
            if (!query.executeStep()) throw std::runtime_error("no row with key " + std::to_string(pos + 1));
            AddRow(query, out);
            // Comes after AddRow because it invalidates the column text, and before the next bind
            // because that needs a reset statement.
            query.reset();
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult OpenFirstScan(const std::string& Path) {
    return Guarded([&] {
        SQLite::Database db(Path, SQLite::OPEN_READWRITE);
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        SQLite::Statement query(db, kForwardSQL);
        for (int i = 0; i < kOpens; ++i) {
            if (!query.executeStep()) throw std::runtime_error("no first row");
            AddRow(query, out);
            // Drops the rest of the result, so the next executeStep runs the query from its start
            // and delivers the first row again.
            query.reset();
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

// Forward only, like raw SQLite: the reader keeps the row before the current one.
TScanResult LastPrevScan(const std::string& Path) {
    return Guarded([&] {
        SQLite::Database db(Path, SQLite::OPEN_READWRITE);
        // Day is a std::string here, not a view, since the kept row must outlive the step that
        // replaces SQLite's buffer.
        struct TKept {
            int Id = 0;
            std::int64_t Big = 0;
            double Amount = 0;
            std::string Name, Day;
        } cur, prev;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        SQLite::Statement query(db, kForwardSQL);
        while (query.executeStep()) {
            // Swapping moves the newer row to prev without copying its strings; cur then holds
            // stale values until all five fields are assigned. After rows 1 to 4, cur is row 4 and
            // prev is row 3.
            std::swap(prev, cur);
            cur.Id = query.getColumn(0).getInt();
            cur.Big = query.getColumn(1).getInt64();
            cur.Amount = query.getColumn(2).getDouble();
            cur.Name = query.getColumn(3).getString();
            cur.Day = query.getColumn(4).getString();
        }
        // Adds the last row, then the one before it. A result with a single row would leave prev
        // at its defaults, and it would still be counted.
        for (const TKept* k : {&cur, &prev}) {
            out.Digest.AddRow(k->Id, k->Big, k->Amount, k->Name, k->Day);
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

} // namespace

void RegisterSQLiteCppScans(TScanRegistry& Registry) {
    Registry.AddForward("SQLiteCpp (executeStep)", SQLiteCppForwardScan);
    // The scans are matched to their groups by position alone, and since their signatures are
    // identical a swapped pair would still compile.
    RegisterStatementGroups(Registry, "SQLiteCpp", ConnectScan, InsertScan, KeyScan, OpenFirstScan, LastPrevScan);
}

} // namespace orvan::bench
