// The demo's administration section (see DemoAdmin.h): Ping with the running server's name and with one
// that runs nowhere, GetProperty and NeedQuotes, and a full backup with its progress, checked by
// opening the copied database with a second session and counting the demo table's rows there.
#include "examples/DemoAdmin.h"

#include <cstdio>

#include "platform/rtl/FileNames.h"

using namespace orvan;

namespace {

// The number of rows of the demo table on Session's connection, -1 when the query fails.
long long CountDemoRows(TAsaSession& Session) {
    TAsaSQL SQL(nullptr);
    SQL.SetSession(&Session);
    if (!SQL.OpenRead("SELECT COUNT(*) FROM demo", {}) || !SQL.First()) return -1;
    return SQL.GetFieldValue(0).AsInt64();
}

} // namespace

bool RunAdminDemo(TAsaSession& Session, const String& Dir, const String& Password) {
    bool Ok = true;
    String Engine;
    (void)Session.GetConnectionInfo(ciEngineName, Engine);

    std::printf("Servers\n");
    const std::u16string Running = Utf8ToUtf16("eng=" + Engine);
    const bool Answers = Session.Ping(Running.c_str());
    std::printf("  ping eng=%-49s %s\n", Engine.c_str(), Answers ? "answers" : Session.LastError().c_str());
    Ok = Answers && Ok;
    const bool Nobody = Session.Ping(u"eng=no_such_demo_server");
    std::printf("  ping eng=%-49s %s\n", "no_such_demo_server",
                Nobody ? "answers?" : Session.LastError().c_str());
    Ok = !Nobody && Ok;
    String Version = "(not offered by this library)";
    (void)Session.GetProperty(ptDbLibVersion, Version);
    std::printf("  client library version:    %s\n", Version.c_str());
    for (const char16_t* Name : {u"demo", u"order", u"two words"})
        std::printf("  identifier %-15s %s\n", ("'" + Utf16ToUtf8(Name) + "'").c_str(),
                    Session.NeedQuotes(Name) ? "needs quotes" : "can stand as it is");

    std::printf("Backup\n");
    const String Target = IncludeTrailingPathDelimiter(Dir) + "backup";
    if (!CreateDir(Target)) {
        std::printf("  cannot create %s\n", Target.c_str());
        return false;
    }
    // One line per file: its destination and its page count, once the last page is in.
    Session.SetOnBackup([](TObject*, const String& BackupFile, int CurrPage, int NumOfPages, bool&) {
        if (CurrPage == NumOfPages) std::printf("  %-58s %d pages\n", BackupFile.c_str(), NumOfPages);
    });
    const bool Backed = Session.Backup(Target, btFull);
    Session.SetOnBackup(nullptr);
    std::printf("  full backup into %-41s %s\n", Target.c_str(), Backed ? "ok" : Session.LastError().c_str());
    if (!Backed) return false;

    // The copy is a database in its own right: a second server runs it.
    String Database;
    (void)Session.GetConnectionInfo(ciDatabaseName, Database);
    TAsaSession Copy(nullptr);
    Copy.SetLibraryPath(Session.LibraryPath());
    Copy.SetLibraryFile(Session.LibraryFile());
    Copy.SetLoginDatabase(IncludeTrailingPathDelimiter(Target) + ExtractFileName(Session.LoginDatabase()));
    Copy.SetLoginEngineName("demo_copy");
    Copy.SetLoginUser("DBA");
    Copy.SetLoginPassword(Password);
    Copy.SetServerType(stServer);
    try {
        Copy.Open();
        const long long Original = CountDemoRows(Session), Copied = CountDemoRows(Copy);
        std::printf("  rows of demo: %lld in %s, %lld in the copy\n", Original, Database.c_str(), Copied);
        Ok = Original >= 0 && Original == Copied && Ok;
        Copy.Close();
    } catch (const EOrvanException& E) {
        std::printf("  the copy does not open: %s\n", E.Message().c_str());
        Ok = false;
    }
    return Ok;
}
