// Long values at the C interface: GET DATA hands out a column's value in pieces from any byte
// offset for every kind of cursor, and long host values built in a LONG BINARY connection variable
// with SET v = v || :piece arrive with their bytes intact, fast for values of several megabytes.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "tests/engine/poschange_Support.h"

namespace enginetest {
namespace {

// Sizes around the limit of one piece. A 32767-byte binary variable spends two bytes on the length
// and holds 32765 of data, so 32765 fills one piece exactly, 32766 needs a second piece for a
// single byte, and 100000 takes four (three full ones and 1705 bytes). Zero covers the empty
// value.
const std::size_t kSizes[] = {0, 1, 32765, 32766, 100000};

// Writes the table's rows straight into the database file, so that what GET DATA answers is
// compared with bytes that did not come through the engine.
void StoreDirectly(const std::string& file, const std::vector<std::string>& values) {
    // An ASSERT here leaves just this helper, not the calling test, so a failed store also shows
    // up later as missing rows in the caller.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock held by another connection instead of failing at once,
    // since the fixture's client is connected to the same file.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db, "INSERT INTO blobs (id, data, memo) VALUES (?1, ?2, ?3)", -1, &st, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(db);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Ids count from 1 in the order of the values, so row k of a query ordered by id holds
        // values[k - 1].
        sqlite3_bind_int(st, 1, static_cast<int>(i + 1));
        // An empty std::string still has a non-null data pointer, so a value of size 0 is stored
        // as a zero-length blob; a null pointer would have stored NULL.
        sqlite3_bind_blob(st, 2, values[i].data(), static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
        // The memo is as long as the blob but repeats one letter per row: a for the first, b for
        // the second. A value taken from the wrong row or column is thus noticed.
        const std::string text(values[i].size(), 'a' + static_cast<char>(i));
        sqlite3_bind_text(st, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Gives each test a fresh database with an empty blobs table and a connected client. Tests fill
// the table through StoreDirectly or through the engine, place a cursor with MoveTo and read with
// ReadPieces.
class LongValues : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(api.Complete());
        ASSERT_EQ(db.Status, 0);
        ASSERT_EQ(c.Connect(db.ConnectString()), 0) << c.Message();
        ASSERT_EQ(c.Exec("CREATE TABLE blobs (id INTEGER PRIMARY KEY, data LONG BINARY, memo LONG VARCHAR)"),
                  0)
            << c.Message();
        // Commits the table so that StoreDirectly, which opens the file on its own connection, can
        // see it and write to it.
        ASSERT_EQ(c.Commit(), 0);
    }
    // Positions the cursor on row `k` without reading its values.
    int MoveTo(const char* cursor, int k) {
        // The return value is the SQLCODE of the fetch: 0 on a row, 100 when there is no row k.
        c.A.dbpp_fetch(&c.Ca, cursor, CUR_ABSOLUTE, k, nullptr, 0, 0);
        return c.Code();
    }
    CursorApi api;
    TestDatabase db;
    // Declared after db, so it is destroyed first and the connection ends before the database
    // object goes away.
    Client c;
};

// One cursor type to run the piece tests with. The name becomes part of the test name, where
// GoogleTest accepts letters and digits but no spaces or punctuation.
struct CursorKind {
    const char* name;
    std::uint32_t options;
};

class GetDataPieces : public LongValues, public ::testing::WithParamInterface<CursorKind> {};

TEST_P(GetDataPieces, EverySizeReadsBackByteForByteFromSeveralOffsets) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < std::size(kSizes); ++i)
        values.push_back(Pattern(kSizes[i], static_cast<unsigned>(i)));
    // Must come before the cursor opens, so that each cursor kind, the insensitive one included,
    // finds the rows.
    StoreDirectly(db.File, values);
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("GD", "SELECT id, data, memo FROM blobs ORDER BY id", GetParam().options, n), 0)
        << c.Message();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& want = values[i];
        SCOPED_TRACE("size " + std::to_string(want.size()));
        ASSERT_EQ(MoveTo("GD", static_cast<int>(i + 1)), 0);
        const Pieces all = ReadPieces(c, api, "GD", 2, 0);
        EXPECT_EQ(all.last_code, 0);
        EXPECT_EQ(all.last_ind, 0);
        EXPECT_EQ(all.bytes.size(), want.size());
        EXPECT_TRUE(all.bytes == want) << "bytes differ";
        // Rounds up to whole pieces: 32766 gives (32766 + 32764) / 32765 = 2. An empty value still
        // costs one call, the one that reports length 0.
        EXPECT_EQ(all.calls, want.empty() ? 1 : static_cast<int>((want.size() + 32764) / 32765));
        // Reads the SQLCA left by the last piece call, so no other engine call may come between
        // ReadPieces and this check. The last piece of 100000 bytes has 1705, yet the field must
        // still tell 100000.
        EXPECT_EQ(c.Ca.sqlerrd[1], static_cast<std::int32_t>(want.size()))
            << "sqlerrd[1] is the whole length";
        // Tries the second byte, the middle, the last byte and the end itself. The min keeps the
        // unsigned subtraction from wrapping for the empty value. An offset equal to the size is
        // valid and must give code 0 with no bytes, unlike the offset one further on.
        for (std::size_t offset : {std::size_t{1}, want.size() / 2,
                                   want.size() - std::min<std::size_t>(want.size(), 1), want.size()}) {
            // Applies to the empty value, for which offset 1 is already past the end and substr
            // would throw.
            if (offset > want.size()) continue;
            const Pieces tail = ReadPieces(c, api, "GD", 2, static_cast<std::int32_t>(offset));
            EXPECT_EQ(tail.last_code, 0) << "offset " << offset;
            EXPECT_TRUE(tail.bytes == want.substr(offset)) << "offset " << offset;
        }
        // Text columns come in pieces the same way, here through a small variable.
        const Pieces memo = ReadPieces(c, api, "GD", 3, 0, 1000);
        EXPECT_EQ(memo.bytes, std::string(want.size(), 'a' + static_cast<char>(i)));
        // Past the end there is nothing.
        const Pieces beyond = ReadPieces(c, api, "GD", 2, static_cast<std::int32_t>(want.size() + 1));
        EXPECT_EQ(beyond.last_code, 100);
    }
}

// Runs the same reads for each kind of cursor, because the answers must not depend on how the
// cursor keeps its rows.
INSTANTIATE_TEST_SUITE_P(Kinds, GetDataPieces,
                         ::testing::Values(CursorKind{"NoScroll", CUR_READONLY | CUR_NOSCROLL},
                                           CursorKind{"ReadOnlyDynamic", CUR_READONLY},
                                           CursorKind{"Insensitive", CUR_READONLY | CUR_INSENSITIVE},
                                           CursorKind{"UpdatableKeyset", CUR_UPDATE}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LongValues, NullZeroLengthAndNumbersAreTold) {
    ASSERT_EQ(c.Exec("CREATE TABLE mixed (id INTEGER PRIMARY KEY, b LONG BINARY, i INTEGER)"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO mixed VALUES (1, NULL, 12345)"), 0);
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("GD", "SELECT b, i FROM mixed", CUR_READONLY, n), 0);
    ASSERT_EQ(MoveTo("GD", 1), 0);
    // A NULL is a success with indicator -1 and no bytes, which sets it apart from an empty value,
    // where the indicator is 0.
    const Pieces null = ReadPieces(c, api, "GD", 1, 0);
    EXPECT_EQ(null.last_code, 0);
    EXPECT_EQ(null.last_ind, -1);
    EXPECT_TRUE(null.bytes.empty());
    // A number is handed out as its decimal text, here five characters, and not as the four bytes
    // of an integer.
    const Pieces number = ReadPieces(c, api, "GD", 2, 0);
    EXPECT_EQ(number.last_code, 0);
    EXPECT_EQ(number.bytes, "12345");
}

// GET DATA of a date, time or timestamp column gives its text as a fetch into text does: by the
// connection's date_format, time_format and timestamp_format; a character column's text as stored.
TEST_F(LongValues, DatesComeByTheConnectionsPictures) {
    ASSERT_EQ(c.Exec("CREATE TABLE dated (id INTEGER PRIMARY KEY, d DATE, t TIME, ts TIMESTAMP, s VARCHAR(20))"), 0);
    ASSERT_EQ(c.Exec("INSERT INTO dated VALUES (1, '2024-03-05', '07:08:09.25', '2024-03-05 07:08:09', '2024-03-05')"),
              0);
    // Only the date picture is changed. The time and timestamp expectations below therefore show
    // the formats the connection already has, with three fraction digits: .25 is told as .250.
    ASSERT_EQ(c.Exec("SET TEMPORARY OPTION date_format = 'DD/MM/YYYY'"), 0);
    // Both a read-only and an updatable cursor must apply the pictures.
    for (std::uint32_t options : {std::uint32_t{CUR_READONLY}, std::uint32_t{CUR_UPDATE}}) {
        std::int16_t n = 0;
        ASSERT_EQ(c.OpenCursor("GD", "SELECT d, t, ts, s FROM dated", options, n), 0) << c.Message();
        ASSERT_EQ(MoveTo("GD", 1), 0);
        EXPECT_EQ(ReadPieces(c, api, "GD", 1, 0).bytes, "05/03/2024");
        // Offsets count in the formatted text, not in the stored one. A 5-byte variable has room
        // for three characters, so the seven left after offset 3 arrive as 03/, 202 and 4.
        EXPECT_EQ(ReadPieces(c, api, "GD", 1, 3, 5).bytes, "03/2024") << "pieces from an offset of that text";
        EXPECT_EQ(ReadPieces(c, api, "GD", 2, 0).bytes, "07:08:09.250");
        EXPECT_EQ(ReadPieces(c, api, "GD", 3, 0).bytes, "2024-03-05 07:08:09.000");
        // The character column holds the same characters as the date column, but the date picture
        // must leave it alone.
        EXPECT_EQ(ReadPieces(c, api, "GD", 4, 0).bytes, "2024-03-05");
        // The next round opens a cursor under the same name, so this one is closed and its
        // statement dropped first.
        c.A.dbpp_close(&c.Ca, "GD");
        c.Drop(n);
    }
}

TEST_F(LongValues, GetDataRefusesBadArgumentsAndAnswersNotFoundOffTheResult) {
    StoreDirectly(db.File, {Pattern(10)});
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("GD", "SELECT data FROM blobs", CUR_READONLY, n), 0);
    std::vector<char> buf(64, 'z');
    SQLDA* da = c.A.alloc_sqlda(1);
    da->sqld = 1;
    da->sqlvar[0].sqltype = DT_BINARY;
    da->sqlvar[0].sqllen = 64;
    da->sqlvar[0].sqldata = buf.data();
    // The cursor is open but nothing has been fetched, so there is no current row: 100, not an
    // error.
    api.get_data(&c.Ca, "GD", 1, 0, da, 0);
    EXPECT_EQ(c.Code(), 100) << "before the first row";
    // From here the cursor stands on a real row, so that the codes below come from the bad
    // argument and not from a missing row.
    ASSERT_EQ(MoveTo("GD", 1), 0);
    struct Bad {
        const char* what;
        const char* cursor;
        std::uint16_t column;
        std::int32_t offset;
        std::int16_t type;
        std::uint16_t len;
        int code;
    };
    // Each case spoils one thing about an otherwise valid call. The result has one column, so
    // column 2 is already past the last, and a length of 2 leaves room for the length prefix but
    // no data.
    const Bad cases[] = {
        {"column 0", "GD", 0, 0, DT_BINARY, 64, -159},
        {"column past the last", "GD", 2, 0, DT_BINARY, 64, -159},
        {"negative offset", "GD", 1, -1, DT_BINARY, 64, -158},
        {"no room for a byte", "GD", 1, 0, DT_BINARY, 2, -758},
        {"an integer variable", "GD", 1, 0, DT_INT, 4, -758},
        {"unknown cursor", "XX", 1, 0, DT_BINARY, 64, -170},
    };
    for (const Bad& b : cases) {
        da->sqlvar[0].sqltype = b.type;
        da->sqlvar[0].sqllen = b.len;
        api.get_data(&c.Ca, b.cursor, b.column, b.offset, da, 0);
        EXPECT_EQ(c.Code(), b.code) << b.what;
    }
    // A missing SQLDA gets the same code as a variable that cannot take a piece.
    api.get_data(&c.Ca, "GD", 1, 0, nullptr, 0);
    EXPECT_EQ(c.Code(), -758);
    // The table has one row, so moving to the second answers 100 and leaves the cursor after the
    // end.
    ASSERT_EQ(MoveTo("GD", 2), 100);
    da->sqlvar[0].sqltype = DT_BINARY;
    da->sqlvar[0].sqllen = 64;
    api.get_data(&c.Ca, "GD", 1, 0, da, 0);
    EXPECT_EQ(c.Code(), 100) << "after the last row";
    c.A.free_sqlda(da);
}

// The row is read once, doubled and committed by another connection, and read again without a new
// fetch. The second read starts at offset 0 and must see the new value, 2 * 70000 = 140000 bytes;
// a copy kept from the first read would still give 70000.
TEST_F(LongValues, KeysetPieceReadFromOffsetZeroSeesACommittedChange) {
    StoreDirectly(db.File, {Pattern(70000, 1)});
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("GD", "SELECT data FROM blobs", CUR_UPDATE, n), 0);
    ASSERT_EQ(MoveTo("GD", 1), 0);
    EXPECT_TRUE(ReadPieces(c, api, "GD", 1, 0).bytes == Pattern(70000, 1));
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    ASSERT_EQ(other.Exec("UPDATE blobs SET data = data || data"), 0) << other.Message();
    ASSERT_EQ(other.Commit(), 0);
    EXPECT_EQ(ReadPieces(c, api, "GD", 1, 0).bytes.size(), 140000u);
}

// The components' way of sending a long host value: a LONG BINARY connection variable, emptied,
// then grown by SET v = v || :blob_host with one 32765-byte binary piece per statement, each
// prepared, described and executed on its own statement as a one-shot execution does.
class HostValues : public LongValues {
protected:
    // The chunk may be at most 32765, since buf holds that many bytes after the two-byte length.
    // The variable must not exist yet, so a caller that sends under the same name again drops it
    // first. A failed ASSERT ends Send but not the calling test.
    void Send(const std::string& var, const std::string& value, std::size_t chunk = 32765) {
        ASSERT_EQ(c.Exec("create variable " + var + " long binary"), 0) << c.Message();
        // A new variable has to be emptied before it can grow piece by piece.
        ASSERT_EQ(c.Exec("set " + var + "=''"), 0) << c.Message();
        std::vector<char> buf(32767);
        std::size_t pos = 0;
        // The body runs at least once, so an empty value is still sent, as one piece of length 0.
        // A value of 32766 bytes takes two rounds, with 32765 bytes and then 1.
        do {
            const std::size_t k = std::min(chunk, value.size() - pos);
            std::int16_t num = 0;
            ASSERT_EQ(c.Prepare("set " + var + "=" + var + " || :blob_host", num), 0) << c.Message();
            // A descriptor without variables is enough here, since only the number of input places
            // in sqld is wanted; a second one with room for the piece replaces it.
            SQLDA* in = c.A.alloc_sqlda(0);
            c.A.dbpp_describe(&c.Ca, nullptr, "test", &num, in, SQL_DESCRIBE_INPUT);
            ASSERT_EQ(in->sqld, 1);
            c.A.free_sqlda(in);
            in = c.A.alloc_sqlda(1);
            in->sqld = 1;
            const auto len = static_cast<std::uint16_t>(k);
            std::memcpy(buf.data(), &len, 2);
            std::memcpy(buf.data() + 2, value.data() + pos, k);
            in->sqlvar[0].sqltype = DT_BINARY;
            // The size of the whole variable, also for a short last piece. How much of it counts
            // is told by the two-byte length at its start.
            in->sqlvar[0].sqllen = 32767;
            in->sqlvar[0].sqldata = buf.data();
            c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
            ASSERT_EQ(c.Code(), 0) << c.Message();
            c.A.free_sqlda(in);
            c.Drop(num);
            pos += k;
        } while (pos < value.size());
    }
    // Runs `sql` with one input place bound to the connection variable by name (type 600).
    int ExecWithVariable(const std::string& sql, const std::string& var) {
        std::int16_t num = 0;
        // When the statement does not prepare, its code is returned and Affected keeps the value
        // of the call before.
        if (c.Prepare(sql, num) != 0) return c.Code();
        SQLDA* in = c.A.alloc_sqlda(1);
        in->sqld = 1;
        // With this type sqldata holds the name of the variable, ended by NUL, and not the value
        // itself.
        std::vector<char> name(var.begin(), var.end());
        name.push_back('\0');
        in->sqlvar[0].sqltype = DT_VARIABLE;
        in->sqlvar[0].sqllen = static_cast<std::uint16_t>(name.size());
        in->sqlvar[0].sqldata = name.data();
        c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
        // The code and row count are taken before the statement is dropped, so that they belong to
        // the execution.
        const int code = c.Code();
        Affected = c.Rows();
        c.A.free_sqlda(in);
        c.Drop(num);
        return code;
    }
    int Affected = 0; // sqlerrd[2] of the last ExecWithVariable
    std::string ReadBack(int id) {
        std::int16_t n = 0;
        // A name of its own lets the value be read while a test has other cursors open. The checks
        // use EXPECT because ASSERT cannot be used in a function that returns a value.
        const std::string cursor = UniqueName("RB");
        EXPECT_EQ(
            c.OpenCursor(cursor, "SELECT data FROM blobs WHERE id = " + std::to_string(id), CUR_READONLY, n),
            0);
        EXPECT_EQ(MoveTo(cursor.c_str(), 1), 0);
        const Pieces p = ReadPieces(c, api, cursor.c_str(), 1, 0);
        EXPECT_EQ(p.last_code, 0);
        c.A.dbpp_close(&c.Ca, cursor.c_str());
        c.Drop(n);
        return p.bytes;
    }
};

// Sends each size through a variable into its own row, then checks the length in SQL and the bytes
// through GET DATA. The variable is dropped in each round because Send creates it anew. For size 0
// the length must be 0, which also shows that the empty value did not turn into NULL.
TEST_F(HostValues, ValuesSentInChunksArriveIntact) {
    int id = 0;
    for (std::size_t size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string value = Pattern(size, 5);
        Send("blobparam1", value);
        ++id;
        ASSERT_EQ(ExecWithVariable("INSERT INTO blobs (id, data) VALUES (" + std::to_string(id) + ", ?)",
                                   "blobparam1"),
                  0)
            << c.Message();
        ASSERT_EQ(c.Exec("drop variable blobparam1"), 0);
        EXPECT_EQ(c.Scalar("SELECT length(data) FROM blobs WHERE id = " + std::to_string(id)),
                  std::to_string(size));
        EXPECT_TRUE(ReadBack(id) == value) << "bytes differ";
    }
}

TEST_F(HostValues, SeveralMegabytesTravelInLinearTime) {
    // The work is measured in this thread's CPU time (the engine runs in it), so a loaded machine
    // does not make it fail: a value four times as long must cost about four times as much, where
    // appending by copying the whole value each time would cost sixteen times as much (8 MB in
    // 257 pieces would move about 3 GB).
    auto cost = [&](std::size_t size, int id) {
        // Built before the clock starts, so that making the pattern does not count.
        const std::string value = Pattern(size, 9);
        // The lower of two runs is kept, which takes out a one-off delay. Each run inserts its own
        // row, id and id + 1, so the calls below use ids 1 and 2, then 3 and 4.
        double best = 1e9;
        for (int run = 0; run < 2; ++run) {
            timespec t0{}, t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            Send("bigparam", value);
            EXPECT_EQ(ExecWithVariable("INSERT INTO blobs (id, data) VALUES (" + std::to_string(id + run) + ", ?)",
                                       "bigparam"),
                      0)
                << c.Message();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            EXPECT_EQ(c.Exec("drop variable bigparam"), 0);
            best = std::min(best, (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9);
        }
        EXPECT_TRUE(ReadBack(id) == value);
        return best;
    };
    const double small = cost(2 << 20, 1);
    const double large = cost(8 << 20, 3);
    // The limit of 8 lies between the factor of 4 for linear work and 16 for quadratic work. The
    // extra 0.05 s keeps very short times from deciding the result.
    EXPECT_LT(large, 8.0 * small + 0.05) << "2 MB: " << small << " s, 8 MB: " << large << " s";
}

TEST_F(HostValues, PositionedUpdateAndInsertTakeTheVariableByColumnName) {
    ASSERT_EQ(c.Exec("INSERT INTO blobs (id, data) VALUES (1, NULL)"), 0);
    // As the components do it: the cursor is open, then the value goes into a variable named
    // after its column for the one change.
    std::int16_t n = 0;
    ASSERT_EQ(c.OpenCursor("UPD", "SELECT id, data FROM blobs", CUR_UPDATE, n), 0) << c.Message();
    const std::string value = Pattern(50000, 11);
    // The variable has the same name as the column, so this also checks that the two are not
    // confused.
    Send("data", value);
    ASSERT_EQ(MoveTo("UPD", 1), 0);
    std::vector<char> name = {'d', 'a', 't', 'a', '\0'};
    SQLDA* v = c.A.alloc_sqlda(2);
    v->sqld = 2;
    // Only the second variable is named for the update, so the row keeps id 1, under which it is
    // read back at the end.
    SetName(v->sqlvar[1], "data");
    v->sqlvar[1].sqltype = DT_VARIABLE;
    v->sqlvar[1].sqldata = name.data();
    api.update(&c.Ca, "UPD", v);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    // Read before the commit and without another fetch: the open cursor itself must show the
    // change.
    EXPECT_TRUE(ReadPieces(c, api, "UPD", 2, 0).bytes == value) << "the current row shows the new value";
    // The insert reuses the descriptor. The first variable now supplies id 2, and the second still
    // names the connection variable, so both rows end with the same bytes.
    std::int32_t newid = 2;
    SetName(v->sqlvar[0], "id");
    v->sqlvar[0].sqltype = DT_INT;
    v->sqlvar[0].sqldata = &newid;
    api.put_into(&c.Ca, "UPD", v, nullptr);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    c.A.free_sqlda(v);
    ASSERT_EQ(c.Exec("drop variable data"), 0);
    EXPECT_TRUE(ReadBack(1) == value);
    EXPECT_TRUE(ReadBack(2) == value);
}

// The typeof() of a stored value, read from the file without the engine.
std::string StoredKind(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // Stays in place when the file, the statement or the row is missing, so a failed lookup
    // appears as a mismatch in the caller's comparison. The file is read on a separate connection,
    // so callers commit first.
    std::string kind = "<none>";
    if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        // The text is copied into kind before the finalize, which ends the life of SQLite's
        // pointer. The query has to give a non-NULL value.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            kind = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return kind;
}

// The column decides how bytes from a binary variable are taken: as text when stored in or
// compared with a character column, as bytes in a binary one. This matters because SQLite never
// finds a blob equal to a text, so a value bound as a blob would match no memo.
TEST_F(HostValues, ALongTextInABinaryVariableMeetsCharacterColumnsAsText) {
    const std::string text(20000, 'q');
    Send("blobparam2", text);
    ASSERT_EQ(ExecWithVariable("INSERT INTO blobs (id, memo) VALUES (1, ?)", "blobparam2"), 0) << c.Message();
    ASSERT_EQ(ExecWithVariable("INSERT INTO blobs VALUES (2, ?, 'short')", "blobparam2"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    EXPECT_EQ(StoredKind(db.File, "SELECT typeof(memo) FROM blobs WHERE id = 1"), "text");
    EXPECT_EQ(StoredKind(db.File, "SELECT typeof(data) FROM blobs WHERE id = 2"), "blob")
        << "a binary column keeps binary";
    // Compared with a character column, the value is the same text.
    EXPECT_EQ(ExecWithVariable("UPDATE blobs SET data = x'00' WHERE memo = ?", "blobparam2"), 0)
        << c.Message();
    // Row 1 holds the long text and row 2 the word short, so exactly one row may match.
    EXPECT_EQ(Affected, 1);
    std::int16_t n = 0;
    ASSERT_EQ(c.Prepare("SELECT id FROM blobs WHERE memo = ?", n), 0);
    SQLDA* in = c.A.alloc_sqlda(1);
    in->sqld = 1;
    char name[] = "blobparam2";
    in->sqlvar[0].sqltype = DT_VARIABLE;
    in->sqlvar[0].sqldata = name;
    // The same comparison again through a cursor, where the variable is bound at open instead of
    // at execute.
    c.A.dbpp_declare(&c.Ca, "Q", nullptr, "test", &n, CUR_READONLY);
    c.A.dbpp_open(&c.Ca, "Q", nullptr, "test", &n, in, 0, 0, CUR_READONLY);
    ASSERT_EQ(c.Code(), 0) << c.Message();
    std::int32_t id = 0;
    SQLDA* out = c.A.alloc_sqlda(1);
    out->sqld = 1;
    out->sqlvar[0].sqltype = DT_INT;
    out->sqlvar[0].sqldata = &id;
    c.A.dbpp_fetch(&c.Ca, "Q", CUR_RELATIVE, 1, out, 0, 0);
    EXPECT_EQ(c.Code(), 0);
    EXPECT_EQ(id, 1);
    c.A.free_sqlda(in);
    c.A.free_sqlda(out);
    // Digits in a binary variable stay bytes in a binary column, never a number.
    Send("digits", "123");
    ASSERT_EQ(ExecWithVariable("UPDATE blobs SET data = ? WHERE id = 1", "digits"), 0) << c.Message();
    ASSERT_EQ(c.Commit(), 0);
    // Joins the type and the length into one string: blob and 3 for the three bytes of 123.
    EXPECT_EQ(StoredKind(db.File, "SELECT typeof(data) || length(data) FROM blobs WHERE id = 1"), "blob3");
}

TEST_F(HostValues, OtherConcatenationsKeepTheirMeaning) {
    ASSERT_EQ(c.Exec("create variable t long varchar"), 0);
    ASSERT_EQ(c.Exec("set t = 'ab'"), 0);
    // The variable is both operands here, so ab must become abab; an append that read its source
    // while growing it would go wrong. The number is then added as its text, giving abab5.
    ASSERT_EQ(c.Exec("set t = t || t"), 0) << c.Message();
    ASSERT_EQ(c.Exec("set t = t || 5"), 0) << c.Message();
    EXPECT_EQ(c.Scalar("SELECT t"), "abab5");
    ASSERT_EQ(c.Exec("set t = NULL"), 0);
    // SQLite's own || would give NULL here, so this shows that the engine's rule is applied.
    ASSERT_EQ(c.Exec("set t = t || 'x'"), 0);
    EXPECT_EQ(c.Scalar("SELECT t"), "x") << "|| reads NULL as the empty string";
    ASSERT_EQ(c.Exec("create variable u long binary"), 0);
    ASSERT_EQ(c.Exec("set u = ''"), 0);
    std::int16_t num = 0;
    ASSERT_EQ(c.Prepare("set u = u || ?", num), 0);
    SQLDA* in = c.A.alloc_sqlda(1);
    in->sqld = 1;
    // Indicator -1 marks the piece as NULL, so no data pointer is set.
    std::int16_t ind = -1;
    in->sqlvar[0].sqltype = DT_BINARY | DT_NULLABLE;
    in->sqlvar[0].sqlind = &ind;
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, in, nullptr);
    EXPECT_EQ(c.Code(), 0) << c.Message();
    // Two checks are needed: the variable must not become NULL, and it must still be empty.
    EXPECT_EQ(c.Scalar("SELECT u IS NULL"), "0") << "a NULL piece adds nothing";
    EXPECT_EQ(c.Scalar("SELECT length(u)"), "0");
    // Executes the same prepared statement again without a descriptor. A place with no value at
    // all is an error, unlike a place whose value is NULL.
    c.A.dbpp_execute_into(&c.Ca, nullptr, "test", &num, nullptr, nullptr);
    EXPECT_EQ(c.Code(), -188) << "no value for the place";
    c.A.free_sqlda(in);
    c.Drop(num);
}

} // namespace
} // namespace enginetest
