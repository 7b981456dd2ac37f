// The engine under storage faults: a workload (connect, create a table, transactions of inserts and
// updates through the different roads a change takes, commits) runs once for every failure point
// in turn — the 1st, 2nd, ... write, sync or read fails, or the disk is full from the n-th write
// on — until it runs past the last one. After each run the database, reopened without faults, is
// intact, holds every transaction whose COMMIT succeeded and nothing of one that was rolled back,
// and every fault reached the client as SQL Anywhere's error for it, never as a success.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/fault_Vfs.h"
#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

using Rows = std::map<int, int>; // id -> v

// The codes that say the transaction was rolled back.
bool RolledBack(int code) {
    return code == -301 || code == -302 || code == -304 || code == -305;
}

struct Outcome {
    Rows committed;
    std::vector<Rows> in_doubt; // COMMIT failed: all of it or nothing may have reached the file
    bool table_committed = false;
    std::vector<std::pair<std::string, int>> errors; // step, SQLCODE
    std::string log;
};

// Runs one change; records its failure.
int Step(Client& c, Outcome& o, const std::string& what, int code) {
    o.log += what + " -> " + std::to_string(code) + (code < 0 ? " " + c.Message() : std::string()) + "\n";
    if (code < 0) o.errors.emplace_back(what, code);
    return code;
}

// Raises v of row 1 by a positioned update through an updatable cursor. The SQLCODE of the first
// step that fails, else 0.
int PositionedUpdate(Client& c) {
    std::int16_t number = 0;
    const std::string cursor = UniqueName("W");
    int code = c.OpenCursor(cursor, "SELECT id, v FROM w WHERE id = 1", CUR_UPDATE, number);
    if (code == 0) {
        std::int32_t id = 0, v = 0;
        Sqlda row(c.Lib, 2);
        row->sqld = 2;
        for (int i = 0; i < 2; ++i) {
            row.Var(i).sqltype = DT_INT;
            row.Var(i).sqllen = 4;
        }
        row.Var(0).sqldata = &id;
        row.Var(1).sqldata = &v;
        c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_ABSOLUTE, 1, row.get(), 0, 0);
        code = c.Code();
        if (code == 0) {
            std::int32_t nv = v + 1;
            Sqlda set(c.Lib, 1);
            set->sqld = 1;
            set.Var(0).sqltype = DT_INT;
            set.Var(0).sqllen = 4;
            set.Var(0).sqldata = &nv;
            set.Var(0).sqlname.length = 1;
            std::memcpy(set.Var(0).sqlname.data, "v", 1);
            CursorApi cursors(c.Lib);
            cursors.update(&c.Ca, cursor.c_str(), set.get());
            code = c.Code();
        }
        c.A.dbpp_close(&c.Ca, cursor.c_str());
    }
    c.Drop(number);
    return code;
}

// The workload. Each transaction inserts three rows (two through EXECUTE IMMEDIATE, one through a
// prepared statement with host variables), raises v of its rows (a positioned update through an
// updatable cursor for the first, a prepared UPDATE for the others) and commits. A failing
// statement that says the transaction was rolled back ends the transaction; any other failure
// leaves the statement undone and the transaction goes on to its COMMIT.
Outcome RunWorkload(const std::string& connect) {
    Outcome o;
    Client c;
    if (Step(c, o, "connect", c.Connect(connect)) != 0) return o;
    const int ddl =
        Step(c, o, "create table",
             c.Exec("CREATE TABLE w (id INTEGER PRIMARY KEY, v INTEGER NOT NULL, pad LONG VARCHAR)"));
    if (ddl != 0) {
        c.Disconnect();
        return o;
    }
    o.table_committed = true;
    // Rows wide enough that the bulk update below changes more pages than SQLite keeps of a
    // savepoint in memory: its journal then goes to a file in the middle of the statement.
    const std::string pad(1500, 'x');
    const int proc = Step(c, o, "create procedure",
                          c.Exec("CREATE PROCEDURE fill(lo INT, hi INT) BEGIN DECLARE i INT; SET i = lo; "
                                 "WHILE i < hi LOOP INSERT INTO w VALUES (i, 0, '" +
                                 pad + "'); SET i = i + 1; END LOOP; END"));
    std::int16_t insert = 0, update = 0;
    Step(c, o, "prepare insert", c.Prepare("INSERT INTO w (id, v) VALUES (?, 0)", insert));
    Step(c, o, "prepare update", c.Prepare("UPDATE w SET v = v + 1 WHERE id BETWEEN ? AND ?", update));
    for (int t = 0; t < 4; ++t) {
        Rows pending;
        bool lost = false;
        // Runs one change of the transaction unless the transaction is already lost (or the
        // statement could not be prepared: that failure was recorded then).
        auto change = [&](const std::string& what, const std::function<int()>& run,
                          const std::function<void()>& apply, bool prepared = true) {
            if (lost || !prepared) return;
            const int code = Step(c, o, what, run());
            if (code >= 0) apply();
            if (RolledBack(code)) {
                lost = true;
                pending.clear();
            }
        };
        const int base = t * 10;
        for (int k = 1; k <= 2; ++k) {
            const int id = base + k;
            change(
                "insert " + std::to_string(id),
                [&] { return c.Exec("INSERT INTO w (id, v) VALUES (" + std::to_string(id) + ", 0)"); },
                [&] { pending[id] = 0; });
        }
        const int id3 = base + 3;
        change(
            "prepared insert " + std::to_string(id3),
            [&] {
                std::int32_t value = id3;
                Sqlda in(c.Lib, 1);
                in->sqld = 1;
                in.Var(0).sqltype = DT_INT;
                in.Var(0).sqllen = 4;
                in.Var(0).sqldata = &value;
                c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &insert, in.get(), nullptr);
                return c.Code();
            },
            [&] { pending[id3] = 0; }, insert != 0);
        if (t == 0) {
            // A positioned update of row 1 through an updatable cursor.
            change(
                "positioned update 1", [&] { return PositionedUpdate(c); },
                [&] {
                    if (pending.count(1)) pending[1] += 1;
                });
            change(
                "update 2,3", [&] { return c.Exec("UPDATE w SET v = v + 1 WHERE id IN (2, 3)"); },
                [&] {
                    for (int id : {2, 3})
                        if (pending.count(id)) pending[id] += 1;
                });
        } else {
            change(
                "prepared update " + std::to_string(base),
                [&] {
                    std::int32_t range[2] = {base, base + 9};
                    Sqlda in(c.Lib, 2);
                    in->sqld = 2;
                    for (int i = 0; i < 2; ++i) {
                        in.Var(i).sqltype = DT_INT;
                        in.Var(i).sqllen = 4;
                        in.Var(i).sqldata = &range[i];
                    }
                    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &update, in.get(), nullptr);
                    return c.Code();
                },
                [&] {
                    for (auto& [id, v] : pending)
                        ++v;
                },
                update != 0);
        }
        if (t == 1 && proc == 0)
            change(
                "call fill", [&] { return c.Exec("CALL fill(100, 160)"); },
                [&] {
                    for (int id = 100; id < 160; ++id)
                        pending[id] = 0;
                });
        if (t == 2 && proc == 0)
            change(
                "bulk update", [&] { return c.Exec("UPDATE w SET v = v + 1 WHERE id >= 100"); },
                [&] {
                    for (int id = 100; id < 160; ++id)
                        if (o.committed.count(id)) pending[id] = o.committed[id] + 1;
                });
        const int commit = Step(c, o, "commit " + std::to_string(t), c.Commit());
        if (commit == 0) {
            for (const auto& [id, v] : pending)
                o.committed[id] = v;
        } else if (!pending.empty()) {
            o.in_doubt.push_back(pending);
        }
    }
    c.Drop(insert);
    c.Drop(update);
    c.Disconnect();
    return o;
}

struct FaultCase {
    fault::Kind kind;
    int code; // the SQLCODE the fault reaches the client with
    // SQLite keeps only a few pages in memory (a soft heap limit for the process): changes spill
    // to the file in the middle of a transaction and pages are read again, so faults hit the
    // statements and not only COMMIT.
    bool small_cache;
};

void PrintTo(const FaultCase& fc, std::ostream* os) {
    *os << fault::KindName(fc.kind) << (fc.small_cache ? ", small cache" : "");
}

std::string Name(const ::testing::TestParamInfo<FaultCase>& info) {
    std::string n = fault::KindName(info.param.kind);
    for (auto& ch : n)
        if (ch == ' ') ch = '_';
    return n + (info.param.small_cache ? "_small_cache" : "");
}

class FaultPoints : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        fault::Install();
    }
    void TearDown() override {
        fault::Disarm();
        sqlite3_soft_heap_limit64(0);
    }

    // Checks the database file after a run: intact, and holding what the outcome says. Read with
    // SQLite itself; `engine`: also reopened through the engine, whose rows must be the same.
    void Check(const std::string& file, const Outcome& o, const std::string& where, bool engine) {
        SCOPED_TRACE(where + "\n" + o.log);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        Rows found;
        const bool has_table = sqlite3_prepare_v2(raw, "SELECT id, v FROM w", -1, &st, nullptr) == SQLITE_OK;
        while (has_table && sqlite3_step(st) == SQLITE_ROW)
            found[sqlite3_column_int(st, 0)] = sqlite3_column_int(st, 1);
        sqlite3_finalize(st);
        sqlite3_close(raw);
        if (!has_table) {
            EXPECT_FALSE(o.table_committed) << "the committed table is missing";
            return;
        }
        if (engine) {
            // Reopened through the engine, without faults.
            Client c;
            ASSERT_EQ(
                c.Connect(db.ConnectString().replace(db.ConnectString().find(db.File), db.File.size(), file)),
                0)
                << c.Message();
            Rows seen;
            for (const auto& row : c.Query("SELECT id, v FROM w ORDER BY id"))
                seen[std::stoi(*row[0])] = std::stoi(*row[1]);
            EXPECT_EQ(seen, found) << "the engine reads other rows than the file holds";
        }
        for (const auto& [id, v] : o.committed) {
            auto it = found.find(id);
            ASSERT_NE(it, found.end()) << "committed row " << id << " is missing";
            EXPECT_EQ(it->second, v) << "row " << id;
        }
        // Anything else belongs to a transaction whose COMMIT failed, all of it or nothing.
        Rows rest = found;
        for (const auto& [id, v] : o.committed)
            rest.erase(id);
        for (const Rows& doubt : o.in_doubt) {
            std::size_t present = 0;
            for (const auto& [id, v] : doubt)
                if (auto it = rest.find(id); it != rest.end()) {
                    ++present;
                    EXPECT_EQ(it->second, v) << "row " << id;
                    rest.erase(it);
                }
            EXPECT_TRUE(present == 0 || present == doubt.size()) << "a transaction reached the file in part";
        }
        EXPECT_TRUE(rest.empty()) << "rows of no committed transaction: " << rest.size() << " from id "
                                  << rest.begin()->first;
    }

    TestDatabase db;
};

TEST_P(FaultPoints, EveryFailurePointKeepsTheDatabaseWholeAndIsReported) {
    const FaultCase fc = GetParam();
    int runs = 0;
    int reported = 0;
    for (int n = 1; n < 5000; ++n) {
        const std::string file = db.Dir.File("run" + std::to_string(n) + ".db");
        std::filesystem::copy_file(db.File, file);
        const std::string connect =
            "UID=DBA;PWD=" + db.Password + ";ENG=" + UniqueName("fault") + ";DBF=" + file;
        if (fc.small_cache) sqlite3_soft_heap_limit64(1);
        fault::Arm(fc.kind, n);
        const Outcome o = RunWorkload(connect);
        fault::Disarm();
        sqlite3_soft_heap_limit64(0);
        const bool fired = fault::Fired();
        ++runs;
        const std::string where =
            std::string(fault::KindName(fc.kind)) + " fault at operation " + std::to_string(n);
        for (const auto& [step, code] : o.errors) {
            // A database that cannot start answers -82 at connect; everything else is the fault's own code.
            const bool ok = code == fc.code || (step == "connect" && code == -82);
            EXPECT_TRUE(ok) << where << ": " << step << " answered " << code << "\n" << o.log;
        }
        if (!o.errors.empty()) ++reported;
        Check(file, o, where, n % 10 == 1 || !fired);
        if (HasFatalFailure() || ::testing::Test::HasFailure()) break;
        if (!fired) break; // the workload ran past the last failure point
        std::filesystem::remove(file);
    }
    std::cout << "[          ] " << fault::KindName(fc.kind) << ": " << runs << " runs, " << reported
              << " with the fault reported\n";
    EXPECT_GT(runs, 5) << "the faults did not reach the engine's files";
    EXPECT_GT(reported, 0);
}

INSTANTIATE_TEST_SUITE_P(Storage, FaultPoints,
                         ::testing::Values(FaultCase{fault::Kind::Write, -305, false},
                                           FaultCase{fault::Kind::Sync, -305, false},
                                           FaultCase{fault::Kind::Read, -305, false},
                                           FaultCase{fault::Kind::DiskFull, -304, false},
                                           FaultCase{fault::Kind::Write, -305, true},
                                           FaultCase{fault::Kind::Read, -305, true},
                                           FaultCase{fault::Kind::DiskFull, -304, true}),
                         Name);

} // namespace
} // namespace enginetest
