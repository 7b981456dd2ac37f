// Shared helpers of the driver library's tests: the library loaded by file name the way a host loads
// it, a database of the bundled engine made with the engine's tool, a connection made with host-style
// parameters, and small wrappers that read texts and error messages through the interfaces.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dbexpress/DbxLoader.h"
#include "tests/support/TempDir.h"

namespace dbxtest {

using orvan::ISQLCommand;
using orvan::ISQLConnection;
using orvan::ISQLCursor;
using orvan::ISQLDriver;
using orvan::ISQLMetaData;
using orvan::SQLResult;
using orvan::String;
using orvan::TDbxRef;

// The library under test, loaded once per process (as a host keeps its driver libraries loaded).
orvan::TDbxDriverLibrary& DriverLibrary();
// The vendor library name a host passes: the bundled engine's generation 17 file of the build tree.
String VendorLib();
// A DBA password made up per test process.
const String& TestPassword();
// Creates a database file with the engine's tool; 0 on success.
int CreateDatabase(const String& File);

// Texts read through the interfaces (error lists are emptied by reading them).
String ErrorText(ISQLConnection& C);
String ErrorText(ISQLCommand& C);
String ErrorText(ISQLCursor& C);
String ErrorText(ISQLMetaData& M);

// A string column of the cursor's current row, or "<blank>" for a null.
String GetString(ISQLCursor& Cursor, std::uint16_t Column);
std::int32_t GetLong(ISQLCursor& Cursor, std::uint16_t Column);

// A fresh database and a connected connection to it, for one test.
class TDbxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The parameter list the fixture connects with (a host passes it as the server name).
    String ServerParams() const { return "dbf=" + FDbFile; }
    // A new connection of the fixture's driver, not connected.
    TDbxRef<ISQLConnection> NewConnection();
    TDbxRef<ISQLCommand> NewCommand();
    // Runs SQL with executeImmediate and expects success.
    void Exec(const String& SQL);
    // Runs a query with executeImmediate; the cursor (fails the test when there is none).
    TDbxRef<ISQLCursor> Query(TDbxRef<ISQLCommand>& Command, const String& SQL);

    orvan::test::TTempDir FDir{"dbxtest"};
    String FDbFile;
    TDbxRef<ISQLDriver> FDriver;
    TDbxRef<ISQLConnection> FConnection;
};

} // namespace dbxtest
