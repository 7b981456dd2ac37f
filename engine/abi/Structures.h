// The embedded-SQL structures as the client library publishes them: SQLCA, SQLDA, SQLVAR, SQLDATETIME,
// the module-information record, host type codes and the SQLCODEs this engine answers with.
// The components declare their own copies; both sides pin every size and offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace asaengine {

struct SQLCA {
    char sqlcaid[8];
    std::int32_t sqlcabc;
    std::int32_t sqlcode;
    std::int16_t sqlerrml;
    char sqlerrmc[70];
    char sqlerrp[8];
    std::int32_t sqlerrd[6];
    char sqlwarn[10];
    char sqlstate[6];
};
static_assert(sizeof(SQLCA) == 136);
static_assert(offsetof(SQLCA, sqlcode) == 12 && offsetof(SQLCA, sqlerrml) == 16 && offsetof(SQLCA, sqlerrmc) == 18);
static_assert(offsetof(SQLCA, sqlerrp) == 88 && offsetof(SQLCA, sqlerrd) == 96 && offsetof(SQLCA, sqlwarn) == 120);
static_assert(offsetof(SQLCA, sqlstate) == 130);

struct SQLNAME {
    std::int16_t length;
    char data[30];
};
static_assert(sizeof(SQLNAME) == 32);

struct SQLVAR {
    std::int16_t sqltype;
    std::uint16_t sqllen;
    void* sqldata;
    std::int16_t* sqlind;
    SQLNAME sqlname;
};
static_assert(sizeof(SQLVAR) == 56);
static_assert(offsetof(SQLVAR, sqldata) == 8 && offsetof(SQLVAR, sqlind) == 16 && offsetof(SQLVAR, sqlname) == 24);

struct SQLDA {
    char sqldaid[8];
    std::int32_t sqldabc;
    std::int16_t sqln;
    std::int16_t sqld;
    SQLVAR sqlvar[1]; // sqln entries follow in the same allocation
};
static_assert(offsetof(SQLDA, sqln) == 12 && offsetof(SQLDA, sqld) == 14 && offsetof(SQLDA, sqlvar) == 16);
constexpr std::size_t SqldaSize(std::size_t n) { return 16 + sizeof(SQLVAR) * n; }

struct SQLDATETIME {
    std::uint16_t year;
    std::uint8_t month;       // 0 = January
    std::uint8_t day_of_week; // 0 = Sunday
    std::uint16_t day_of_year; // 0 = 1 January
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint32_t microsecond;
};
static_assert(sizeof(SQLDATETIME) == 16 && offsetof(SQLDATETIME, microsecond) == 12);

// Module information passed to statement calls of libraries older than generation 7. Kept in the
// components' field order; its pointer members make it larger than the 22 packed bytes of 32-bit builds.
struct Tminfo {
    char* userid;
    char* password;
    std::int16_t num;
    void* ptr_sqlcaptr;
    void* sqlpp_version_ptr;
    void* sqlpp_os_ptr;
};

// Host type codes (bit 0 = nullable; mask with TypeMask).
enum : std::int16_t {
    DT_DATE = 384,
    DT_TIME = 388,
    DT_TIMESTAMP_STRUCT = 390,
    DT_TIMESTAMP = 392,
    DT_VARCHAR = 448,
    DT_FIXCHAR = 452,
    DT_LONGVARCHAR = 456,
    DT_STRING = 460,
    DT_DOUBLE = 480,
    DT_FLOAT = 482,
    DT_DECIMAL = 484,
    DT_INT = 496,
    DT_SMALLINT = 500,
    DT_BINARY = 524,
    DT_LONGBINARY = 528,
    DT_VARIABLE = 600,
    DT_TINYINT = 604,
    DT_BIGINT = 608,
    DT_UNSINT = 612,
    DT_UNSSMALLINT = 616,
    DT_UNSBIGINT = 620,
    DT_BIT = 624,
    DT_NSTRING = 628,
    DT_NFIXCHAR = 632,
    DT_NVARCHAR = 636,
    DT_LONGNVARCHAR = 640,
};
constexpr std::int16_t TypeMask = 0x03FE;
constexpr std::int16_t DT_NULLABLE = 1;

// Indicator flags DESCRIBE of input places leaves for procedure arguments.
constexpr std::uint16_t DT_PROCEDURE_OUT = 0x8000;
constexpr std::uint16_t DT_PROCEDURE_IN = 0x4000;

// Cursor options of dbpp_declare / dbpp_open.
enum : std::uint32_t {
    CUR_READONLY = 0x0002,
    CUR_NOSCROLL = 0x0004,
    CUR_ISOLATION = 0x0040,
    CUR_SCROLL = 0x0080, // fixed scroll
    CUR_INSENSITIVE = 0x0400,
    CUR_UNIQUE = 0x0800,
    CUR_UPDATE = 0x1000,
};

// Fetch orientation and describe selectors.
enum : std::uint16_t { CUR_ABSOLUTE = 1, CUR_RELATIVE = 2 };
constexpr std::uint16_t FETCH_FOR_UPDATE = 8;
enum : std::uint32_t { SQL_DESCRIBE_OUTPUT = 1, SQL_DESCRIBE_INPUT = 2, SQL_DESCRIBE_PROBE = 9 };

// Callback indices of db_register_a_callback.
enum : int {
    DB_CALLBACK_START = 0,
    DB_CALLBACK_WAIT = 1,
    DB_CALLBACK_FINISH = 2,
    DB_CALLBACK_MESSAGE = 7,
    DB_CALLBACK_CONN_DROPPED = 8,
    DB_CALLBACK_DEBUG_MESSAGE = 9,
};

// A GET DATA piece travels in a DT_BINARY variable of this size: 2 length bytes and at most 32765 data bytes.
constexpr std::size_t LongPieceVariableSize = 32767;
constexpr std::size_t LongPieceMaxData = 32765;

// SQLCODEs.
enum : std::int32_t {
    SQLE_NOERROR = 0,
    SQLE_NOTFOUND = 100,
    SQLE_TRUNCATED = 101,
    SQLE_PROCEDURE_COMPLETE = 105,
    SQLE_W122 = 122,
    SQLE_WARNING = 200,
    SQLE_START_STOP_DATABASE_DENIED = -75,
    SQLE_ALIAS_CLASH = -77,
    SQLE_UNABLE_TO_START_DATABASE = -82,
    SQLE_DATABASE_NOT_FOUND = -83,
    SQLE_CONNECTION_PARM_ERROR = -95,
    SQLE_ENGINE_ALREADY_RUNNING = -96,
    SQLE_ENGINE_NOT_RUNNING = -100,
    SQLE_NOT_CONNECTED = -101,
    SQLE_INVALID_LOGON = -103,
    SQLE_NAME_NOT_UNIQUE = -110,
    SQLE_PERMISSION_DENIED = -121,
    SQLE_INVALID_STATEMENT = -130,
    SQLE_SYNTAX_ERROR = -131,
    SQLE_TABLE_NOT_FOUND = -141,
    SQLE_COLUMN_NOT_FOUND = -143,
    SQLE_CONVERSION_ERROR = -157,
    SQLE_CURSOR_ALREADY_OPEN = -172,
    SQLE_CURSOR_NOT_OPEN = -180,
    SQLE_PRIMARY_KEY_NOT_UNIQUE = -193,
    SQLE_INVALID_FOREIGN_KEY = -194,
    SQLE_COLUMN_CANNOT_BE_NULL = -195,
    SQLE_INDEX_NOT_UNIQUE = -196,
    SQLE_NO_CURRENT_ROW = -197,
    SQLE_LOCKED = -210,
    SQLE_BACKUP_CANNOT_RENAME_LOG_YET = -242,
    SQLE_INTERRUPTED = -299,
    SQLE_TERMINATED_BY_USER = -302,
    SQLE_CONNECTION_TERMINATED = -308,
    SQLE_READ_ONLY_CURSOR = -633,
    SQLE_DATABASE_IN_USE = -816,
};

} // namespace asaengine
