// SOCI peer over its sqlite3 backend: a prepared statement with into() variables, fetched one row
// at a time (the common form) and 25 rows at a time into vectors (its bulk form, the same block
// size the engine's array fetch uses). Dates come back as std::tm, SOCI's native date.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

std::string ConnectString(const std::string& Path) {
    // SOCI's parameter parser takes quoted values, so a path with blanks stays one value.
    return "db=\"" + Path + "\" readonly=1";
}

// std::tm counts years from 1900 and months from 0, so tm_year 124, tm_mon 1, tm_mday 29 becomes
// DateKey(2024, 2, 29).
std::int64_t TmKey(const std::tm& T) {
    return DateKey(T.tm_year + 1900, T.tm_mon + 1, T.tm_mday);
}

// Fetches one row at a time into the same five variables, which are overwritten by each fetch.
// They are declared before the statement because it refers to them for as long as it lives.
TScanResult SociRowScan(const std::string& Path) {
    soci::session sql(*soci::factory_sqlite3(), ConnectString(Path));
    int id = 0;
    long long big = 0;
    double amount = 0;
    std::string name;
    std::tm day{};
    // The parentheses are needed: without them the commas would separate declarators instead of
    // chaining the into() elements onto the prepared query.
    soci::statement st = (sql.prepare << kForwardSQL, soci::into(id), soci::into(big), soci::into(amount),
                          soci::into(name), soci::into(day));
    // Called without an argument, execute moves no data; the first row arrives with the first
    // fetch.
    st.execute();
    TScanResult out;
    while (st.fetch()) {
        out.Digest.AddRow(id, big, amount, TRowDigest::HashText(name), TmKey(day));
        ++out.Rows;
    }
    return out;
}

// The same scan in blocks: each fetch fills five parallel vectors, where index i in all of them
// belongs to one row.
TScanResult SociBulkScan(const std::string& Path) {
    constexpr std::size_t kBlock = 25;
    soci::session sql(*soci::factory_sqlite3(), ConnectString(Path));
    // The size of the vectors tells SOCI how many rows to fetch at once. All five must be equally
    // long, or SOCI throws.
    std::vector<int> ids(kBlock);
    std::vector<long long> bigs(kBlock);
    std::vector<double> amounts(kBlock);
    std::vector<std::string> names(kBlock);
    std::vector<std::tm> days(kBlock);
    soci::statement st = (sql.prepare << kForwardSQL, soci::into(ids), soci::into(bigs), soci::into(amounts),
                          soci::into(names), soci::into(days));
    st.execute();
    TScanResult out;
    while (st.fetch()) {
        // The bound is the size after the fetch, not kBlock, so a short last block is read
        // correctly: 60 rows arrive as 25, 25 and 10.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out.Digest.AddRow(ids[i], bigs[i], amounts[i], TRowDigest::HashText(names[i]), TmKey(days[i]));
            ++out.Rows;
        }
        // fetch shrinks the vectors to the rows it read; the next block needs the room again.
        ids.resize(kBlock);
        // Each vector has to grow back along with ids, since the next fetch again expects equal
        // sizes.
        bigs.resize(kBlock);
        amounts.resize(kBlock);
        names.resize(kBlock);
        days.resize(kBlock);
    }
    return out;
}

// Takes the difference on the monotonic clock, in fractional seconds.
double Since(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The statement groups, SOCI's usual way: a session per task (read-write, the backend's default
// open), one prepared statement with into() and use() variables, executed again for each row.
template <typename Body> TScanResult Guarded(Body&& B) {
    // Puts the library's name before SOCI's own message. Other exceptions, such as the missing-row
    // errors below, leave unchanged.
    try {
        return B();
    } catch (const soci::soci_error& e) {
        throw std::runtime_error(std::string("SOCI: ") + e.what());
    }
}

// Without the readonly parameter the backend opens the file for writing and creates it if it does
// not exist, which the insert scan relies on.
std::string WriteConnectString(const std::string& Path) {
    return "db=\"" + Path + "\"";
}

// One row's values as SOCI reads them.
struct TSociRow {
    // These members are bound by address through into(), so a row that a statement reads into must
    // stay in place while that statement exists.
    int id = 0;
    long long big = 0;
    double amount = 0;
    std::string name;
    std::tm day{};
    // Digests and counts in one step, so callers leave Rows alone.
    void AddTo(TScanResult& Out) const {
        Out.Digest.AddRow(id, big, amount, TRowDigest::HashText(name), TmKey(day));
        ++Out.Rows;
    }
};

TScanResult SociConnectScan(const std::string& Path) {
    return Guarded([&] {
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kConnects; ++i) {
            // The session closes at the end of each turn, so opening and closing are both timed;
            // no query is run and Rows counts the sessions.
            soci::session sql(*soci::factory_sqlite3(), WriteConnectString(Path));
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult SociInsertScan(const std::string& Path) {
    // A private file per process, removed up front in case an earlier run with the same id left
    // one behind.
    const std::string file = Path + ".soci-insert." + std::to_string(::getpid());
    std::filesystem::remove(file);
    TScanResult out = Guarded([&] {
        TScanResult r;
        soci::session sql(*soci::factory_sqlite3(), WriteConnectString(file));
        sql << "PRAGMA journal_mode=WAL";
        sql << "CREATE TABLE bench_insert (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
               "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)";
        // The use() elements below refer to these variables, so they are declared outside the
        // block and outlive the statement.
        int id = 0;
        long long big = 0;
        double amount = 0;
        std::string name, day;
        const auto start = std::chrono::steady_clock::now();
        {
            // Rolls back when destroyed unless commit() was called, so a failed insert leaves no
            // partial batch. It also spares a commit for each row.
            soci::transaction tr(sql);
            soci::statement ins = (sql.prepare << "INSERT INTO bench_insert (id, big, amount, name, day) "
                                                  "VALUES (:id, :big, :amount, :name, :day)",
                                   soci::use(id), soci::use(big), soci::use(amount), soci::use(name), soci::use(day));
            for (std::int64_t i = 0; i < kInserts; ++i) {
                const TBenchRow row = BenchRowAt(i);
                // The bound variables are filled before execute, which reads their current values
                // each time; nothing is bound again inside the loop.
                id = row.Id;
                big = row.Big;
                amount = row.Amount;
                name = row.Name;
                day = row.DayText();
                // The argument true asks for data exchange, and this is what carries the
                // variables' values into the statement.
                ins.execute(true);
            }
            tr.commit();
        }
        r.TimedSeconds = Since(start);
        long long count = 0;
        // The query runs when this full expression ends, so count holds its result only from the
        // next statement on.
        sql << "SELECT count(*) FROM bench_insert", soci::into(count);
        r.Rows = count;
        return r;
    });
    // Runs after the session inside the lambda has closed. A companion file that no longer exists
    // is simply skipped.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    return out;
}

TScanResult SociKeyScan(const std::string& Path) {
    return Guarded([&] {
        soci::session sql(*soci::factory_sqlite3(), WriteConnectString(Path));
        const std::vector<std::int64_t> keys = StatementPositions(BenchRows(), kKeyReads);
        TSociRow row;
        long long key = 0;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        // Five into() elements match the selected columns in order, and use() supplies the key.
        // The appended condition requires that kForwardSQL can take a WHERE at its end.
        soci::statement st = (sql.prepare << std::string(kForwardSQL) + " WHERE id = :k", soci::into(row.id),
                              soci::into(row.big), soci::into(row.amount), soci::into(row.name), soci::into(row.day),
                              soci::use(key));
        for (const std::int64_t pos : keys) {
            // The assignment alone changes the lookup, because use(key) refers to this variable.
            // Position 9 becomes key 10.
            key = pos + 1;
            // With true, execute also fetches the first row into row and returns false if there
            // was none, so no separate fetch is needed.
            if (!st.execute(true)) throw std::runtime_error("no row with key " + std::to_string(key));
            row.AddTo(out);
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult SociOpenFirstScan(const std::string& Path) {
    return Guarded([&] {
        soci::session sql(*soci::factory_sqlite3(), WriteConnectString(Path));
        TSociRow row;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        soci::statement st = (sql.prepare << kForwardSQL, soci::into(row.id), soci::into(row.big),
                              soci::into(row.amount), soci::into(row.name), soci::into(row.day));
        for (int i = 0; i < kOpens; ++i) {
            // Each execution starts the query afresh and fetches just its first row; the remaining
            // rows are never asked for.
            if (!st.execute(true)) throw std::runtime_error("no first row");
            row.AddTo(out);
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

// Forward only: the reader keeps the row before the current one.
TScanResult SociLastPrevScan(const std::string& Path) {
    return Guarded([&] {
        soci::session sql(*soci::factory_sqlite3(), WriteConnectString(Path));
        // Only read is bound to the statement; cur and prev are plain copies that later fetches do
        // not touch.
        TSociRow cur, prev, read;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        soci::statement st = (sql.prepare << kForwardSQL, soci::into(read.id), soci::into(read.big),
                              soci::into(read.amount), soci::into(read.name), soci::into(read.day));
        st.execute();
        while (st.fetch()) {
            // Moves the newest kept row to prev, then overwrites cur with a copy of read. After
            // rows A, B, C, cur is C and prev is B.
            std::swap(prev, cur);
            cur = read;
        }
        // The last row is added before its predecessor, and both are added even if the query
        // returned fewer than two rows.
        cur.AddTo(out);
        prev.AddTo(out);
        out.TimedSeconds = Since(start);
        return out;
    });
}

} // namespace

void RegisterSociScans(TScanRegistry& Registry) {
    Registry.AddForward("SOCI sqlite3 (row into)", SociRowScan);
    Registry.AddForward("SOCI sqlite3 (bulk into, 25 rows)", SociBulkScan);
    // The order of the five functions decides which group each one is filed under, and a mix-up
    // would not be caught by the compiler.
    RegisterStatementGroups(Registry, "SOCI", SociConnectScan, SociInsertScan, SociKeyScan, SociOpenFirstScan,
                            SociLastPrevScan);
}

} // namespace orvan::bench
