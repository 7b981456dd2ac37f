// The cursor-row entry points in the call form of libraries before generation 7, where the
// module-information record comes second: positioned update, insert and delete, GET DATA and
// EXPLAIN through the generation 6 file answer as the newest file does.
#include <cstring>
#include <string>

#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

// Drives one updatable cursor through the older call form from start to finish: prepare, declare,
// open, fetch, read a piece, update, insert, delete, explain, commit. The steps depend on each
// other, because each positioned call acts on the row the last fetch chose and the final query
// checks their combined result. Rows (1, first) and (2, second) must end as 2=zwei and 3=zwei.
TEST(CursorRowCallForms, GenerationSixTakesTheModuleRecordSecond) {
    Library lib("libdblib6.so");
    ASSERT_TRUE(lib.Loaded()) << lib.Error;
    TestDatabase db;
    ASSERT_EQ(db.Status, 0);
    {
        // The table is committed and this client goes out of scope before the library under test
        // connects, so that the second connection finds finished rows and no open transaction.
        Client setup;
        ASSERT_EQ(setup.Connect(db.ConnectString()), 0);
        ASSERT_EQ(setup.Exec("CREATE TABLE g (id INTEGER PRIMARY KEY, txt LONG VARCHAR)"), 0);
        ASSERT_EQ(setup.Exec("INSERT INTO g VALUES (1, 'first'), (2, 'second')"), 0);
        ASSERT_EQ(setup.Commit(), 0);
    }
    using F = void*;
    // Uses EXPECT rather than ASSERT so that one run reports each missing name. The HasFailure
    // check after the casts then stops the test before a null pointer is called.
    auto sym = [&](const char* n) {
        F f = lib.Symbol(n);
        EXPECT_NE(f, nullptr) << n;
        return f;
    };
    auto prepare = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, std::int16_t*,
                                             const char*, SQLDA*, std::uint32_t)>(sym("dbpp_prepare"));
    auto declare = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, const char*,
                                             std::int16_t*, std::uint32_t)>(sym("dbpp_declare"));
    auto open =
        reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, const char*, std::int16_t*,
                                  SQLDA*, std::int16_t, std::int16_t, std::uint32_t)>(sym("dbpp_open"));
    auto fetch = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, std::uint16_t, std::int32_t, SQLDA*,
                                           std::int16_t, std::uint16_t)>(sym("dbpp_fetch"));
    auto update = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, SQLDA*)>(sym("dbpp_update"));
    auto del = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, const char*, const char*)>(
        sym("dbpp_delete"));
    auto put = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, SQLDA*, SQLDA*)>(sym("dbpp_put_into"));
    auto get_data = reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, std::uint16_t, std::int32_t,
                                              SQLDA*, std::uint16_t)>(sym("dbpp_get_data"));
    auto explain =
        reinterpret_cast<void (*)(SQLCA*, Tminfo*, const char*, std::uint16_t, SQLDA*)>(sym("dbpp_explain"));
    auto commit = reinterpret_cast<void (*)(SQLCA*, Tminfo*, std::uint32_t)>(sym("dbpp_commit"));
    ASSERT_FALSE(::testing::Test::HasFailure());

    SQLCA ca{};
    Tminfo m{};
    lib.api.db_init(&ca);
    lib.api.db_string_connect(&ca, db.ConnectString().c_str());
    ASSERT_EQ(ca.sqlcode, 0);
    // The same number and name go to prepare, declare and open, which ties the cursor to this one
    // statement.
    std::int16_t number = 0;
    prepare(&ca, &m, nullptr, "gen6", &number, "SELECT id, txt FROM g ORDER BY id", nullptr, 1);
    ASSERT_EQ(ca.sqlcode, 0);
    declare(&ca, &m, "G6", nullptr, "gen6", &number, CUR_UPDATE);
    open(&ca, &m, "G6", nullptr, "gen6", &number, nullptr, 0, 0, CUR_UPDATE);
    ASSERT_EQ(ca.sqlcode, 0);
    // With a null SQLDA the fetch only positions the cursor on row 2; the value is read by the
    // piece call below.
    fetch(&ca, &m, "G6", CUR_ABSOLUTE, 2, nullptr, 0, 0);
    ASSERT_EQ(ca.sqlcode, 0);

    std::vector<char> piece(32767);
    SQLDA* one = lib.api.alloc_sqlda(1);
    one->sqld = 1;
    one->sqlvar[0].sqltype = DT_BINARY;
    one->sqlvar[0].sqllen = 32767;
    one->sqlvar[0].sqldata = piece.data();
    get_data(&ca, &m, "G6", 2, 0, one, 0);
    ASSERT_EQ(ca.sqlcode, 0);
    // A DT_BINARY variable starts with a two-byte length, so the six characters of the value begin
    // at byte 2.
    EXPECT_EQ(std::string(piece.data() + 2, 6), "second");

    char text[32] = "zwei";
    SQLDA* v = lib.api.alloc_sqlda(2);
    // Both variables are passed to the update, but only the second has been given a column name.
    // The row therefore keeps id 2 while its txt changes.
    v->sqld = 2;
    SetName(v->sqlvar[1], "txt");
    v->sqlvar[1].sqltype = DT_STRING;
    v->sqlvar[1].sqllen = sizeof text;
    v->sqlvar[1].sqldata = text;
    update(&ca, &m, "G6", v);
    EXPECT_EQ(ca.sqlcode, 0);
    // The same SQLDA now serves the insert: naming the first variable adds id 3, and the second
    // still carries zwei for txt.
    std::int32_t newid = 3;
    SetName(v->sqlvar[0], "id");
    v->sqlvar[0].sqltype = DT_INT;
    v->sqlvar[0].sqldata = &newid;
    put(&ca, &m, "G6", v, nullptr);
    EXPECT_EQ(ca.sqlcode, 0);
    // The delete works on the current row, so the cursor has to leave row 2 first. Row 1 is the
    // one that must be gone at the end.
    fetch(&ca, &m, "G6", CUR_ABSOLUTE, 1, nullptr, 0, 0);
    del(&ca, &m, "G6", nullptr, nullptr);
    EXPECT_EQ(ca.sqlcode, 0);
    // Reuses the piece buffer as a string variable; 300 bytes lie well within its 32767.
    one->sqlvar[0].sqltype = DT_STRING;
    one->sqlvar[0].sqllen = 300;
    explain(&ca, &m, "G6", 0, one);
    EXPECT_EQ(ca.sqlcode, 0);
    EXPECT_NE(std::string(piece.data()).find("g"), std::string::npos);
    commit(&ca, &m, 0);
    EXPECT_EQ(ca.sqlcode, 0);
    lib.api.free_sqlda(one);
    lib.api.free_sqlda(v);
    lib.api.db_string_disconnect(&ca, nullptr);
    lib.api.db_fini(&ca);

    // A separate connection sees just what was committed, so these rows show that the changes
    // reached the database and not merely the cursor.
    Client check;
    ASSERT_EQ(check.Connect(db.ConnectString()), 0);
    const auto rows = check.Query("SELECT id || '=' || txt FROM g ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][0], "2=zwei");
    EXPECT_EQ(*rows[1][0], "3=zwei");
}

} // namespace
} // namespace enginetest
