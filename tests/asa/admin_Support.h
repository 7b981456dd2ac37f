// Shared helpers of the administrative-operation tests (admin_*.cpp): a server started by a DBA
// session under a name of its own, and a table-by-table text dump of a database read back through
// TAsaSQL, so that a backup copy can be compared with the database it was taken from.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/OrvanStrUtil.h"
#include "tests/asa/AsaTestSupport.h"

namespace admintest {

using orvan::String;

// Every row of every table the DBA created, in key order, one text per row; keyed by table name.
using TDump = std::map<String, std::vector<String>>;

// Reads the dump through Session's connection (TAsaSQL, read-only cursors). Fails the running test
// when a query fails.
TDump DumpDatabase(orvan::TAsaSession& Session);

// A DBA session connected to File by starting a server named Engine (stServer).
std::unique_ptr<orvan::TAsaSession> OpenServer(const String& File, const String& Engine,
                                               const String& LibraryFile = "dblib17.dll");

// Runs SQL and fails the test when the engine refuses it.
void Exec(orvan::TAsaSession& Session, const String& SQL);

inline std::u16string Wide(const String& Text) {
    return orvan::Utf8ToUtf16(Text);
}

} // namespace admintest
