// The C entry points of one client library generation. This file is compiled once per library
// file with ASAENGINE_GENERATION set (4 to 17): it decides which entry points the file exports and
// their call forms (below generation 7 every dbpp_ call takes the module-information record second),
// and forwards to the one engine. Names not defined here are not exported.
#include <cstdint>

#include "engine/abi/Api.h"

#ifndef ASAENGINE_GENERATION
#error "ASAENGINE_GENERATION must name the library generation"
#endif

using asaengine::SQLCA;
using asaengine::SQLDA;
namespace api = asaengine::abi;
using i16 = std::int16_t;
using u16 = std::uint16_t;
using i32 = std::int32_t;
using u32 = std::uint32_t;

#if ASAENGINE_GENERATION < 7
// The trailing comma is part of the macro, so a signature written as "ca, MINFO char* name" is
// valid both with the record and, from generation 7, with nothing in its place. The parameter
// stays unnamed because no body uses the record.
#define MINFO asaengine::Tminfo*,
#else
#define MINFO
#endif
// C linkage exports the plain names that a client links to. It also rules out overloads, so a
// changed argument list needs a new name, as with dbpp_prepare_describe_12. The visibility
// attribute keeps these symbols exported even when the build hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

// Turns the compile-time macro into a value that sources compiled without the macro can ask for at
// run time.
int asaengine::abi::LibraryGeneration() { return ASAENGINE_GENERATION; }

// ---- Utility and connection ----------------------------------------------------------------------
EXPORT int db_init(SQLCA* ca) { return api::DbInit(ca); }
EXPORT int db_fini(SQLCA* ca) { return api::DbFini(ca); }
#if ASAENGINE_GENERATION >= 5
// Only the number is passed on. The SQLCA is unnamed and untouched here, so the answer reaches the
// caller through the return value.
EXPORT int db_version_check(SQLCA*, u16 generation) { return api::VersionCheck(generation); }
#endif
EXPORT u32 db_string_connect(SQLCA* ca, char* p) { return api::StringConnect(ca, p); }
EXPORT u32 db_string_disconnect(SQLCA* ca, char* p) { return api::StringDisconnect(ca, p); }
EXPORT u32 db_start_engine(SQLCA* ca, char* p) { return api::StartEngine(ca, p); }
EXPORT u32 db_stop_engine(SQLCA* ca, char* p) { return api::StopEngine(ca, p); }
EXPORT u32 db_start_database(SQLCA* ca, char* p) { return api::StartDatabase(ca, p); }
EXPORT u32 db_stop_database(SQLCA* ca, char* p) { return api::StopDatabase(ca, p); }
EXPORT u16 db_find_engine(SQLCA* ca, char* name) { return api::FindEngine(ca, name); }
EXPORT int db_cancel_request(SQLCA* ca) { return api::CancelRequest(ca); }
EXPORT u16 db_is_working(SQLCA* ca) { return api::IsWorking(ca); }
EXPORT char* sqlerror_message(SQLCA* ca, char* buffer, int max) { return api::ErrorMessage(ca, buffer, max); }
EXPORT void db_register_a_callback(SQLCA* ca, int index, void* cb) { api::RegisterCallback(ca, index, cb); }
EXPORT u16 db_connection_info(SQLCA* ca, i16 what, SQLDA* da) { return api::ConnectionInfo(ca, what, da); }
#if ASAENGINE_GENERATION >= 8
EXPORT u32 db_get_property(SQLCA* ca, int property, char* buffer, int size) {
    return api::GetProperty(ca, property, buffer, size);
}
#endif
#if ASAENGINE_GENERATION >= 9
EXPORT u32 db_time_change(SQLCA* ca) { return api::TimeChange(ca); }
#endif
#if ASAENGINE_GENERATION >= 10
EXPORT u32 db_change_nchar_charset(SQLCA* ca, const char* charset) { return api::ChangeNcharCharset(ca, charset); }
#endif
// Administration: backup and identifiers in every generation; ping from 7, locate from 8 (its
// address record carries the database name from 12).
EXPORT void db_backup(SQLCA* ca, int op, int file, u32 page, SQLDA* da) { api::DbBackup(ca, op, file, page, da); }
EXPORT void db_delete_file(SQLCA* ca, char* file) { api::DeleteFile(ca, file); }
EXPORT u32 sql_needs_quotes(SQLCA* ca, char* identifier) { return api::NeedsQuotes(ca, identifier); }
#if ASAENGINE_GENERATION >= 7
EXPORT u32 db_string_ping_server(SQLCA* ca, char* p, u32 connect_to_db) { return api::PingServer(ca, p, connect_to_db); }
#endif
#if ASAENGINE_GENERATION >= 8
EXPORT u32 db_locate_servers(SQLCA* ca, api::LocateCallback callback, void* user) {
    return api::LocateServers(ca, callback, user);
}
#endif

// ---- SQLDA helpers ---------------------------------------------------------------------------------
EXPORT SQLDA* alloc_sqlda(u32 n) { return api::AllocSqlda(n, true); }
// Without indicators each sqlind stays null, which the zeroed allocation in AllocSqlda provides.
EXPORT SQLDA* alloc_sqlda_noind(u32 n) { return api::AllocSqlda(n, false); }
EXPORT SQLDA* fill_sqlda(SQLDA* da) { return api::FillSqlda(da); }
EXPORT void free_sqlda(SQLDA* da) { api::FreeSqlda(da); }
// Same release as free_sqlda: the indicators lie in the descriptor's own block, so there is
// nothing separate to free.
EXPORT void free_sqlda_noind(SQLDA* da) { api::FreeSqlda(da); }
// The counterpart of fill_sqlda. It frees the variables' data storage before the descriptor, while
// the two calls above free the descriptor block alone.
EXPORT void free_filled_sqlda(SQLDA* da) { api::FreeFilledSqlda(da); }

// ---- Statements --------------------------------------------------------------------------------------
// The module name argument identifies the calling program's module; statement numbers are the
// connection's, so it takes no part in finding a statement.
#if ASAENGINE_GENERATION < 7
EXPORT void dbpp_prepare(SQLCA* ca, MINFO char* name, char*, i16* number, char* sql, SQLDA* out, u32 what) {
    // This form has no input descriptor, so null goes in its place and Prepare skips describing
    // the input places. The what argument is forwarded, but Prepare decides by which descriptor
    // pointers are non-null.
    api::Prepare(ca, name, number, sql, out, nullptr, what);
}
#endif
#if ASAENGINE_GENERATION >= 7
// Takes both descriptors, so one call can prepare a statement and describe its result and its
// input places. The last argument is dropped here.
EXPORT void dbpp_prepare_describe(SQLCA* ca, char* name, char*, i16* number, char* sql, SQLDA* out, SQLDA* in,
                                  u32 what, u16) {
    api::Prepare(ca, name, number, sql, out, in, what);
}
#endif
#if ASAENGINE_GENERATION >= 12
// Adds one more trailing argument to the generation 7 form, which is dropped as well. Older names
// stay exported beside newer ones: a generation 12 file has this entry and dbpp_prepare_describe,
// a generation 16 file has those two and dbpp_prepare_describe_16.
EXPORT void dbpp_prepare_describe_12(SQLCA* ca, char* name, char*, i16* number, char* sql, SQLDA* out, SQLDA* in,
                                     u32 what, u16, u32) {
    api::Prepare(ca, name, number, sql, out, in, what);
}
#endif
#if ASAENGINE_GENERATION >= 16
EXPORT void dbpp_prepare_describe_16(SQLCA* ca, char* name, char*, i16* number, char* sql, SQLDA* out, SQLDA* in,
                                     u32 what, u16, u32) {
    api::Prepare(ca, name, number, sql, out, in, what);
}
#endif
EXPORT void dbpp_dropstmt(SQLCA* ca, MINFO char* name, char*, i16* number) { api::DropStatement(ca, name, number); }
EXPORT void dbpp_describe(SQLCA* ca, MINFO char* name, char*, i16* number, SQLDA* da, u32 selector) {
    api::Describe(ca, name, number, da, selector);
}
// Takes a cursor instead of a name and number; the engine describes the statement that belongs to
// that cursor.
EXPORT void dbpp_describe_cursor(SQLCA* ca, MINFO char* cursor, SQLDA* da, u32 selector) {
    api::DescribeCursor(ca, cursor, da, selector);
}
// A non-empty cursor takes precedence over name and number. With what equal to 2 the answer is a
// table name in the first variable; with other values the statement's own DescribeNames fills the
// descriptor.
EXPORT void dbpp_describe_names(SQLCA* ca, MINFO char* name, char*, i16* number, char* cursor, SQLDA* da, u32 kind,
                                u16 what) {
    api::DescribeNames(ca, name, number, cursor, da, kind, what);
}
EXPORT void dbpp_declare(SQLCA* ca, MINFO char* cursor, char* name, char*, i16* number, u32 options) {
    api::Declare(ca, cursor, name, number, options);
}
// Block and isolation are forwarded, but Open reads neither; the options argument is the one that
// counts. Name and number matter only when the cursor has not been declared yet.
EXPORT void dbpp_open(SQLCA* ca, MINFO char* cursor, char* name, char*, i16* number, SQLDA* in, i16 block,
                      i16 isolation, u32 options) {
    api::Open(ca, cursor, name, number, in, block, isolation, options);
}
// The same engine call as dbpp_fetch_array with a width of one row, so orientation, offset and
// mode behave alike in both.
EXPORT void dbpp_fetch(SQLCA* ca, MINFO char* cursor, u16 orientation, i32 offset, SQLDA* da, i16 block, u16 mode) {
    api::Fetch(ca, cursor, orientation, offset, da, block, mode, 1);
}
// A rows value of 0 is treated as 1 by the engine, which makes the call equal to dbpp_fetch.
EXPORT void dbpp_fetch_array(SQLCA* ca, MINFO char* cursor, u16 orientation, i32 offset, SQLDA* da, i16 block,
                             u16 mode, u16 rows) {
    api::Fetch(ca, cursor, orientation, offset, da, block, mode, rows);
}
EXPORT void dbpp_close(SQLCA* ca, MINFO char* cursor) { api::Close(ca, cursor); }
EXPORT void dbpp_resume(SQLCA* ca, MINFO char* cursor) { api::Resume(ca, cursor); }
EXPORT void dbpp_execute_into(SQLCA* ca, MINFO char* name, char*, i16* number, SQLDA* in, SQLDA* out) {
    api::ExecuteInto(ca, name, number, in, out);
}
// There is no name or number because the statement lives only for this call, so the client has
// nothing to drop afterwards.
EXPORT void dbpp_execute_imm(SQLCA* ca, MINFO char* sql, u16 flags) { api::ExecuteImmediate(ca, sql, flags); }
EXPORT void dbpp_commit(SQLCA* ca, MINFO u32 flags) { api::Commit(ca, flags); }
EXPORT void dbpp_rollback(SQLCA* ca, MINFO u32 flags) { api::Rollback(ca, flags); }
// Has the same arguments as dbpp_setoption, but temporary and user affect only the setting of an
// option; GetOption ignores them.
EXPORT void dbpp_getoption(SQLCA* ca, MINFO int temporary, char* user, char* option, SQLDA* value) {
    api::GetOption(ca, temporary, user, option, value);
}
EXPORT void dbpp_setoption(SQLCA* ca, MINFO int temporary, char* user, char* option, SQLDA* value) {
    api::SetOption(ca, temporary, user, option, value);
}
// Positioned changes, GET DATA and EXPLAIN on an open cursor. The two trailing arguments of
// dbpp_delete and the flags of dbpp_get_data and dbpp_explain carry nothing the engine needs.
EXPORT void dbpp_update(SQLCA* ca, MINFO char* cursor, SQLDA* values) { api::Update(ca, cursor, values); }
EXPORT void dbpp_delete(SQLCA* ca, MINFO char* cursor, char*, char*) { api::Delete(ca, cursor); }
EXPORT void dbpp_put_into(SQLCA* ca, MINFO char* cursor, SQLDA* values, SQLDA* row) {
    api::PutInto(ca, cursor, values, row);
}
EXPORT void dbpp_get_data(SQLCA* ca, MINFO char* cursor, u16 column, i32 offset, SQLDA* da, u16) {
    api::GetData(ca, cursor, column, offset, da);
}
EXPORT void dbpp_explain(SQLCA* ca, MINFO char* cursor, u16, SQLDA* da) { api::Explain(ca, cursor, da); }
