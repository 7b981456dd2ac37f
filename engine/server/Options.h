// Database options of a connection: the ones the engine acts on (isolation_level, row_counts,
// ansi_update_constraints, blocking, blocking_timeout) validated, every other known option stored.
// Lookup order: the connection's temporary setting, the user's, PUBLIC, the built-in default.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "engine/types/HostTypes.h"

namespace asaengine::server {

struct Database;

class Options {
public:
    // 0 or -200 (unknown option) / -201 (invalid value), arg = the option name.
    int Set(Database& db, std::string_view user, std::string_view scope_user, bool temporary, std::string_view name,
            std::string_view value, std::string& arg);
    // 0 with the value, or -200.
    int Get(Database& db, std::string_view user, std::string_view name, std::string& value, std::string& arg) const;

    // Cached values the request paths read on every call.
    bool RowCounts() const { return FRowCounts; }
    // 0..3, or kSnapshot / kStatementSnapshot for the snapshot levels.
    int IsolationLevel() const { return FIsolation; }
    static constexpr int kSnapshot = 4;
    static constexpr int kStatementSnapshot = 5;
    int BlockingTimeoutMs() const { return FBlockingTimeout; }
    bool Blocking() const { return FBlocking; }
    bool StringRtruncation() const { return FStringRtruncation; }
    // The pictures dates, times and timestamps take as text when they are fetched (date_format,
    // time_format, timestamp_format); valid until the next Set or Refresh.
    types::DateTimePictures Pictures() const { return {FDateFormat, FTimeFormat, FTimestampFormat}; }

    void Refresh(Database& db, std::string_view user); // re-reads the cached values
    int Version = -1; // the database's OptionsVersion the cached values were read at

private:
    std::map<std::string, std::string> Temporary; // upper-case name -> value
    bool FRowCounts = false;
    int FIsolation = 0;
    int FBlockingTimeout = 0;
    bool FBlocking = true;
    bool FStringRtruncation = true;
    std::string FDateFormat, FTimeFormat, FTimestampFormat;
};

std::string UpperName(std::string_view s);

} // namespace asaengine::server
