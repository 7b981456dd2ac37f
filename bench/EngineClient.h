// A minimal embedded-SQL client of the bundled engine, as a user's program would write one: the
// client library is loaded by file name with dlopen, its structures are declared here (nothing of
// the engine is included or linked), and one SQLCA carries a connection and its statements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvan::bench::engine {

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
static_assert(sizeof(SQLCA) == 136 && offsetof(SQLCA, sqlerrd) == 96);

struct SQLNAME {
    std::int16_t length;
    char data[30];
};

struct SQLVAR {
    std::int16_t sqltype;
    std::uint16_t sqllen;
    void* sqldata;
    std::int16_t* sqlind;
    SQLNAME sqlname;
};
static_assert(sizeof(SQLVAR) == 56 && offsetof(SQLVAR, sqlind) == 16);

struct SQLDA {
    char sqldaid[8];
    std::int32_t sqldabc;
    std::int16_t sqln;
    std::int16_t sqld;
    SQLVAR sqlvar[1]; // sqln entries in the library's allocation
};
static_assert(offsetof(SQLDA, sqlvar) == 16);

struct SQLDATETIME {
    std::uint16_t year;
    std::uint8_t month; // 0 = January
    std::uint8_t day_of_week;
    std::uint16_t day_of_year;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint32_t microsecond;
};
static_assert(sizeof(SQLDATETIME) == 16);

enum : std::int16_t {
    DT_TIMESTAMP_STRUCT = 390,
    DT_STRING = 460,
    DT_DOUBLE = 480,
    DT_INT = 496,
    DT_BIGINT = 608,
};
enum : std::uint32_t { CUR_READONLY = 0x0002, CUR_NOSCROLL = 0x0004 };
enum : std::uint16_t { CUR_ABSOLUTE = 1, CUR_RELATIVE = 2 };
constexpr std::int32_t SQLE_NOTFOUND = 100;

// The entry points the benchmark calls, in the call forms of generation 7 and later.
struct TEngineApi {
    int (*db_init)(SQLCA*) = nullptr;
    int (*db_fini)(SQLCA*) = nullptr;
    std::uint32_t (*db_string_connect)(SQLCA*, const char*) = nullptr;
    std::uint32_t (*db_string_disconnect)(SQLCA*, const char*) = nullptr;
    char* (*sqlerror_message)(SQLCA*, char*, int) = nullptr;
    SQLDA* (*alloc_sqlda)(std::uint32_t) = nullptr;
    void (*free_sqlda)(SQLDA*) = nullptr;
    // dbpp_prepare_describe_16: the generation 16 form, with its trailing uint32 (0).
    void (*dbpp_prepare_describe)(SQLCA*, const char*, const char*, std::int16_t*, const char*, SQLDA*,
                                  SQLDA*, std::uint32_t, std::uint16_t, std::uint32_t) = nullptr;
    void (*dbpp_dropstmt)(SQLCA*, const char*, const char*, std::int16_t*) = nullptr;
    void (*dbpp_declare)(SQLCA*, const char*, const char*, const char*, std::int16_t*,
                         std::uint32_t) = nullptr;
    void (*dbpp_open)(SQLCA*, const char*, const char*, const char*, std::int16_t*, SQLDA*, std::int16_t,
                      std::int16_t, std::uint32_t) = nullptr;
    void (*dbpp_fetch)(SQLCA*, const char*, std::uint16_t, std::int32_t, SQLDA*, std::int16_t,
                       std::uint16_t) = nullptr;
    void (*dbpp_fetch_array)(SQLCA*, const char*, std::uint16_t, std::int32_t, SQLDA*, std::int16_t,
                             std::uint16_t, std::uint16_t) = nullptr;
    void (*dbpp_close)(SQLCA*, const char*) = nullptr;
    void (*dbpp_execute_imm)(SQLCA*, const char*, std::uint16_t) = nullptr;
    void (*dbpp_execute_into)(SQLCA*, const char*, const char*, std::int16_t*, SQLDA*, SQLDA*) = nullptr;
    void (*dbpp_commit)(SQLCA*, std::uint32_t) = nullptr;
};

// The client library file of generation 17 in LibDir, loaded once per process and kept loaded.
// Throws EScanUnavailable when the file is missing (the engine is not part of this build) and
// std::runtime_error when it lacks an entry point.
const TEngineApi& LoadEngine(const std::string& LibDir);

// One SQLCA with one connection. Every call that fails throws std::runtime_error with the
// library's message; Code() is the SQLCODE of the last call.
class TEngineConnection {
public:
    TEngineConnection(const std::string& LibDir, const std::string& ConnectionString);
    ~TEngineConnection();
    TEngineConnection(const TEngineConnection&) = delete;
    TEngineConnection& operator=(const TEngineConnection&) = delete;

    const TEngineApi& Api() const { return FApi; }
    SQLCA* Ca() { return &FCa; }
    std::int32_t Code() const { return FCa.sqlcode; }
    // Throws when the last call answered an error (a negative SQLCODE); What names the call.
    void Check(const char* What);
    void Execute(const std::string& Sql);

private:
    const TEngineApi& FApi;
    SQLCA FCa{};
    bool FConnected = false;
};

} // namespace orvan::bench::engine
