// Every client library file: which entry points it exports, what db_version_check answers, and that
// the call forms of its generation (the module-information record below 7) run real statements.
#include <string>
#include <vector>

#include "tests/engine/EngineClient.h"

namespace enginetest {
namespace {

// Runs the same three tests once for each library file in a table that pairs the file name with
// its generation number. The number decides what is expected: which symbols dlsym must find, which
// versions the check accepts, and which function signatures a query is made with. Since signatures
// differ between generations, entry points are looked up by name and cast by hand wherever the Api
// table does not fit. A wrong cast compiles without complaint and fails only at the call, so each
// cast must match its generation.
struct GenerationCase {
    const char* file;
    int generation;
};

// Adding a library means adding a row here, and its number also to the list in DetectGeneration if
// it is above 5. The numbers must differ, because they become the test names.
const GenerationCase kGenerations[] = {
    {"libdblib17.so", 17}, {"libdblib16.so", 16}, {"libdblib12.so", 12}, {"libdblib11.so", 11},
    {"libdblib10.so", 10}, {"libdblib9.so", 9},   {"libdblib8.so", 8},   {"libdblib7.so", 7},
    {"libdblib6.so", 6},   {"libdbl50t.so", 5},   {"libdbl40t.so", 4},
};

class Generation : public ::testing::TestWithParam<GenerationCase> {};

// The components' detection: no db_version_check means 4; otherwise the first of 17, 16, 12 ... 6
// that the library serves, and 5 when it serves none of them.
int DetectGeneration(const Library& lib) {
    // The cast of a null symbol stays null, so the test below works on the typed pointer.
    auto check = reinterpret_cast<int (*)(SQLCA*, std::uint16_t)>(lib.Symbol("db_version_check"));
    if (!check) return 4;
    // Zeroed but not passed to db_init: the check is asked before any other call to the library.
    SQLCA ca{};
    // The order must be descending. A library accepts its own generation and lower ones, so an
    // ascending search would stop at 6 for every newer file. Generation 12 refuses 17 and 16 and
    // accepts 12; generation 5 refuses the whole list.
    for (int g : {17, 16, 12, 11, 10, 9, 8, 7, 6})
        if (check(&ca, static_cast<std::uint16_t>(g))) return g;
    return 5;
}

TEST_P(Generation, ExportsExactlyItsEntryPoints) {
    const auto& p = GetParam();
    Library lib(p.file);
    ASSERT_TRUE(lib.Loaded()) << lib.Error;
    // Conditions on g in the table mark where an entry point appears or goes away. For 12,
    // dbpp_prepare_describe and its _12 form must be there, while the _16 form and dbpp_prepare
    // must not.
    const int g = p.generation;
    struct Expect {
        const char* name;
        bool present;
    };
    // Just the names listed are looked up, so a new entry point needs a row to be covered.
    const Expect expected[] = {
        {"db_init", true}, {"db_fini", true}, {"db_string_connect", true}, {"db_string_disconnect", true},
        {"db_start_engine", true}, {"db_stop_engine", true}, {"db_start_database", true},
        {"db_stop_database", true}, {"db_find_engine", true}, {"db_cancel_request", true}, {"db_is_working", true},
        {"sqlerror_message", true}, {"db_register_a_callback", true}, {"db_connection_info", true},
        {"alloc_sqlda", true}, {"alloc_sqlda_noind", true}, {"fill_sqlda", true}, {"free_sqlda", true},
        {"free_sqlda_noind", true}, {"free_filled_sqlda", true}, {"dbpp_dropstmt", true}, {"dbpp_describe", true},
        {"dbpp_describe_cursor", true}, {"dbpp_describe_names", true}, {"dbpp_declare", true}, {"dbpp_open", true},
        {"dbpp_fetch", true}, {"dbpp_fetch_array", true}, {"dbpp_close", true}, {"dbpp_execute_into", true},
        {"dbpp_execute_imm", true}, {"dbpp_commit", true}, {"dbpp_rollback", true}, {"dbpp_getoption", true},
        {"dbpp_setoption", true},
        {"db_version_check", g >= 5},
        {"dbpp_prepare", g < 7},
        {"dbpp_prepare_describe", g >= 7},
        {"dbpp_prepare_describe_12", g >= 12},
        {"dbpp_prepare_describe_16", g >= 16},
        {"db_get_property", g >= 8},
        {"db_time_change", g >= 9},
        {"db_change_nchar_charset", g >= 10},
        // The engine's own symbols stay inside the file.
        {"_ZN9asaengine3abi17LibraryGenerationEv", false},
    };
    // EXPECT instead of ASSERT lets one run report all wrong names of a file.
    for (const auto& e : expected) EXPECT_EQ(lib.Symbol(e.name) != nullptr, e.present) << p.file << " " << e.name;
}

TEST_P(Generation, VersionCheckServesGenerationsUpToItsOwn) {
    const auto& p = GetParam();
    Library lib(p.file);
    ASSERT_TRUE(lib.Loaded()) << lib.Error;
    EXPECT_EQ(DetectGeneration(lib), p.generation);
    // Skipped for generation 4, which has no db_version_check; DetectGeneration has covered that
    // case by the missing symbol.
    if (auto check = reinterpret_cast<int (*)(SQLCA*, std::uint16_t)>(lib.Symbol("db_version_check"))) {
        SQLCA ca{};
        // For generation 12 the three calls ask for 12, 4 and 13: its own and an older one are
        // accepted, the next one is refused.
        EXPECT_NE(check(&ca, static_cast<std::uint16_t>(p.generation)), 0);
        EXPECT_NE(check(&ca, 4), 0);
        EXPECT_EQ(check(&ca, static_cast<std::uint16_t>(p.generation + 1)), 0);
    }
}

// A query in the call forms of the generation: the prepare entry point it has, and below 7 the
// module-information record as second argument of every dbpp_ call.
TEST_P(Generation, CallFormsRunAQuery) {
    const auto& p = GetParam();
    Library lib(p.file);
    ASSERT_TRUE(lib.Loaded()) << lib.Error;
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    SQLCA ca{};
    // These six have the same form in all generations, without the module-information record, so
    // one set of casts serves both branches.
    auto init = reinterpret_cast<int (*)(SQLCA*)>(lib.Symbol("db_init"));
    auto connect = reinterpret_cast<std::uint32_t (*)(SQLCA*, const char*)>(lib.Symbol("db_string_connect"));
    auto disconnect = reinterpret_cast<std::uint32_t (*)(SQLCA*, const char*)>(lib.Symbol("db_string_disconnect"));
    auto fini = reinterpret_cast<int (*)(SQLCA*)>(lib.Symbol("db_fini"));
    auto alloc = reinterpret_cast<SQLDA* (*)(std::uint32_t)>(lib.Symbol("alloc_sqlda"));
    auto freeda = reinterpret_cast<void (*)(SQLDA*)>(lib.Symbol("free_sqlda"));
    // db_init answers nonzero for success, unlike the SQLCODE checks that follow.
    ASSERT_NE(init(&ca), 0);
    // The comma operator makes the call first and then yields sqlcode, so the assertion judges the
    // SQLCODE and not the function's return value.
    ASSERT_EQ((connect(&ca, db.ConnectString().c_str()), ca.sqlcode), 0);

    // Zero asks the library to choose a statement number; the check after both branches expects
    // that one was stored.
    std::int16_t number = 0;
    Tminfo minfo{};
    const char* sql = "SELECT 40 + 2, 'gen'";
    const char* cursor = "GENCUR";
    // Room for the two columns of the query; the same descriptor takes the description and then
    // the fetched row.
    SQLDA* da = alloc(2);
    std::int32_t answer = 0;
    char text[16] = {};
    if (p.generation < 7) {
        // The old prepare has one SQLDA parameter and no trailing 16-bit argument, unlike
        // dbpp_prepare_describe.
        auto prepare = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, std::int16_t*, const char*,
                                                 SQLDA*, std::uint32_t)>(lib.Symbol("dbpp_prepare"));
        auto declare = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, const char*, std::int16_t*,
                                                 std::uint32_t)>(lib.Symbol("dbpp_declare"));
        auto open = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, const char*, std::int16_t*,
                                              SQLDA*, std::int16_t, std::int16_t, std::uint32_t)>(lib.Symbol("dbpp_open"));
        auto describe = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, std::int16_t*, SQLDA*,
                                                  std::uint32_t)>(lib.Symbol("dbpp_describe"));
        auto fetch = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, std::uint16_t, std::int32_t, SQLDA*,
                                               std::int16_t, std::uint16_t)>(lib.Symbol("dbpp_fetch"));
        auto close = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*)>(lib.Symbol("dbpp_close"));
        auto commit = reinterpret_cast<void (*)(SQLCA*, Tminfo*, std::uint32_t)>(lib.Symbol("dbpp_commit"));
        // No SQLDA is given, so the columns are described by a call of their own.
        prepare(&ca, &minfo, nullptr, "gen", &number, sql, nullptr, 1);
        ASSERT_EQ(ca.sqlcode, 0);
        describe(&ca, &minfo, nullptr, "gen", &number, da, SQL_DESCRIBE_OUTPUT);
        ASSERT_EQ(ca.sqlcode, 0);
        EXPECT_EQ(da->sqld, 2);
        // The host variables are set after the describe, because it writes to the same descriptor
        // and would replace them. No indicator is asked for, as neither column can be NULL.
        da->sqlvar[0].sqltype = DT_INT;
        da->sqlvar[0].sqldata = &answer;
        da->sqlvar[1].sqltype = DT_STRING;
        // Limits the copy to the 16 bytes of text; "gen" with its terminator takes 4.
        da->sqlvar[1].sqllen = sizeof text;
        da->sqlvar[1].sqldata = text;
        declare(&ca, &minfo, cursor, nullptr, "gen", &number, CUR_READONLY);
        open(&ca, &minfo, cursor, nullptr, "gen", &number, nullptr, 0, 0, CUR_READONLY);
        ASSERT_EQ(ca.sqlcode, 0);
        fetch(&ca, &minfo, cursor, CUR_RELATIVE, 1, da, 0, 0);
        EXPECT_EQ(ca.sqlcode, 0);
        close(&ca, &minfo, cursor);
        // Commit has the extra argument in these generations too, so its form is exercised here as
        // well.
        commit(&ca, &minfo, 0);
        EXPECT_EQ(ca.sqlcode, 0);
    } else {
        // Takes the newest form the library has: 17 and 16 use the _16 name, 12 the _12 name, and
        // 7 to 11 the plain one.
        const char* prepare_name = p.generation >= 16   ? "dbpp_prepare_describe_16"
                                   : p.generation >= 12 ? "dbpp_prepare_describe_12"
                                                        : "dbpp_prepare_describe";
        void* prepare = lib.Symbol(prepare_name);
        ASSERT_NE(prepare, nullptr);
        // From 12 on the function has one more 32-bit argument at the end, passed as 0. The
        // descriptor goes in with the prepare, so no separate describe is needed.
        if (p.generation >= 12)
            reinterpret_cast<void (*)(SQLCA*, const char*, const char*, std::int16_t*, const char*, SQLDA*, SQLDA*,
                                      std::uint32_t, std::uint16_t, std::uint32_t)>(prepare)(
                &ca, nullptr, "gen", &number, sql, da, nullptr, 1, 0, 0);
        else
            reinterpret_cast<void (*)(SQLCA*, const char*, const char*, std::int16_t*, const char*, SQLDA*, SQLDA*,
                                      std::uint32_t, std::uint16_t)>(prepare)(&ca, nullptr, "gen", &number, sql, da,
                                                                              nullptr, 1, 0);
        ASSERT_EQ(ca.sqlcode, 0);
        EXPECT_EQ(da->sqld, 2);
        da->sqlvar[0].sqltype = DT_INT;
        da->sqlvar[0].sqldata = &answer;
        da->sqlvar[1].sqltype = DT_STRING;
        da->sqlvar[1].sqllen = sizeof text;
        da->sqlvar[1].sqldata = text;
        // From generation 7 on the signatures in Api are the right ones, so the resolved table can
        // be used from here.
        const Api& a = lib.api;
        a.dbpp_declare(&ca, cursor, nullptr, "gen", &number, CUR_READONLY);
        a.dbpp_open(&ca, cursor, nullptr, "gen", &number, nullptr, 0, 0, CUR_READONLY);
        ASSERT_EQ(ca.sqlcode, 0);
        a.dbpp_fetch(&ca, cursor, CUR_RELATIVE, 1, da, 0, 0);
        EXPECT_EQ(ca.sqlcode, 0);
        a.dbpp_close(&ca, cursor);
    }
    EXPECT_NE(number, 0);
    EXPECT_EQ(answer, 42);
    EXPECT_STREQ(text, "gen");
    // The descriptor goes back to the library that allocated it, before db_fini ends the use of
    // the SQLCA.
    freeda(da);
    disconnect(&ca, nullptr);
    fini(&ca);
}

// Test names may hold only letters, digits and underscores, so the name comes from the number and
// not from the file: gen17 for libdblib17.so.
INSTANTIATE_TEST_SUITE_P(AllFiles, Generation, ::testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string("gen") + std::to_string(info.param.generation); });

} // namespace
} // namespace enginetest
