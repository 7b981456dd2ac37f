// Every movement of a TAsaSQL cursor, for every cursor type, read-only and updatable, blocks of 1, 7
// and 25 rows, results of several sizes and row counts exact or estimated, checked after each move
// against a model of where the cursor must stand and against the rows SQLite reads from the same file:
// walks both ways, MoveTo followed by Curr, Next and Prev, Last, and moves past both ends.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/asa/sql_Support.h"

namespace sqltest {
namespace {

constexpr int TableRows = 60;

// Where a cursor over N rows must stand: RowPos -1 before the first row, N after the last.
struct TModel {
    int N = 0;
    int Pos = -1;
    bool Bof = false, Eof = false;

    bool First() {
        Pos = N > 0 ? 0 : -1;
        Bof = Eof = N == 0;
        return N > 0;
    }
    bool Next() {
        if (Eof) return false;
        if (Pos + 1 < N) {
            ++Pos;
            Bof = false;
            return true;
        }
        Pos = N;
        Eof = true;
        return false;
    }
    bool Prev() {
        if (Bof) return false;
        if (Pos - 1 >= 0) {
            --Pos;
            Eof = false;
            return true;
        }
        Pos = -1;
        Bof = true;
        return false;
    }
    bool Last() {
        Pos = N > 0 ? N - 1 : 0;
        Bof = Eof = N == 0;
        return N > 0;
    }
    bool Curr() const { return Pos >= 0 && Pos < N; }
    void MoveToFirst() {
        if (N == 0) Eof = true;
        else Bof = true, Eof = false;
        Pos = -1;
    }
    void MoveToLast() {
        if (N == 0) Bof = true;
        else Bof = false, Eof = true;
        Pos = N;
    }
    void MoveTo(int k) {
        if (k < 0) return MoveToFirst();
        if (k >= N) return MoveToLast();
        Pos = k;
        Bof = Eof = false;
    }
};

enum TMove : std::uint8_t { mFirst, mNext, mPrev, mLast, mCurr, mMoveTo, mMoveToFirst, mMoveToLast };
const char* const MoveNames[] = {"First", "Next", "Prev", "Last", "Curr", "MoveTo", "MoveToFirst", "MoveToLast"};

struct TStep {
    TMove Move;
    int Arg = 0;
};

struct TWalkCase {
    TAsaCursorType Type;
    bool ReadOnly;
    int Block;
    bool RowCounts;
};

String CaseName(const TWalkCase& C) {
    static const char* const Types[] = {"Default", "DynamicScroll", "FixedScroll", "Insensitive", "NoScroll", "Unique"};
    return String(Types[C.Type]) + (C.ReadOnly ? "ReadOnly" : "Updatable") + "Block" + std::to_string(C.Block) +
           (C.RowCounts ? "Counted" : "Estimated");
}

// The scripts: both walks, every MoveTo target followed by Prev, Curr and Next, and a long mixed walk.
std::vector<TStep> Script(int N, bool Scrolls, int Block) {
    std::vector<TStep> S;
    if (!Scrolls) {
        // A cursor that moves forward only: a walk to the end and on past it; a refetch of the current
        // row needs no step back only when a block is one row.
        for (int k = 0; k <= N + 1; ++k) {
            S.push_back({mNext});
            if (Block == 1) S.push_back({mCurr});
        }
        return S;
    }
    S.push_back({mFirst});
    for (int k = 0; k <= N + 1; ++k)
        S.push_back({mNext});
    for (int k = 0; k <= N + 1; ++k)
        S.push_back({mPrev});
    S.push_back({mLast});
    for (int k = 0; k <= N + 1; ++k)
        S.push_back({mPrev});
    for (int k = 0; k < 3; ++k)
        S.push_back({mNext});
    for (int k = -2; k <= N + 2; ++k)
        for (TMove Then : {mPrev, mCurr, mNext, mPrev, mPrev, mNext}) {
            S.push_back({mMoveTo, k});
            S.push_back({Then});
            if (Then == mPrev) S.push_back({mCurr});
        }
    for (int k = N + 2; k >= -2; --k) {
        S.push_back({mMoveTo, k});
        S.push_back({mPrev});
        S.push_back({mNext});
        S.push_back({mNext});
    }
    unsigned Seed = 977u + static_cast<unsigned>(N);
    for (int j = 0; j < 300; ++j) {
        Seed = Seed * 1103515245u + 12345u;
        const unsigned R = (Seed >> 8) % 20;
        if (R < 6) S.push_back({mNext});
        else if (R < 12) S.push_back({mPrev});
        else if (R < 13) S.push_back({mFirst});
        else if (R < 14) S.push_back({mLast});
        else if (R < 16) S.push_back({mCurr});
        else if (R < 18) S.push_back({mMoveTo, static_cast<int>((Seed >> 16) % static_cast<unsigned>(N + 5)) - 2});
        else if (R < 19) S.push_back({mMoveToFirst});
        else S.push_back({mMoveToLast});
    }
    return S;
}

class SqlWalks : public TSqlTest, public ::testing::WithParamInterface<TWalkCase> {
protected:
    void SetUp() override {
        TSqlTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("create table w (id int primary key, v varchar(20), n int)");
        for (int id = 1; id <= TableRows; ++id)
            Exec("insert into w values (" + std::to_string(id) + ", 'v" + std::to_string(id) + "', " +
                 (id % 4 == 0 ? String("NULL") : std::to_string(id * 3)) + ")");
        Exec("commit");
        Session->SetWantRowCounts(GetParam().RowCounts);
    }
    static String Query(int Rows) { return "select id, v, n from w where id <= " + std::to_string(Rows) + " order by id"; }
};

TEST_P(SqlWalks, EveryMoveReadsTheRowItStandsOn) {
    const TWalkCase& P = GetParam();
    const bool Scrolls = P.Type != actNoScroll;
    for (int N : {0, 1, 6, 7, 8, 24, 25, 26, 60}) {
        SCOPED_TRACE("rows " + std::to_string(N));
        const auto Expected = TSqlite::Get().Query(File, Query(N));
        ASSERT_EQ(static_cast<int>(Expected.size()), N);
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(P.Block);
        SQL->SetCursorType(P.Type);
        ASSERT_TRUE(SQL->Open(Query(N), {}, P.ReadOnly)) << SQL->LastError();
        if (P.RowCounts) {
            EXPECT_EQ(SQL->RowCount(), N);
        }
        TModel M;
        M.N = N;
        String Trail;
        for (const TStep& S : Script(N, Scrolls, P.ReadOnly ? P.Block : 1)) {
            Trail += String(" ") + MoveNames[S.Move] + (S.Move == mMoveTo ? "(" + std::to_string(S.Arg) + ")" : "");
            bool Got = false, Want = false;
            bool Reads = true; // the move ends on a row whose values must be there
            switch (S.Move) {
            case mFirst: Got = SQL->First(), Want = M.First(); break;
            case mNext: Got = SQL->Next(), Want = M.Next(); break;
            case mPrev: Got = SQL->Prev(), Want = M.Prev(); break;
            case mLast: Got = SQL->Last(), Want = M.Last(); break;
            case mCurr: Got = SQL->Curr(), Want = M.Curr(); break;
            case mMoveTo: Got = SQL->MoveTo(S.Arg), Want = true, Reads = false, M.MoveTo(S.Arg); break;
            case mMoveToFirst: Got = SQL->MoveToFirst(), Want = true, Reads = false, M.MoveToFirst(); break;
            case mMoveToLast: Got = SQL->MoveToLast(), Want = true, Reads = false, M.MoveToLast(); break;
            }
            ASSERT_EQ(Got, Want) << "after" << Trail << ": " << SQL->LastError();
            ASSERT_EQ(SQL->RowPos(), M.Pos) << "after" << Trail;
            ASSERT_EQ(SQL->Bof(), M.Bof) << "after" << Trail;
            ASSERT_EQ(SQL->Eof(), M.Eof) << "after" << Trail;
            if (Reads && Got) {
                const TSqlite::TRow& E = Expected[static_cast<std::size_t>(M.Pos)];
                ASSERT_EQ(SQL->GetFieldValue(0).AsInt64(), E[0].I) << "after" << Trail;
                ASSERT_EQ(SQL->GetFieldValue(1).AsString(), E[1].S) << "after" << Trail;
                ASSERT_EQ(SQL->IsFieldNull(2), E[2].Type == 5) << "after" << Trail;
                if (E[2].Type != 5) {
                    ASSERT_EQ(SQL->GetFieldValue(2).AsInt64(), E[2].I) << "after" << Trail;
                }
            } else {
                // No row: nothing of an earlier row shows through.
                ASSERT_TRUE(SQL->GetFieldValue(0).IsNull()) << "after" << Trail;
            }
            if (Trail.size() > 400) Trail.erase(0, Trail.size() - 300);
        }
    }
}

std::vector<TWalkCase> WalkCases() {
    std::vector<TWalkCase> Cases;
    for (TAsaCursorType T : {actDefault, actDynamicScroll, actFixedScroll, actInsensitive, actNoScroll, actUnique})
        for (bool ReadOnly : {true, false})
            for (int Block : {1, 7, 25})
                for (bool RowCounts : {true, false})
                    Cases.push_back({T, ReadOnly, Block, RowCounts});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Cursors, SqlWalks, ::testing::ValuesIn(WalkCases()),
                         [](const ::testing::TestParamInfo<TWalkCase>& Info) { return CaseName(Info.param); });

// Reads that go to the server cursor's current row rather than to the block: long values beyond their
// inline part come through the blob stream, and a positioned update changes the server's current row.
// Both must meet the row the statement stands on after every kind of move.
class SqlServerRowWalks : public TSqlTest, public ::testing::WithParamInterface<bool> {
protected:
    // The table holds Skip rows more than the cursors read, so that an estimate of the count from the
    // table is not the true count.
    static constexpr int Rows = 26;
    static constexpr int Skip = 4;
    void SetUp() override {
        TSqlTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("create table l (id int primary key, n int, lv long varchar)");
        for (int id = 1; id <= Rows + Skip; ++id)
            Exec("insert into l values (" + std::to_string(id) + ", " + std::to_string(id) + ", '" + LongValue(id) +
                 "')");
        Exec("commit");
        Session->SetWantRowCounts(GetParam());
    }
    static String LongValue(int Id) { return "row " + std::to_string(Id) + " " + std::string(100 + Id, 'x'); }
    // Runs the script, calling Check with the position of every move that lands on a row.
    void Walk(TAsaSQL& SQL, const std::vector<TStep>& Steps, const std::function<void(int)>& Check) {
        TModel M;
        M.N = Rows;
        String Trail;
        for (const TStep& S : Steps) {
            Trail += String(" ") + MoveNames[S.Move] + (S.Move == mMoveTo ? "(" + std::to_string(S.Arg) + ")" : "");
            if (Trail.size() > 300) Trail.erase(0, Trail.size() - 200);
            SCOPED_TRACE("after" + Trail);
            bool Got = false, Want = true;
            switch (S.Move) {
            case mFirst: Got = SQL.First(), Want = M.First(); break;
            case mNext: Got = SQL.Next(), Want = M.Next(); break;
            case mPrev: Got = SQL.Prev(), Want = M.Prev(); break;
            case mLast: Got = SQL.Last(), Want = M.Last(); break;
            case mCurr: Got = SQL.Curr(), Want = M.Curr(); break;
            case mMoveTo: Got = SQL.MoveTo(S.Arg), M.MoveTo(S.Arg); continue;
            case mMoveToFirst: Got = SQL.MoveToFirst(), M.MoveToFirst(); continue;
            case mMoveToLast: Got = SQL.MoveToLast(), M.MoveToLast(); continue;
            }
            ASSERT_EQ(Got, Want) << SQL.LastError();
            ASSERT_EQ(SQL.RowPos(), M.Pos);
            if (Got) Check(M.Pos);
            if (HasFatalFailure()) return;
        }
    }
};

TEST_P(SqlServerRowWalks, LongValuesComeFromTheRowTheStatementStandsOn) {
    for (bool ReadOnly : {true, false}) {
        SCOPED_TRACE(ReadOnly ? "read-only" : "updatable");
        auto SQL = NewSQL();
        SQL->SetBlobSize(20);
        ASSERT_TRUE(SQL->Open("select id, lv from l where id > 4 order by id", {}, ReadOnly)) << SQL->LastError();
        Walk(*SQL, Script(Rows, true, 1), [&](int Pos) {
            ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), Pos + 1 + Skip);
            ASSERT_EQ(SQL->GetFieldValue(1).AsString(), LongValue(Pos + 1 + Skip));
        });
    }
}

TEST_P(SqlServerRowWalks, APositionedUpdateChangesTheRowTheStatementStandsOn) {
    auto SQL = NewSQL();
    ASSERT_TRUE(SQL->Open("select id, n from l where id > 4 order by id", {}, false)) << SQL->LastError();
    std::vector<int> Expected(Rows + Skip);
    for (int k = 0; k < Rows + Skip; ++k)
        Expected[static_cast<std::size_t>(k)] = k + 1;
    int Stamp = 1000;
    const std::vector<TStep> Steps = {{mFirst}, {mNext}, {mNext}, {mLast}, {mPrev}, {mMoveTo, 12}, {mCurr},
                                      {mMoveTo, 20}, {mPrev}, {mMoveTo, 7}, {mNext}, {mMoveToLast}, {mPrev},
                                      {mPrev}, {mMoveToFirst}, {mNext}, {mLast}, {mMoveTo, 25}, {mCurr}};
    Walk(*SQL, Steps, [&](int Pos) {
        ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), Pos + 1 + Skip);
        SQL->SetFieldValue("n", ++Stamp);
        ASSERT_TRUE(SQL->Modify()) << SQL->LastError();
        Expected[static_cast<std::size_t>(Pos + Skip)] = Stamp;
    });
    SQL->Close();
    const auto Stored = TSqlite::Get().Query(File, "select n from l order by id");
    ASSERT_EQ(static_cast<int>(Stored.size()), Rows + Skip);
    for (int k = 0; k < Rows + Skip; ++k)
        EXPECT_EQ(Stored[static_cast<std::size_t>(k)][0].I, Expected[static_cast<std::size_t>(k)]) << "row " << k + 1;
}

INSTANTIATE_TEST_SUITE_P(RowCounts, SqlServerRowWalks, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return Info.param ? "Counted" : "Estimated";
                         });

// After a positioned delete the row that followed the deleted one has taken its position: every move
// from there reads the rows the statement names.
TEST_F(TSqlTest, MovesAfterAPositionedDeleteReadTheRowsTheyName) {
    Exec("create table d (id int primary key)");
    for (int id = 1; id <= 10; ++id)
        Exec("insert into d values (" + std::to_string(id) + ")");
    Exec("commit");
    struct TAfter {
        TMove Move;
        int Arg;
        int RowPos, Id; // Id 0: no row
    };
    // MoveTo positions without data: its Id is what Curr then reads.
    const TAfter Cases[] = {{mNext, 0, 4, 6},   {mPrev, 0, 3, 4},   {mCurr, 0, 4, 6},         {mLast, 0, 8, 10},
                            {mMoveTo, 7, 7, 9}, {mMoveTo, 2, 2, 3}, {mMoveTo, 9, 9, 0},       {mFirst, 0, 0, 1},
                            {mMoveToLast, 0, 9, 0}, {mMoveToFirst, 0, -1, 0}};
    for (const TAfter& C : Cases) {
        SCOPED_TRACE(String(MoveNames[C.Move]) + " " + std::to_string(C.Arg));
        Exec("delete from d");
        for (int id = 1; id <= 10; ++id)
            Exec("insert into d values (" + std::to_string(id) + ")");
        Exec("commit");
        auto SQL = NewSQL();
        ASSERT_TRUE(SQL->Open("select id from d order by id", {}, false)) << SQL->LastError();
        ASSERT_TRUE(SQL->MoveTo(4));
        ASSERT_TRUE(SQL->Curr());
        ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), 5);
        ASSERT_TRUE(SQL->Delete()) << SQL->LastError();
        EXPECT_EQ(SQL->RowPos(), 4);
        bool Got = false;
        switch (C.Move) {
        case mNext: Got = SQL->Next(); break;
        case mPrev: Got = SQL->Prev(); break;
        case mCurr: Got = SQL->Curr(); break;
        case mLast: Got = SQL->Last(); break;
        case mFirst: Got = SQL->First(); break;
        case mMoveTo: Got = SQL->MoveTo(C.Arg) && SQL->RowPos() == C.Arg; break;
        case mMoveToFirst: Got = SQL->MoveToFirst(); break;
        case mMoveToLast: Got = SQL->MoveToLast(); break;
        }
        EXPECT_TRUE(Got) << SQL->LastError();
        EXPECT_EQ(SQL->RowPos(), C.RowPos);
        if (C.Move == mMoveTo && C.Id) {
            ASSERT_TRUE(SQL->Curr()) << SQL->LastError();
        }
        if (C.Id) {
            EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), C.Id);
            EXPECT_EQ(SQL->RowPos(), C.RowPos);
        } else {
            EXPECT_TRUE(SQL->GetFieldValue(0).IsNull());
        }
    }
}

// The moves that count and position with fetches without data, through the call forms of old and new
// library generations (below 7 every call carries the module record).
class SqlWalkGenerations : public TSqlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SqlWalkGenerations, LastPrevAndMoveToReadTheRowsTheyNameWithAnEstimatedCount) {
    Connect(GetParam());
    ASSERT_FALSE(HasFatalFailure());
    Exec("create table g (id int primary key)");
    for (int id = 1; id <= 40; ++id)
        Exec("insert into g values (" + std::to_string(id) + ")");
    Exec("commit");
    Session->SetWantRowCounts(false);
    auto SQL = NewSQL();
    SQL->SetMaxFetchCount(7);
    ASSERT_TRUE(SQL->Open("select id from g where id > 9 order by id", {}, true)) << SQL->LastError();
    ASSERT_TRUE(SQL->Last()) << SQL->LastError();
    EXPECT_EQ(SQL->RowPos(), 30);
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 40);
    for (int k = 29; k >= 20; --k) {
        ASSERT_TRUE(SQL->Prev());
        ASSERT_EQ(SQL->GetFieldValue(0).AsInteger(), k + 10);
    }
    ASSERT_TRUE(SQL->MoveTo(3));
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 12);
    ASSERT_TRUE(SQL->MoveTo(100));
    EXPECT_EQ(SQL->RowPos(), 31);
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 40);
}

INSTANTIATE_TEST_SUITE_P(Libraries, SqlWalkGenerations,
                         ::testing::Values("dblib17.dll", "dblib9.dll", "dblib6.dll", "dbl50t.dll"),
                         [](const ::testing::TestParamInfo<const char*>& Info) {
                             std::string Name = Info.param;
                             return Name.substr(0, Name.find('.'));
                         });

// The library calls of the walks: one block fetch per block in either direction, none inside a block,
// and never a block asked for from before the first row.
class SqlWalkCalls : public TSqlTest {
protected:
    std::unique_ptr<TCountingSQL> OpenRows(int Rows, int Block) {
        Exec("create table w (id int primary key)");
        for (int id = 1; id <= Rows; ++id)
            Exec("insert into w values (" + std::to_string(id) + ")");
        Exec("commit");
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(Block);
        EXPECT_TRUE(SQL->Open("select id from w order by id", {}, true)) << SQL->LastError();
        Calls().FetchArray = Calls().Fetch = 0;
        Calls().Moves.clear();
        return SQL;
    }
    static int Id(TAsaSQL& SQL) { return SQL.GetFieldValue(0).AsInteger(); }
};

TEST_F(SqlWalkCalls, ABackwardWalkFetchesOneBlockPerBlockOfRows) {
    auto SQL = OpenRows(60, 25);
    ASSERT_TRUE(SQL->Last());
    int Expected = 60;
    EXPECT_EQ(Id(*SQL), Expected);
    while (SQL->Prev())
        ASSERT_EQ(Id(*SQL), --Expected);
    EXPECT_EQ(Expected, 1);
    // Last, the blocks of rows 11..35 and 1..10, and the step before the first row (no data).
    EXPECT_EQ(Calls().FetchArray, 3);
    EXPECT_EQ(Calls().Fetch, 1);
}

TEST_F(SqlWalkCalls, MoveToThenPrevReadsTheBlockEndingAtThePreviousRow) {
    auto SQL = OpenRows(60, 25);
    ASSERT_TRUE(SQL->MoveTo(20));
    ASSERT_TRUE(SQL->Prev());
    EXPECT_EQ(SQL->RowPos(), 19);
    EXPECT_EQ(Id(*SQL), 20);
    // The block holds rows 0..24: the walk back to the first row makes no further call, and Curr and
    // Next read the rows they name.
    const int Before = Calls().FetchArray + Calls().Fetch;
    for (int k = 18; k >= 0; --k) {
        ASSERT_TRUE(SQL->Prev());
        ASSERT_EQ(Id(*SQL), k + 1);
    }
    EXPECT_EQ(Calls().FetchArray + Calls().Fetch, Before);
    ASSERT_TRUE(SQL->MoveTo(20));
    ASSERT_TRUE(SQL->Curr());
    EXPECT_EQ(Id(*SQL), 21);
    ASSERT_TRUE(SQL->Next());
    EXPECT_EQ(Id(*SQL), 22);
}

TEST_F(SqlWalkCalls, LastWithAnEstimatedCountStandsOnTheTrueLastRow) {
    Session->SetWantRowCounts(false);
    Exec("create table big (id int primary key)");
    for (int id = 1; id <= 100; ++id)
        Exec("insert into big values (" + std::to_string(id) + ")");
    Exec("commit");
    for (int Block : {1, 25}) {
        SCOPED_TRACE(Block);
        auto SQL = NewSQL();
        SQL->SetMaxFetchCount(Block);
        // The server estimates from the table: far more rows than the 37 the condition leaves.
        ASSERT_TRUE(SQL->Open("select id from big where id > 63 order by id", {}, true)) << SQL->LastError();
        EXPECT_NE(SQL->RowCount(), 37);
        ASSERT_TRUE(SQL->Last());
        EXPECT_EQ(SQL->RowPos(), 36);
        EXPECT_EQ(Id(*SQL), 100);
        ASSERT_TRUE(SQL->Prev());
        EXPECT_EQ(SQL->RowPos(), 35);
        EXPECT_EQ(Id(*SQL), 99);
        ASSERT_TRUE(SQL->MoveTo(10));
        ASSERT_TRUE(SQL->Curr());
        EXPECT_EQ(Id(*SQL), 74);
        ASSERT_TRUE(SQL->MoveToLast());
        EXPECT_EQ(SQL->RowPos(), 37);
        ASSERT_TRUE(SQL->Prev());
        EXPECT_EQ(Id(*SQL), 100);
        ASSERT_TRUE(SQL->MoveTo(500));
        EXPECT_EQ(SQL->RowPos(), 37);
        EXPECT_TRUE(SQL->Eof());
    }
}

} // namespace
} // namespace sqltest
