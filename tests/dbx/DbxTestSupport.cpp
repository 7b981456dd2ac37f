// Shared helpers of the driver library's tests (see DbxTestSupport.h).
#include "tests/dbx/DbxTestSupport.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <random>

// Handed to the child process, so that it sees the password variable set in CreateDatabase.
extern char** environ;

namespace dbxtest {

using namespace orvan;

// The static is built on the first call and reused until the process ends.
TDbxDriverLibrary& DriverLibrary() {
    static TDbxDriverLibrary Library(DBX_DRIVER_LIB, "getSQLDriverORVAN");
    return Library;
}

String VendorLib() {
    return String(ORVAN_LIB_DIR) + "/dblib17.dll";
}

// Made once and then kept, because the database is created with it and every later connect must
// give the same one.
const String& TestPassword() {
    static const String Password = [] {
        std::random_device Random;
        return "Dx" + std::to_string(Random() % 1000000000u) + "q";
    }();
    return Password;
}

// The password travels in the environment and the command line carries only "-" in its place.
// Returns the tool's exit code, or -1 if it could not be started or did not exit normally.
int CreateDatabase(const String& File) {
    const String Tool = String(ORVAN_BIN_DIR) + "/orvan-dbinit";
    setenv("ORVAN_DBA_PASSWORD", TestPassword().c_str(), 1);
    char PasswordSwitch[] = "-p", FromEnvironment[] = "-";
    std::vector<char*> Args = {const_cast<char*>(Tool.c_str()), PasswordSwitch, FromEnvironment,
                               const_cast<char*>(File.c_str()), nullptr};
    pid_t Pid = 0;
    if (posix_spawn(&Pid, Tool.c_str(), nullptr, nullptr, Args.data(), environ) != 0) return -1;
    int Status = 0;
    waitpid(Pid, &Status, 0);
    unsetenv("ORVAN_DBA_PASSWORD");
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// Len starts at -1 so that a call that leaves it unset is noticed. The buffer is filled with 0x7F,
// so the terminator found at Len must have been written by the library.
template <class I> static String ReadError(I& Obj) {
    std::int16_t Len = -1;
    EXPECT_EQ(Obj.getErrorMessageLen(&Len), DBXERR_NONE);
    if (Len < 0) return "<no length>";
    String Text(static_cast<std::size_t>(Len) + 1, '\x7f');
    EXPECT_EQ(Obj.getErrorMessage(Text.data()), DBXERR_NONE);
    EXPECT_EQ(Text[static_cast<std::size_t>(Len)], '\0') << "the text ends where its length said";
    Text.resize(static_cast<std::size_t>(Len));
    return Text;
}

String ErrorText(ISQLConnection& C) {
    return ReadError(C);
}
String ErrorText(ISQLCommand& C) {
    return ReadError(C);
}
String ErrorText(ISQLCursor& C) {
    return ReadError(C);
}
String ErrorText(ISQLMetaData& M) {
    return ReadError(M);
}

String GetString(ISQLCursor& Cursor, std::uint16_t Column) {
    std::uint32_t Len = 0;
    EXPECT_EQ(Cursor.getColumnLength(Column, &Len), DBXERR_NONE);
    // One byte more than the column length, for the terminator.
    String Buffer(Len + 1, '\0');
    LongBool Blank = 0;
    const SQLResult R = Cursor.getString(Column, Buffer.data(), &Blank);
    if (R != DBXERR_NONE) return "<result " + std::to_string(R) + ">";
    if (Blank) return "<blank>";
    return String(Buffer.c_str());
}

// A null gives -99999, and -12345 means that no value was written, so test data should avoid both
// numbers.
std::int32_t GetLong(ISQLCursor& Cursor, std::uint16_t Column) {
    std::int32_t V = -12345;
    LongBool Blank = 0;
    EXPECT_EQ(Cursor.getLong(Column, &V, &Blank), DBXERR_NONE) << "column " << Column;
    return Blank ? -99999 : V;
}

// Each stage needs the one before it, and a failed ASSERT leaves the rest undone.
void TDbxTest::SetUp() {
    FDbFile = FDir.File("test.db");
    ASSERT_EQ(CreateDatabase(FDbFile), 0);
    ASSERT_EQ(DriverLibrary().GetDriver(VendorLib(), "", FDriver.Put()), DBXERR_NONE);
    ASSERT_TRUE(FDriver);
    FConnection = NewConnection();
    ASSERT_EQ(FConnection->connect(ServerParams().c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE)
        << ErrorText(*FConnection);
}

// The connection is released before the driver that made it. It may be empty if SetUp stopped
// early.
void TDbxTest::TearDown() {
    if (FConnection) (void)FConnection->disconnect();
    FConnection.Reset();
    FDriver.Reset();
}

TDbxRef<ISQLConnection> TDbxTest::NewConnection() {
    TDbxRef<ISQLConnection> C;
    EXPECT_EQ(FDriver->getSQLConnection(C.Put()), DBXERR_NONE);
    return C;
}

TDbxRef<ISQLCommand> TDbxTest::NewCommand() {
    TDbxRef<ISQLCommand> C;
    EXPECT_EQ(FConnection->getSQLCommand(C.Put()), DBXERR_NONE);
    return C;
}

void TDbxTest::Exec(const String& SQL) {
    // Declared before the cursor, so the cursor is released first.
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> Cursor;
    const SQLResult R = C->executeImmediate(SQL.c_str(), Cursor.Put());
    EXPECT_EQ(R, DBXERR_NONE) << SQL << ": " << ErrorText(*C);
}

// The caller supplies the command so that it can stay alive while the returned cursor is in use.
TDbxRef<ISQLCursor> TDbxTest::Query(TDbxRef<ISQLCommand>& Command, const String& SQL) {
    TDbxRef<ISQLCursor> Cursor;
    const SQLResult R = Command->executeImmediate(SQL.c_str(), Cursor.Put());
    EXPECT_EQ(R, DBXERR_NONE) << SQL << ": " << ErrorText(*Command);
    EXPECT_TRUE(Cursor) << SQL;
    return Cursor;
}

} // namespace dbxtest
