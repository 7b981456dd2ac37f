// TAsaSQL cursors walked forward, backward, by absolute moves and to and fro at block sizes 1, 25 and
// 1000 give, row for row and column for column, what SQLite reads from the same database file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "tests/asa/sql_Support.h"

namespace sqltest {
namespace {

// Column kinds of the compared queries: i integer, d double, s text, D date, T timestamp, t time,
// b binary, B bit.
constexpr const char* Kinds = "iiiddssDTbBitsT";
// Must stay in step with Kinds: 15 columns for 15 letters, in the same order. The letter at a
// column's index decides how its values are compared.
constexpr const char* Columns = "id, i, b, d, n, s, c, dt, ts, bn, bt, u, tm, ns, ts2";
// One more than the largest block size, so that a walk over all rows needs a second block even at
// 1000.
constexpr int TotalRows = 1001;

String DateText(int Year, int Month, int Day) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", Year, Month, Day);
    return Text;
}

// Fills t with TotalRows rows of every inline column type, with NULLs, empty texts and short binaries
// spread over them.
void FillTable(TSqlTest& Test, const std::function<void(const String&)>& Exec) {
    (void)Test;
    // The column order matters to the insert below, which names no columns.
    Exec(
        "create table t (id int primary key, i smallint, b bigint, d double, n numeric(12,2), s varchar(30), "
        "c char(10), dt date, ts timestamp, bn binary(8), bt bit, u unsigned int, tm time, ns nvarchar(20), "
        "ts2 timestamp)");
    // The NULLs follow a different prime in each nullable column, so they drift against each
    // other: i is NULL every 11 rows, b every 13, and both together first at id 143.
    for (int id = 1; id <= TotalRows; ++id) {
        std::uint16_t Y, M, D;
        // Three days per row give each row its own date, beginning with 2020-01-04 for id 1.
        DecodeDate(EncodeDate(2020, 1, 1) + id * 3, Y, M, D);
        char Bin[17];
        // The product is computed unsigned, so overflow wraps in a defined way. Sixteen hex digits
        // fill the eight bytes of the binary column, and the array has one more place for the
        // terminator.
        std::snprintf(Bin, sizeof Bin, "%016llx",
                      static_cast<unsigned long long>(id) * 0x9E3779B97F4A7C15ull);
        char Row[1024];
        // The c_str() pointers belong to temporaries that live until the end of this call; moved
        // into variables beforehand they would dangle. The doubles are multiples of 1/8 or 1/4,
        // which six decimals write exactly, so they can be compared for equality later. The
        // unsigned values start at 3000000001, beyond a signed 32-bit integer.
        std::snprintf(
            Row, sizeof Row,
            "insert into t values (%d, %s, %s, %s, %s, %s, %s, '%s', '%s %02d:%02d:%02d.%03d', %s, %d, %u, "
            "'%02d:%02d:%02d', %s, %s)",
            id, id % 11 == 0 ? "NULL" : std::to_string((id * 7) % 30000 - 15000).c_str(),
            id % 13 == 0 ? "NULL" : std::to_string(static_cast<long long>(id) * 1000003000LL).c_str(),
            id % 17 == 0 ? "NULL" : std::to_string(id / 8.0 - 40).c_str(), std::to_string(id * 1.25).c_str(),
            id % 19 == 0   ? "NULL"
            : id % 23 == 0 ? "''"
                           : ("'row " + std::to_string(id) + "'").c_str(),
            id % 29 == 0 ? "NULL" : ("'c" + std::to_string(id % 100) + "'").c_str(),
            DateText(Y, M, D).c_str(), DateText(Y, M, D).c_str(), id % 24, id % 60, (id * 7) % 60,
            (id * 37) % 1000,
            id % 31 == 0   ? "NULL"
            : id % 37 == 0 ? "x'0a0b'"
                           : (String("x'") + Bin + "'").c_str(),
            id % 2, 3000000000u + static_cast<unsigned>(id), id % 24, (id * 3) % 60, id % 60,
            id % 41 == 0 ? "NULL" : ("'\xc3\xbc" + std::to_string(id) + "\xe2\x82\xac'").c_str(),
            id % 43 == 0 ? "NULL" : "'1999-12-31 23:59:59'");
        Exec(Row);
    }
    // SQLite shows other connections only committed rows, and the comparison reads the same file.
    Exec("commit");
}

// 'YYYY-MM-DD[ HH:MM:SS[.fraction]]' or 'HH:MM:SS' into the platform's date-time, milliseconds cut.
TDateTime ParseStored(const std::string& S, char Kind) {
    // The zeros matter: for a plain date sscanf stops after the day and the time parts keep these
    // values.
    int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, Se = 0;
    double Frac = 0;
    if (Kind == 't') {
        std::sscanf(S.c_str(), "%d:%d:%d", &H, &Mi, &Se);
        return EncodeTime(H, Mi, Se, 0);
    }
    std::sscanf(S.c_str(), "%d-%d-%d %d:%d:%d", &Y, &Mo, &D, &H, &Mi, &Se);
    // The text from the dot onward gets a leading zero: ".037" becomes 0.037. Without a dot the
    // fraction stays 0.
    if (auto Dot = S.find('.'); Dot != std::string::npos) Frac = std::stod("0" + S.substr(Dot));
    // Adding 0.5 before the cast rounds to the nearest millisecond; otherwise a product just below
    // 37 would become 36. The table writes three digits, so the result cannot reach 1000.
    return EncodeDate(Y, Mo, D) + EncodeTime(H, Mi, Se, static_cast<std::uint16_t>(Frac * 1000 + 0.5));
}

// Checks the statement's current row against one SQLite row.
void ExpectRow(TAsaSQL& SQL, const TSqlite::TRow& Expected, const char* Kinds) {
    // A fatal failure here leaves only this function, not the test that called it. Long walks
    // therefore check HasFailure themselves.
    ASSERT_EQ(SQL.GetFieldCount(), static_cast<int>(Expected.size()));
    for (int c = 0; c < SQL.GetFieldCount(); ++c) {
        SCOPED_TRACE("column " + SQL.GetFieldName(c));
        const TSqlite::TCell& E = Expected[static_cast<std::size_t>(c)];
        const Variant V = SQL.GetFieldValue(c);
        // Type 5 is SQLite's code for NULL. The value and IsFieldNull must both agree with it, and
        // a NULL cell has nothing further to compare.
        ASSERT_EQ(V.IsNull(), E.Type == 5);
        EXPECT_EQ(SQL.IsFieldNull(c), E.Type == 5);
        if (E.Type == 5) continue;
        switch (Kinds[c]) {
        case 'i':
            EXPECT_EQ(V.AsInt64(), E.I);
            break;
        case 'B':
            EXPECT_EQ(V.AsBoolean(), E.I != 0);
            break;
        case 'd':
            // SQLite may return a whole number as an integer cell (type 1), such as the 5 that id
            // 4 gives in column n, so the expected value is then taken from the integer member.
            EXPECT_EQ(V.AsDouble(), E.Type == 1 ? static_cast<double>(E.I) : E.D);
            break;
        case 's':
            EXPECT_EQ(V.AsString(), E.S);
            break;
        case 'D':
        case 'T':
        case 't':
            // Date-times count in days, so 1e-9 is about 0.09 milliseconds: wide enough for
            // rounding, too narrow to hide a wrong millisecond.
            EXPECT_NEAR(V.AsDateTime(), ParseStored(E.S, Kinds[c]), 1e-9);
            break;
        case 'b': {
            // A binary column reads as a value of its declared length: the stored bytes, then zeros.
            const TBytes Got = V.AsBytes();
            // Fatal because the memcmp below reads as many bytes from Got as SQLite returned.
            ASSERT_GE(Got.size(), E.S.size());
            EXPECT_EQ(std::memcmp(Got.data(), E.S.data(), E.S.size()), 0);
            for (std::size_t k = E.S.size(); k < Got.size(); ++k)
                EXPECT_EQ(Got[k], 0);
            break;
        }
        default:
            // A letter without a comparison fails the test instead of letting its column pass
            // unchecked.
            FAIL() << "kind " << Kinds[c];
        }
    }
}

// The parameter is the block size. Each test walks results of several sizes and compares every row
// with what SQLite reads from the same file.
class SqlDifferential : public TSqlTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        TSqlTest::SetUp();
        if (HasFatalFailure()) return;
        FillTable(*this, [this](const String& S) { Exec(S); });
    }
    // Result sizes around each block size: empty, 1, block - 1, block, block + 1, all rows.
    static std::vector<int> Sizes() { return {0, 1, 2, 24, 25, 26, 999, 1000, 1001}; }
    // Ids run from 1 without gaps, so the limit yields exactly Rows rows, and none for 0. The
    // fixed order makes row k of both results the one with id k + 1.
    static String Query(int Rows) {
        return String("select ") + Columns + " from t where id <= " + std::to_string(Rows) + " order by id";
    }
    // Opens Rows rows read-only at the fixture's block size; Expected gets SQLite's rows.
    std::unique_ptr<TCountingSQL> OpenRows(int Rows, std::vector<TSqlite::TRow>& Expected) {
        Expected = TSqlite::Get().Query(File, Query(Rows));
        // Non-fatal checks are used here because GoogleTest's fatal ones need a function that
        // returns void.
        EXPECT_EQ(static_cast<int>(Expected.size()), Rows);
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(GetParam());
        EXPECT_TRUE(SQL->Open(Query(Rows), {}, true)) << SQL->LastError();
        EXPECT_EQ(SQL->RowCount(), Rows);
        return SQL;
    }
};

TEST_P(SqlDifferential, ForwardWalkReadsEveryRow) {
    for (int Rows : Sizes()) {
        SCOPED_TRACE("rows " + std::to_string(Rows));
        std::vector<TSqlite::TRow> Expected;
        auto SQL = OpenRows(Rows, Expected);
        // For an empty result First returns false, the loop is skipped, and k stays at the
        // expected 0.
        bool Have = SQL->First();
        int k = 0;
        for (; Have; ++k, Have = SQL->Next()) {
            // Stops the test before a cursor that runs too far makes Expected be read past its
            // end.
            ASSERT_LT(k, Rows);
            ASSERT_EQ(SQL->RowPos(), k);
            ExpectRow(*SQL, Expected[static_cast<std::size_t>(k)], Kinds);
        }
        EXPECT_EQ(k, Rows);
        EXPECT_TRUE(SQL->Eof());
        // Walking on past the end stays there and asks the library no more than once per call.
        const int Before = Calls().FetchArray;
        EXPECT_FALSE(SQL->Next());
        EXPECT_LE(Calls().FetchArray - Before, 1);
    }
}

TEST_P(SqlDifferential, BackwardWalkFromLastReadsEveryRow) {
    for (int Rows : Sizes()) {
        SCOPED_TRACE("rows " + std::to_string(Rows));
        std::vector<TSqlite::TRow> Expected;
        auto SQL = OpenRows(Rows, Expected);
        bool Have = SQL->Last();
        // An empty result starts at -1, which is also where a complete backward walk ends, so the
        // check after the loop fits both.
        int k = Rows - 1;
        for (; Have; --k, Have = SQL->Prev()) {
            ASSERT_GE(k, 0);
            ASSERT_EQ(SQL->RowPos(), k);
            ExpectRow(*SQL, Expected[static_cast<std::size_t>(k)], Kinds);
        }
        EXPECT_EQ(k, -1);
        EXPECT_TRUE(SQL->Bof());
    }
}

TEST_P(SqlDifferential, AbsoluteMovesThenCurrAndNextReadTheNamedRows) {
    for (int Rows : Sizes()) {
        // Left out because the targets below are computed modulo Rows.
        if (Rows == 0) continue;
        SCOPED_TRACE("rows " + std::to_string(Rows));
        std::vector<TSqlite::TRow> Expected;
        auto SQL = OpenRows(Rows, Expected);
        unsigned Seed = 12345;
        // The first, last, middle and neighbouring rows come before the scattered ones. For a
        // single row, 1 % Rows and the max both fall back to 0.
        std::vector<int> Targets = {0, Rows - 1, Rows / 2, 1 % Rows, std::max(Rows - 2, 0), 0};
        for (int j = 0; j < 12; ++j) {
            // A fixed seed and wrapping unsigned arithmetic give the same targets in each run. The
            // shift drops the low bits, which repeat soonest in such a generator.
            Seed = Seed * 1103515245u + 12345u;
            Targets.push_back(static_cast<int>((Seed >> 8) % static_cast<unsigned>(Rows)));
        }
        for (std::size_t j = 0; j < Targets.size(); ++j) {
            const int p = Targets[j];
            SCOPED_TRACE("move to " + std::to_string(p));
            ASSERT_TRUE(SQL->MoveTo(p));
            EXPECT_EQ(SQL->RowPos(), p);
            // The moves alternate: after an even one Curr reads the target and Next its successor,
            // after an odd one Next follows directly. The second form fails if a move only takes
            // effect through Curr.
            if (j % 2 == 0) {
                ASSERT_TRUE(SQL->Curr());
                ExpectRow(*SQL, Expected[static_cast<std::size_t>(p)], Kinds);
                if (p + 1 < Rows) {
                    ASSERT_TRUE(SQL->Next());
                    EXPECT_EQ(SQL->RowPos(), p + 1);
                    ExpectRow(*SQL, Expected[static_cast<std::size_t>(p + 1)], Kinds);
                }
            } else if (p + 1 < Rows) {
                // Next after a move reads the row after the one moved onto.
                ASSERT_TRUE(SQL->Next());
                ExpectRow(*SQL, Expected[static_cast<std::size_t>(p + 1)], Kinds);
            }
        }
    }
}

TEST_P(SqlDifferential, ToAndFroWalkKeepsRowPositionAndRows) {
    for (int Rows : Sizes()) {
        if (Rows == 0) continue;
        SCOPED_TRACE("rows " + std::to_string(Rows));
        std::vector<TSqlite::TRow> Expected;
        auto SQL = OpenRows(Rows, Expected);
        ASSERT_TRUE(SQL->First());
        // Forward 3 steps, back 2, across block edges, until the end; then back the same way.
        int Steps = 0;
        // Each round gains one row: from 0 forward to 3 and back to 1. At 1001 rows that stays
        // under about a thousand rounds, so 5000 only stops a cursor that never reports its end.
        while (Steps++ < 5000) {
            bool Ended = false;
            for (int f = 0; f < 3 && !Ended; ++f)
                Ended = !SQL->Next();
            if (Ended) break;
            // Three successful steps forward precede this, so two rows back must exist.
            for (int b = 0; b < 2; ++b)
                ASSERT_TRUE(SQL->Prev());
            ASSERT_GE(SQL->RowPos(), 0);
            ExpectRow(*SQL, Expected[static_cast<std::size_t>(SQL->RowPos())], Kinds);
            // One wrong row is enough; going on could repeat the failure for a thousand rows.
            if (HasFailure()) return;
        }
        EXPECT_TRUE(SQL->Eof());
        // The end is a position of its own behind the last row, so the first Prev below lands on
        // Rows - 1.
        EXPECT_EQ(SQL->RowPos(), Rows);
        while (SQL->Prev()) {
            ExpectRow(*SQL, Expected[static_cast<std::size_t>(SQL->RowPos())], Kinds);
            // Steps one row further back and returns, then compares the same row a second time. At
            // row 0 the position test prevents the extra Prev, which would run off the start.
            if (SQL->RowPos() > 0 && SQL->Prev()) {
                ASSERT_TRUE(SQL->Next());
                ExpectRow(*SQL, Expected[static_cast<std::size_t>(SQL->RowPos())], Kinds);
            }
            if (HasFailure()) return;
        }
        EXPECT_TRUE(SQL->Bof());
        EXPECT_EQ(SQL->RowPos(), -1);
    }
}

// 1 fetches row by row, while 25 and 1000 are the sizes that the result sizes above straddle.
INSTANTIATE_TEST_SUITE_P(BlockSizes, SqlDifferential, ::testing::Values(1, 25, 1000),
                         [](const ::testing::TestParamInfo<int>& Info) {
                             return "Block" + std::to_string(Info.param);
                         });

// Long columns (long texts, long binaries, long national texts) are fetched one row at a time; their
// inline part (BlobSize) holds the short values, which read the same as in SQLite in every direction.
TEST_F(TSqlTest, LongColumnsReadTheSameInEveryDirection) {
    // The NULLs come every 5, 7 and 3 rows, so no row up to 40 has all three. The binaries start
    // with a zero byte, which would cut them short if they were treated as terminated text.
    Exec("create table l (id int primary key, lv long varchar, lb long binary, ln long nvarchar)");
    for (int id = 1; id <= 40; ++id)
        Exec(
            "insert into l values (" + std::to_string(id) + ", " +
            (id % 5 == 0 ? String("NULL") : "'long " + std::string(static_cast<std::size_t>(id), 'x') + "'") +
            ", " +
            (id % 7 == 0 ? String("NULL")
                         : "x'00ff" + std::string(static_cast<std::size_t>(2 * (id % 9)), 'a') + "'") +
            ", " + (id % 3 == 0 ? String("NULL") : String("'\xc3\xa9t\xc3\xa9 ") + std::to_string(id) + "'") +
            ")");
    Exec("commit");
    const String Q = "select id, lv, lb, ln from l order by id";
    const auto Expected = TSqlite::Get().Query(File, Q);
    ASSERT_EQ(Expected.size(), 40u);
    auto SQL = NewSQL();
    // A block of 25 is requested on purpose; the long columns must bring it down to 1.
    SQL->SetMaxFetchCount(25);
    // The longest text is 45 characters (id 40 would be one, but is NULL; id 39 gives 44), so 200
    // leaves room for the values in the inline part.
    SQL->SetBlobSize(200);
    ASSERT_TRUE(SQL->OpenRead(Q, {})) << SQL->LastError();
    EXPECT_EQ(SQL->FetchCount(), 1);
    // A fatal assertion inside the lambda ends only this one check, and the walk goes on with the
    // next row.
    auto Check = [&](int k) {
        const TSqlite::TRow& E = Expected[static_cast<std::size_t>(k)];
        EXPECT_EQ(SQL->GetFieldValue(0).AsInt64(), E[0].I);
        for (int c = 1; c <= 3; ++c) {
            const Variant V = SQL->GetFieldValue(c);
            ASSERT_EQ(V.IsNull(), E[static_cast<std::size_t>(c)].Type == 5) << "row " << k << " column " << c;
            if (V.IsNull()) continue;
            if (c == 2) {
                const TBytes B = V.AsBytes();
                const std::string& S = E[2].S;
                // The binary may come back longer than SQLite's, so only the stored bytes are
                // compared.
                ASSERT_GE(B.size(), S.size());
                EXPECT_EQ(std::memcmp(B.data(), S.data(), S.size()), 0);
            } else {
                EXPECT_EQ(V.AsString(), E[static_cast<std::size_t>(c)].S);
            }
        }
    };
    int k = 0;
    do {
        ASSERT_EQ(SQL->RowPos(), k);
        Check(k++);
    } while (SQL->Next());
    EXPECT_EQ(k, 40);
    // The forward walk has run past the end, so the first Prev returns to row 39 and the walk
    // covers all rows once more, backward.
    while (SQL->Prev())
        Check(SQL->RowPos());
    // Jumps back, then to the last row, then to the first, starting from before the first row
    // where the backward walk ended.
    for (int p : {17, 3, 39, 0}) {
        ASSERT_TRUE(SQL->MoveTo(p));
        ASSERT_TRUE(SQL->Curr());
        Check(p);
    }
    for (int w : Calls().FetchWidths)
        EXPECT_EQ(w, 1);
}

} // namespace
} // namespace sqltest
