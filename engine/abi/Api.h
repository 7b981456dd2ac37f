// The entry points of the client library in one generation-independent form. Exports.cpp, compiled
// once per generation, gives them their C names and the call forms of that generation and forwards
// here. Every function validates its arguments, never throws and records the outcome in the SQLCA.
#pragma once

#include <cstdint>

#include "engine/abi/Structures.h"

namespace asaengine::abi {

// The generation of the library file this code was linked into (defined by Exports.cpp).
int LibraryGeneration();

using Callback = void*;

// Utility and connection.
int DbInit(SQLCA* ca);
int DbFini(SQLCA* ca);
int VersionCheck(std::uint16_t generation);
std::uint32_t StringConnect(SQLCA* ca, const char* parameters);
std::uint32_t StringDisconnect(SQLCA* ca, const char* parameters);
std::uint32_t StartEngine(SQLCA* ca, const char* parameters);
std::uint32_t StopEngine(SQLCA* ca, const char* parameters);
std::uint32_t StartDatabase(SQLCA* ca, const char* parameters);
std::uint32_t StopDatabase(SQLCA* ca, const char* parameters);
std::uint16_t FindEngine(SQLCA* ca, const char* name);
int CancelRequest(SQLCA* ca);
std::uint16_t IsWorking(SQLCA* ca);
char* ErrorMessage(SQLCA* ca, char* buffer, int max);
void RegisterCallback(SQLCA* ca, int index, Callback callback);
std::uint16_t ConnectionInfo(SQLCA* ca, std::int16_t what, SQLDA* da);
std::uint32_t GetProperty(SQLCA* ca, int property, char* buffer, int size);
std::uint32_t TimeChange(SQLCA* ca);
std::uint32_t ChangeNcharCharset(SQLCA* ca, const char* charset);

// Administration (Admin.cpp): online backup, old logs, servers, identifiers.
void DbBackup(SQLCA* ca, int op, int file, std::uint32_t page, SQLDA* da);
void DeleteFile(SQLCA* ca, const char* file);
std::uint32_t PingServer(SQLCA* ca, const char* parameters, std::uint32_t connect_to_db);
using LocateCallback = int (*)(SQLCA*, void* address, void* user);
std::uint32_t LocateServers(SQLCA* ca, LocateCallback callback, void* user);
std::uint32_t NeedsQuotes(SQLCA* ca, const char* identifier);

// SQLDA helpers.
SQLDA* AllocSqlda(std::uint32_t n, bool indicators);
SQLDA* FillSqlda(SQLDA* da);
void FreeSqlda(SQLDA* da);
void FreeFilledSqlda(SQLDA* da);

// Statements. `long_names` and the trailing reserved words of the newer prepare forms are accepted
// and have no effect beyond what the text says.
void Prepare(SQLCA* ca, const char* name, std::int16_t* number, const char* sql, SQLDA* out, SQLDA* in,
             std::uint32_t what);
void DropStatement(SQLCA* ca, const char* name, std::int16_t* number);
void Describe(SQLCA* ca, const char* name, std::int16_t* number, SQLDA* da, std::uint32_t selector);
void DescribeCursor(SQLCA* ca, const char* cursor, SQLDA* da, std::uint32_t selector);
void DescribeNames(SQLCA* ca, const char* name, std::int16_t* number, const char* cursor, SQLDA* da,
                   std::uint32_t kind, std::uint16_t what);
void Declare(SQLCA* ca, const char* cursor, const char* name, std::int16_t* number, std::uint32_t options);
void Open(SQLCA* ca, const char* cursor, const char* name, std::int16_t* number, SQLDA* in, std::int16_t block,
          std::int16_t isolation, std::uint32_t options);
void Fetch(SQLCA* ca, const char* cursor, std::uint16_t orientation, std::int32_t offset, SQLDA* da,
           std::int16_t block, std::uint16_t mode, std::uint16_t rows);
void Close(SQLCA* ca, const char* cursor);
void ExecuteInto(SQLCA* ca, const char* name, std::int16_t* number, SQLDA* in, SQLDA* out);
// The next result set of a CALL opened as a cursor (Resume.cpp): 105 when none is left.
void Resume(SQLCA* ca, const char* cursor);
void ExecuteImmediate(SQLCA* ca, const char* sql, std::uint16_t flags);
void Commit(SQLCA* ca, std::uint32_t flags);
void Rollback(SQLCA* ca, std::uint32_t flags);
void GetOption(SQLCA* ca, int temporary, const char* user, const char* option, SQLDA* value);
void SetOption(SQLCA* ca, int temporary, const char* user, const char* option, SQLDA* value);

// The current row of an open cursor (CursorChanges.cpp): positioned update, delete and insert,
// long values in pieces, the cursor's plan.
void Update(SQLCA* ca, const char* cursor, SQLDA* values);
void Delete(SQLCA* ca, const char* cursor);
void PutInto(SQLCA* ca, const char* cursor, SQLDA* values, SQLDA* row);
void GetData(SQLCA* ca, const char* cursor, std::uint16_t column, std::int32_t offset, SQLDA* da);
void Explain(SQLCA* ca, const char* cursor, SQLDA* da);

} // namespace asaengine::abi
