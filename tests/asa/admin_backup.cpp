// TAsaSession::Backup against the bundled engine: every backup type and the files it leaves (copies
// compared table by table with the database as it was when the backup began, also while another
// connection writes), progress events, the wait while transactions keep the log from being renamed,
// a handler that aborts, destinations that cannot be made or written, and paths that are only ever
// directory names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/rtl/FileNames.h"
#include "platform/rtl/Threads.h"
#include "tests/asa/AsaTestSupport.h"
#include "tests/asa/admin_Support.h"

namespace admintest {
namespace {

using namespace orvan;
using namespace asatest;
namespace fs = std::filesystem;

// One progress event as the handler saw it.
struct TProgress {
    String File;
    int Page;
    int Pages;
};

// A database of a few dozen pages served by a server of its own, with the DBA connected.
class AdminBackup : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateDatabase(File), 0);
        Server = OpenServer(File, Engine);
        Exec(*Server, "CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(100), amount DOUBLE, note LONG "
                      "VARCHAR)");
        Exec(*Server, "CREATE TABLE small (id INT PRIMARY KEY, v VARCHAR(20))");
        for (int I = 1; I <= 200; ++I)
            Exec(*Server, "INSERT INTO people VALUES (" + std::to_string(I) + ", 'person " +
                              std::to_string(I) + "', " + std::to_string(I * 1.25) + ", '" +
                              String(400 + I, char('a' + I % 26)) + "')");
        Exec(*Server, "INSERT INTO small VALUES (1, 'one'), (2, NULL), (3, 'it''s')");
        Exec(*Server, "COMMIT");
    }

    // A new, empty directory for one backup.
    String NewBackupDir(const String& Name) {
        const String Path = Dir.File(Name);
        EXPECT_TRUE(CreateDir(Path)) << Path;
        return Path;
    }
    // The dump of the database file Copy, opened by a server of its own.
    TDump DumpCopy(const String& Copy) {
        auto Session = OpenServer(Copy, UniqueName("copy"));
        TDump Dump = DumpDatabase(*Session);
        Session->Close();
        return Dump;
    }
    // The names of the regular files in Path.
    static std::set<String> FilesIn(const String& Path) {
        std::set<String> Names;
        for (const auto& Entry : fs::directory_iterator(Path))
            if (Entry.is_regular_file()) Names.insert(Entry.path().filename().string());
        return Names;
    }
    // Old transaction logs (YYMMDDnn.log) in Path.
    static int OldLogsIn(const String& Path) {
        static const std::regex OldLog("[0-9]{8}\\.log");
        int N = 0;
        for (const String& Name : FilesIn(Path))
            if (std::regex_match(Name, OldLog)) ++N;
        return N;
    }

    TTempDir Dir;
    String Base = UniqueName("bk");
    String File = Dir.File(Base + ".db");
    String Engine = UniqueName("bksrv");
    std::unique_ptr<TAsaSession> Server;
};

TEST_F(AdminBackup, EveryBackupTypeCopiesWhatItShouldAndHandlesTheLog) {
    struct TCase {
        TBackupType Type;
        const char* Name;
        bool DatabaseCopy;
        enum { NoLog, LogCopy, RenamedLogCopy } Local;
        int OldLogsKept; // old logs the server leaves beside the database
    };
    const TCase Cases[] = {
        {btFull, "full", true, TCase::LogCopy, 0},
        {btFullRenameLog, "fullrename", true, TCase::LogCopy, 1},
        {btRenameLog, "rename", false, TCase::NoLog, 1},
        {btFullRenameLocalLog, "fullrenamelocal", true, TCase::RenamedLogCopy, 1},
        {btRenameLocalLog, "renamelocal", false, TCase::RenamedLogCopy, 1},
        {btFullRestartLog, "fullrestart", true, TCase::LogCopy, 0},
        {btRestartLog, "restart", false, TCase::NoLog, 0},
    };
    auto Writer = NewDbaSession(File, stClient);
    Writer->SetLoginEngineName(Engine);
    Writer->Open();
    int Row = 1000, Late = 2000;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each backup sees a different database (one more committed row), and another connection
        // commits a change while the backup runs, which the copy must not show.
        Exec(*Server, "INSERT INTO small VALUES (" + std::to_string(++Row) + ", '" + C.Name + "')");
        Exec(*Server, "COMMIT");
        const TDump Before = DumpDatabase(*Server);
        const int OldLogsBefore = OldLogsIn(Dir.Path());
        const String Target = NewBackupDir(C.Name);
        int Events = 0;
        Server->SetOnBackup([&](TObject*, const String&, int, int, bool&) {
            if (++Events != 1) return;
            Exec(*Writer, "INSERT INTO small VALUES (" + std::to_string(++Late) + ", 'late')");
            Exec(*Writer, "DELETE FROM people WHERE id = " + std::to_string(Late - 2000));
            Exec(*Writer, "COMMIT");
        });

        ASSERT_TRUE(Server->Backup(Target, C.Type)) << Server->LastError();
        const std::set<String> Files = FilesIn(Target);
        EXPECT_EQ(Files.count(Base + ".db"), C.DatabaseCopy ? 1u : 0u);
        if (C.DatabaseCopy) {
            EXPECT_EQ(DumpCopy(IncludeTrailingPathDelimiter(Target) + Base + ".db"), Before);
        }
        EXPECT_EQ(Files.count(Base + ".log"), C.Local == TCase::LogCopy ? 1u : 0u);
        EXPECT_EQ(OldLogsIn(Target), C.Local == TCase::RenamedLogCopy ? 1 : 0);
        EXPECT_EQ(Files.size(), (C.DatabaseCopy ? 1u : 0u) + (C.Local == TCase::NoLog ? 0u : 1u));
        EXPECT_EQ(OldLogsIn(Dir.Path()), OldLogsBefore + C.OldLogsKept);
        // The live database goes on after its log was renamed or restarted.
        EXPECT_GE(Events, 1);
        Exec(*Server, "UPDATE small SET v = 'after' WHERE id = " + std::to_string(Row));
        Exec(*Server, "COMMIT");
        long long Count = 0;
        EXPECT_EQ(QueryInt(*Server, "SELECT COUNT(*) FROM small WHERE v = 'after' OR v = 'late'", Count), 0);
        EXPECT_EQ(Count, 2 * (Row - 1000)) << "the live database has every change";
    }
}

TEST_F(AdminBackup, TheCopyIsTheDatabaseAsAtTheStartWhileAnotherConnectionWrites) {
    auto Writer = NewDbaSession(File, stClient);
    Writer->SetLoginEngineName(Engine);
    Writer->Open();
    const TDump Before = DumpDatabase(*Server);
    const String Target = NewBackupDir("during");
    int Events = 0;
    Server->SetOnBackup([&](TObject*, const String&, int CurrPage, int, bool&) {
        if (++Events != 1) return;
        ASSERT_EQ(CurrPage, 1);
        // Between the first page and the rest: changes committed by another connection.
        Exec(*Writer, "INSERT INTO small VALUES (99, 'late')");
        Exec(*Writer, "UPDATE people SET name = 'changed' WHERE id <= 100");
        Exec(*Writer, "DELETE FROM people WHERE id > 150");
        Exec(*Writer, "CREATE TABLE later (id INT)");
        Exec(*Writer, "COMMIT");
    });
    ASSERT_TRUE(Server->Backup(Target, btFull)) << Server->LastError();
    EXPECT_GT(Events, 10) << "a database of several pages";
    EXPECT_EQ(DumpCopy(IncludeTrailingPathDelimiter(Target) + Base + ".db"), Before);
    const TDump Now = DumpDatabase(*Server);
    EXPECT_NE(Now, Before) << "the writes did reach the live database";
    EXPECT_EQ(Now.count("later"), 1u);
}

TEST_F(AdminBackup, ProgressEventsCountEveryPageOfEachFileInOrder) {
    const String Target = NewBackupDir("progress");
    std::vector<TProgress> Seen;
    Server->SetOnBackup(
        [&](TObject* Sender, const String& BackupFile, int CurrPage, int NumOfPages, bool& AbortBackup) {
            EXPECT_EQ(Sender, Server.get());
            EXPECT_FALSE(AbortBackup);
            Seen.push_back({BackupFile, CurrPage, NumOfPages});
        });
    ASSERT_TRUE(Server->Backup(Target, btFull)) << Server->LastError();
    const String Copy = IncludeTrailingPathDelimiter(Target) + Base + ".db";
    const String Log = IncludeTrailingPathDelimiter(Target) + Base + ".log";
    // The database's pages 1..N, then the log's 1..M, each event naming its destination.
    ASSERT_FALSE(Seen.empty());
    const int N = Seen.front().Pages;
    ASSERT_GT(static_cast<int>(Seen.size()), N);
    for (int I = 0; I < N; ++I) {
        EXPECT_EQ(Seen[I].File, Copy);
        EXPECT_EQ(Seen[I].Page, I + 1);
        EXPECT_EQ(Seen[I].Pages, N);
    }
    const int M = Seen[N].Pages;
    ASSERT_EQ(static_cast<int>(Seen.size()), N + M);
    for (int I = 0; I < M; ++I) {
        EXPECT_EQ(Seen[N + I].File, Log);
        EXPECT_EQ(Seen[N + I].Page, I + 1);
    }
    // Whole pages: the copy is N pages long.
    const auto Size = fs::file_size(Copy);
    EXPECT_EQ(Size % N, 0u);
    EXPECT_GE(Size / N, 512u);
}

TEST_F(AdminBackup, RenamingTheLogWaitsForAnOpenTransactionToEnd) {
    auto Writer = NewDbaSession(File, stClient);
    Writer->SetLoginEngineName(Engine);
    Writer->Open();
    const TDump Before = DumpDatabase(*Server);
    Exec(*Writer, "INSERT INTO small VALUES (77, 'open')"); // holds the database's write lock
    std::thread Committer([&] {
        Sleep(1500);
        Exec(*Writer, "COMMIT");
    });
    const String Target = NewBackupDir("waiting");
    const auto Start = std::chrono::steady_clock::now();
    const bool Ok = Server->Backup(Target, btFullRenameLog);
    const auto Waited = std::chrono::steady_clock::now() - Start;
    Committer.join();
    ASSERT_TRUE(Ok) << Server->LastError();
    EXPECT_GE(Waited, std::chrono::milliseconds(1400)) << "the rename waited for the commit";
    EXPECT_EQ(DumpCopy(IncludeTrailingPathDelimiter(Target) + Base + ".db"), Before)
        << "the uncommitted row is not in the copy";
    EXPECT_EQ(OldLogsIn(Dir.Path()), 1);
}

TEST_F(AdminBackup, AHandlerThatAbortsOnTheFirstPageEndsTheBackup) {
    for (bool WantExceptions : {false, true}) {
        SCOPED_TRACE(WantExceptions ? "WantExceptions" : "no exceptions");
        const String Target = NewBackupDir(WantExceptions ? "abort_raise" : "abort_quiet");
        int Events = 0;
        Server->SetOnBackup([&](TObject*, const String&, int, int, bool& AbortBackup) {
            ++Events;
            AbortBackup = true;
        });
        Server->SetWantExceptions(WantExceptions);
        if (WantExceptions) {
            try {
                (void)Server->Backup(Target, btFullRenameLog);
                ADD_FAILURE() << "expected EOrvanException";
            } catch (const EOrvanException& E) {
                EXPECT_STREQ(E.Message().c_str(), _ORVANASA_ERR_BACKUP_ABORTED);
                EXPECT_EQ(E.ErrorCode(), 0);
            }
        } else {
            EXPECT_FALSE(Server->Backup(Target, btFullRenameLog));
        }
        EXPECT_STREQ(Server->LastError().c_str(), _ORVANASA_ERR_BACKUP_ABORTED);
        EXPECT_EQ(Server->LastErrorCode(), 0);
        EXPECT_EQ(Events, 1);
        // The partly written copy stays; nothing else was copied and the log was not renamed.
        EXPECT_EQ(FilesIn(Target), std::set<String>{Base + ".db"});
        EXPECT_EQ(OldLogsIn(Dir.Path()), 0);
    }
    // The library's backup was ended: the next one runs through.
    Server->SetOnBackup(nullptr);
    Server->SetWantExceptions(false);
    const String Target = NewBackupDir("after_abort");
    EXPECT_TRUE(Server->Backup(Target, btFull)) << Server->LastError();
    EXPECT_EQ(DumpCopy(IncludeTrailingPathDelimiter(Target) + Base + ".db"), DumpDatabase(*Server));
}

TEST_F(AdminBackup, AnExceptionOfTheProgressHandlerEndsTheBackupAndReachesTheCaller) {
    const String Target = NewBackupDir("handler_throws");
    Server->SetOnBackup([](TObject*, const String&, int, int, bool&) {
        throw std::runtime_error("progress handler failed");
    });
    EXPECT_THROW((void)Server->Backup(Target, btFullRenameLog), std::runtime_error);
    EXPECT_EQ(OldLogsIn(Dir.Path()), 0);
    // The file and the backup were closed on the way out: the library takes the next one.
    Server->SetOnBackup(nullptr);
    EXPECT_TRUE(Server->Backup(NewBackupDir("after_throw"), btFullRenameLog)) << Server->LastError();
    EXPECT_EQ(OldLogsIn(Dir.Path()), 1);
}

TEST_F(AdminBackup, ADestinationThatCannotBeMadeIsNotAbleToBackup) {
    // Tests run as root, whom a read-only directory does not stop; a directory below a regular file
    // cannot be entered by anyone (ENOTDIR), so it is the unwritable destination here.
    const String Plain = Dir.File("plain.txt");
    std::ofstream(Plain) << "not a directory";
    const String Target = Plain + "/sub";
    for (TBackupType Type : {btFull, btRenameLocalLog}) {
        for (bool WantExceptions : {false, true}) {
            SCOPED_TRACE(std::to_string(Type) + (WantExceptions ? " WantExceptions" : ""));
            int Events = 0;
            Server->SetOnBackup([&](TObject*, const String&, int, int, bool&) { ++Events; });
            Server->SetWantExceptions(WantExceptions);
            if (WantExceptions) {
                try {
                    (void)Server->Backup(Target, Type);
                    ADD_FAILURE() << "expected EOrvanException";
                } catch (const EOrvanException& E) {
                    EXPECT_STREQ(E.Message().c_str(), _ORVANASA_ERR_BACKUP_WRITE);
                    EXPECT_EQ(E.ErrorCode(), 0);
                    EXPECT_EQ(dynamic_cast<const EAsaException*>(&E), nullptr) << "the backup's own failure";
                }
            } else {
                EXPECT_FALSE(Server->Backup(Target, Type));
            }
            EXPECT_STREQ(Server->LastError().c_str(), _ORVANASA_ERR_BACKUP_WRITE);
            EXPECT_EQ(Server->LastErrorCode(), 0);
            EXPECT_EQ(Events, 0);
        }
    }
    EXPECT_EQ(OldLogsIn(Dir.Path()), 0) << "the log is renamed only as its last page is read";
}

TEST_F(AdminBackup, AWriteThatFailsHalfwayLeavesThePartlyWrittenCopy) {
    // The process may write no file beyond two pages from the first page on: the third page's write
    // fails as a full medium would (EFBIG; the signal that comes with it is ignored meanwhile).
    const String Target = NewBackupDir("full_medium");
    rlimit Saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
    auto* OldHandler = signal(SIGXFSZ, SIG_IGN);
    std::uintmax_t PageSize = 0;
    int Events = 0;
    Server->SetOnBackup([&](TObject*, const String& BackupFile, int CurrPage, int, bool&) {
        ++Events;
        if (CurrPage != 1) return;
        PageSize = fs::file_size(BackupFile);
        rlimit Small = Saved;
        Small.rlim_cur = 2 * PageSize;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
    });
    const bool Ok = Server->Backup(Target, btFull);
    setrlimit(RLIMIT_FSIZE, &Saved);
    signal(SIGXFSZ, OldHandler);
    EXPECT_FALSE(Ok);
    EXPECT_STREQ(Server->LastError().c_str(), _ORVANASA_ERR_BACKUP_WRITE);
    EXPECT_EQ(Server->LastErrorCode(), 0);
    EXPECT_EQ(Events, 2) << "no event for the page that could not be written";
    ASSERT_GT(PageSize, 0u);
    EXPECT_EQ(fs::file_size(IncludeTrailingPathDelimiter(Target) + Base + ".db"), 2 * PageSize);
    EXPECT_EQ(FilesIn(Target).size(), 1u) << "the log is not copied after a failed database file";
}

TEST_F(AdminBackup, ABackslashPathWithoutTrailingSeparatorNamesTheDirectory) {
    const String Target = NewBackupDir("backslashed");
    String Windows = Target;
    std::replace(Windows.begin(), Windows.end(), '/', '\\');
    ASSERT_TRUE(Server->Backup(Windows, btFull)) << Server->LastError();
    EXPECT_EQ(FilesIn(Target), (std::set<String>{Base + ".db", Base + ".log"}));
}

TEST_F(AdminBackup, ThePathIsOnlyEverADirectoryName) {
    // Quotes, a statement separator and SQL in the directory name: it reaches the file system as it
    // is and never the server.
    const String Target = NewBackupDir("it's\"; DROP TABLE small; --");
    const TDump Before = DumpDatabase(*Server);
    ASSERT_TRUE(Server->Backup(Target, btFull)) << Server->LastError();
    EXPECT_EQ(DumpCopy(IncludeTrailingPathDelimiter(Target) + Base + ".db"), Before);
    EXPECT_EQ(DumpDatabase(*Server), Before);
}

TEST_F(AdminBackup, TheServerRefusesUsersWithoutDbaAuthorityAndUnconnectedSessions) {
    Exec(*Server, "GRANT CONNECT TO clerk IDENTIFIED BY " + QuotedStr("Clerk" + TestPassword()));
    Exec(*Server, "COMMIT");
    auto Clerk = NewSession();
    Clerk->SetLoginEngineName(Engine);
    Clerk->SetLoginDatabase(File);
    Clerk->SetLoginUser("clerk");
    Clerk->SetLoginPassword("Clerk" + TestPassword());
    Clerk->Open();
    const String Target = NewBackupDir("refused");
    EXPECT_FALSE(Clerk->Backup(Target, btFull));
    EXPECT_EQ(Clerk->LastErrorCode(), -121);
    Clerk->Close();
    EXPECT_FALSE(Clerk->Backup(Target, btFull));
    EXPECT_EQ(Clerk->LastErrorCode(), SQLE_NOT_CONNECTED);
    EXPECT_TRUE(FilesIn(Target).empty());
}

} // namespace
} // namespace admintest
