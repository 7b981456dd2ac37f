// Qt SQL peer: a forward-only QSqlQuery on the QSQLITE driver, values read as QVariant and
// converted to Qt's native types (int, qlonglong, double, QString, QDate).
#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

// Reads the result of kForwardSQL in one pass and folds each row into the digest. The driver check
// comes first, then the read in a block of its own, then the removal of the named connection. It
// fills Digest and Rows but does not set TimedSeconds; the statement scans further down keep their
// own clock.
TScanResult QtForwardScan(const std::string& Path) {
    // The driver plugin is found through the application's library paths; the child owns
    // the only application object there is.
    static int argc = 1;
    // QCoreApplication keeps a reference to argc and uses the argv pointers for as long as it
    // lives, so all of them have static storage. The name is a writable array because argv holds
    // char*, not const char*.
    static char name[] = "orvan_bench";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // A missing plugin is reported as EScanUnavailable, while the failures thrown after this point
    // are plain std::runtime_error.
    if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
        throw EScanUnavailable("not installed: Qt's QSQLITE driver plugin (libqt6sql6-sqlite)");

    TScanResult out;
    {
        // The name "bench" is the key under which Qt keeps the connection in its own list. The
        // handle and the query live in this block so that both are gone before removeDatabase is
        // called.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(QString::fromStdString(Path));
        // Connect options are read by open(), so they must be set before it. With the read-only
        // flag a missing file makes open() fail instead of creating an empty database.
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (!db.open()) throw std::runtime_error("Qt open: " + db.lastError().text().toStdString());
        QSqlQuery query(db);
        // Must be set before exec. Without it the driver caches the rows already read so that the
        // query can move backwards, which adds memory and copying to the scan.
        query.setForwardOnly(true);
        if (!query.exec(QString::fromLatin1(kForwardSQL)))
            throw std::runtime_error("Qt exec: " + query.lastError().text().toStdString());
        while (query.next()) {
            const int id = query.value(0).toInt();
            const qlonglong big = query.value(1).toLongLong();
            const double amount = query.value(2).toDouble();
            const QString text = query.value(3).toString();
            const QDate day = query.value(4).toDate();
            // The view borrows the UTF-16 buffer of text, so text must stay alive and unchanged
            // until the hash is taken. The length comes from size(), not from a search for the
            // terminator.
            const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()),
                                            static_cast<std::size_t>(text.size()));
            // An empty or unparsable date gives an invalid QDate, which enters the digest as -1
            // instead of a date key.
            out.Digest.AddRow(id, big, amount, TRowDigest::HashText(units),
                              day.isValid() ? DateKey(day.year(), day.month(), day.day()) : -1);
            ++out.Rows;
        }
        // next() returns false both at the end of the rows and on an error, so only lastError
        // tells a complete scan from one that broke off.
        if (query.lastError().isValid())
            throw std::runtime_error("Qt next: " + query.lastError().text().toStdString());
    }
    // Qt warns that the connection is still in use if a QSqlDatabase or QSqlQuery for it exists at
    // this point.
    QSqlDatabase::removeDatabase("bench");
    return out;
}

// Seconds as a fraction, so 1500 ms gives 1.5. The steady clock does not jump when the system time
// is changed.
double Since(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The statement groups, Qt's usual way: one QSqlDatabase (the driver's default open, read-write),
// a prepared QSqlQuery with positional bindings executed again for each statement. The child
// owns the one application object, made before the clock starts.
template <typename Body> TScanResult WithDatabase(const std::string& File, Body&& B) {
    static int argc = 1;
    static char name[] = "orvan_bench";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (!QSqlDatabase::isDriverAvailable("QSQLITE"))
        throw EScanUnavailable("not installed: Qt's QSQLITE driver plugin (libqt6sql6-sqlite)");
    TScanResult out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(QString::fromStdString(File));
        // The body receives a configured but closed connection and must open it itself, which lets
        // the connect scan time the opening. Queries made in the body are its locals, so they are
        // destroyed before close() runs below.
        out = B(db);
        db.close();
    }
    QSqlDatabase::removeDatabase("bench");
    return out;
}

// The call under test is written as the first argument, so it has already run when the body reads
// lastError from the same query. What names the failed step in the message.
void Need(bool Ok, const QSqlQuery& Query, const char* What) {
    if (!Ok) throw std::runtime_error(std::string("Qt ") + What + ": " + Query.lastError().text().toStdString());
}

void Open(QSqlDatabase& Db) {
    if (!Db.open()) throw std::runtime_error("Qt open: " + Db.lastError().text().toStdString());
}

// Reads the current row, so next() must have returned true first. Columns are taken by position:
// id, big, amount, name, day. It also counts the row, so callers must not count it again.
void AddRow(const QSqlQuery& Query, TScanResult& Out) {
    const QString text = Query.value(3).toString();
    const QDate day = Query.value(4).toDate();
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    Out.Digest.AddRow(Query.value(0).toInt(), Query.value(1).toLongLong(), Query.value(2).toDouble(),
                      TRowDigest::HashText(units), day.isValid() ? DateKey(day.year(), day.month(), day.day()) : -1);
    ++Out.Rows;
}

TScanResult QtConnectScan(const std::string& Path) {
    return WithDatabase(Path, [](QSqlDatabase& db) {
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kConnects; ++i) {
            // Each turn opens and closes the same connection object, and both are inside the
            // clock. No SQL is run and the digest stays untouched; Rows counts the connections
            // made.
            Open(db);
            db.close();
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult QtInsertScan(const std::string& Path) {
    // The process id keeps runs in different processes from sharing a file. A leftover with the
    // same name is removed first, since CREATE TABLE would fail on a table that already exists.
    const std::string file = Path + ".qt-insert." + std::to_string(::getpid());
    std::filesystem::remove(file);
    TScanResult out = WithDatabase(file, [](QSqlDatabase& db) {
        Open(db);
        TScanResult r;
        {
            // Setup runs in its own block, so this query is destroyed before the clock starts.
            QSqlQuery q(db);
            Need(q.exec("PRAGMA journal_mode=WAL"), q, "journal mode");
            Need(q.exec("CREATE TABLE bench_insert (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                        "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)"),
                 q, "create");
        }
        const auto start = std::chrono::steady_clock::now();
        {
            // One transaction around all the inserts means one commit for the whole batch; without
            // it SQLite would commit after each statement.
            if (!db.transaction()) throw std::runtime_error("Qt transaction: " + db.lastError().text().toStdString());
            QSqlQuery ins(db);
            Need(ins.prepare("INSERT INTO bench_insert (id, big, amount, name, day) VALUES (?, ?, ?, ?, ?)"), ins,
                 "prepare");
            for (std::int64_t i = 0; i < kInserts; ++i) {
                const TBenchRow row = BenchRowAt(i);
                ins.bindValue(0, row.Id);
                // Qt numbers positional bindings from 0. The cast gives QVariant an exact
                // constructor match, because std::int64_t may be long, a different type from
                // qlonglong even at the same width.
                ins.bindValue(1, static_cast<qlonglong>(row.Big));
                ins.bindValue(2, row.Amount);
                ins.bindValue(3, QString::fromStdString(row.Name));
                ins.bindValue(4, QString::fromStdString(row.DayText()));
                Need(ins.exec(), ins, "insert");
            }
            if (!db.commit()) throw std::runtime_error("Qt commit: " + db.lastError().text().toStdString());
        }
        r.TimedSeconds = Since(start);
        // The count is read back from the table after the clock has stopped, so Rows reports what
        // was stored, not how often the loop ran.
        QSqlQuery count(db);
        Need(count.exec("SELECT count(*) FROM bench_insert") && count.next(), count, "count");
        r.Rows = count.value(0).toLongLong();
        return r;
    });
    // WAL mode keeps companion files beside the database. They may already be gone once the
    // connection is closed, and remove() just returns false for a missing file.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    return out;
}

TScanResult QtKeyScan(const std::string& Path) {
    return WithDatabase(Path, [](QSqlDatabase& db) {
        Open(db);
        // The positions are worked out before the clock starts, so only the preparation, the
        // lookups and the reading of rows are timed.
        const std::vector<std::int64_t> keys = StatementPositions(BenchRows(), kKeyReads);
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The condition is appended as text, so kForwardSQL must end where a WHERE clause can
        // follow.
        Need(q.prepare(QString::fromLatin1(kForwardSQL) + " WHERE id = ?"), q, "prepare");
        for (const std::int64_t pos : keys) {
            // Positions start at 0 and keys at 1: position 0 looks up id 1, position 41 looks up
            // id 42.
            q.bindValue(0, static_cast<qlonglong>(pos + 1));
            Need(q.exec(), q, "exec");
            if (!q.next()) throw std::runtime_error("no row with key " + std::to_string(pos + 1));
            AddRow(q, out);
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

TScanResult QtOpenFirstScan(const std::string& Path) {
    return WithDatabase(Path, [](QSqlDatabase& db) {
        Open(db);
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        Need(q.prepare(QString::fromLatin1(kForwardSQL)), q, "prepare");
        for (int i = 0; i < kOpens; ++i) {
            Need(q.exec(), q, "exec");
            if (!q.next()) throw std::runtime_error("no first row");
            AddRow(q, out);
            // Only the first row is wanted. finish() gives up the rest of the result but keeps the
            // statement prepared for the next exec.
            q.finish();
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

// Forward only: the reader keeps the row before the current one (QSqlRecord copies).
TScanResult QtLastPrevScan(const std::string& Path) {
    return WithDatabase(Path, [](QSqlDatabase& db) {
        Open(db);
        // Holds a row by value, because the query's own values change with each next().
        struct TKept {
            int Id = 0;
            qlonglong Big = 0;
            double Amount = 0;
            QString Name;
            QDate Day;
        } cur, prev;
        TScanResult out;
        const auto start = std::chrono::steady_clock::now();
        QSqlQuery q(db);
        q.setForwardOnly(true);
        Need(q.exec(QString::fromLatin1(kForwardSQL)), q, "exec");
        while (q.next()) {
            // After the swap prev holds the row just left, and cur holds the older one, which is
            // overwritten below. For rows A, B, C the pairs (prev, cur) become (default, A), (A,
            // B), (B, C).
            std::swap(prev, cur);
            cur.Id = q.value(0).toInt();
            cur.Big = q.value(1).toLongLong();
            cur.Amount = q.value(2).toDouble();
            cur.Name = q.value(3).toString();
            cur.Day = q.value(4).toDate();
        }
        // The last row goes in first, then the one before it. Both are added whatever the row
        // count, so with fewer than two rows the default values are digested as well.
        for (const TKept* k : {&cur, &prev}) {
            const std::u16string_view units(reinterpret_cast<const char16_t*>(k->Name.utf16()),
                                            static_cast<std::size_t>(k->Name.size()));
            out.Digest.AddRow(k->Id, k->Big, k->Amount, TRowDigest::HashText(units),
                              k->Day.isValid() ? DateKey(k->Day.year(), k->Day.month(), k->Day.day()) : -1);
            ++out.Rows;
        }
        out.TimedSeconds = Since(start);
        return out;
    });
}

} // namespace

void RegisterQtScans(TScanRegistry& Registry) {
    Registry.AddForward("Qt SQL (QSqlQuery forward-only)", QtForwardScan);
    // The five scans share one signature, so the compiler would accept them in a wrong order; keep
    // them as connect, insert, key, open first, last and previous.
    RegisterStatementGroups(Registry, "Qt SQL", QtConnectScan, QtInsertScan, QtKeyScan, QtOpenFirstScan,
                            QtLastPrevScan);
}

} // namespace orvan::bench
