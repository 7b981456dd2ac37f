// New database files.
#include "engine/server/CreateDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/catalog/Catalog.h"

namespace asaengine::server {
namespace {

// Creates a database file, gives it the catalog schema and then runs the registered creation steps
// on the same connection. AddCreationStep fills a list shared across the process and guarded by
// this mutex, so a step must be registered before the creation it should apply to. The first
// failing stage sets the code, and the file is then removed.
std::mutex gStepsLock;
std::vector<CreationStep>& gSteps = *new std::vector<CreationStep>; // never destroyed

std::vector<CreationStep> CreationSteps() {
    // Returns a copy, so the steps run without the lock held and may themselves take their time or
    // register others.
    std::lock_guard g(gStepsLock);
    return gSteps;
}

} // namespace

void AddCreationStep(CreationStep step) {
    std::lock_guard g(gStepsLock);
    // Null steps and repeats are dropped, so registering twice runs a step once.
    if (step && std::find(gSteps.begin(), gSteps.end(), step) == gSteps.end()) gSteps.push_back(step);
}

int CreateDatabaseFile(std::string_view name, std::string_view dba_user, std::string_view dba_password,
                       std::string& arg) {
    std::string file(name);
    std::replace(file.begin(), file.end(), '\\', '/');
    if (!file.empty() && std::filesystem::path(file).extension().empty()) file += ".db";
    std::error_code ec;
    if (file.empty() || std::filesystem::exists(file, ec)) {
        arg = file;
        return -110;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXCLUSIVE,
                                   nullptr);
    int code = 0;
    if (rc != SQLITE_OK) {
        arg = file;
        code = -82;
    } else {
        catalog::NoQuotedStrings(db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        std::string err;
        code = catalog::CreateSchema(db, dba_user.empty() ? std::string_view("DBA") : dba_user, dba_password, err);
        if (code != 0) arg = err;
        for (CreationStep step : CreationSteps()) {
            if (code != 0) break;
            if ((code = step(db)) != 0) arg = file;
        }
    }
    // The connection is closed before the file and its WAL companions are deleted.
    sqlite3_close_v2(db);
    if (code != 0) {
        std::filesystem::remove(file, ec);
        std::filesystem::remove(file + "-wal", ec);
        std::filesystem::remove(file + "-shm", ec);
    }
    return code;
}

} // namespace asaengine::server
