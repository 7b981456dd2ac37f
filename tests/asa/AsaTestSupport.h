// Shared helpers of the SQL Anywhere tests: a fresh temporary directory per test, a database made by
// the engine's own tool, sessions pointed at a client library of the build tree, and one-line statement
// execution through the loaded library (the statement classes come with a later unit).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "asa/OrvanAsa.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Library.h"

namespace asatest {

using orvan::String;

inline String LibDir() {
    return ORVAN_LIB_DIR;
}
inline String BinDir() {
    return ORVAN_BIN_DIR;
}

// A directory of its own for one test, removed with everything in it afterwards.
class TTempDir {
public:
    TTempDir() : FPath(orvan::CreateTempDirectory("asatest")) {}
    ~TTempDir() {
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const String& Path() const { return FPath; }
    String File(const String& Name) const { return orvan::IncludeTrailingPathDelimiter(FPath) + Name; }

private:
    String FPath;
};

// A DBA password made up per test process: nothing here relies on a fixed secret.
inline const String& TestPassword() {
    static const String Password = [] {
        std::random_device Random;
        return "Pw" + std::to_string(Random() % 1000000000u) + "x";
    }();
    return Password;
}

// A database name not used before in this process: the engine keeps its servers for the life of the
// process, so tests that run one after another in one process must not meet each other's servers.
inline String UniqueName(const String& Base) {
    static int Counter = 0;
    return Base + std::to_string(++Counter);
}

// Creates a database file with the engine's tool; the DBA password goes through the environment.
// Returns the tool's exit status (0 on success).
int CreateDatabase(const String& File, const String& DbaPassword = TestPassword());

// A session on the given client library of the build tree (Windows-style name, mapped by the loader).
std::unique_ptr<orvan::TAsaSession> NewSession(const String& LibraryFile = "dblib17.dll");

// A session set up to connect to File as DBA (ServerType as given).
std::unique_ptr<orvan::TAsaSession> NewDbaSession(const String& File, orvan::TAsaServerType Type,
                                                  const String& LibraryFile = "dblib17.dll");

// Runs SQL on the session's connection with the library's dbpp_execute_imm; answers the SQLCODE.
// The session is left to Check the outcome when the caller wants it recorded.
int ExecImm(orvan::TAsaSession& Session, const String& SQL);

// Runs a query of one integer value (SELECT COUNT(*) ...) on the session's connection; answers the
// SQLCODE and puts the value into Value.
int QueryInt(orvan::TAsaSession& Session, const String& SQL, long long& Value);

} // namespace asatest
