// Shared fixtures of the tests of TAsaSQL's executable side, field data and blob stream: a statement
// whose positioned-change, long-value, explain and resume entry points are also counted (every call
// still goes to the engine), a second connection to the same database, and small value helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/asa/sql_Support.h"

namespace exectest {

using namespace orvan;

// What the wrapped entry points saw; one test at a time per process, every call on the test's thread.
struct TChangeCalls {
    int GetData = 0, Update = 0, PutInto = 0, Delete = 0, Explain = 0, Resume = 0;
    std::vector<std::int32_t> GetDataOffsets; // byte offset asked by every dbpp_get_data
    std::vector<int> GetDataLengths;          // piece length the engine delivered
    std::vector<bool> PutIntoWithData;        // per variable of the last dbpp_put_into: data given
    void Reset() { *this = TChangeCalls(); }
};
TChangeCalls& ChangeCalls();

// The counting statement of sql_Support.h with the further entry points of this layer counted too.
class TChangeCountingSQL : public sqltest::TCountingSQL {
public:
    using TCountingSQL::TCountingSQL;

protected:
    void InternalLoadLibraryProcs() override;
};

// A connected DBA session on a fresh database (sql_Support.h) and statements that count changes.
class TExecTest : public sqltest::TSqlTest {
protected:
    void SetUp() override {
        sqltest::TSqlTest::SetUp();
        ChangeCalls().Reset();
    }
    std::unique_ptr<TChangeCountingSQL> NewChangeSQL(TAsaSession* On = nullptr);
    // A second connection to the same database, through the same server.
    std::unique_ptr<TAsaSession> SecondSession();
    // The single value of a one-row query, read through a statement of Session (Null when no row).
    Variant QueryValue(TAsaSession& On, const String& SQL);
};

// Size bytes of a pattern that shifts every 251 bytes, so that a piece put at a wrong
// offset shows.
TBytes PatternBytes(std::size_t Size);
// Text of Size ASCII letters of a pattern that repeats every 26 characters.
String PatternText(std::size_t Size);
// The UTF-8 text Count times.
String Repeat(const String& Text, std::size_t Count);

} // namespace exectest
