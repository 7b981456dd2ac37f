// The Orvan demo: creates a database with the bundled engine's tool, connects a TAsaSession to it by
// starting a server, shows the engine version and connection information, runs statements and reports
// the server's messages, calls procedures, pings the server, backs the database up and sends alerts
// from one session to another, then shows a query dataset and a stored-procedure dataset over the same
// session (examples/DemoDatasets.h). Run it with `make demo`.
//
//   orvan_demo [--library dblib17.dll] [--debug] [--keep]
//
// The DBA password of the new database is made up by this program for each run (or taken from the
// environment variable ORVAN_DEMO_PASSWORD); it is handed to the tool through its environment and is
// never printed.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "asa/OrvanAsa.h"
#include "examples/DemoAdmin.h"
#include "examples/DemoAlerts.h"
#include "examples/DemoDatasets.h"
#include "examples/DemoStatements.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Library.h"

extern char** environ;

using namespace orvan;

namespace {

String MakePassword() {
    if (const char* Given = std::getenv("ORVAN_DEMO_PASSWORD"); Given && *Given) return Given;
    static const char Alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device Random;
    String Password;
    for (int I = 0; I < 16; ++I)
        Password += Alphabet[Random() % (sizeof Alphabet - 1)];
    return Password;
}

// Runs the engine's database creation tool; the password travels in its environment only.
bool CreateDatabase(const String& File, const String& Password) {
    const String Tool = IncludeTrailingPathDelimiter(ORVAN_BIN_DIR) + "orvan-dbinit";
    std::fflush(stdout); // keep our lines and the tool's in order
    setenv("ORVAN_DBA_PASSWORD", Password.c_str(), 1);
    char PasswordSwitch[] = "-p", FromEnvironment[] = "-";
    std::vector<char*> Args = {const_cast<char*>(Tool.c_str()), PasswordSwitch, FromEnvironment,
                               const_cast<char*>(File.c_str()), nullptr};
    pid_t Pid = 0;
    const bool Spawned = posix_spawn(&Pid, Tool.c_str(), nullptr, nullptr, Args.data(), environ) == 0;
    int Status = 0;
    if (Spawned) waitpid(Pid, &Status, 0);
    unsetenv("ORVAN_DBA_PASSWORD");
    if (!Spawned) {
        std::printf("cannot run %s\n", Tool.c_str());
        return false;
    }
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// One statement on the session's connection through the loaded library. (The statement component
// of a later unit does this with prepared statements and cursors.)
bool Run(TAsaSession& Session, const String& SQL) {
    auto ExecuteImmediate = GetProcAddressAs<Tdbpp_execute_imm>(Session.LibraryHandle(), "dbpp_execute_imm");
    if (!ExecuteImmediate) {
        std::printf("  the library has no dbpp_execute_imm\n");
        return false;
    }
    AnsiString Text = Utf8ToAnsi(SQL);
    AsaCallDbpp(ExecuteImmediate, Session.sql_lib_version, Session.sqlcaptr, &Session.minfo, Text.data(),
                static_cast<std::uint16_t>(2));
    const bool Ok = Session.Check(nullptr, 0, 0, false);
    std::printf("  %-60s %s\n", SQL.c_str(), Ok ? "ok" : Session.LastError().c_str());
    return Ok;
}

const char* MessageTypeName(TServerMessageType Type) {
    switch (Type) {
    case smtInfo:
        return "info";
    case smtWarning:
        return "warning";
    case smtAction:
        return "action";
    case smtStatus:
        return "status";
    default:
        return "unknown";
    }
}

} // namespace

int main(int argc, char** argv) {
    String Library = "dblib7.dll";
    bool Debug = false, Keep = false;
    for (int I = 1; I < argc; ++I) {
        const String Arg = argv[I];
        if (Arg == "--library" && I + 1 < argc)
            Library = argv[++I];
        else if (Arg == "--debug")
            Debug = true;
        else if (Arg == "--keep")
            Keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--library dblib17.dll] [--debug] [--keep]\n", argv[0]);
            return 2;
        }
    }

    const String Dir = CreateTempDirectory("orvan-demo");
    const String File = IncludeTrailingPathDelimiter(Dir) + "demo.db";
    const String Password = MakePassword();
    std::printf("Creating database %s\n", File.c_str());
    if (!CreateDatabase(File, Password)) {
        std::printf("the engine's tool could not create the database\n");
        return 1;
    }

    int Result = 0;
    {
        TAsaSession Session(nullptr);
        Session.SetLibraryPath(ORVAN_LIB_DIR);
        Session.SetLibraryFile(Library);
        Session.SetLoginDatabase(File);
        Session.SetLoginUser("DBA");
        Session.SetLoginPassword(Password);
        Session.SetServerType(stServer);
        Session.SetOnServerMessage([](TObject*, TServerMessageType Type, int Code, const String& Msg) {
            std::printf("  server message (%s, %d): %s\n", MessageTypeName(Type), Code, Msg.c_str());
        });
        if (Debug)
            Session.SetOnDebugMessage(
                [](TObject*, const String& Msg) { std::printf("  debug: %s\n", Msg.c_str()); });
        Session.SetOnConnectionTerminated(
            [](TObject*) { std::printf("  the server ended the connection\n"); });

        try {
            std::printf("Connecting with %s (server mode)\n", Library.c_str());
            Session.Open();
            String Engine, Database;
            (void)Session.GetConnectionInfo(ciEngineName, Engine);
            (void)Session.GetConnectionInfo(ciDatabaseName, Database);
            std::printf("  client library generation: %d\n", Session.sql_lib_version);
            std::printf("  engine version:            %s (major %d)\n", Session.GetLibraryVersion().c_str(),
                        Session.sql_eng_version);
            std::printf("  engine name:               %s\n", Engine.c_str());
            std::printf("  database name:             %s\n", Database.c_str());
            String Isolation, RowCounts;
            (void)Session.GetOption("isolation_level", Isolation);
            (void)Session.GetOption("row_counts", RowCounts);
            std::printf("  isolation_level=%s row_counts=%s\n", Isolation.c_str(), RowCounts.c_str());

            std::printf("Running statements\n");
            bool Ok = Run(Session, "CREATE TABLE demo (id INT PRIMARY KEY, name VARCHAR(40))");
            Ok = Run(Session, "INSERT INTO demo VALUES (1, 'first')") && Ok;
            Ok = Run(Session, "INSERT INTO demo VALUES (2, 'second')") && Ok;
            Session.Commit();
            // The server answers a duplicate key with an error, reported through LastError.
            Run(Session, "INSERT INTO demo VALUES (1, 'again')");
            Run(Session, "MESSAGE 'demo table filled' TYPE INFO TO CLIENT");
            Ok = RunStatementDemo(Session) && Ok;
            Ok = RunDatasetDemo(Session) && Ok;
            Session.Commit(); // the backup copies what is committed
            Ok = RunAdminDemo(Session, Dir, Password) && Ok;
            Ok = RunAlertDemo(Session) && Ok;
            Session.Close();
            std::printf("Disconnected\n");
            if (!Ok) Result = 1;
        } catch (const EOrvanException& E) {
            std::printf("failed: %s\n", E.Message().c_str());
            Result = 1;
        }
    }
    if (Keep) {
        std::printf("Database kept in %s\n", Dir.c_str());
    } else {
        std::error_code Ignored;
        std::filesystem::remove_all(Dir, Ignored);
    }
    return Result;
}
