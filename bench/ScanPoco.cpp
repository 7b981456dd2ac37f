// POCO Data peer over its SQLite connector: a Statement with into() bindings stepped one row per
// execute with range(0, 1), the connector's documented way to walk a result; dates bind to
// Poco::Data::Date, its native date.
#include <Poco/Data/Date.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Types.h>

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

// Each execute overwrites the same five locals with the next row, which goes into the digest
// before the following step. The locals are declared before the statement because into() keeps
// references to them. TimedSeconds stays untouched here, unlike in the statement scans below.
TScanResult PocoForwardScan(const std::string& Path) {
    using namespace Poco::Data::Keywords;
    try {
        // The session looks its connector up by the name "SQLite", so registration has to come
        // first.
        Poco::Data::SQLite::Connector::registerConnector();
        Poco::Data::Session session("SQLite", Path);
        int id = 0;
        Poco::Int64 big = 0;
        double amount = 0;
        std::string name;
        Poco::Data::Date day;
        Poco::Data::Statement select(session);
        select << kForwardSQL, into(id), into(big), into(amount), into(name), into(day), range(0, 1);
        TScanResult out;
        // The test comes before the execute because executing a finished statement runs it again
        // from the start.
        while (!select.done()) {
            // A count of zero means the locals were not filled. Without the break an empty table
            // would add one row of default values.
            if (select.execute() == 0) break;
            out.Digest.AddRow(id, big, amount, TRowDigest::HashText(name),
                              DateKey(day.year(), day.month(), day.day()));
            ++out.Rows;
        }
        return out;
    } catch (const Poco::Exception& e) {
        // what() of a POCO exception gives only the name of its type, so displayText carries the
        // actual message over.
        throw std::runtime_error("POCO: " + e.displayText());
    }
}

double Since(std::chrono::steady_clock::time_point Start) {
    // The steady clock is unaffected by changes to the system time. A span of 250 ms comes back as
    // 0.25.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The statement groups, POCO's usual way: a Session per task, one Statement with use() and
// into() bindings executed again for each statement (the bindings are read at each execute).
template <typename Body> TScanResult Guarded(Body&& B) {
    // Only POCO's exceptions are reworded; a std::runtime_error from the body, such as "no first
    // row", passes through unchanged.
    try {
        Poco::Data::SQLite::Connector::registerConnector();
        return B();
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("POCO: " + e.displayText());
    }
}

// The statements hold references to these fields, so a row must stay in place for as long as its
// statement is executed.
struct TPocoRow {
    int id = 0;
    Poco::Int64 big = 0;
    double amount = 0;
    std::string name;
    Poco::Data::Date day;
    void AddTo(TScanResult& Out) const {
        Out.Digest.AddRow(id, big, amount, TRowDigest::HashText(name), DateKey(day.year(), day.month(), day.day()));
        ++Out.Rows;
    }
};

TScanResult PocoConnectScan(const std::string& Path) {
    return Guarded([&] {
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kConnects; ++i) {
            // The session ends with each pass, so the clock covers closing as well as opening.
            Poco::Data::Session session("SQLite", Path);
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult PocoInsertScan(const std::string& Path) {
    using namespace Poco::Data::Keywords;
    // The process id keeps two runs at the same time from writing to one file.
    const std::string file = Path + ".poco-insert." + std::to_string(::getpid());
    std::filesystem::remove(file);
    TScanResult out = Guarded([&] {
        TScanResult r;
        Poco::Data::Session session("SQLite", file);
        // The journal mode cannot change to WAL inside a transaction, so this runs before begin().
        session << "PRAGMA journal_mode=WAL", now;
        session << "CREATE TABLE bench_insert (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                   "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)",
            now;
        int id = 0;
        Poco::Int64 big = 0;
        double amount = 0;
        std::string name, day;
        const auto start = std::chrono::steady_clock::now();
        // One transaction spans all the inserts; without it SQLite would commit each row on its
        // own. Begin and commit both lie inside the clock, creating the table does not.
        session.begin();
        Poco::Data::Statement ins(session);
        ins << "INSERT INTO bench_insert (id, big, amount, name, day) VALUES (?, ?, ?, ?, ?)", use(id), use(big),
            use(amount), use(name), use(day);
        for (std::int64_t i = 0; i < kInserts; ++i) {
            const TBenchRow row = BenchRowAt(i);
            id = row.Id;
            big = row.Big;
            amount = row.Amount;
            name = row.Name;
            day = row.DayText();
            ins.execute();
        }
        session.commit();
        r.TimedSeconds = Since(start);
        Poco::Int64 count = 0;
        // The row count is read back from the table, not taken from the loop, and after the clock
        // has stopped.
        session << "SELECT count(*) FROM bench_insert", into(count), now;
        r.Rows = count;
        return r;
    });
    // The session was local to the body and is closed by now. Removing a file that does not exist
    // is no error, so journal files SQLite has already deleted do no harm.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    return out;
}

TScanResult PocoKeyScan(const std::string& Path) {
    using namespace Poco::Data::Keywords;
    return Guarded([&] {
        Poco::Data::Session session("SQLite", Path);
        // The keys are worked out before the clock starts.
        const std::vector<std::int64_t> keys = StatementPositions(BenchRows(), kKeyReads);
        TPocoRow row;
        Poco::Int64 key = 0;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        Poco::Data::Statement sel(session);
        sel << std::string(kForwardSQL) + " WHERE id = ?", into(row.id), into(row.big), into(row.amount),
            into(row.name), into(row.day), use(key);
        for (const std::int64_t pos : keys) {
            // Positions count from 0 and ids from 1, so position 0 reads id 1.
            key = pos + 1;
            // With no match, row would still hold the values of the key before, so a count other
            // than 1 must not reach AddTo.
            if (sel.execute() != 1) throw std::runtime_error("no row with key " + std::to_string(key));
            row.AddTo(out);
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult PocoOpenFirstScan(const std::string& Path) {
    using namespace Poco::Data::Keywords;
    return Guarded([&] {
        Poco::Data::Session session("SQLite", Path);
        TPocoRow row;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kOpens; ++i) {
            // A limit of one row: the statement reads the first row and stops.
            Poco::Data::Statement sel(session);
            sel << kForwardSQL, into(row.id), into(row.big), into(row.amount), into(row.name), into(row.day),
                range(0, 1);
            if (sel.execute() != 1) throw std::runtime_error("no first row");
            row.AddTo(out);
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

// Forward only: the reader keeps the row before the current one.
TScanResult PocoLastPrevScan(const std::string& Path) {
    using namespace Poco::Data::Keywords;
    return Guarded([&] {
        Poco::Data::Session session("SQLite", Path);
        TPocoRow cur, prev, read;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        Poco::Data::Statement sel(session);
        sel << kForwardSQL, into(read.id), into(read.big), into(read.amount), into(read.name), into(read.day),
            range(0, 1);
        while (!sel.done()) {
            if (sel.execute() == 0) break;
            // For rows 1, 2, 3 the pair (prev, cur) ends the passes as (default, 1), (1, 2) and
            // (2, 3). The swap moves the old current row without copying its string. read is
            // copied and never swapped, as it is the row the statement fills.
            std::swap(prev, cur);
            cur = read;
        }
        // The last row goes in first, then the one before it, the order in which the engine's scan
        // fetches them.
        cur.AddTo(out);
        prev.AddTo(out);
        out.TimedSeconds = Since(start);
        return out;
    });
}

} // namespace

void RegisterPocoScans(TScanRegistry& Registry) {
    Registry.AddForward("POCO Data SQLite (range 0,1)", PocoForwardScan);
    // The five scans share one signature, so two of them swapped would still compile; keep the
    // order connect, insert, key, open first, last and previous.
    RegisterStatementGroups(Registry, "POCO Data", PocoConnectScan, PocoInsertScan, PocoKeyScan, PocoOpenFirstScan,
                            PocoLastPrevScan);
}

} // namespace orvan::bench
