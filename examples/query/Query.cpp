// A first program on the installed package: connects a TAsaSession to a database file by starting a
// server, creates a table, inserts rows with host variables, reads them back through a scrollable
// cursor in both directions and reports what it saw. It is built out of the source tree, exactly as a
// user builds against the package (see CMakeLists.txt here, or pkg-config: README.md).
//
//   orvan_query <database file> [<folder of the client library>]
//
// The database comes from the engine's tool: `orvan-dbinit -p - file.db` with the DBA password in
// ORVAN_DBA_PASSWORD; this program reads the same variable, so the password never shows on a
// command line. Without a folder argument the client library is searched along LD_LIBRARY_PATH.
#include <cstdio>
#include <cstdlib>

#include "asa/OrvanAsa.h"

using namespace orvan;

namespace {

bool Check(bool Ok, const char* What, TAsaSQL& SQL) {
    std::printf("%-44s %s\n", What, Ok ? "ok" : SQL.LastError().c_str());
    return Ok;
}

String Row(TAsaSQL& SQL) {
    return SQL.GetFieldValue(0).AsString() + " " + SQL.GetFieldValue(1).AsString();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <database file> [<folder of the client library>]\n", argv[0]);
        return 2;
    }
    const char* Password = std::getenv("ORVAN_DBA_PASSWORD");
    if (!Password || !*Password) {
        std::fprintf(stderr, "%s: set ORVAN_DBA_PASSWORD to the database's DBA password\n", argv[0]);
        return 2;
    }

    TAsaSession Session(nullptr);
    if (argc == 3) Session.SetLibraryPath(argv[2]);
    Session.SetLibraryFile("dblib17.dll");
    Session.SetLoginDatabase(argv[1]);
    Session.SetLoginUser("DBA");
    Session.SetLoginPassword(Password);
    Session.SetServerType(stServer);
    try {
        Session.Open();
    } catch (const Exception& E) {
        std::printf("connect failed: %s\n", E.Message().c_str());
        return 1;
    }
    std::printf("connected, engine version %s\n", Session.GetLibraryVersion().c_str());

    TAsaSQL SQL(nullptr);
    SQL.SetSession(&Session);
    bool Ok = Check(SQL.ExecuteImmediate("CREATE TABLE fruit (id INT PRIMARY KEY, name VARCHAR(20))"),
                    "CREATE TABLE fruit", SQL);
    const char* Names[] = {"apple", "pear", "plum"};
    for (int I = 0; Ok && I < 3; ++I)
        Ok = Check(SQL.Execute("INSERT INTO fruit VALUES (?, ?)", {Variant(I + 1), Variant(Names[I])}),
                   "INSERT with host variables", SQL);

    if (Ok && Check(SQL.OpenRead("SELECT id, name FROM fruit WHERE id >= ? ORDER BY id", {Variant(1)}),
                    "OpenRead", SQL)) {
        String Forward, Backward;
        do
            Forward += (Forward.empty() ? "" : ", ") + Row(SQL);
        while (SQL.Next());
        // The cursor scrolls: walk back from the last row.
        for (bool On = SQL.Last(); On; On = SQL.Prev())
            Backward += (Backward.empty() ? "" : ", ") + Row(SQL);
        std::printf("forward:  %s\nbackward: %s\n", Forward.c_str(), Backward.c_str());
        Ok = Forward == "1 apple, 2 pear, 3 plum" && Backward == "3 plum, 2 pear, 1 apple";
        SQL.Close();
    }
    Session.Close();
    std::printf("%s\n", Ok ? "all rows read back" : "FAILED");
    return Ok ? 0 : 1;
}
