// Establishing connections and starting servers and databases from connection parameters, as
// db_string_connect, db_start_engine and db_start_database receive them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/server/Connection.h"
#include "engine/server/ConnectionString.h"

namespace asaengine::server {

// Finds (or auto-starts) the server and database the parameters name and logs in.
// 0 with `out` set, or -95, -100, -83, -82, -816, -77, -103, ... with arg.
int Connect(const ConnectionString& params, RequestState* request, std::unique_ptr<Connection>& out,
            std::string& arg);

// db_start_engine: the parameters are a connection string (START=, ENG=, DBF=, DBN=, AutoStop=) or
// a bare start line ("-n name -su pwd file.db"). 0, -96 (already running), -95, -82, ...
int StartEngine(std::string_view parameters, std::string& arg);
int StopEngine(std::string_view parameters, std::string& arg);
int StartDatabase(std::string_view parameters, std::string& arg);
int StopDatabase(std::string_view parameters, std::string& arg);

} // namespace asaengine::server
