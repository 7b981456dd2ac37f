// Online backup through db_backup, driven exactly as the session component drives it (begin, each
// file opened and read page by page, the log read with rename-read, -242 retried, end): every
// backup type, the copy restored and compared table by table with the database as it was when the
// backup began, also while a second connection writes; an aborting handler; db_delete_file's limits.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

using BackupFn = void (*)(SQLCA*, int, int, std::uint32_t, SQLDA*);
using DeleteFn = void (*)(SQLCA*, const char*);

// Only the two plain log types, btRenameLog and btRestartLog, write no file at the destination.
// The full types copy the database files first and the log last.
enum BackupType : std::uint8_t {
    btFull,
    btFullRenameLog,
    btRenameLog,
    btFullRenameLocalLog,
    btRenameLocalLog,
    btFullRestartLog,
    btRestartLog
};

// The component's backup sequence over the raw entry points.
struct Driver {
    // Both entry points are looked up by name and cast, so a changed signature shows only at run
    // time. BackupFixture::SetUp checks that db_backup was found before a test body uses a Driver.
    explicit Driver(Client& client)
        : c(client), backup(reinterpret_cast<BackupFn>(client.Lib.Symbol("db_backup"))),
          del(reinterpret_cast<DeleteFn>(client.Lib.Symbol("db_delete_file"))) {}

    // Held by reference: the client must outlive the Driver. Every answer arrives in c.Ca and the
    // next call overwrites it, so values needed later are copied out first.
    Client& c;
    BackupFn backup;
    DeleteFn del;
    // Runs after the page has been handled, with a page number counted from 1, also for types that
    // write no file.
    std::function<bool(const std::string& file, int page, int pages)> on_page; // true: abort
    std::function<void()> on_retry;                                            // after each -242
    // Counts over the Driver's whole life, so all files and runs share one budget: 250 waits of 20
    // ms are about five seconds.
    int retries = 0;
    int last_code = 0;
    std::string last_error;
    std::vector<std::string> written; // destination files in order

    // Codes 0 and 122 both count as success. A success leaves last_error alone, so the text can
    // stem from an earlier step, such as the open that ended the file loop.
    bool Check() {
        last_code = c.Ca.sqlcode;
        if (last_code == 0 || last_code == 122) return true;
        last_error = c.Message();
        return false;
    }
    // Takes the bare file name out of the message area of the latest call. The area is not read as
    // a terminated string: its length is sqlerrml, a negative length counts as empty, and trailing
    // blanks are cut.
    std::string AreaName() const {
        std::string n(c.Ca.sqlerrmc, static_cast<std::size_t>(std::max<int>(0, c.Ca.sqlerrml)));
        while (!n.empty() && n.back() == ' ')
            n.pop_back();
        return fs::path(n).filename().string();
    }

    // Copies one file: 0 and up for database files, -1, or -2 for the log. The variable in da must
    // point at buf, because the engine fills the page through da and this method reads it from
    // buf. If the open fails, nothing is closed.
    bool Step(int n, BackupType type, const std::string& path, SQLDA* da, std::vector<char>& buf) {
        backup(&c.Ca, 2, n, 0, nullptr);
        if (!Check()) return false;
        // The page count and the file name must be taken from the open's answer now, before the
        // first read replaces it.
        const int pages = c.Ca.sqlerrd[2];
        const std::string dest = path + AreaName();
        bool ok = true;
        {
            // The stream lives in this inner block so that the copy is flushed and closed before
            // it may be renamed further down.
            std::ofstream out;
            const bool write = type != btRenameLog && type != btRestartLog;
            if (write) {
                out.open(dest, std::ios::binary | std::ios::trunc);
                written.push_back(dest);
            }
            // Code 6 is the rename-read and applies to the log alone. With btFull, file -2 is read
            // with 3 and the log stays as it is; with the other six types it is read with 6.
            const int code = n == -2 && type != btFull ? 6 : 3;
            for (int p = 0; p < pages && ok; ++p) {
                backup(&c.Ca, code, n, static_cast<std::uint32_t>(p), da);
                // The component retries without limit; a test gives up after a few seconds.
                while (c.Ca.sqlcode == -242 && retries < 250) {
                    // Counted before the handler runs, so on_retry sees 1 at the first wait. The
                    // same page is then asked for again; once the budget is used up, Check below
                    // reports the -242 as a failure.
                    ++retries;
                    if (on_retry) on_retry();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    backup(&c.Ca, code, n, static_cast<std::uint32_t>(p), da);
                }
                if (!Check()) {
                    ok = false;
                    break;
                }
                // The buffer starts with a two-byte length and the page follows it. memcpy reads
                // the length without relying on the alignment of a char buffer.
                std::uint16_t count = 0;
                std::memcpy(&count, buf.data(), 2);
                if (write) out.write(buf.data() + 2, count);
                if (on_page && on_page(dest, p + 1, pages)) {
                    // Code 0 with a text set tells an abort by the handler from an error of the
                    // engine.
                    last_code = 0;
                    last_error = "User aborted backup operation.";
                    ok = false;
                }
            }
        }
        // This relies on the last rename-read having left the old log's name in the message area,
        // so no other db_backup call may come between.
        if (ok && n == -2) {
            if (type == btFullRestartLog || type == btRestartLog) {
                // The name is copied first because del receives the same c.Ca and puts its own
                // answer there.
                const std::string old(c.Ca.sqlerrmc, static_cast<std::size_t>(c.Ca.sqlerrml));
                del(&c.Ca, old.c_str());
                ok = Check();
            } else if (type == btFullRenameLocalLog || type == btRenameLocalLog) {
                std::error_code ec;
                // dest still holds the name from the open, while AreaName now gives the old log's
                // name: test.log becomes a name of eight digits and .log, the same as on the
                // server side.
                fs::rename(dest, path + AreaName(), ec);
                if (ec) {
                    last_error = "Unable to rename local transaction log.";
                    ok = false;
                } else {
                    written.back() = path + AreaName();
                }
            }
        }
        // Close is sent after a failed or aborted read as well. Its answer is not checked, so
        // last_code and last_error keep the reason for the failure.
        backup(&c.Ca, 4, n, 0, nullptr);
        return ok;
    }

    // Begin, the steps for the type, then end. If begin is refused, neither a step nor the end is
    // sent.
    bool Run(std::string path, BackupType type) {
        std::replace(path.begin(), path.end(), '\\', '/');
        // The separator is needed because Step joins path and file name directly. An empty path
        // stays empty and means the current directory.
        if (!path.empty() && path.back() != '/') path += '/';
        backup(&c.Ca, 1, 0, 0, nullptr);
        if (!Check()) return false;
        const int page = c.Ca.sqlerrd[2];
        // Two bytes more than a page for the length in front: a page of 4096 bytes needs 4098. The
        // descriptor keeps a pointer to this memory, so the vector must not be resized during the
        // run.
        std::vector<char> buf(static_cast<std::size_t>(page) + 2);
        Sqlda da(c.Lib, 1);
        da->sqld = 1;
        da.Var(0).sqltype = DT_BINARY;
        da.Var(0).sqllen = static_cast<std::uint16_t>(page + 2);
        da.Var(0).sqldata = buf.data();
        bool result = false;
        if (type == btRenameLog || type == btRenameLocalLog || type == btRestartLog) {
            result = Step(-2, type, path, da.get(), buf);
        } else {
            bool any = false;
            // Stopping is the normal end of this loop: the first number without a file fails to
            // open. With a single database file, 0 is copied and 1 answers 100.
            for (int n = 0; n <= 12; ++n) {
                if (!Step(n, type, path, da.get(), buf)) break;
                any = true;
            }
            // Without a copied database file the log is left untouched, so an abort in file 0
            // renames and deletes nothing.
            if (any) {
                Step(-1, type, path, da.get(), buf);
                Step(-2, type, path, da.get(), buf);
            }
            // For the full types the result says that at least one database file was copied. The
            // outcome of the last two steps shows in last_code and in the files on disk.
            result = any;
        }
        // Sent after failures too, so that the same connection can begin another backup.
        backup(&c.Ca, 5, 0, 0, nullptr);
        return result;
    }
};

using Tables = std::map<std::string, std::vector<std::string>>;

// Every table of a database file, row by row in rowid order, read with SQLite directly.
Tables ReadTables(const std::string& file) {
    Tables out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // Recorded without ending the test, since this function returns a value. The caller gets
        // an empty map.
        ADD_FAILURE() << "cannot open " << file;
        // SQLite usually hands out a handle even when opening fails, and it has to be closed as
        // well.
        sqlite3_close(db);
        return out;
    }
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const auto& n : names) {
        // Creates the entry before any row is read, so an empty table also takes part in the
        // comparison.
        auto& rows = out[n];
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + n + "\"").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                // NULL gets its own text to tell it from an empty string: the row (1, NULL)
                // becomes 1|<null>|.
                row += (t ? reinterpret_cast<const char*>(t) : "<null>");
                row += '|';
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

struct BackupFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), price NUMERIC(10,2))"),
                  0);
        ASSERT_EQ(c.Exec("CREATE TABLE notes (n INTEGER, body LONG VARCHAR)"), 0);
        // Each price is the id plus 0.25, which lets one query check all 300 rows of a restored
        // copy.
        for (int i = 1; i <= 300; ++i)
            ASSERT_EQ(c.Exec("INSERT INTO items VALUES (" + std::to_string(i) + ", 'item " +
                             std::to_string(i) + "', " + std::to_string(i) + ".25)"),
                      0);
        // Longer than a 4096-byte page, so the value spans several pages and a lost or swapped
        // page would damage it.
        ASSERT_EQ(c.Exec("INSERT INTO notes VALUES (1, REPEAT('x', 20000))"), 0);
        // ReadTables opens the file through a connection of its own and sees committed rows only.
        ASSERT_EQ(c.Commit(), 0);
        ASSERT_NE(Driver(c).backup, nullptr);
        dest = db.Dir.File("backup");
        fs::create_directory(dest);
    }
    void TearDown() override {
        c.Disconnect();
        c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str());
    }
    std::string Wal() const { return db.File + "-wal"; }

    // Declared before the client, so it is destroyed after it.
    TestDatabase db;
    Client c;
    std::string dest;
};

// What each type must leave behind. The test derives the rest: test.log is expected at the
// destination only with local_log set and local_renamed clear.
struct TypeCase {
    const char* name;
    BackupType type;
    bool database_copied;
    bool local_log;      // a copy of the log is written
    bool local_renamed;  // ... and renamed to the old log's name
    bool server_old_log; // the old log stays beside the database
    bool renames;        // the log is folded into the database and starts empty
};

const TypeCase kTypes[] = {
    {"Full", btFull, true, true, false, false, false},
    {"FullRenameLog", btFullRenameLog, true, true, false, true, true},
    {"RenameLog", btRenameLog, false, false, false, true, true},
    {"FullRenameLocalLog", btFullRenameLocalLog, true, true, true, true, true},
    {"RenameLocalLog", btRenameLocalLog, false, true, true, true, true},
    {"FullRestartLog", btFullRestartLog, true, true, false, false, true},
    {"RestartLog", btRestartLog, false, false, false, false, true},
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const TypeCase& k, std::ostream* os) {
    *os << k.name;
}

class BackupTypes : public BackupFixture, public ::testing::WithParamInterface<TypeCase> {};

std::vector<std::string> OldLogs(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        // The length is tested first, which keeps substr(8) and the range of eight characters
        // within the name. The current log, test.log, has only eight characters and does not
        // match.
        if (n.size() == 12 && n.substr(8) == ".log" && std::all_of(n.begin(), n.begin() + 8, ::isdigit))
            out.push_back(e.path().string());
    }
    return out;
}

TEST_P(BackupTypes, DoesWhatItsTypeSaysAndTheCopyIsTheDatabase) {
    const TypeCase& k = GetParam();
    const Tables before = ReadTables(db.File);
    Driver d(c);
    const bool ok = d.Run(dest + "\\", k.type); // backslashes and no trailing separator are accepted
    // Log-only types answer the outcome of their log step.
    EXPECT_TRUE(ok) << d.last_code << " " << d.last_error;

    EXPECT_EQ(fs::exists(dest + "/test.db"), k.database_copied);
    if (k.database_copied) {
        EXPECT_EQ(ReadTables(dest + "/test.db"), before);
        // The copy is a database of this engine: it opens and answers queries.
        Client r;
        // A new engine name together with the copy's path opens the copy, not the database that is
        // still running.
        ASSERT_EQ(r.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + UniqueName("restored") + ";DBF=" + dest +
                            "/test.db"),
                  0)
            << r.Message();
        EXPECT_EQ(r.Scalar("SELECT count(*) FROM items"), "300");
        EXPECT_EQ(r.Scalar("SELECT count(*) FROM items WHERE price = id + 0.25"), "300");
        EXPECT_EQ(r.Scalar("SELECT length(body) FROM notes"), "20000");
    }
    EXPECT_EQ(fs::exists(dest + "/test.log"), k.local_log && !k.local_renamed);
    const auto local_old = OldLogs(dest);
    EXPECT_EQ(local_old.size(), k.local_renamed ? 1u : 0u);
    const auto server_old = OldLogs(db.Dir.Path);
    EXPECT_EQ(server_old.size(), k.server_old_log ? 1u : 0u);
    // The size checks above do not end the test, so both lists are tested again before their first
    // elements are used.
    if (k.local_renamed && !server_old.empty() && !local_old.empty()) {
        EXPECT_EQ(fs::path(local_old[0]).filename(), fs::path(server_old[0]).filename());
    }
    if (k.renames) {
        std::error_code ec;
        // With an error code passed in, a missing file gives the largest value instead of an
        // exception, and the comparison fails.
        EXPECT_EQ(fs::file_size(Wal(), ec), 0u) << "the log starts empty after the rename";
    }
    // The database goes on working after the backup.
    EXPECT_EQ(c.Exec("INSERT INTO items VALUES (1000, 'after', 1)"), 0);
    EXPECT_EQ(c.Commit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, BackupTypes, ::testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupFixture, CopyIsTheDatabaseOfTheMomentTheBackupBeganWhileAnotherConnectionWrites) {
    const Tables before = ReadTables(db.File);
    Client w;
    ASSERT_EQ(w.Connect(db.ConnectString()), 0) << w.Message();
    Driver d(c);
    int writes = 0;
    // Pages 1, 3, 5 and so on each trigger one round, up to 20. The first round inserts id 5001,
    // deletes id 201 and creates table t1.
    d.on_page = [&](const std::string&, int page, int) {
        // Between the pages another connection changes, adds and removes rows and commits.
        if (page % 2 == 1 && writes < 20) {
            ++writes;
            EXPECT_EQ(w.Exec("UPDATE items SET price = price + 1000 WHERE id <= 100"), 0) << w.Message();
            EXPECT_EQ(w.Exec("INSERT INTO items VALUES (" + std::to_string(5000 + writes) + ", 'new', 1)"),
                      0);
            EXPECT_EQ(w.Exec("DELETE FROM items WHERE id = " + std::to_string(200 + writes)), 0);
            EXPECT_EQ(w.Exec("CREATE TABLE t" + std::to_string(writes) + " (a INT)"), 0);
            EXPECT_EQ(w.Commit(), 0);
        }
        return false;
    };
    ASSERT_TRUE(d.Run(dest, btFull)) << d.last_error;
    // Without at least one write the comparison below would prove nothing.
    EXPECT_GT(writes, 0);
    EXPECT_EQ(ReadTables(dest + "/test.db"), before);
    EXPECT_NE(ReadTables(db.File), before) << "the writes did reach the database itself";
}

TEST_F(BackupFixture, LogRenameWaitsForAnotherConnectionsOpenTransaction) {
    Client w;
    ASSERT_EQ(w.Connect(db.ConnectString()), 0) << w.Message();
    ASSERT_EQ(w.Exec("INSERT INTO items VALUES (9999, 'uncommitted', 1)"), 0);
    const Tables before = ReadTables(db.File);
    Driver d(c);
    // -242 is answered while the transaction is open; once it is committed the rename goes through.
    d.on_retry = [&] {
        if (d.retries == 3) {
            EXPECT_EQ(w.Commit(), 0);
        }
    };
    ASSERT_TRUE(d.Run(dest, btFullRenameLog)) << d.last_error;
    EXPECT_GE(d.retries, 3);
    EXPECT_EQ(ReadTables(dest + "/test.db"), before) << "the uncommitted row is not in the copy";
    EXPECT_EQ(OldLogs(db.Dir.Path).size(), 1u);
    EXPECT_EQ(c.Scalar("SELECT name FROM items WHERE id = 9999"), "uncommitted");
}

TEST_F(BackupFixture, OwnOpenCursorDoesNotHoldTheLogRenameForever) {
    std::int16_t number = 0;
    ASSERT_EQ(c.OpenCursor("held", "SELECT id FROM items ORDER BY id", CUR_READONLY | CUR_NOSCROLL, number),
              0)
        << c.Message();
    char buf[32] = {};
    Sqlda da(c.Lib, 1);
    da->sqld = 1;
    da.Var(0).sqltype = DT_STRING;
    da.Var(0).sqllen = sizeof buf;
    da.Var(0).sqldata = buf;
    c.A.dbpp_fetch(&c.Ca, "held", CUR_RELATIVE, 1, da.get(), 0, 0);
    ASSERT_EQ(c.Code(), 0);
    EXPECT_STREQ(buf, "1");
    Driver d(c);
    ASSERT_TRUE(d.Run(dest, btFullRenameLog)) << d.last_code << " " << d.last_error;
    // A -242 caused by the connection's own cursor would be counted here.
    EXPECT_EQ(d.retries, 0);
    EXPECT_EQ(OldLogs(db.Dir.Path).size(), 1u);
    // The cursor reads on where it stood.
    c.A.dbpp_fetch(&c.Ca, "held", CUR_RELATIVE, 1, da.get(), 0, 0);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_STREQ(buf, "2");
    c.A.dbpp_close(&c.Ca, "held");
    c.Drop(number);
}

TEST_F(BackupFixture, HandlerThatAbortsOnTheFirstPageEndsTheBackup) {
    Driver d(c);
    int calls = 0;
    // True on the first call only; a later call would let the copy go on, and the count below
    // would show it.
    d.on_page = [&](const std::string&, int, int) { return ++calls == 1; };
    // This type would rename and then delete the log if it got that far, so an untouched log
    // proves that the abort stopped the sequence.
    EXPECT_FALSE(d.Run(dest, btFullRestartLog));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.last_error, "User aborted backup operation.");
    EXPECT_TRUE(OldLogs(db.Dir.Path).empty()) << "nothing was renamed";
    // The backup was ended: a new one begins and completes.
    Driver again(c);
    EXPECT_TRUE(again.Run(dest, btFull)) << again.last_error;
    EXPECT_EQ(ReadTables(dest + "/test.db"), ReadTables(db.File));
}

TEST_F(BackupFixture, OperationCodesAndTheirAnswers) {
    Driver d(c);
    auto b = d.backup;
    std::vector<char> buf(64);
    Sqlda da(c.Lib, 1);
    da->sqld = 1;
    da.Var(0).sqltype = DT_BINARY;
    da.Var(0).sqllen = 64; // smaller than a page
    da.Var(0).sqldata = buf.data();

    b(&c.Ca, 2, 0, 0, nullptr);
    EXPECT_EQ(c.Code(), -130) << "open before begin";
    b(&c.Ca, 1, 0, 0, nullptr);
    ASSERT_EQ(c.Code(), 0);
    const int page = c.Ca.sqlerrd[2];
    EXPECT_EQ(page, 4096);
    b(&c.Ca, 2, 0, 0, nullptr);
    ASSERT_EQ(c.Code(), 0);
    const int pages = c.Ca.sqlerrd[2];
    EXPECT_GT(pages, 1);
    EXPECT_EQ(std::string(c.Ca.sqlerrmc, static_cast<std::size_t>(c.Ca.sqlerrml)), db.File);
    b(&c.Ca, 3, 0, 0, da.get());
    EXPECT_EQ(c.Code(), -758) << "a buffer smaller than a page is refused, not overrun";
    // The vector starts zeroed, so a changed last byte would betray a partial write.
    EXPECT_EQ(buf[63], 0);
    b(&c.Ca, 3, -2, 0, da.get());
    EXPECT_EQ(c.Code(), -130) << "reading a file that is not open";
    b(&c.Ca, 4, 0, 0, nullptr);
    EXPECT_EQ(c.Code(), 0);
    // 100 is the answer for a file the database does not have; Driver::Run relies on it to end its
    // loop.
    for (int n : {1, 12, -1}) {
        b(&c.Ca, 2, n, 0, nullptr);
        EXPECT_EQ(c.Code(), 100) << "file " << n;
    }
    b(&c.Ca, 9, 0, 0, nullptr);
    EXPECT_EQ(c.Code(), -130);
    b(&c.Ca, 5, 0, 0, nullptr);
    EXPECT_EQ(c.Code(), 0);
    b(&c.Ca, 2, 0, 0, nullptr);
    EXPECT_EQ(c.Code(), -130) << "open after end";
}

TEST_F(BackupFixture, OnlyDbaMayBackUpAndDeleteFileRemovesOnlyOldLogs) {
    ASSERT_EQ(c.Exec("GRANT CONNECT TO clerk IDENTIFIED BY 'clerk-pw'"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    Client clerk;
    ASSERT_EQ(clerk.Connect("UID=clerk;PWD=clerk-pw;ENG=" + db.Server + ";DBF=" + db.File), 0)
        << clerk.Message();
    Driver d(clerk);
    EXPECT_FALSE(d.Run(dest, btFull));
    EXPECT_EQ(d.last_code, -121);

    Driver dba(c);
    // The live database is refused both by full path and by bare name.
    dba.del(&c.Ca, db.File.c_str());
    EXPECT_EQ(c.Code(), -121);
    dba.del(&c.Ca, "test.db");
    EXPECT_EQ(c.Code(), -121);
    EXPECT_TRUE(fs::exists(db.File));
    ASSERT_TRUE(dba.Run(dest, btFullRenameLog)) << dba.last_error;
    const auto old = OldLogs(db.Dir.Path);
    ASSERT_EQ(old.size(), 1u);
    dba.del(&c.Ca, old[0].c_str());
    EXPECT_EQ(c.Code(), 0) << c.Message();
    EXPECT_FALSE(fs::exists(old[0]));
    dba.del(&c.Ca, old[0].c_str());
    EXPECT_EQ(c.Code(), -121) << "deleted once";
}

TEST(BackupNotConnected, BeginAnswersNotConnected) {
    Client c;
    // The entry point is resolved without any connection, so the refusal comes from the call
    // itself.
    auto b = reinterpret_cast<BackupFn>(c.Lib.Symbol("db_backup"));
    ASSERT_NE(b, nullptr);
    b(&c.Ca, 1, 0, 0, nullptr);
    EXPECT_EQ(c.Code(), -101);
}

} // namespace
} // namespace enginetest
