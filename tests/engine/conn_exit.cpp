// A program that ends while things of the engine are still open: connections, uncommitted
// transactions, open cursors, servers without connections, other threads inside a query or waiting
// for an alert, component sessions. Each case runs orvan_exit_helper as a real second process and
// checks that it exits cleanly (status 0, nothing on stderr, which is where a sanitizer reports),
// that the database keeps what was committed and nothing else, and that the process leaves no
// registration of its servers behind.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the helper to its end; the password travels in the environment.
Outcome RunHelper(const std::string& mode, const std::string& file, const std::string& password, long& pid) {
    Outcome o;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return o;
    const std::string lib = std::string(ORVAN_LIB_DIR) + "/libdblib17.so";
    pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::setenv("ORVAN_EXIT_PASSWORD", password.c_str(), 1);
        ::execl(ORVAN_EXIT_HELPER, ORVAN_EXIT_HELPER, mode.c_str(), lib.c_str(), file.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Both pipes are read to their end (stderr after stdout: the helper writes little).
    for (int fd : {out[0], err[0]}) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) (fd == out[0] ? o.out : o.err).append(buf, static_cast<std::size_t>(n));
        ::close(fd);
    }
    ::waitpid(static_cast<pid_t>(pid), &o.status, 0);
    return o;
}

std::string RunDirectory() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/') return std::string(x) + "/orvan-engine";
    return "/tmp/orvan-engine-" + std::to_string(::geteuid());
}

std::vector<std::string> Names(const std::string& file) {
    std::vector<std::string> names;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM kept ORDER BY name", -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return names;
}

std::string Integrity(const std::string& file) {
    std::string result = "<none>";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

struct ExitCase {
    const char* mode;
    std::vector<std::string> rows; // the table's rows after the exit
};

class ExitWithThingsOpen : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitWithThingsOpen, EndsCleanlyAndKeepsOnlyWhatWasCommitted) {
    const ExitCase& tc = GetParam();
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    {
        Client c;
        ASSERT_EQ(c.Connect("UID=DBA;PWD=" + db.Password + ";DBF=" + db.File + ";ENG=" + db.Server), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE kept (name VARCHAR(20))"), 0);
        ASSERT_EQ(c.Exec("INSERT INTO kept VALUES ('before')"), 0);
        ASSERT_EQ(c.Commit(), 0);
        c.Disconnect();
    }
    long pid = 0;
    const Outcome o = RunHelper(tc.mode, db.File, db.Password, pid);
    ASSERT_EQ(o.out.substr(0, 5), "ready") << o.out << o.err;
    ASSERT_TRUE(WIFEXITED(o.status)) << "ended by signal " << (WIFSIGNALED(o.status) ? WTERMSIG(o.status) : 0) << "\n"
                                     << o.err;
    EXPECT_EQ(WEXITSTATUS(o.status), 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Integrity(db.File), "ok");
    EXPECT_EQ(Names(db.File), tc.rows);
    EXPECT_NE(::access((RunDirectory() + "/" + std::to_string(pid) + ".servers").c_str(), F_OK), 0)
        << "the registration of the ended process's servers is gone";
    // The database is usable as before.
    Client after;
    ASSERT_EQ(after.Connect(db.ConnectString()), 0) << after.Message();
    EXPECT_EQ(after.Exec("INSERT INTO kept VALUES ('after')"), 0) << after.Message() << " (no lock is left behind)";
}

const std::vector<std::string> kBefore{"before"};
INSTANTIATE_TEST_SUITE_P(Modes, ExitWithThingsOpen,
                         ::testing::Values(ExitCase{"connection", kBefore},
                                           ExitCase{"transaction", {"before", "committed"}},
                                           ExitCase{"cursor", kBefore}, ExitCase{"server", kBefore},
                                           ExitCase{"query", kBefore}, ExitCase{"alert", kBefore}
#ifdef ORVAN_EXIT_WITH_SESSION
                                           ,
                                           ExitCase{"session", kBefore}, ExitCase{"static-session", kBefore}
#endif
                                           ),
                         [](const auto& info) {
                             std::string n = info.param.mode;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

} // namespace
} // namespace enginetest
