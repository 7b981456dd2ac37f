// Server administration at the C interface: which generations export the administrative entry
// points, sql_needs_quotes, db_string_ping_server, db_find_engine's flags, db_locate_servers (this
// process and another one), db_get_property, db_connection_info, and a database stopped under an
// open connection (callback 8, then -308).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "engine/server/Locate.h"
#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// The record a locate callback receives. Nothing but the cast to LocateFn ties it to the library,
// so the order and width of the members must stay as the library fills them. The three strings may
// be null, and Collect tests each before it reads it.
struct Address {
    std::uint32_t port_type;
    std::uint32_t port_num;
    char* name;
    char* address;
    char* dbname;
};

using PingFn = std::uint32_t (*)(SQLCA*, const char*, std::uint32_t);
using LocateCb = int (*)(SQLCA*, Address*, void*);
using LocateFn = std::uint32_t (*)(SQLCA*, LocateCb, void*);
using QuotesFn = std::uint32_t (*)(SQLCA*, const char*);
using PropertyFn = std::uint32_t (*)(SQLCA*, int, char*, int);

// Pairs a library file with the number the expectations are computed from: it decides which
// symbols must exist, and in the property test it becomes the first part of the version string.
struct GenCase {
    const char* file;
    int generation;
};

TEST(AdminEntryPoints, ExistFromTheirGeneration) {
    const GenCase gens[] = {{"libdblib17.so", 17}, {"libdblib12.so", 12}, {"libdblib8.so", 8},
                            {"libdblib7.so", 7},   {"libdblib6.so", 6},   {"libdbl50t.so", 5},
                            {"libdbl40t.so", 4}};
    for (const auto& g : gens) {
        // Loaded afresh in each round, and the assertion ends the test at the first library that
        // fails to load, so no symbol is looked up in a library that is not there.
        Library lib(g.file);
        ASSERT_TRUE(lib.Loaded()) << lib.Error;
        for (const char* always : {"db_backup", "db_delete_file", "sql_needs_quotes", "db_find_engine"})
            EXPECT_NE(lib.Symbol(always), nullptr) << g.file << " " << always;
        // Both sides are booleans, so a symbol that appears too early fails just as a missing one
        // does. For libdblib7.so the ping must be found (7 >= 7), while the locate on the next
        // line must be absent (7 >= 8 is false).
        EXPECT_EQ(lib.Symbol("db_string_ping_server") != nullptr, g.generation >= 7) << g.file;
        EXPECT_EQ(lib.Symbol("db_locate_servers") != nullptr, g.generation >= 8) << g.file;
    }
}

TEST(AdminEntryPoints, AnswerMissingArgumentsWithoutCrashing) {
    Client c;
    auto ping = reinterpret_cast<PingFn>(c.Lib.Symbol("db_string_ping_server"));
    auto locate = reinterpret_cast<LocateFn>(c.Lib.Symbol("db_locate_servers"));
    auto quotes = reinterpret_cast<QuotesFn>(c.Lib.Symbol("sql_needs_quotes"));
    auto backup =
        reinterpret_cast<void (*)(SQLCA*, int, int, std::uint32_t, SQLDA*)>(c.Lib.Symbol("db_backup"));
    auto del = reinterpret_cast<void (*)(SQLCA*, const char*)>(c.Lib.Symbol("db_delete_file"));
    // Checked together and fatally, because the calls below go straight through these pointers and
    // a null one would end the whole test program.
    ASSERT_TRUE(ping && locate && quotes && backup && del);
    // No SQLCA at all: nothing to answer in, and nothing happens.
    EXPECT_EQ(ping(nullptr, "ENG=x", 0), 0u);
    EXPECT_EQ(locate(nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(quotes(nullptr, "x"), 0u);
    backup(nullptr, 1, 0, 0, nullptr);
    del(nullptr, "x");
    // Missing arguments get an error code.
    EXPECT_EQ(locate(&c.Ca, nullptr, nullptr), 0u);
    EXPECT_LT(c.Code(), 0);
    del(&c.Ca, nullptr);
    EXPECT_LT(c.Code(), 0);
    // These operations run with a valid SQLCA but a null SQLDA, and must answer with a negative
    // code. Operations 1 and 5 are not in the list, so the loop says nothing about them.
    for (int op : {0, 2, 3, 4, 6, 7, -1}) {
        backup(&c.Ca, op, 0, 0, nullptr);
        EXPECT_LT(c.Code(), 0) << "operation " << op << " without a backup";
    }
}

TEST(NeedsQuotes, ReservedWordsOddCharactersAndLeadingDigits) {
    Client c;
    auto quotes = reinterpret_cast<QuotesFn>(c.Lib.Symbol("sql_needs_quotes"));
    ASSERT_NE(quotes, nullptr);
    // Identifiers and whether they must be quoted. Keywords count in any case (select, SELECT,
    // Order), as do a leading digit and the empty string, while bytes above 0x7F pass as letters.
    // In the accented entry the letter t ends the hex escape before it; a letter from a to f in
    // that place would be taken into the escape.
    const struct {
        const char* id;
        bool needs;
    } cases[] = {
        {"customer", false}, {"Customer_2", false}, {"_x", false},     {"@var", false},
        {"#tmp", false},     {"$amount", false},    {"orders", false}, {"\xc3\xa9t\xc3\xa9", false}, // "été"
        {"select", true},    {"SELECT", true},      {"Order", true},   {"user", true},
        {"table", true},     {"2nd", true},         {"9", true},       {"", true},
        {"has space", true}, {"semi;colon", true},  {"quo\"te", true}, {"dash-ed", true},
        {"dot.ted", true},   {"tab\tbed", true},
    };
    for (const auto& k : cases) {
        const std::uint32_t r = quotes(&c.Ca, k.id);
        EXPECT_EQ(r != 0, k.needs) << "'" << k.id << "'";
        // The answer comes twice, as the return value and as the SQLCODE. 200 is positive, a
        // warning and not an error, so callers that test for negative codes do not take "needs
        // quotes" for a failure.
        EXPECT_EQ(c.Code(), k.needs ? 200 : 0) << "'" << k.id << "'";
    }
    quotes(&c.Ca, nullptr);
    EXPECT_LT(c.Code(), 0);
}

// Runs a server with one database around each test. db is declared before c, so c is destroyed
// first and the database object still exists while the client goes away.
struct AdminServer : ::testing::Test {
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the stop
    // below must also cope with a server that did not start.
    void SetUp() override {
        ASSERT_EQ(db.Status, 0);
        ASSERT_NE(c.A.db_start_engine(&c.Ca, ("-n " + db.Server + " " + db.File).c_str()), 0u) << c.Message();
    }
    // UNC=YES asks for the stop even with connections open. Without it a test that failed before
    // its Disconnect could leave the server running for the tests after it.
    void TearDown() override { c.A.db_stop_engine(&c.Ca, ("ENG=" + db.Server + ";UNC=YES").c_str()); }
    TestDatabase db;
    Client c;
};

TEST_F(AdminServer, PingChecksTheServerAndWithConnectToDbTheDatabaseAndLogin) {
    auto ping = reinterpret_cast<PingFn>(c.Lib.Symbol("db_string_ping_server"));
    ASSERT_NE(ping, nullptr);
    const std::string eng = "ENG=" + db.Server;
    // Each row gives the parameters, the connect_to_db argument and the expected SQLCODE. The same
    // kind of login can be ignored or checked: with 0 the unknown user nobody still gets 0, with 1
    // a wrong or absent password gets -103 and a database the server does not run gets -83.
    const struct {
        std::string params;
        std::uint32_t connect_to_db;
        int code;
    } cases[] = {
        {eng, 0, 0},
        {"eng=" + db.Server + ";uid=nobody;pwd=x", 0, 0}, // the server alone: no login
        {"ENG=nosuch_" + db.Server, 0, -100},
        {eng + ";DBN=test;UID=DBA;PWD=" + db.Password, 1, 0},
        {eng + ";DBN=test;UID=DBA;PWD=wrong", 1, -103},
        {eng + ";DBN=test", 1, -103},
        {eng + ";DBN=other;UID=DBA;PWD=" + db.Password, 1, -83},
        {eng + ";DBF=" + db.Dir.File("none.db") + ";UID=DBA;PWD=" + db.Password, 1, -83},
        {"ENG='unterminated", 0, -95},
    };
    for (const auto& k : cases) {
        const std::uint32_t r = ping(&c.Ca, k.params.c_str(), k.connect_to_db);
        EXPECT_EQ(c.Code(), k.code) << k.params << " " << k.connect_to_db << ": " << c.Message();
        // The return value must agree with the code: nonzero exactly for the rows that expect 0,
        // so a warning or an error both have to come with 0.
        EXPECT_EQ(r != 0, k.code == 0) << k.params;
    }
    // The login the ping made is gone again; a ping never starts anything.
    EXPECT_EQ(c.Exec("SELECT 1"), -101);
    const std::string other = db.Dir.File("second.db");
    // This makes the file but starts no server for it, so the ping below names a database that
    // exists on disk and is not running.
    ASSERT_EQ(CreateDatabase(other, "pw"), 0);
    // Without ENG the default server is asked, which does not run that database.
    ping(&c.Ca, ("DBF=" + other + ";UID=DBA;PWD=pw").c_str(), 1);
    EXPECT_EQ(c.Code(), -83);
    // No server called after the file may have appeared, which is what a connection that starts
    // its database on demand would have left.
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, "second"), 0);
}

// The flags are checked as whole values, so a bit too many fails too. Starting from 0x45 (0x40 +
// 0x04 + 0x01), an active connection adds 0x10 for 0x55, an uncommitted change adds 0x20 for 0x75,
// and a server without databases shows 0x80 on top of 0x45 for 0xC5.
TEST_F(AdminServer, FindEngineFlagsDescribeTheServerAndThisConnection) {
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, ("nosuch_" + db.Server).c_str()), 0);
    EXPECT_EQ(c.Code(), -100);
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0x45)
        << "engine, several databases, several connections";
    EXPECT_EQ(c.Code(), 0);
    ASSERT_EQ(c.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server), 0) << c.Message();
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0x55) << "with an active connection";
    ASSERT_EQ(c.Exec("CREATE TABLE t (a INT)"), 0);
    // Left uncommitted on purpose until after the next check; a Commit before it would take away
    // the change that the 0x20 bit reports.
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES (1)"), 0);
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0x75) << "with uncommitted changes";
    c.Commit();
    c.Disconnect();
    // A second server, started with a name and no database file, to get the state the fixture's
    // server cannot show. TearDown does not know of it, so the test stops it itself.
    const std::string bare = UniqueName("bare");
    ASSERT_NE(c.A.db_start_engine(&c.Ca, ("-n " + bare).c_str()), 0u);
    EXPECT_EQ(c.A.db_find_engine(&c.Ca, bare.c_str()), 0xC5) << "a server without databases";
    c.A.db_stop_engine(&c.Ca, ("ENG=" + bare).c_str());
}

// A copy of one Address with its strings owned here, so the tests can look at it after the locate
// call has returned without relying on how long the library keeps its pointers valid. port_type
// starts at 99 so that an unfilled record cannot pass for the expected 0.
struct Found {
    std::string name, address, dbname;
    std::uint32_t port_type = 99;
    bool has_dbname = false;
};
// Passed to Collect through the void pointer. Records are appended, so a second search needs a
// fresh object or it would still show the servers of the first.
struct LocateState {
    std::vector<Found> found;
    int stop_after = 1000;
};

// The locate callback, run inside db_locate_servers. A null string becomes an empty one, and
// has_dbname keeps the difference between "no database name in this record" and "a server without
// databases".
int Collect(SQLCA*, Address* a, void* user) {
    auto* st = static_cast<LocateState*>(user);
    Found f;
    f.name = a->name ? a->name : "";
    f.address = a->address ? a->address : "";
    f.port_type = a->port_type;
    f.has_dbname = a->dbname != nullptr;
    f.dbname = a->dbname ? a->dbname : "";
    st->found.push_back(f);
    // 1 asks for the next server, 0 ends the search. The size is taken after the push, so with
    // stop_after = 1 the first record gives 1 < 1, false, and exactly one record is collected.
    return static_cast<int>(st->found.size()) < st->stop_after ? 1 : 0;
}

// Answers the first record of that name or null. The pointer leads into st.found, so it is good
// only until that vector changes or is destroyed.
const Found* Named(const LocateState& st, const std::string& name) {
    for (const auto& f : st.found)
        if (f.name == name) return &f;
    return nullptr;
}

TEST_F(AdminServer, LocateListsEachRunningServerWithItsAddressRecord) {
    auto locate = reinterpret_cast<LocateFn>(c.Lib.Symbol("db_locate_servers"));
    ASSERT_NE(locate, nullptr);
    // A second server without a database gives the list at least two entries, which the early-stop
    // check below needs, and shows what the record holds when there is no database to name.
    const std::string second = UniqueName("loc");
    ASSERT_NE(c.A.db_start_engine(&c.Ca, ("-n " + second).c_str()), 0u);
    LocateState st;
    EXPECT_NE(locate(&c.Ca, &Collect, &st), 0u);
    EXPECT_EQ(c.Code(), 0);
    const Found* mine = Named(st, db.Server);
    ASSERT_NE(mine, nullptr);
    // The servers run inside the test process, so the address is built from its own pid, for
    // example local:4711 for process 4711.
    EXPECT_EQ(mine->address, "local:" + std::to_string(::getpid()));
    EXPECT_EQ(mine->port_type, 0u) << "no network port";
    EXPECT_EQ(mine->dbname, "test");
    ASSERT_NE(Named(st, second), nullptr);
    EXPECT_EQ(Named(st, second)->dbname, "");

    LocateState one;
    one.stop_after = 1;
    locate(&c.Ca, &Collect, &one);
    EXPECT_EQ(one.found.size(), 1u) << "a callback answering 0 stops the search";

    // Before generation 12 the record has no database name.
    static Library lib11("libdblib11.so");
    Client old(lib11);
    // Collect is the same for this older library, so the check is that dbname arrives as a null
    // pointer and not merely as an empty string.
    LocateState st11;
    reinterpret_cast<LocateFn>(lib11.Symbol("db_locate_servers"))(&old.Ca, &Collect, &st11);
    for (const auto& f : st11.found)
        EXPECT_FALSE(f.has_dbname) << f.name;

    c.A.db_stop_engine(&c.Ca, ("ENG=" + second).c_str());
    LocateState after;
    locate(&c.Ca, &Collect, &after);
    EXPECT_EQ(Named(after, second), nullptr) << "a stopped server is not listed";
}

TEST(LocateOtherProcess, ListsTheServersOfAnotherProcessWhileItRuns) {
    Client c;
    auto locate = reinterpret_cast<LocateFn>(c.Lib.Symbol("db_locate_servers"));
    ASSERT_NE(locate, nullptr);
    const std::string name = UniqueName("child");
    // ready carries the child's result to the parent, done holds the child alive until the parent
    // has looked. Both are made before the fork so that the two processes share them.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must leave through _exit and not return from this block, or it would go on as
        // a second copy of the test program. It reports its result as one byte, because a failed
        // expectation recorded in its memory would not reach the parent.
        Client cc;
        cc.A.db_start_engine(&cc.Ca, ("-n " + name).c_str());
        const char ok = cc.Code() == 0 ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        char ch;
        (void)!::read(done[0], &ch, 1); // until the parent has looked; then end without stopping it
        ::_exit(0);
    }
    char ok = 0;
    // Blocks until the child has started its server and said so; a search before that could miss
    // it.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    LocateState st;
    locate(&c.Ca, &Collect, &st);
    const Found* theirs = Named(st, name);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->address, "local:" + std::to_string(child));
    (void)!::write(done[1], "x", 1);
    // Reaping the child before the second search makes sure that the process has really ended and
    // is not just about to.
    int status = 0;
    ::waitpid(child, &status, 0);
    LocateState after;
    locate(&c.Ca, &Collect, &after);
    EXPECT_EQ(Named(after, name), nullptr) << "the servers of an ended process are gone";
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

// Works out the directory of the server lists by itself, so it has to give the same path as the
// engine. XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/orvan-engine; when the variable is
// unset or not an absolute path, user 1000 gets /tmp/orvan-engine-1000.
std::string RunDirectory() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/') return std::string(x) + "/orvan-engine";
    return "/tmp/orvan-engine-" + std::to_string(::geteuid());
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Writes a list in the form the search reads: a heading, the pid with its start time, and one
// server. The stream closes when the function returns, so the file is complete before the caller
// goes on.
void WriteList(const std::string& path, long pid, unsigned long long start, const std::string& server) {
    std::ofstream out(path);
    out << "orvan-engine-servers 1\npid " << pid << ' ' << start << "\nserver " << server << "\n";
}

TEST(LocateOtherProcess, RegistrationsOfEndedProcessesAreRemovedAndThoseOfLiveOnesKept) {
    Client c;
    auto locate = reinterpret_cast<LocateFn>(c.Lib.Symbol("db_locate_servers"));
    ASSERT_NE(locate, nullptr);
    // The run directory exists once a server of this process was listed.
    const std::string own = UniqueName("own");
    ASSERT_NE(c.A.db_start_engine(&c.Ca, ("-n " + own).c_str()), 0u) << c.Message();
    const std::string dir = RunDirectory();
    // An ended process (reaped) and a live one that is not this process.
    const pid_t dead = ::fork();
    // Forked, ended and reaped at once, which leaves a pid that was real but no longer belongs to
    // a process.
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t live = ::fork();
    // The live process blocks on the pipe until the parent closes hold[1]. It has to close its own
    // copy of that end first, since otherwise its read would never see the end of the pipe.
    if (live == 0) {
        char ch;
        ::close(hold[1]);
        (void)!::read(hold[0], &ch, 1);
        ::_exit(0);
    }
    ::close(hold[0]);
    const std::string d = dir + "/" + std::to_string(dead), l = dir + "/" + std::to_string(live);
    const std::string ghost = UniqueName("ghost"), alive = UniqueName("alive");
    WriteList(d + ".servers", dead, 12345, ghost);
    WriteList(d + ".servers.tmp", dead, 12345, ghost);
    // The real start time matters here: a live pid with a start time that does not match counts as
    // reused, as the parent's entry below shows, and its list would be removed.
    WriteList(l + ".servers", live, asaengine::server::ProcessStartTime(live), alive);
    WriteList(l + ".servers.tmp", live, 0, alive); // being written by its live process
    // A reused pid: the number of a live process, the start time of an ended one.
    const std::string reused = dir + "/" + std::to_string(::getppid()) + ".servers";
    // The parent may itself have a list. In that case the file is neither overwritten nor checked,
    // since it belongs to a running process.
    const bool parent_listed = Exists(reused);
    if (!parent_listed) WriteList(reused, ::getppid(), 1, ghost);
    // Holds the same ended process as the ghost lists but has a different kind of name, so it
    // tells whether the clean-up goes by file name before it goes by content.
    const std::string other = dir + "/notes-" + std::to_string(::getpid()) + ".txt";
    WriteList(other, dead, 12345, ghost);

    LocateState st;
    // One search does both jobs: it reports the servers of live processes and removes the lists of
    // ended ones, which the checks below look at in the directory.
    EXPECT_NE(locate(&c.Ca, &Collect, &st), 0u);
    EXPECT_NE(Named(st, alive), nullptr);
    EXPECT_EQ(Named(st, ghost), nullptr);
    EXPECT_FALSE(Exists(d + ".servers")) << "the list of an ended process";
    EXPECT_FALSE(Exists(d + ".servers.tmp")) << "a temporary file its writer left when it ended";
    if (!parent_listed) EXPECT_FALSE(Exists(reused)) << "a pid now used by another process";
    EXPECT_TRUE(Exists(l + ".servers"));
    EXPECT_TRUE(Exists(l + ".servers.tmp"));
    EXPECT_TRUE(Exists(other)) << "files of other names are not the engine's";
    EXPECT_TRUE(Exists(dir + "/" + std::to_string(::getpid()) + ".servers")) << "this process's own list";

    ::close(hold[1]);
    ::waitpid(live, nullptr, 0);
    // The files the search had to keep are removed by hand after their process has ended; those of
    // the ended process should be gone already.
    for (const std::string& f : {l + ".servers", l + ".servers.tmp", other}) ::unlink(f.c_str());
    c.A.db_stop_engine(&c.Ca, ("ENG=" + own).c_str());
}

TEST(GetProperty, AddressAndLibraryVersionByGeneration) {
    for (const GenCase& g :
         {GenCase{"libdblib17.so", 17}, GenCase{"libdblib11.so", 11}, GenCase{"libdblib8.so", 8}}) {
        Library lib(g.file);
        Client c(lib);
        auto prop = reinterpret_cast<PropertyFn>(lib.Symbol("db_get_property"));
        ASSERT_NE(prop, nullptr);
        // One byte more than the size passed in the calls below.
        char buf[31];
        EXPECT_NE(prop(&c.Ca, 1, buf, 30), 0u);
        EXPECT_EQ(std::string(buf), std::to_string(g.generation) + ".0.0.1000");
        EXPECT_NE(prop(&c.Ca, 0, buf, 30), 0u);
        EXPECT_EQ(std::string(buf), "local:" + std::to_string(::getpid()));
        std::memset(buf, 'Z', sizeof buf);
        // The size counts the terminating zero, so 4 leaves room for three characters: "17." from
        // 17.0.0.1000 and "8.0" from 8.0.0.1000. With the buffer filled with Z beforehand, buf[4]
        // is the first byte that must stay untouched.
        EXPECT_NE(prop(&c.Ca, 1, buf, 4), 0u);
        EXPECT_EQ(std::string(buf), (std::to_string(g.generation) + ".0.0.1000").substr(0, 3))
            << "cut to fit";
        EXPECT_EQ(buf[4], 'Z') << "nothing past the given size";
        prop(&c.Ca, 7, buf, 30);
        EXPECT_LT(c.Code(), 0);
    }
}

TEST_F(AdminServer, ConnectionInfoGivesEngineVersionServerAndDatabase) {
    char buf[64] = {};
    // One string variable that writes into buf. The same descriptor serves the refused call before
    // the connection and the three calls after it.
    Sqlda da(c.Lib, 1);
    da->sqld = 1;
    da.Var(0).sqltype = DT_STRING;
    da.Var(0).sqllen = sizeof buf;
    da.Var(0).sqldata = buf;
    // Without a connection the call gives 0 values and -101; once connected each item below gives
    // 1.
    EXPECT_EQ(c.A.db_connection_info(&c.Ca, 1, da.get()), 0);
    EXPECT_EQ(c.Code(), -101);
    ASSERT_EQ(c.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server + ";DBN=test"), 0) << c.Message();
    const struct {
        std::int16_t what;
        std::string value;
    } cases[] = {{1, "17.0.0.1000"}, {2, db.Server}, {3, "test"}};
    for (const auto& k : cases) {
        EXPECT_EQ(c.A.db_connection_info(&c.Ca, k.what, da.get()), 1);
        EXPECT_EQ(std::string(buf), k.value) << k.what;
    }
    c.Disconnect();
}

TEST_F(AdminServer, StoppingTheDatabaseDropsItsConnections) {
    Client user;
    // Static because the callback is registered as a plain function pointer, and a lambda can
    // become one only if it captures nothing. It is reset on the next line, since it keeps its
    // value when the test is repeated in one run.
    static std::string dropped;
    dropped = "<none>";
    user.A.db_register_a_callback(
        &user.Ca, DB_CALLBACK_CONN_DROPPED,
        reinterpret_cast<void*>(+[](SQLCA*, char* name) { dropped = name ? name : ""; }));
    ASSERT_EQ(user.Connect("UID=DBA;PWD=" + db.Password + ";ENG=" + db.Server + ";DBN=test;CON=watcher"), 0)
        << user.Message();
    // The same stop is tried twice. Without UNC=YES the watcher's connection makes it fail with
    // -75 and the database stays up; with it the database goes down under that connection.
    c.A.db_stop_database(&c.Ca, ("ENG=" + db.Server + ";DBN=test").c_str());
    EXPECT_EQ(c.Code(), -75) << "connections remain";
    c.A.db_stop_database(&c.Ca, ("ENG=" + db.Server + ";DBN=test;UNC=YES").c_str());
    EXPECT_EQ(c.Code(), 0) << c.Message();
    EXPECT_EQ(dropped, "<none>") << "told at its next request";
    // The first request after the stop learns of the loss: it runs the callback with the
    // connection's name and answers -308. The loss is told once, so the next request finds simply
    // no connection, -101.
    EXPECT_EQ(user.Exec("SELECT 1"), -308);
    EXPECT_EQ(dropped, "watcher");
    EXPECT_EQ(user.Exec("SELECT 1"), -101);
    user.A.db_register_a_callback(&user.Ca, DB_CALLBACK_CONN_DROPPED, nullptr);
    // The connection ended without a Disconnect, so the client's own note of it has to be
    // corrected by hand.
    user.Connected = false;
    // The server itself runs on.
    EXPECT_NE(c.A.db_find_engine(&c.Ca, db.Server.c_str()), 0);
}

// The start time that tells a live process from one that reused its pid: this process's is read
// and stays the same; a process that has ended (reaped, or ending while it is read) answers 0,
// never an exception out of the look-up of the other processes' servers.
TEST(ProcessStartTimes, AnEndedProcessAnswersZeroAndALiveOneItsStart) {
    const unsigned long long self = asaengine::server::ProcessStartTime(::getpid());
    EXPECT_GT(self, 0u);
    EXPECT_EQ(asaengine::server::ProcessStartTime(::getpid()), self);
    // Fifty rounds, because the first read races with the child's end and may find it running,
    // ending or already a zombie.
    for (int round = 0; round < 50; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(0);
        // Read while the child ends, and after it was reaped.
        unsigned long long during = 0;
        // Either a start time or 0 is right here, depending on who is faster, so only the absence
        // of an exception is checked.
        EXPECT_NO_THROW(during = asaengine::server::ProcessStartTime(child));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(asaengine::server::ProcessStartTime(child), 0u);
        // Holds for both outcomes of the race: with a real start time the pid has no process any
        // more, and with 0 there was nothing to match.
        EXPECT_FALSE(asaengine::server::ProcessAlive(child, during));
    }
}

} // namespace
} // namespace enginetest
