// The SQL Anywhere embedded-SQL client interface as the components see it: the published SQLCA, SQLDA,
// SQLVAR and SQLDATETIME structures, the module-information record, type codes, and the typed entry
// points that a session and its statements resolve from the client library loaded at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/OrvanTypes.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Library.h"

namespace orvan {

// --- structures ------------------------------------------------------------------------------------
// Layouts are fixed by the client library; every size and offset below is pinned so that a change of
// compiler or flags cannot silently shift a field the library writes.

struct ORVAN_API Tsqlca {
    char sqlcaid[8];      // "SQLCA", set when the library is initialised
    std::int32_t sqlcabc; // 136
    std::int32_t sqlcode; // 0 success, > 0 warning, < 0 error
    std::int16_t sqlerrml;
    char sqlerrmc[70];
    char sqlerrp[8];
    std::int32_t sqlerrd[6]; // sqlerrd[2]: row count, page size / count in a backup
    char sqlwarn[10];
    char sqlstate[6]; // five characters and a terminating zero
};
static_assert(sizeof(Tsqlca) == 136);
static_assert(offsetof(Tsqlca, sqlcaid) == 0 && offsetof(Tsqlca, sqlcabc) == 8);
static_assert(offsetof(Tsqlca, sqlcode) == 12 && offsetof(Tsqlca, sqlerrml) == 16);
static_assert(offsetof(Tsqlca, sqlerrmc) == 18 && offsetof(Tsqlca, sqlerrp) == 88);
static_assert(offsetof(Tsqlca, sqlerrd) == 96 && offsetof(Tsqlca, sqlwarn) == 120);
static_assert(offsetof(Tsqlca, sqlstate) == 130);
using Psqlca = Tsqlca*;

inline constexpr std::int32_t SQLCA_SIZE = 136;

struct ORVAN_API Tsqlname {
    std::int16_t length;
    char data[30];
};
static_assert(sizeof(Tsqlname) == 32 && offsetof(Tsqlname, data) == 2);

struct ORVAN_API Tsqlvar {
    std::int16_t sqltype;
    std::uint16_t sqllen;
    void* sqldata;
    std::int16_t* sqlind;
    Tsqlname sqlname;
};
static_assert(sizeof(Tsqlvar) == 56);
static_assert(offsetof(Tsqlvar, sqltype) == 0 && offsetof(Tsqlvar, sqllen) == 2);
static_assert(offsetof(Tsqlvar, sqldata) == 8 && offsetof(Tsqlvar, sqlind) == 16);
static_assert(offsetof(Tsqlvar, sqlname) == 24);
using Psqlvar = Tsqlvar*;

// The library allocates SQLDAs (alloc_sqlda) with sqln variables in one block; sqlvar[1] only
// names the first of them.
struct ORVAN_API Tsqlda {
    char sqldaid[8];
    std::int32_t sqldabc;
    std::int16_t sqln; // variables allocated
    std::int16_t sqld; // variables in use
    Tsqlvar sqlvar[1];
};
static_assert(offsetof(Tsqlda, sqldaid) == 0 && offsetof(Tsqlda, sqldabc) == 8);
static_assert(offsetof(Tsqlda, sqln) == 12 && offsetof(Tsqlda, sqld) == 14);
static_assert(offsetof(Tsqlda, sqlvar) == 16);
using Psqlda = Tsqlda*;
constexpr std::size_t AsaSqldaSize(std::size_t n) {
    return 16 + sizeof(Tsqlvar) * n;
}

struct ORVAN_API Tsqldatetime {
    std::uint16_t year;
    std::uint8_t month;        // 0 = January
    std::uint8_t day_of_week;  // 0 = Sunday
    std::uint16_t day_of_year; // 0 = 1 January
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint32_t microsecond;
};
static_assert(sizeof(Tsqldatetime) == 16);
static_assert(offsetof(Tsqldatetime, month) == 2 && offsetof(Tsqldatetime, day_of_week) == 3);
static_assert(offsetof(Tsqldatetime, day_of_year) == 4 && offsetof(Tsqldatetime, day) == 6);
static_assert(offsetof(Tsqldatetime, hour) == 7 && offsetof(Tsqldatetime, minute) == 8);
static_assert(offsetof(Tsqldatetime, second) == 9 && offsetof(Tsqldatetime, microsecond) == 12);

// Module information handed to the statement entry points of libraries older than generation 7.
// Twenty-two packed bytes on 32-bit Windows; here the pointer members take their natural alignment.
struct ORVAN_API Tminfo {
    char* userid;
    char* password;
    std::int16_t num;
    void* ptr_sqlcaptr;
    const std::int16_t* sqlpp_version_ptr;
    const std::int16_t* sqlpp_os_ptr;
};
static_assert(offsetof(Tminfo, userid) == 0 && offsetof(Tminfo, password) == 8);
static_assert(offsetof(Tminfo, num) == 16 && offsetof(Tminfo, ptr_sqlcaptr) == 24);
static_assert(offsetof(Tminfo, sqlpp_version_ptr) == 32 && offsetof(Tminfo, sqlpp_os_ptr) == 40);
static_assert(sizeof(Tminfo) == 48);
using Pminfo = Tminfo*;

// Server address record handed to the locate-servers callback.
struct ORVAN_API Tsqlserveraddress {
    std::uint32_t port_type; // 6 = TCP
    std::uint32_t port_num;
    char* name;
    char* address;
};
static_assert(offsetof(Tsqlserveraddress, port_num) == 4 && offsetof(Tsqlserveraddress, name) == 8);
static_assert(offsetof(Tsqlserveraddress, address) == 16);

// --- type codes ----------------------------------------------------------------------------------------

inline constexpr std::int16_t DT_DATE = 384;
inline constexpr std::int16_t DT_TIME = 388;
inline constexpr std::int16_t DT_TIMESTAMP_STRUCT = 390;
inline constexpr std::int16_t DT_TIMESTAMP = 392;
inline constexpr std::int16_t DT_VARCHAR = 448;
inline constexpr std::int16_t DT_FIXCHAR = 452;
inline constexpr std::int16_t DT_LONGVARCHAR = 456;
inline constexpr std::int16_t DT_STRING = 460;
inline constexpr std::int16_t DT_DOUBLE = 480;
inline constexpr std::int16_t DT_FLOAT = 482;
inline constexpr std::int16_t DT_DECIMAL = 484;
inline constexpr std::int16_t DT_INT = 496;
inline constexpr std::int16_t DT_SMALLINT = 500;
inline constexpr std::int16_t DT_BINARY = 524;
inline constexpr std::int16_t DT_LONGBINARY = 528;
inline constexpr std::int16_t DT_VARIABLE = 600;
inline constexpr std::int16_t DT_TINYINT = 604;
inline constexpr std::int16_t DT_BIGINT = 608;
inline constexpr std::int16_t DT_UNSINT = 612;
inline constexpr std::int16_t DT_UNSSMALLINT = 616;
inline constexpr std::int16_t DT_UNSBIGINT = 620;
inline constexpr std::int16_t DT_BIT = 624;
inline constexpr std::int16_t DT_NSTRING = 628;
inline constexpr std::int16_t DT_NFIXCHAR = 632;
inline constexpr std::int16_t DT_NVARCHAR = 636;
inline constexpr std::int16_t DT_LONGNVARCHAR = 640;
inline constexpr std::int16_t DT_TYPES = 0x03FE; // mask of the type; bit 0 is the nullable flag
inline constexpr std::int16_t DT_NULLS_ALLOWED = 0x0001;

// Indicator flags left by DESCRIBE of a statement's input places.
inline constexpr std::uint16_t DT_PROCEDURE_OUT = 0x8000;
inline constexpr std::uint16_t DT_PROCEDURE_IN = 0x4000;

// Cursor options of dbpp_declare / dbpp_open.
inline constexpr std::uint32_t CUR_READONLY = 0x0002;
inline constexpr std::uint32_t CUR_NOSCROLL = 0x0004;
inline constexpr std::uint32_t CUR_ISOLATION = 0x0040;
inline constexpr std::uint32_t CUR_SCROLL = 0x0080;
inline constexpr std::uint32_t CUR_INSENSITIVE = 0x0400;
inline constexpr std::uint32_t CUR_UNIQUE = 0x0800;
inline constexpr std::uint32_t CUR_UPDATE = 0x1000;

inline constexpr std::uint16_t CUR_ABSOLUTE = 1;
inline constexpr std::uint16_t CUR_RELATIVE = 2;
inline constexpr std::uint16_t FETCH_FOR_UPDATE = 8;
inline constexpr std::uint32_t SQL_DESCRIBE_OUTPUT = 1;
inline constexpr std::uint32_t SQL_DESCRIBE_INPUT = 2;
inline constexpr std::uint32_t SQL_DESCRIBE_PROBE = 9;

// Callback indices of db_register_a_callback.
inline constexpr int DB_CALLBACK_START = 0;
inline constexpr int DB_CALLBACK_WAIT = 1;
inline constexpr int DB_CALLBACK_FINISH = 2;
inline constexpr int DB_CALLBACK_MESSAGE = 7;
inline constexpr int DB_CALLBACK_CONN_DROPPED = 8;
inline constexpr int DB_CALLBACK_DEBUG_MESSAGE = 9;

// Message types of the message callback.
inline constexpr int MESSAGE_TYPE_INFO = 0;
inline constexpr int MESSAGE_TYPE_WARNING = 1;
inline constexpr int MESSAGE_TYPE_ACTION = 2;
inline constexpr int MESSAGE_TYPE_STATUS = 3;

// db_connection_info selectors.
inline constexpr std::int16_t DB_INFO_ENGINE_VERSION = 1;
inline constexpr std::int16_t DB_INFO_ENGINE_NAME = 2;
inline constexpr std::int16_t DB_INFO_DATABASE_NAME = 3;

// db_backup operations.
inline constexpr int DB_BACKUP_START = 1;
inline constexpr int DB_BACKUP_OPEN_FILE = 2;
inline constexpr int DB_BACKUP_READ_PAGE = 3;
inline constexpr int DB_BACKUP_CLOSE_FILE = 4;
inline constexpr int DB_BACKUP_END = 5;
inline constexpr int DB_BACKUP_READ_RENAME_LOG = 6;

// A long value travels in a DT_BINARY variable of this size: 2 length bytes, then the data.
inline constexpr std::size_t AsaLongPieceSize = 32767;

// --- SQLCODEs the components react to ----------------------------------------------------------------

inline constexpr std::int32_t SQLE_NOERROR = 0;
inline constexpr std::int32_t SQLE_NOTFOUND = 100;
inline constexpr std::int32_t SQLE_TRUNCATED = 101;
inline constexpr std::int32_t SQLE_PROCEDURE_COMPLETE = 105;
inline constexpr std::int32_t SQLE_W122 = 122; // treated as success
inline constexpr std::int32_t SQLE_WARNING = 200;
inline constexpr std::int32_t SQLE_START_STOP_DATABASE_DENIED = -75;
inline constexpr std::int32_t SQLE_ALIAS_CLASH = -77;
inline constexpr std::int32_t SQLE_UNABLE_TO_START_DATABASE = -82;
inline constexpr std::int32_t SQLE_DATABASE_NOT_FOUND = -83;
inline constexpr std::int32_t SQLE_ENGINE_ALREADY_RUNNING = -96;
inline constexpr std::int32_t SQLE_ENGINE_NOT_RUNNING = -100;
inline constexpr std::int32_t SQLE_NOT_CONNECTED = -101;
inline constexpr std::int32_t SQLE_INVALID_LOGON = -103;
inline constexpr std::int32_t SQLE_BACKUP_CANNOT_RENAME_LOG_YET = -242;
inline constexpr std::int32_t SQLE_INTERRUPTED = -299;
inline constexpr std::int32_t SQLE_CONNECTION_TERMINATED = -308;
inline constexpr std::int32_t SQLE_DATABASE_IN_USE = -816;

// --- entry points ------------------------------------------------------------------------------------
// C linkage and the C calling convention, resolved by name. The dbpp_ entry points are declared in the
// form of generation 7 and later; libraries older than that take the Tminfo record after the SQLCA,
// which AsaCallDbpp below inserts.

extern "C" {
// Callbacks registered with db_register_a_callback; the library knows them only by index, so they travel
// as a generic function pointer and the index tells the library how to call them.
using TAsaCallback = void (*)();
using TAsaCallbackSqlca = void (*)(Tsqlca*); // start, wait, finish
using TAsaCallbackMessage = void (*)(Tsqlca*, unsigned char, std::int32_t, std::uint16_t, char*);
using TAsaCallbackConnDropped = void (*)(Tsqlca*, char*);
using TAsaCallbackDebug = void (*)(Tsqlca*, char*);
using TAsaLocateCallback = int (*)(Tsqlca*, Tsqlserveraddress*, void*);

using Tdb_init = int (*)(Tsqlca*);
using Tdb_version_check = int (*)(Tsqlca*, std::uint16_t);
using Tdb_fini = int (*)(Tsqlca*);
using Tdb_string_proc = std::uint32_t (*)(Tsqlca*, char*); // connect, disconnect, start/stop engine/database
using Tdb_start_engine = Tdb_string_proc;
using Tdb_start_database = Tdb_string_proc;
using Tdb_stop_database = Tdb_string_proc;
using Tdb_string_connect = Tdb_string_proc;
using Tdb_stop_engine = Tdb_string_proc;
using Tdb_string_disconnect = Tdb_string_proc;
using Tdb_register_a_callback = void (*)(Tsqlca*, int, TAsaCallback);
using Tsqlerror_message = char* (*)(Tsqlca*, char*, int);
using Tdb_cancel_request = int (*)(Tsqlca*);
using Tdb_is_working = std::uint16_t (*)(Tsqlca*);
using Tdb_backup = void (*)(Tsqlca*, int, int, std::uint32_t, Tsqlda*);
using Tdb_delete_file = void (*)(Tsqlca*, char*);
using Tdb_connection_info = std::uint16_t (*)(Tsqlca*, std::int16_t, Tsqlda*);
using Tdb_get_property = std::uint32_t (*)(Tsqlca*, int, char*, int);
using Tdb_locate_servers = std::uint32_t (*)(Tsqlca*, TAsaLocateCallback, void*);
using Tsql_needs_quotes = std::uint32_t (*)(Tsqlca*, char*);
using Tdb_string_ping_server = std::uint32_t (*)(Tsqlca*, char*, std::uint32_t);
using Tdb_find_engine = std::uint16_t (*)(Tsqlca*, char*);
using Tdb_time_change = std::uint32_t (*)(Tsqlca*);
using Tdb_change_nchar_charset = std::uint32_t (*)(Tsqlca*, const char*);
using Talloc_sqlda = Tsqlda* (*)(std::uint32_t);
using Tfree_sqlda = void (*)(Tsqlda*);
using Tfill_sqlda = Tsqlda* (*)(Tsqlda*);

using Tdbpp_commit = void (*)(Tsqlca*, std::uint32_t);
using Tdbpp_rollback = void (*)(Tsqlca*, std::uint32_t);
using Tdbpp_getoption = void (*)(Tsqlca*, int, char*, char*, Tsqlda*);
using Tdbpp_setoption = void (*)(Tsqlca*, int, char*, char*, Tsqlda*);

// Statement entry points: (name, module, number) is the statement triple.
using Tdbpp_prepare = void (*)(Tsqlca*, char*, char*, std::int16_t*, char*, Tsqlda*, std::uint32_t);
using Tdbpp_prepare_describe = void (*)(Tsqlca*, char*, char*, std::int16_t*, char*, Tsqlda*, Tsqlda*,
                                        std::uint32_t, std::uint16_t);
using Tdbpp_prepare_describe_12 = void (*)(Tsqlca*, char*, char*, std::int16_t*, char*, Tsqlda*, Tsqlda*,
                                           std::uint32_t, std::uint16_t, std::uint32_t);
using Tdbpp_prepare_describe_16 = Tdbpp_prepare_describe_12;
using Tdbpp_dropstmt = void (*)(Tsqlca*, char*, char*, std::int16_t*);
using Tdbpp_describe = void (*)(Tsqlca*, char*, char*, std::int16_t*, Tsqlda*, std::uint32_t);
using Tdbpp_describe_cursor = void (*)(Tsqlca*, char*, Tsqlda*, std::uint32_t);
using Tdbpp_describe_names = void (*)(Tsqlca*, char*, char*, std::int16_t*, char*, Tsqlda*, std::uint32_t,
                                      std::uint16_t);
using Tdbpp_declare = void (*)(Tsqlca*, char*, char*, char*, std::int16_t*, std::uint32_t);
using Tdbpp_open = void (*)(Tsqlca*, char*, char*, char*, std::int16_t*, Tsqlda*, std::int16_t, std::int16_t,
                            std::uint32_t);
using Tdbpp_fetch = void (*)(Tsqlca*, char*, std::uint16_t, std::int32_t, Tsqlda*, std::int16_t,
                             std::uint16_t);
using Tdbpp_fetch_array = void (*)(Tsqlca*, char*, std::uint16_t, std::int32_t, Tsqlda*, std::int16_t,
                                   std::uint16_t, std::uint16_t);
using Tdbpp_get_data = void (*)(Tsqlca*, char*, std::uint16_t, std::int32_t, Tsqlda*, std::uint16_t);
using Tdbpp_put_into = void (*)(Tsqlca*, char*, Tsqlda*, Tsqlda*);
using Tdbpp_update = void (*)(Tsqlca*, char*, Tsqlda*);
using Tdbpp_delete = void (*)(Tsqlca*, char*, char*, char*);
using Tdbpp_resume = void (*)(Tsqlca*, char*);
using Tdbpp_close = void (*)(Tsqlca*, char*);
using Tdbpp_execute_into = void (*)(Tsqlca*, char*, char*, std::int16_t*, Tsqlda*, Tsqlda*);
using Tdbpp_execute_imm = void (*)(Tsqlca*, char*, std::uint16_t);
using Tdbpp_explain = void (*)(Tsqlca*, char*, std::uint16_t, Tsqlda*);
}

// --- missing entry points ----------------------------------------------------------------------------

// The raising stand-in of the core (OrvanDummyProc with the signature of TProc) for a missing entry point.
template <typename TProc> constexpr TProc AsaMissingProc() {
    return OrvanDummyProcFor<TProc>();
}

// True when Field holds the raising stand-in rather than a resolved entry point.
template <typename TProc> bool AsaIsMissing(TProc Field) {
    return Field == AsaMissingProc<TProc>();
}

// Resolves Name from the loaded library Handle into Field. A missing entry point becomes the raising
// stand-in, or stays empty when Optional (for the entry points callers test before use).
ORVAN_API void* AsaFindProc(HMODULE Handle, const char* Name);
template <typename TProc>
void AsaResolveProc(HMODULE Handle, const char* Name, TProc& Field, bool Optional = false) {
    if (void* Found = AsaFindProc(Handle, Name))
        Field = reinterpret_cast<TProc>(Found);
    else
        Field = Optional ? nullptr : AsaMissingProc<TProc>();
}

// Calls a dbpp_ entry point in the form of the loaded library's generation: from generation 7 as
// declared, before that with the module-information record after the SQLCA.
template <typename... A, typename... V>
void AsaCallDbpp(void (*Proc)(Tsqlca*, A...), std::uint8_t Generation, Tsqlca* Sqlca, Tminfo* Minfo,
                 V&&... Args) {
    if (Generation >= 7 || AsaIsMissing(Proc)) {
        Proc(Sqlca, static_cast<A>(Args)...);
    } else {
        using TOldProc = void (*)(Tsqlca*, Tminfo*, A...);
        // Through the generic function pointer type: the library exports one symbol, the old form is its real
        // type.
        reinterpret_cast<TOldProc>(reinterpret_cast<void (*)()>(Proc))(Sqlca, Minfo, static_cast<A>(Args)...);
    }
}

} // namespace orvan
