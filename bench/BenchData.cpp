// Generation and validation of the cached benchmark file, and the value formulas both sides share.
#include "BenchData.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>

namespace orvan::bench {
namespace {

std::uint64_t SplitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct TDbCloser {
    void operator()(sqlite3* Db) const { sqlite3_close_v2(Db); }
};
struct TStmtFinalizer {
    void operator()(sqlite3_stmt* Stmt) const { sqlite3_finalize(Stmt); }
};
using TDb = std::unique_ptr<sqlite3, TDbCloser>;
using TStmt = std::unique_ptr<sqlite3_stmt, TStmtFinalizer>;

[[noreturn]] void Fail(sqlite3* Db, const std::string& What) {
    throw std::runtime_error(What + ": " + (Db ? sqlite3_errmsg(Db) : "out of memory"));
}

TDb Open(const std::string& Path, int Flags) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(Path.c_str(), &raw, Flags, nullptr);
    TDb db(raw);
    if (rc != SQLITE_OK) Fail(raw, "cannot open " + Path);
    return db;
}

void Exec(sqlite3* Db, const char* Sql) {
    if (sqlite3_exec(Db, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(Db, Sql);
}

TStmt Prepare(sqlite3* Db, const char* Sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(Db, Sql, -1, &raw, nullptr) != SQLITE_OK) Fail(Db, Sql);
    return TStmt(raw);
}

} // namespace

std::string TBenchRow::DayText() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", Year, Month, Day);
    return buf;
}

TBenchRow BenchRowAt(std::int64_t Index) {
    using namespace std::chrono;
    const auto i = static_cast<std::uint64_t>(Index);
    const std::uint64_t h1 = SplitMix(i * 4 + 1), h2 = SplitMix(i * 4 + 2), h3 = SplitMix(i * 4 + 3);

    TBenchRow row;
    row.Id = static_cast<std::int32_t>(Index + 1);
    row.Big = static_cast<std::int64_t>(h1);
    row.Amount = static_cast<double>(static_cast<std::int64_t>(h2 % 200000000) - 100000000) / 100.0;

    // Lengths spread over the whole VARCHAR(30) range, so short-string optimisations of the
    // peers are exercised as well as heap strings.
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    const std::size_t len = 5 + h3 % 26;
    row.Name.resize(len);
    std::uint64_t bits = h3;
    for (std::size_t k = 0; k < len; ++k) {
        if (k % 8 == 0) bits = SplitMix(bits + k);
        row.Name[k] = kAlphabet[(bits & 0xff) % (sizeof kAlphabet - 1)];
        bits >>= 8;
    }

    const year_month_day ymd{sys_days{year{1990} / January / 1} + days{static_cast<int>((h2 >> 32) % 14610)}};
    row.Year = static_cast<int>(ymd.year());
    row.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    row.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return row;
}

namespace {
void AddExpected(TRowDigest& Digest, std::int64_t Index) {
    const TBenchRow r = BenchRowAt(Index);
    Digest.AddRow(r.Id, r.Big, r.Amount, TRowDigest::HashText(r.Name), DateKey(r.Year, r.Month, r.Day));
}
} // namespace

TRowDigest ExpectedForwardDigest(std::int64_t Rows) {
    TRowDigest d;
    for (std::int64_t i = 0; i < Rows; ++i)
        AddExpected(d, i);
    return d;
}

TRowDigest ExpectedRandomDigest(std::span<const std::int64_t> Positions) {
    TRowDigest d;
    for (std::int64_t p : Positions)
        AddExpected(d, p);
    return d;
}

TRowDigest ExpectedAggregateDigest(std::int64_t Rows) {
    std::int64_t sum = 0;
    double max_amount = 0;
    std::size_t max_len = 0;
    std::int64_t min_day = 0;
    for (std::int64_t i = 0; i < Rows; ++i) {
        const TBenchRow r = BenchRowAt(i);
        sum += r.Big % 1000; // truncating, as SQLite's % is
        if (i == 0 || r.Amount > max_amount) max_amount = r.Amount;
        max_len = std::max(max_len, r.Name.size());
        const std::int64_t day = DateKey(r.Year, r.Month, r.Day);
        if (i == 0 || day < min_day) min_day = day;
    }
    TRowDigest d;
    if (Rows > 0)
        d.AddRow(static_cast<std::int32_t>(Rows), sum, max_amount, TRowDigest::HashText(std::to_string(max_len)),
                 min_day);
    return d;
}

std::vector<std::int64_t> RandomPositions(std::int64_t Rows, std::int64_t Moves, std::uint64_t Seed) {
    std::vector<std::int64_t> out;
    if (Rows <= 0 || Moves <= 0) return out;
    out.reserve(static_cast<std::size_t>(Moves));
    for (std::int64_t k = 0; k < Moves; ++k)
        out.push_back(static_cast<std::int64_t>(SplitMix(Seed ^ SplitMix(static_cast<std::uint64_t>(k))) %
                                                static_cast<std::uint64_t>(Rows)));
    return out;
}

std::string BenchDataPath(const std::string& DataDir, std::int64_t Rows) {
    return (std::filesystem::path(DataDir) /
            ("bench-" + std::to_string(Rows) + "-v" + std::to_string(kBenchDataVersion) + ".sqlite"))
        .string();
}

bool BenchDataIsCurrent(const std::string& Path, std::int64_t Rows) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(Path, ec)) return false;
    try {
        // Read-write, though nothing is written: the last connection of a WAL file to close
        // removes its -wal and -shm files only when it may write.
        TDb db = Open(Path, SQLITE_OPEN_READWRITE);
        TStmt version = Prepare(db.get(), "PRAGMA user_version");
        if (sqlite3_step(version.get()) != SQLITE_ROW ||
            sqlite3_column_int(version.get(), 0) != kBenchDataVersion)
            return false;
        TStmt count = Prepare(db.get(), "SELECT count(*), max(id) FROM bench_rows");
        if (sqlite3_step(count.get()) != SQLITE_ROW || sqlite3_column_int64(count.get(), 0) != Rows ||
            sqlite3_column_int64(count.get(), 1) != Rows)
            return false;
        if (Rows == 0) return true;
        // The last row is the one an interrupted or foreign writer would get wrong.
        TStmt last = Prepare(db.get(), "SELECT id, big, amount, name, day FROM bench_rows WHERE id = ?");
        sqlite3_bind_int64(last.get(), 1, Rows);
        if (sqlite3_step(last.get()) != SQLITE_ROW) return false;
        const TBenchRow want = BenchRowAt(Rows - 1);
        const auto text = [&](int col) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(last.get(), col));
            return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(last.get(), col)))
                     : std::string();
        };
        return sqlite3_column_int64(last.get(), 1) == want.Big &&
               sqlite3_column_double(last.get(), 2) == want.Amount && text(3) == want.Name &&
               text(4) == want.DayText();
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string EnsureBenchData(const std::string& DataDir, std::int64_t Rows, bool* Generated) {
    if (Generated) *Generated = false;
    // The id column is an INTEGER of 32 bits, the type the engine describes it with.
    if (Rows < 0 || Rows > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("row count must be between 0 and 2147483647");
    const std::string path = BenchDataPath(DataDir, Rows);
    if (BenchDataIsCurrent(path, Rows)) return path;

    std::filesystem::create_directories(DataDir);
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    std::filesystem::remove(tmp);
    try {
        TDb db = Open(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // The file is written in one go and renamed only when complete, so durability
        // of the intermediate states buys nothing.
        Exec(db.get(), "PRAGMA journal_mode = OFF");
        Exec(db.get(), "PRAGMA synchronous = OFF");
        Exec(db.get(), "CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                       "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)");
        Exec(db.get(), "BEGIN");
        TStmt ins =
            Prepare(db.get(), "INSERT INTO bench_rows (id, big, amount, name, day) VALUES (?, ?, ?, ?, ?)");
        for (std::int64_t i = 0; i < Rows; ++i) {
            const TBenchRow r = BenchRowAt(i);
            const std::string day = r.DayText();
            sqlite3_bind_int(ins.get(), 1, r.Id);
            sqlite3_bind_int64(ins.get(), 2, r.Big);
            sqlite3_bind_double(ins.get(), 3, r.Amount);
            sqlite3_bind_text(ins.get(), 4, r.Name.data(), static_cast<int>(r.Name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(ins.get(), 5, day.data(), static_cast<int>(day.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(ins.get()) != SQLITE_DONE) Fail(db.get(), "insert");
            sqlite3_reset(ins.get());
        }
        ins.reset();
        Exec(db.get(), "COMMIT");
        Exec(db.get(), ("PRAGMA user_version = " + std::to_string(kBenchDataVersion)).c_str());
        // The engine keeps its databases in WAL mode; the file every scan reads is kept so too
        // (the mode is stored in the file), so that raw SQLite reads as the engine's SQLite does.
        Exec(db.get(), "PRAGMA journal_mode = WAL");
        db.reset();
        // The log and index of the file this one replaces belong to that file: left in place they
        // would be read as part of the new one.
        std::filesystem::remove(path + "-wal");
        std::filesystem::remove(path + "-shm");
        std::filesystem::rename(tmp, path);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
    if (!BenchDataIsCurrent(path, Rows))
        throw std::runtime_error("generated file does not validate: " + path);
    if (Generated) *Generated = true;
    return path;
}

} // namespace orvan::bench
