// A small host of the driver library: loads libdbexporvan.so by file name, asks its entry point for a
// driver, connects to a database of the bundled engine with host-style parameters, runs commands with
// parameters, walks a cursor and the catalog, and prints the trace records the connection sends.
//
//   orvan_dbxhost [--driver path/libdbexporvan.so] [--vendor path/dblib17.dll] [database.db]
//
// Without a database file a new one is made with the engine's tool in a temporary folder; its DBA
// password is made up for the run (or taken from ORVAN_DEMO_PASSWORD) and never printed.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/dbexpress/DbxLoader.h"
#include "platform/rtl/FileNames.h"

// POSIX leaves this declaration to the program. CreateDatabase hands the array to the tool it
// spawns, so the tool sees what setenv placed there just before.
extern char** environ;

using namespace orvan;

namespace {

// The driver gets this function's address as a plain integer option, so the compiler checks
// nothing at that point: parameters and result must stay exactly as the driver calls them.
std::int32_t PrintTrace(std::int32_t, void* Info) {
    const auto* Desc = static_cast<const TSQLTraceDesc*>(Info);
    std::printf("  trace [%d]: %s\n", Desc->ClientData, Desc->pszTrace);
    return 0;
}

// A non-empty ORVAN_DEMO_PASSWORD wins; an empty one counts as unset. For a database named on the
// command line the variable has to hold that database's DBA password, since the random one belongs
// only to a file made in this run.
String MakePassword() {
    if (const char* Given = std::getenv("ORVAN_DEMO_PASSWORD"); Given && *Given) return Given;
    // Characters that look alike (l, o, I, O, 0, 1) are left out, which leaves 56. With the
    // closing zero sizeof gives 57, so the remainder by 56 picks indexes 0 to 55 and never the
    // zero.
    static const char Alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::random_device Random;
    String Password;
    for (int I = 0; I < 16; ++I)
        Password += Alphabet[Random() % (sizeof Alphabet - 1)];
    return Password;
}

// Runs the tool and waits for it; true only if it started, ended by itself and returned 0. The
// password travels in the environment because a process's arguments show up in process listings.
bool CreateDatabase(const String& File, const String& Password) {
    const String Tool = IncludeTrailingPathDelimiter(ORVAN_BIN_DIR) + "orvan-dbinit";
    std::fflush(stdout);
    setenv("ORVAN_DBA_PASSWORD", Password.c_str(), 1);
    // The spawn call wants pointers to non-const char, which string literals do not give, hence
    // the arrays. The lone "-" after "-p" makes the tool take the password from the variable.
    char PasswordSwitch[] = "-p", FromEnvironment[] = "-";
    std::vector<char*> Args = {const_cast<char*>(Tool.c_str()), PasswordSwitch, FromEnvironment,
                               const_cast<char*>(File.c_str()), nullptr};
    pid_t Pid = 0;
    const bool Spawned = posix_spawn(&Pid, Tool.c_str(), nullptr, nullptr, Args.data(), environ) == 0;
    int Status = 0;
    // Skipped after a failed spawn: Pid would still be 0, and waitpid with 0 waits for any child
    // of the process group.
    if (Spawned) waitpid(Pid, &Status, 0);
    unsetenv("ORVAN_DBA_PASSWORD");
    return Spawned && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// Works for connections and commands, which both offer this pair of calls. The length is asked
// first, the buffer gets one more byte for the closing zero, and the text is cut at its first
// zero.
template <class I> String ErrorOf(I& Obj) {
    std::int16_t Len = 0;
    Obj.getErrorMessageLen(&Len);
    String Text(static_cast<std::size_t>(Len) + 1, '\0');
    Obj.getErrorMessage(Text.data());
    Text.resize(std::strlen(Text.c_str()));
    return Text;
}

// Prints every row of a cursor, each column by its host type.
void PrintRows(ISQLCursor& Cursor) {
    std::uint16_t Count = 0;
    Cursor.getColumnCount(&Count);
    std::string Header = "   ";
    for (std::uint16_t c = 1; c <= Count; ++c) {
        char Name[256] = {};
        Cursor.getColumnName(c, Name);
        Header += std::string(" ") + Name;
    }
    std::printf("%s\n", Header.c_str());
    // next() also steps onto the first row, so it has to run before any value is read. Any result
    // but DBXERR_NONE ends the listing.
    while (Cursor.next() == DBXERR_NONE) {
        std::string Line = "   ";
        for (std::uint16_t c = 1; c <= Count; ++c) {
            std::uint16_t Type = 0, Sub = 0;
            Cursor.getColumnType(c, &Type, &Sub);
            LongBool Blank = 0;
            std::string Text;
            if (Type == fldZSTRING) {
                std::uint32_t Len = 0;
                Cursor.getColumnLength(c, &Len);
                std::string Buffer(Len + 1, '\0');
                Text = Cursor.getString(c, Buffer.data(), &Blank) == DBXERR_NONE ? Buffer.c_str() : "?";
            } else if (Type == fldINT32) {
                std::int32_t V = 0;
                Text = Cursor.getLong(c, &V, &Blank) == DBXERR_NONE ? std::to_string(V) : "?";
            } else if (Type == fldFLOAT) {
                double V = 0;
                Text = Cursor.getDouble(c, &V, &Blank) == DBXERR_NONE ? std::to_string(V) : "?";
            } else if (Type == fldBLOB) {
                std::uint32_t Size = 0;
                Cursor.getBlobSize(c, &Size, &Blank);
                std::string Buffer(Size, '\0');
                // The size call has already reported through Blank whether the value is null, so
                // the content is fetched only when there is one.
                if (!Blank) Cursor.getBlob(c, Buffer.data(), &Blank, Size);
                Text = Sub == fldstMEMO ? Buffer : "<" + std::to_string(Size) + " bytes>";
            } else {
                Text = "<type " + std::to_string(Type) + ">";
            }
            Line += " " + (Blank ? std::string("NULL") : Text);
        }
        std::printf("%s\n", Line.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    String DriverFile = IncludeTrailingPathDelimiter(ORVAN_LIB_DIR) + "libdbexporvan.so";
    String VendorLib = IncludeTrailingPathDelimiter(ORVAN_LIB_DIR) + "dblib17.dll";
    String Database;
    for (int i = 1; i < argc; ++i) {
        const String Arg = argv[i];
        if (Arg == "--driver" && i + 1 < argc)
            DriverFile = argv[++i];
        else if (Arg == "--vendor" && i + 1 < argc)
            VendorLib = argv[++i];
        else
            Database = Arg;
    }
    std::error_code Ignored;
    String TempDir;
    const String Password = MakePassword();
    if (Database.empty()) {
        TempDir = CreateTempDirectory("dbxhost");
        Database = IncludeTrailingPathDelimiter(TempDir) + "host.db";
        if (!CreateDatabase(Database, Password)) {
            std::printf("cannot create %s\n", Database.c_str());
            return 1;
        }
    }
    int Status = 0;
    try {
        // Declared before the references below, so it is destroyed after them: the objects' code
        // lives in this library and must still be loaded when they are released.
        TDbxDriverLibrary Library(DriverFile, "getSQLDriverORVAN");
        std::printf("loaded %s\n", Library.FileName().c_str());
        TDbxRef<ISQLDriver> Driver;
        TDbxRef<ISQLConnection> Conn;
        if (Library.GetDriver(VendorLib, "", Driver.Put()) != DBXERR_NONE ||
            Driver->getSQLConnection(Conn.Put()) != DBXERR_NONE) {
            std::printf("the driver handed out no connection\n");
            return 1;
        }
        Conn->SetOption(eConnCallBack, reinterpret_cast<std::intptr_t>(&PrintTrace));
        Conn->SetOption(eConnCallBackInfo, 1);
        // The password is passed to connect as an argument of its own and kept out of this string,
        // which is printed on the next line.
        const String Params = "dbf=" + Database + ";trimblanks=on";
        std::printf("connect %s as DBA\n", Params.c_str());
        if (Conn->connect(Params.c_str(), "DBA", Password.c_str()) != DBXERR_NONE) {
            std::printf("connect failed: %s", ErrorOf(*Conn).c_str());
            return 1;
        }
        char Version[64] = {};
        std::int16_t Len = 0;
        Conn->GetOption(eConnServerVersion, Version, sizeof Version, &Len);
        std::printf("server version %s\n", Version);

        TDbxRef<ISQLCommand> Cmd;
        Conn->getSQLCommand(Cmd.Put());
        TDbxRef<ISQLCursor> Cursor;
        for (const char* Sql :
             {"create table fruit(id int primary key, name varchar(20), price numeric(8,2))",
              "create index ix_fruit_name on fruit(name)"}) {
            if (Cmd->executeImmediate(Sql, Cursor.Put()) != DBXERR_NONE)
                std::printf("failed: %s", ErrorOf(*Cmd).c_str());
        }
        Cmd->prepare("insert into fruit values(?, ?, ?)", 3);
        const struct {
            std::int32_t Id;
            const char* Name;
            double Price;
        } Rows[] = {{1, "apple", 0.5}, {2, "pear", 0.75}, {3, "quince", 2.25}};
        for (const auto& R : Rows) {
            // setParameter takes a non-const address and Rows is const, hence the copies. They
            // stay alive until the execute of the same pass, which is when the values are needed.
            std::int32_t Id = R.Id;
            double Price = R.Price;
            Cmd->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &Id, 0);
            Cmd->setParameter(2, 0, paramIN, fldZSTRING, 0, 0, 0, 0, const_cast<char*>(R.Name), 0);
            Cmd->setParameter(3, 0, paramIN, fldFLOAT, 0, 0, 0, 8, &Price, 0);
            if (Cmd->execute(Cursor.Put()) != DBXERR_NONE)
                std::printf("insert failed: %s", ErrorOf(*Cmd).c_str());
        }
        std::printf("rows of fruit:\n");
        if (Cmd->executeImmediate("select id, name, price from fruit order by id", Cursor.Put()) ==
            DBXERR_NONE)
            PrintRows(*Cursor);
        Cursor.Reset();

        TDbxRef<ISQLMetaData> Meta;
        Conn->getSQLMetaData(Meta.Put());
        std::printf("tables of DBA:\n");
        if (Meta->getTables("", eSQLTable, Cursor.Put()) == DBXERR_NONE) PrintRows(*Cursor);
        std::printf("columns of fruit:\n");
        if (Meta->getColumns("DBA.fruit", "", 0, Cursor.Put()) == DBXERR_NONE) PrintRows(*Cursor);
        std::printf("indexes of fruit:\n");
        if (Meta->getIndices("fruit", 0, Cursor.Put()) == DBXERR_NONE) PrintRows(*Cursor);
        // Released from the inside out: cursor, metadata and command go before the disconnect,
        // then the connection and the driver that handed it out.
        Cursor.Reset();
        Meta.Reset();
        Cmd.Reset();
        Conn->disconnect();
        Conn.Reset();
        Driver.Reset();
    } catch (const Exception& E) {
        std::printf("%s\n", E.Message().c_str());
        Status = 1;
    }
    // Placed after the try block, where connection and library objects are already gone. TempDir
    // is empty for a database given by the user, so that file is never removed.
    if (!TempDir.empty()) std::filesystem::remove_all(TempDir, Ignored);
    return Status;
}
