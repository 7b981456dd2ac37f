// The fuzz targets' client of the engine: one SQLCA connected, through the same entry points a
// client library call reaches, to a database of its own (made once from a template, made afresh
// every few hundred inputs so that what inputs create does not pile up). Every request is held to
// a short time: the wait callback cancels a request that runs longer, as a client's "abort" does.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/abi/Api.h"
#include "engine/server/CreateDatabase.h"

namespace fuzzharness {

using namespace asaengine;

constexpr int kInputsPerDatabase = 256;
constexpr auto kRequestBudget = std::chrono::milliseconds(300);

inline std::chrono::steady_clock::time_point& RequestStart() {
    static std::chrono::steady_clock::time_point t;
    return t;
}

class Engine {
public:
    static Engine& Instance() {
        static Engine* e = new Engine; // lives as long as the process, like a client's connection
        return *e;
    }

    SQLCA* Ca() {
        if (++FInputs > kInputsPerDatabase || !FConnected) Reconnect();
        return &FCa;
    }
    // Ends what the input left open so the next one starts from a committed state.
    void AfterInput() {
        abi::Rollback(&FCa, 0);
        if (FCa.sqlcode == SQLE_NOT_CONNECTED || FCa.sqlcode == SQLE_CONNECTION_TERMINATED) FConnected = false;
    }

private:
    Engine() {
        char tmpl[] = "/tmp/orvan-fuzz-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        FDir = tmpl;
        std::atexit([] { std::error_code ec; std::filesystem::remove_all(Instance().FDir, ec); });
        // Big values fail as the engine's out-of-memory error instead of exhausting the fuzzer.
        sqlite3_hard_heap_limit64(256ll << 20);
        std::string arg;
        if (server::CreateDatabaseFile(FDir + "/template.db", "DBA", "fuzz-Pw1", arg) != 0) {
            std::fprintf(stderr, "cannot create the template database: %s\n", arg.c_str());
            std::abort();
        }
        abi::DbInit(&FCa);
        abi::RegisterCallback(&FCa, DB_CALLBACK_START, reinterpret_cast<void*>(+[](SQLCA*) {
                                  RequestStart() = std::chrono::steady_clock::now();
                              }));
        abi::RegisterCallback(&FCa, DB_CALLBACK_WAIT, reinterpret_cast<void*>(+[](SQLCA* ca) {
                                  if (std::chrono::steady_clock::now() - RequestStart() > kRequestBudget)
                                      abi::CancelRequest(ca);
                              }));
    }

    void Reconnect() {
        if (FConnected) abi::StringDisconnect(&FCa, nullptr);
        FConnected = false;
        FInputs = 1;
        std::error_code ec;
        const std::string file = FDir + "/fuzz.db";
        for (const char* suffix : {"", "-wal", "-shm", "-alerts"}) std::filesystem::remove(file + suffix, ec);
        std::filesystem::copy_file(FDir + "/template.db", file, ec);
        // The server's files are secured: no input reads or writes files with LOAD TABLE or UNLOAD.
        const std::string params = "UID=DBA;PWD=fuzz-Pw1;ENG=fuzz;START=-sf local_io;DBF=" + file;
        abi::StringConnect(&FCa, params.c_str());
        if (FCa.sqlcode != 0) {
            std::fprintf(stderr, "cannot connect to the fuzz database: %d\n", static_cast<int>(FCa.sqlcode));
            std::abort();
        }
        FConnected = true;
    }

    SQLCA FCa{};
    std::string FDir;
    bool FConnected = false;
    int FInputs = 0;
};

// Runs one statement as a client would: executed at once, or prepared, described, opened as a
// scrollable cursor and fetched (forwards, then backwards), then closed and dropped.
inline void RunStatement(SQLCA* ca, const std::string& sql, bool as_cursor) {
    if (!as_cursor) {
        abi::ExecuteImmediate(ca, sql.c_str(), 2);
        return;
    }
    std::int16_t number = 0;
    SQLDA* out = abi::AllocSqlda(16, true);
    abi::Prepare(ca, nullptr, &number, sql.c_str(), out, nullptr, 0);
    if (ca->sqlcode < 0) {
        abi::FreeSqlda(out);
        return;
    }
    // Every column fetched as text into a buffer of its own.
    static char buffers[16][256];
    static std::int16_t indicators[16];
    const int n = out->sqld < 0 ? 0 : (out->sqld > 16 ? 16 : out->sqld);
    out->sqld = static_cast<std::int16_t>(n);
    for (int i = 0; i < n; ++i) {
        out->sqlvar[i].sqltype = DT_STRING | DT_NULLABLE;
        out->sqlvar[i].sqllen = sizeof buffers[i];
        out->sqlvar[i].sqldata = buffers[i];
        out->sqlvar[i].sqlind = &indicators[i];
    }
    abi::Declare(ca, "fz", nullptr, &number, CUR_SCROLL | CUR_READONLY);
    abi::Open(ca, "fz", nullptr, &number, nullptr, 0, 0, CUR_SCROLL | CUR_READONLY);
    if (ca->sqlcode >= 0) {
        for (int i = 0; i < 200; ++i) {
            abi::Fetch(ca, "fz", CUR_RELATIVE, 1, out, 0, 0, 1);
            if (ca->sqlcode != 0) break;
        }
        abi::Fetch(ca, "fz", CUR_ABSOLUTE, 1, out, 0, 0, 1);
        abi::Fetch(ca, "fz", CUR_RELATIVE, -1, out, 0, 0, 1);
        abi::Close(ca, "fz");
    }
    abi::DropStatement(ca, nullptr, &number);
    abi::FreeSqlda(out);
}

} // namespace fuzzharness
