// Shared fixtures of the TAsaSQL tests: a connected session on a fresh database of the bundled engine,
// a statement whose statement entry points are wrapped by counting forwarders (every call still goes to
// the engine, which gives every answer), and SQLite loaded by file name to read the same database file.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asa/OrvanAsa.h"
#include "tests/asa/AsaTestSupport.h"

namespace sqltest {

using namespace orvan;

// What the wrapped entry points saw. One process runs one test at a time, and every statement of
// these tests runs on the test's thread, so one record serves them all; Reset() starts afresh.
struct TCalls {
    int Prepare = 0, Drop = 0, Describe = 0, DescribeCursor = 0, DescribeNames = 0, Declare = 0, Open = 0;
    int Close = 0, Fetch = 0, FetchArray = 0, Commit = 0, Rollback = 0, ExecImm = 0, ExecInto = 0;
    std::vector<std::int16_t> PrepareNumbers; // the number passed in (what the pool offered)
    std::vector<std::int16_t> DropNumbers;
    std::vector<std::string> Cursors;        // names passed to dbpp_declare
    std::vector<std::uint32_t> OpenOptions;  // options word of dbpp_open
    std::vector<std::int16_t> OpenIsolation; // isolation argument of dbpp_open
    std::vector<std::uint16_t> FetchWidths;  // rows asked of dbpp_fetch_array
    std::vector<std::pair<int, int>> Moves;  // (orientation, offset) of every fetch of either kind
    std::vector<std::string> ExecImmTexts;
    std::vector<int> ExecIntoBinaryLengths; // length word of the first DT_BINARY input, per execute
    void Reset() { *this = TCalls(); }
};
TCalls& Calls();

// The real entry points behind the forwarders (set when a counting statement resolves its library).
struct TReal {
    Tdbpp_prepare_describe_12 PrepareDescribe12 = nullptr;
    Tdbpp_prepare_describe PrepareDescribe = nullptr;
    void* PrepareOld = nullptr; // generation < 7: (SQLCA, Tminfo, name, module, number, sql, SQLDA, what)
    Tdbpp_dropstmt Drop = nullptr;
    void* DropOld = nullptr;
    Tdbpp_describe Describe = nullptr;
    Tdbpp_describe_cursor DescribeCursor = nullptr;
    Tdbpp_describe_names DescribeNames = nullptr;
    Tdbpp_declare Declare = nullptr;
    Tdbpp_open Open = nullptr;
    Tdbpp_close Close = nullptr;
    Tdbpp_fetch Fetch = nullptr;
    Tdbpp_fetch_array FetchArray = nullptr;
    Tdbpp_commit Commit = nullptr;
    Tdbpp_rollback Rollback = nullptr;
    Tdbpp_execute_imm ExecImm = nullptr;
    Tdbpp_execute_into ExecInto = nullptr;
};
TReal& Real();

// A TAsaSQL whose statement entry points count their calls and pass them on unchanged. From
// generation 7 every counted entry point is wrapped; below 7 only prepare and drop (in their old form).
class TCountingSQL : public TAsaSQL {
public:
    using TAsaSQL::BlockBytes;
    using TAsaSQL::InternalCreateBlobVariable;
    using TAsaSQL::InternalLocalExecute;
    using TAsaSQL::TAsaSQL;

protected:
    void InternalLoadLibraryProcs() override;
};

// A fresh database file in a directory of its own, and a DBA session connected to it.
class TSqlTest : public ::testing::Test {
protected:
    void SetUp() override { Connect("dblib17.dll"); }
    void Connect(const String& LibraryFile);
    // Runs SQL through the session's connection (dbpp_execute_imm); fails the test on an error.
    void Exec(const String& SQL);
    std::unique_ptr<TCountingSQL> NewSQL();

    std::unique_ptr<asatest::TTempDir> Dir;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

// SQLite, loaded by file name: the tests read the engine's database file with it directly.
class TSqlite {
public:
    struct TCell {
        int Type = 5; // SQLITE_INTEGER 1, FLOAT 2, TEXT 3, BLOB 4, NULL 5
        std::int64_t I = 0;
        double D = 0;
        std::string S; // text or blob bytes
    };
    using TRow = std::vector<TCell>;
    static TSqlite& Get();
    bool Loaded() const { return FHandle != nullptr; }
    // The rows of SQL on File, read-only.
    std::vector<TRow> Query(const String& File, const String& SQL);
    // Runs SQL (statements separated by ';') on File as another SQLite program would; false with a
    // failure recorded when it does not run.
    bool Write(const String& File, const String& SQL);
    // Writes a row into File the engine itself would refuse: the engine's checks of lengths and
    // ranges on Table (its triggers) are dropped first, as in a file another program wrote.
    bool WriteUnchecked(const String& File, const String& Table, const String& SQL);

private:
    TSqlite();
    void* FHandle = nullptr;
};

} // namespace sqltest
