// The call log of the forwarding test library: a shared block in which libasaforward.so counts every
// entry point that reaches it and records the order of calls before passing them on to the real client
// library named by ORVAN_FORWARD_TARGET. Tests read it to see which calls a session makes.
#pragma once

#include <atomic>
#include <cstdint>

namespace asaforward {

enum TEntry : std::uint8_t {
    eDbInit,
    eDbVersionCheck,
    eDbFini,
    eDbStartEngine,
    eDbStartDatabase,
    eDbStopDatabase,
    eDbRegisterACallback,
    eDbStringConnect,
    eDbStopEngine,
    eSqlerrorMessage,
    eDbStringDisconnect,
    eDbCancelRequest,
    eDbIsWorking,
    eDbBackup,
    eDbDeleteFile,
    eDbConnectionInfo,
    eDbGetProperty,
    eDbLocateServers,
    eSqlNeedsQuotes,
    eDbStringPingServer,
    eDbFindEngine,
    eDbTimeChange,
    eDbChangeNcharCharset,
    eAllocSqlda,
    eFreeSqlda,
    eDbppCommit,
    eDbppRollback,
    eDbppGetoption,
    eDbppSetoption,
    eDbppExecuteImm,
    eEntryCount
};

// One call in arrival order. For db_register_a_callback A is the index and B is 1 when a callback was
// given, 0 when it was cleared; for dbpp_getoption/dbpp_setoption Text holds the option name (and B the
// temporary flag); for db_cancel_request Sqlca is the area it was called with.
struct TCall {
    TEntry Entry;
    std::int32_t A;
    std::int32_t B;
    const void* Sqlca;
    char Text[40];
};

constexpr int MaxCalls = 4096;

struct TLog {
    std::atomic<int> Counts[eEntryCount];
    std::atomic<int> CallCount; // calls recorded so far (entries past MaxCalls are only counted)
    TCall Calls[MaxCalls];
};

} // namespace asaforward

// Exported by libasaforward.so; resolve with dlsym to read the block.
extern "C" asaforward::TLog* asa_forward_log();
extern "C" void asa_forward_reset();
