// TOrvanSQL lifecycle: session binding, the prepare / open / execute / close / unprepare sequences,
// the row buffers, the events the base fires, and the ranges of MaxFetchCount and BlobSize.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/OrvanSQL.h"
#include "sql_TestDriver.h"

using namespace orvan;
using namespace stmttest;

namespace {

// Each test gets a new F, so log counts start at zero. Inside F the log is declared before the
// session and the statement, which both keep a reference to it, so it is destroyed after them.
struct SqlLifecycle : ::testing::Test {
    TStmtFixture F;
    void SetUp() override {
        F.SQL.Results["select a from t"] = IntRows("a", {1, 2, 3});
        F.SQL.Results["select b from t"] = IntRows("b", {7});
        // A result without rows still makes this text a cursor. A text with no entry in Results
        // counts as a statement without result columns, which the Describe test relies on.
        F.SQL.Results["select a from empty"] = IntRows("a", {});
    }
    // Counts prepares on the cursor side. The execute side logs under "PrepareExecute:", so the
    // two can be checked apart even when they share one text.
    int Prepares(const std::string& Text) const { return F.Count("PrepareOpen:" + Text); }
};

} // namespace

TEST_F(SqlLifecycle, OpenTwiceWithTheSameTextReopensWithoutPreparingAgain) {
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    EXPECT_EQ(Prepares("select a from t"), 1);
    // Two opens give one Close because the first finds no open cursor. The second closes the
    // cursor and opens it again on the same prepared statement.
    EXPECT_EQ(F.Count("Close"), 1);
    EXPECT_EQ(F.Count("Open(read)"), 2);
    EXPECT_EQ(F.Count("UnprepareOpen"), 0);
    EXPECT_TRUE(F.SQL.Opened());
}

TEST_F(SqlLifecycle, OpenWithAnotherTextUnpreparesTheFirstCursor) {
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    ASSERT_TRUE(F.SQL.Open("select b from t", {}, true));
    EXPECT_EQ(F.Count("UnprepareOpen"), 1);
    EXPECT_EQ(F.SQL.CurrOpenStatement(), "select b from t");
    // One definition, not two: the columns of the first cursor are dropped with it rather than
    // added to.
    EXPECT_EQ(F.SQL.FieldDefs().Count(), 1);
    EXPECT_EQ(F.SQL.GetFieldName(0), "b");
}

TEST_F(SqlLifecycle, OpenWriteAfterOpenReadOfTheSameTextPreparesAgain) {
    ASSERT_TRUE(F.SQL.OpenRead("select a from t", {}));
    // The open mode belongs to what is prepared, so the same text is not enough for reuse. The
    // prepares go 1 for the read, 2 for the first write, and stay at 2 for the next write.
    ASSERT_TRUE(F.SQL.OpenWrite("select a from t", {}));
    EXPECT_EQ(Prepares("select a from t"), 2);
    EXPECT_FALSE(F.SQL.ReadOnly());
    // and a second OpenWrite keeps what the first prepared
    ASSERT_TRUE(F.SQL.OpenWrite("select a from t", {}));
    EXPECT_EQ(Prepares("select a from t"), 2);
}

TEST_F(SqlLifecycle, OpenReadOfAnEmptyResultAnswersFalseKeepsTheCursorOpenAndFiresNoAfterOpen) {
    int AfterOpen = 0;
    F.SQL.SetAfterOpen([&](TObject* Sender) {
        EXPECT_EQ(Sender, &F.SQL);
        ++AfterOpen;
    });
    // False here means that no first row could be fetched, not that opening failed. A caller
    // therefore still has an open cursor to close after a false answer.
    EXPECT_FALSE(F.SQL.OpenRead("select a from empty", {}));
    EXPECT_TRUE(F.SQL.Opened());
    EXPECT_EQ(AfterOpen, 0);
    EXPECT_TRUE(F.SQL.OpenRead("select a from t", {}));
    EXPECT_EQ(AfterOpen, 1);
    // Open (without fetch) fires AfterOpen on an empty result too: opening succeeded
    EXPECT_TRUE(F.SQL.Open("select a from empty", {}, true));
    EXPECT_EQ(AfterOpen, 2);
}

TEST_F(SqlLifecycle, OpenReadFetchesTheFirstRowForwardOnlyOnAUnidirectionalCursor) {
    F.SQL.UniDirectional = false;
    ASSERT_TRUE(F.SQL.OpenRead("select a from t", {}));
    EXPECT_EQ(F.Count("FetchFirst"), 1);
    // The text and mode stay the same, so the flag changes under a cursor that is already
    // prepared, and the next OpenRead has to follow it.
    F.SQL.UniDirectional = true;
    ASSERT_TRUE(F.SQL.OpenRead("select a from t", {}));
    // The log runs over both opens, so an unchanged 1 means the second open did not use
    // FetchFirst. The value 1 read below shows that FetchNext landed on the first row and did not
    // skip it.
    EXPECT_EQ(F.Count("FetchFirst"), 1);
    EXPECT_EQ(F.Count("FetchNext"), 1);
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("a")).AsInteger(), 1);
}

TEST_F(SqlLifecycle, AFailedPrepareEndsTheOpenWithFalseAndNothingOpen) {
    // A failed prepare is reported by the return value, not by an exception. The zero counts below
    // show that the sequence stops there and neither binds nor opens.
    EXPECT_FALSE(F.SQL.Open("FAIL select", {}, true));
    EXPECT_FALSE(F.SQL.IsPreparedOpen());
    EXPECT_FALSE(F.SQL.Opened());
    EXPECT_EQ(F.Count("BindOpen"), 0);
    EXPECT_EQ(F.Count("Open(read)"), 0);
}

TEST_F(SqlLifecycle, MisuseRaisesWithCodeZeroAndIsRecordedAsTheSessionsLastError) {
    struct Case {
        const char* Name;
        std::function<void(TStmtSQL&)> Act;
        // Written in the form MessageOf builds: the message, then " #" and the error code.
        std::string Expected;
    };
    const std::vector<Case> Cases = {
        {"OpenPrepared after UnprepareOpen",
         [](TStmtSQL& S) {
             // A failed ASSERT leaves just this lambda, not the test. MessageOf would then answer
             // "(nothing raised)" and the comparison in the loop would still fail.
             ASSERT_TRUE(S.PrepareOpen("select a from t"));
             S.UnprepareOpen();
             (void)S.OpenPrepared({}, true);
         },
         "The cursor is not prepared #0"},
        {"OpenReadPrepared unprepared", [](TStmtSQL& S) { (void)S.OpenReadPrepared({}); },
         "The cursor is not prepared #0"},
        {"OpenWritePrepared unprepared", [](TStmtSQL& S) { (void)S.OpenWritePrepared({}); },
         "The cursor is not prepared #0"},
        {"ExecutePrepared unprepared", [](TStmtSQL& S) { (void)S.ExecutePrepared({}); },
         "The statement is not prepared #0"},
        {"MoveToFirst closed", [](TStmtSQL& S) { (void)S.MoveToFirst(); }, "The cursor is not opened #0"},
        {"MoveToLast closed", [](TStmtSQL& S) { (void)S.MoveToLast(); }, "The cursor is not opened #0"},
        {"MoveTo closed",
         [](TStmtSQL& S) {
             // Closing keeps the cursor prepared, so this case shows that a prepared cursor is not
             // enough for moving; it has to be open.
             ASSERT_TRUE(S.Open("select a from t", {}, true));
             S.Close();
             (void)S.MoveTo(1);
         },
         "The cursor is not opened #0"},
        {"IsDirty closed", [](TStmtSQL& S) { (void)S.IsDirty(); }, "The cursor is not opened #0"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new session for each case, so the last error compared below cannot be left over from
        // the case before.
        TStmtFixture G;
        // G is a plain TStmtFixture that SetUp did not fill, so the cases that open a cursor need
        // the results copied in.
        G.SQL.Results = F.SQL.Results;
        EXPECT_EQ(MessageOf([&] { C.Act(G.SQL); }), C.Expected);
        // Builds the same string from what the session recorded, so the raised error and the
        // recorded one must agree in both text and code.
        EXPECT_EQ(G.Session.LastError() + " #" + std::to_string(G.Session.LastErrorCode()), C.Expected);
    }
}

TEST_F(SqlLifecycle, MoveToClearsTheWholeBlockBeforeTheDriverPositions) {
    ASSERT_TRUE(F.SQL.OpenRead("select a from t", {}));
    ASSERT_EQ(F.SQL.FetchedRows(), 3);
    ASSERT_TRUE(F.SQL.MoveTo(1));
    // The sizes cover the whole block, FetchCount records, and not just the three rows fetched, so
    // leftovers behind the last fetched row would be noticed too.
    const std::size_t Block = static_cast<std::size_t>(F.SQL.RecordSize() * F.SQL.FetchCount());
    const std::size_t Nulls = static_cast<std::size_t>(F.SQL.NullsBufSize() * F.SQL.FetchCount());
    EXPECT_TRUE(std::all_of(F.SQL.Buffer(), F.SQL.Buffer() + Block, [](std::uint8_t B) { return B == 0; }));
    // Two bytes of 255 make an int16 of -1, which is the driver's NULL indicator. That is why the
    // field reads as NULL at the end of the test.
    EXPECT_TRUE(std::all_of(F.SQL.NullsBuffer(), F.SQL.NullsBuffer() + Nulls,
                            [](std::uint8_t B) { return B == 255; }));
    EXPECT_EQ(F.SQL.RowPos(), 1);
    EXPECT_TRUE(F.SQL.IsFieldNull(Variant("a")));
}

TEST_F(SqlLifecycle, MaxFetchCountAndBlobSizeAcceptOnlyTheirRanges) {
    // A value outside a range leaves the old setting in place, so each row depends on the rows
    // before it and their order matters. 1001 is refused as a fetch count, which stays 25, but
    // taken as a blob size. The accepted ranges are 1 to 1000 and 0 to 32763.
    struct Case {
        int Value;
        int MaxFetchAfter;
        int BlobSizeAfter;
    };
    // Starting from MaxFetchCount 25 and BlobSize 0 and applying each value to both in turn.
    const Case Cases[] = {{0, 25, 0},           {1001, 25, 1001}, {1, 1, 1},
                          {1000, 1000, 1000},   {-1, 1000, 1000}, {32763, 1000, 32763},
                          {32764, 1000, 32763}, {0, 1000, 0}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Value);
        F.SQL.SetMaxFetchCount(C.Value);
        F.SQL.SetBlobSize(C.Value);
        EXPECT_EQ(F.SQL.MaxFetchCount(), C.MaxFetchAfter);
        EXPECT_EQ(F.SQL.BlobSize(), C.BlobSizeAfter);
    }
}

TEST_F(SqlLifecycle, MakeUniqueRenamesColumnsThatDifferOnlyInCase) {
    TOrvanFieldDefs Defs;
    for (const char* N : {"Name", "NAME", "name", "Other"})
        F.SQL.InternalAddFieldDef(Defs, true, N, ntInteger, 496, 4, 10, 0, 0, false, kiRegularField);
    EXPECT_EQ(Defs.Items(0)->Name(), "Name");
    // The column keeps its own spelling and gets the first free number. For the third column
    // name_1 already matches NAME_1 when case is ignored, so it becomes name_2.
    EXPECT_EQ(Defs.Items(1)->Name(), "NAME_1");
    EXPECT_EQ(Defs.Items(2)->Name(), "name_2");
    EXPECT_EQ(Defs.Items(3)->Name(), "Other");
    // a free name is searched past one the list already holds
    TOrvanFieldDefs Taken;
    for (const char* N : {"a", "A_1", "a"})
        F.SQL.InternalAddFieldDef(Taken, true, N, ntInteger, 496, 4, 10, 0, 0, false, kiRegularField);
    EXPECT_EQ(Taken.Items(2)->Name(), "a_2");
    // without the flag names stay as given, and offsets are the packed sums
    TOrvanFieldDefs Plain;
    F.SQL.InternalAddFieldDef(Plain, false, "x", ntInteger, 496, 4, 10, 0, 0, false, kiRegularField);
    F.SQL.InternalAddFieldDef(Plain, false, "x", ntString, 460, 9, 8, 0, 0, true, kiKeyField);
    F.SQL.InternalAddFieldDef(Plain, false, "x", ntFloat, 480, 8, 10, 0, 0, false, kiRegularField);
    EXPECT_EQ(Plain.Items(1)->Name(), "x");
    // The sizes before it are added without alignment padding: 4 for the integer and 9 for the
    // string give 13. Field numbers count from 0, so the third column is 2.
    EXPECT_EQ(Plain.Items(2)->Offset(), 13);
    EXPECT_EQ(Plain.Items(2)->FieldNo(), 2);
    EXPECT_EQ(Plain.Items(1)->KeyIndicator(), kiKeyField);
    EXPECT_TRUE(Plain.Items(1)->Nulls());
}

TEST_F(SqlLifecycle, ResultColumnsWithTheSameNameAreMadeUniqueWhenDescribed) {
    TMemResult R;
    R.Columns = {{"id", ntInteger, 4}, {"ID", ntInteger, 4}};
    R.Rows = {{Variant(1), Variant(2)}};
    F.SQL.Results["select id, id from t"] = R;
    ASSERT_TRUE(F.SQL.OpenRead("select id, id from t", {}));
    // Describing a result asks for unique names by itself; the test passes no flag. Without the
    // suffix a lookup by name could not tell the two columns apart.
    EXPECT_EQ(F.SQL.GetFieldName(1), "ID_1");
    // Lookup ignores case as well: "id_1" finds ID_1, and the value 2 proves that it is the second
    // column.
    EXPECT_EQ(F.SQL.GetFieldValue(Variant("id_1")).AsInteger(), 2);
}

TEST_F(SqlLifecycle, AssigningTheSameSessionAgainUnpreparesTheStatement) {
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    // Assigning the same pointer is not skipped. The statement is unprepared and its entry points
    // are marked for resolving again, yet it stays registered once, not twice.
    F.SQL.SetSession(&F.Session);
    EXPECT_FALSE(F.SQL.Opened());
    EXPECT_FALSE(F.SQL.IsPreparedOpen());
    EXPECT_EQ(F.SQL.GetSessionObject(), &F.Session);
    EXPECT_EQ(F.Session.QueryCount(), 1);
    EXPECT_TRUE(F.SQL.LibraryProcsDirty());
}

TEST_F(SqlLifecycle, DescribeOfAStatementWithoutResultColumnsAnswersFalseAndStaysPrepared) {
    // The answer says whether there are result columns. False is not a failed prepare, so the
    // cursor side stays prepared until another text replaces it, which accounts for the single
    // UnprepareOpen below.
    EXPECT_FALSE(F.SQL.Describe("update t set a = 1"));
    EXPECT_TRUE(F.SQL.IsPreparedOpen());
    EXPECT_TRUE(F.SQL.Describe("select a from t"));
    EXPECT_EQ(F.Count("UnprepareOpen"), 1);
    // the same text again: only closed, not prepared again
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    EXPECT_TRUE(F.SQL.Describe("select a from t"));
    EXPECT_FALSE(F.SQL.Opened());
    // Describe prepares the text just as an open does, so the Open and the second Describe both
    // reuse that one prepare.
    EXPECT_EQ(Prepares("select a from t"), 1);
}

TEST_F(SqlLifecycle, EveryOperationTakingTextRecordsItAsTheSessionsLastStatement) {
    // Every text differs from the one before it, so a call that recorded nothing would leave the
    // old text and fail. The results of the calls are discarded because the record is what counts
    // here.
    const std::vector<std::pair<std::string, std::function<void()>>> Cases = {
        {"select a from t", [&] { (void)F.SQL.Open("select a from t", {}, true); }},
        {"select b from t", [&] { (void)F.SQL.OpenRead("select b from t", {}); }},
        {"p1", [&] { (void)F.SQL.PrepareOpen("p1"); }},
        {"d1", [&] { (void)F.SQL.Describe("d1"); }},
        {"e1", [&] { (void)F.SQL.Execute("e1", {}); }},
        {"e2", [&] { (void)F.SQL.PrepareExecute("e2"); }},
        {"both", [&] { (void)F.SQL.Prepare("both"); }},
    };
    for (const auto& [Text, Act] : Cases) {
        Act();
        EXPECT_EQ(F.Session.LastStatement(), Text);
    }
}

TEST_F(SqlLifecycle, AStatementWithoutSessionRaisesSessionNotLinkedExceptInDesignMode) {
    TLog Log;
    TStmtSQL Lone(Log);
    EXPECT_EQ(MessageOf([&] { (void)Lone.Open("select a from t", {}, true); }),
              "The session property is not linked to a session #0");
    EXPECT_EQ(MessageOf([&] { (void)Lone.GetSession(); }),
              "The session property is not linked to a session #0");
    // In design mode GetSession answers null instead of raising, so code that can run there has to
    // check the pointer.
    Lone.SetDesigning(true);
    EXPECT_EQ(Lone.GetSession(), nullptr);
    // without a session the failure still surfaces, it is only not recorded anywhere
    EXPECT_EQ(MessageOf([&] { (void)Lone.MoveToFirst(); }), "The cursor is not opened #0");
}

TEST_F(SqlLifecycle, EntryPointsAreResolvedOnceFromTheSessionsLibraryAndAgainAfterItIsFreed) {
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    ASSERT_TRUE(F.SQL.Open("select b from t", {}, true));
    // Two different texts were prepared, but the entry points belong to the loaded library and not
    // to a statement text, so one resolve serves both.
    EXPECT_EQ(F.Count("LoadLibraryProcs"), 1); // "sin" was found in the loaded libm
    EXPECT_EQ(F.Count("Session.LoadLibraryProcs"), 1);
    EXPECT_NE(F.Session.LibraryHandle(), nullptr);
    EXPECT_DOUBLE_EQ(F.Session.Cos(0.0), 1.0);
    F.Session.SetLibraryFile("libm.so.6x"); // frees the library: every statement goes stale
    EXPECT_TRUE(F.SQL.LibraryProcsDirty());
    F.Session.SetLibraryFile("libm.so.6");
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    // The count rises by one for the library loaded anew, not for each open: three opens, two
    // resolves.
    EXPECT_EQ(F.Count("LoadLibraryProcs"), 2);
}

TEST_F(SqlLifecycle, SessionCloseUnpreparesAndSessionDestructionDetachesTheStatement) {
    // Held by pointer so that the test can destroy the session while the statement lives on. It
    // writes to the fixture's log.
    auto Session = std::make_unique<TStmtSession>(F.Log);
    F.SQL.SetSession(Session.get());
    Session->Open();
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    ASSERT_TRUE(F.SQL.PrepareExecute("update t set a = 2"));
    // Closing the session unprepares both sides but keeps the link. The Open below works again
    // without another call to Session->Open().
    Session->Close();
    EXPECT_FALSE(F.SQL.IsPreparedOpen());
    EXPECT_FALSE(F.SQL.IsPreparedExecute());
    ASSERT_TRUE(F.SQL.Open("select a from t", {}, true));
    // The session goes while a cursor is open on it. The statement's pointer must become null, or
    // later calls would use a destroyed object.
    Session.reset();
    EXPECT_EQ(F.SQL.GetSessionObject(), nullptr);
    // still usable for a new session
    F.SQL.SetSession(&F.Session);
    EXPECT_TRUE(F.SQL.OpenRead("select a from t", {}));
}

TEST_F(SqlLifecycle, DestroyingAStatementUnpreparesBothSidesAndLeavesTheSession) {
    TLog Log;
    TStmtSession Session(Log);
    {
        TStmtSQL S(Log);
        S.Results["select a from t"] = IntRows("a", {1});
        S.SetSession(&Session);
        ASSERT_TRUE(S.Open("select a from t", {}, true));
        ASSERT_TRUE(S.PrepareExecute("delete from t"));
        // Drops the entries of the setup, so the counts below show just what destruction did.
        Log.clear();
    }
    EXPECT_EQ(Session.QueryCount(), 0);
    // These entries come from the overrides in TStmtSQL. In C++ a virtual call made from the base
    // destructor no longer reaches them, so the unpreparing has to run while the driver part still
    // exists. A count of 2 would mean that it ran twice.
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "Close"), 1);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "UnprepareOpen"), 1);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "UnprepareExecute"), 1);
}

TEST_F(SqlLifecycle, PrepareMakesOneTextAvailableForOpeningAndExecuting) {
    ASSERT_TRUE(F.SQL.Prepare("select a from t"));
    EXPECT_TRUE(F.SQL.IsPreparedOpen());
    EXPECT_TRUE(F.SQL.IsPreparedExecute());
    // The cursor and the execute side are prepared separately from the one text, so using one does
    // not use up the other.
    EXPECT_TRUE(F.SQL.OpenReadPrepared({}));
    EXPECT_TRUE(F.SQL.ExecutePrepared({}));
    F.SQL.Unprepare();
    EXPECT_FALSE(F.SQL.IsPreparedOpen());
    EXPECT_FALSE(F.SQL.IsPreparedExecute());
    EXPECT_EQ(F.SQL.CurrOpenStatement(), "");
    EXPECT_EQ(F.SQL.CurrExecStatement(), "");
    EXPECT_EQ(F.SQL.FieldDefs().Count(), 0);
}

TEST_F(SqlLifecycle, ExecuteReusesThePreparedTextAndRebindsOnlyWhenTheShapeOfTheValuesChanges) {
    ASSERT_TRUE(F.SQL.Execute("update t set a = ?", {Variant(1)}));
    ASSERT_TRUE(F.SQL.Execute("update t set a = ?", {Variant(2)}));
    EXPECT_EQ(F.Count("PrepareExecute:update t set a = ?"), 1);
    // The second run has one integer again, so neither the prepare nor the binding is repeated.
    // The new value is written into the buffer that is already bound.
    EXPECT_EQ(F.SQL.BindCalls, 1);
    EXPECT_EQ(F.SQL.Executed.at(0).AsInteger(), 2); // the buffer was rewritten
    ASSERT_TRUE(F.SQL.Execute("update t set a = ?", {Variant("two")}));
    // Text in place of an integer changes the type of the variable, so it is bound again, while
    // the prepared statement stays.
    EXPECT_EQ(F.SQL.BindCalls, 2);
    EXPECT_EQ(F.SQL.Executed.at(0).AsString(), "two");
    ASSERT_TRUE(F.SQL.Execute("update t set b = ?", {Variant("three")}));
    EXPECT_EQ(F.Count("UnprepareExecute"), 1);
    EXPECT_EQ(F.SQL.BindCalls, 3); // a new statement has no binding yet
    EXPECT_FALSE(F.SQL.Execute("FAIL", {}));
    // The update statement prepared before is gone too: a failed Execute does not fall back to the
    // earlier text.
    EXPECT_FALSE(F.SQL.IsPreparedExecute());
}

TEST_F(SqlLifecycle, ExecuteZeroesTheOutputBufferBeforeEachRun) {
    ASSERT_TRUE(F.SQL.PrepareExecute("call p()"));
    // A reference to the statement's own definitions. The test stands in for a driver here and
    // describes one output value by hand.
    TOrvanVariableDefs& Out = F.SQL.VariablesExecOut();
    F.SQL.InternalAddFieldDef(Out, false, "r", ntInteger, 496, 4, 0, 0, 0, false, kiRegularField);
    // Has to follow the adding of the definition, because Size() is the space the definitions
    // need, here 4 bytes.
    Out.SetBufSize(Out.Size());
    // Leaves a byte that makes the integer nonzero in either byte order, so a run that did not
    // clear the buffer would show up in the value read below.
    Out.Buffer()[0] = 0x7F;
    ASSERT_TRUE(F.SQL.ExecutePrepared({}));
    EXPECT_EQ(F.SQL.GetOutVar(Variant("r")).AsInteger(), 0);
}

TEST_F(SqlLifecycle, OpenPreparedBindsOnlyWhenNeededAndAlwaysClosesFirst) {
    ASSERT_TRUE(F.SQL.PrepareOpen("select a from t"));
    ASSERT_TRUE(F.SQL.OpenPrepared({Variant(1)}, true));
    ASSERT_TRUE(F.SQL.OpenPrepared({Variant(5)}, true));
    EXPECT_EQ(F.SQL.BindCalls, 1);
    // The first OpenPrepared had nothing to close, so two opens give one Close. The value changed
    // from 1 to 5 but not its type, which is why one binding served both.
    EXPECT_EQ(F.Count("Close"), 1);
    ASSERT_TRUE(F.SQL.OpenPrepared({Variant(5), Variant(6)}, true));
    EXPECT_EQ(F.SQL.BindCalls, 2);
    // Two and not three: the new variables replace the earlier one instead of being added to it.
    EXPECT_EQ(F.SQL.VariablesQuery().Count(), 2);
}

// The cursor state is the driver's to keep in step with the server cursor and the buffers: outside
// code reads Bof, Eof, RowPos, RowCount, RecordSize and NullsBufSize but cannot set them.
template <class T>
concept SetsCursorState = requires(T& S) { S.SetBof(true); } || requires(T& S) { S.SetEof(true); } ||
                          requires(T& S) { S.SetRowPos(1); } || requires(T& S) { S.SetRowCount(1); } ||
                          requires(T& S) { S.SetRecordSize(1); } || requires(T& S) { S.SetNullsBufSize(1); };
// Takes a const reference, so each getter must also be callable on a const statement.
template <class T>
concept ReadsCursorState = requires(const T& S) {
    S.Bof();
    S.Eof();
    S.RowPos();
    S.RowCount();
    S.RecordSize();
    S.NullsBufSize();
};
// Access counts in a requires expression, so a protected setter makes its part false, while a
// single public one would make the whole concept true. The check names the base because TStmtSQL
// publishes SetRowCount for the tests.
static_assert(!SetsCursorState<orvan::TOrvanSQL>);
static_assert(ReadsCursorState<orvan::TOrvanSQL>);

TEST_F(SqlLifecycle, CloseResetsThePositionStateButKeepsTheBuffers) {
    ASSERT_TRUE(F.SQL.OpenRead("select a from t", {}));
    // Moves off the first row, and the next line sets a row count, so that the resets below have
    // something to undo.
    ASSERT_TRUE(F.SQL.Next());
    F.SQL.SetRowCount(3);
    F.SQL.Close();
    EXPECT_FALSE(F.SQL.Opened());
    EXPECT_TRUE(F.SQL.Bof());
    EXPECT_TRUE(F.SQL.Eof());
    EXPECT_EQ(F.SQL.RowPos(), -1);
    EXPECT_EQ(F.SQL.RowCount(), 0);
    EXPECT_EQ(F.SQL.FetchPos(), 0);
    EXPECT_EQ(F.SQL.FetchedRows(), 0);
    // The buffers belong to the prepared cursor, not to the open one. They are freed by
    // UnprepareOpen, so a pointer to them can outlive Close but not that call.
    EXPECT_NE(F.SQL.CurrBuffer(), nullptr);
    EXPECT_TRUE(F.SQL.IsPreparedOpen());
}

TEST_F(SqlLifecycle, BuffersAreSizedFromTheDescriptionAndFreedWithTheirStreamsOnUnprepare) {
    TMemResult R;
    R.Columns = {{"id", ntInteger, 4}, {"memo", ntMemo, 0}, {"name", ntString, 11}};
    R.Rows = {{Variant(1), Variant("m"), Variant("n")}};
    F.SQL.Results["select * from r"] = R;
    // Both settings must be made before the prepare, which takes the buffer sizes from them.
    F.SQL.SetBlobSize(100);
    F.SQL.SetMaxFetchCount(7);
    ASSERT_TRUE(F.SQL.PrepareOpen("select * from r"));
    // The memo column was given size 0, so it takes BlobSize + 4 = 104 bytes, and the record has
    // 119. The name column starts behind the id and the memo, at 4 + 104 = 108.
    EXPECT_EQ(F.SQL.RecordSize(), 4 + 104 + 11);
    // One int16 indicator for each of the three columns.
    EXPECT_EQ(F.SQL.NullsBufSize(), 6);
    EXPECT_EQ(F.SQL.PreparedFetchCount(), 7);
    EXPECT_EQ(F.SQL.FieldDefs().Items(2)->Offset(), 108);
    EXPECT_EQ(F.SQL.BlobManager().Count(), 1);
    F.SQL.UnprepareOpen();
    EXPECT_EQ(F.SQL.BlobManager().Count(), 0);
    EXPECT_EQ(F.SQL.RecordSize(), 0);
    EXPECT_EQ(F.SQL.NullsBufSize(), 0);
    EXPECT_EQ(F.SQL.PreparedFetchCount(), 0);
    EXPECT_EQ(F.SQL.CurrBuffer(), nullptr);
    EXPECT_EQ(F.SQL.Buffer(), nullptr);
}

TEST_F(SqlLifecycle, TableNameComesFromTheCursorText) {
    F.SQL.Results["SELECT * FROM owner.customer c WHERE x = 1"] = IntRows("x", {1});
    ASSERT_TRUE(F.SQL.Open("SELECT * FROM owner.customer c WHERE x = 1", {}, true));
    // The owner prefix and the alias are both left out: "owner.customer c" gives "customer".
    EXPECT_EQ(F.SQL.TableName(), "customer");
    // TStmtSQL overrides neither this nor Resume, so both answers are the base's own.
    EXPECT_FALSE(F.SQL.StillInProc());
    EXPECT_FALSE(F.SQL.Resume());
}

TEST_F(SqlLifecycle, EventsOfTheDriverReachTheirHandlersWithTheStatementAsSender) {
    std::vector<std::string> Seen;
    // A wrong sender is recorded as "?", so the one comparison at the end checks the senders
    // together with the order of the events.
    F.SQL.SetBeforeOpen([&](TObject* S) { Seen.push_back(S == &F.SQL ? "BeforeOpen" : "?"); });
    F.SQL.SetAfterPrepare([&](TObject* S) { Seen.push_back(S == &F.SQL ? "AfterPrepare" : "?"); });
    F.SQL.SetAfterOpen([&](TObject* S) { Seen.push_back(S == &F.SQL ? "AfterOpen" : "?"); });
    ASSERT_TRUE(F.SQL.OpenRead("select a from t", {}));
    EXPECT_EQ(Seen, (std::vector<std::string>{"AfterPrepare", "BeforeOpen", "AfterOpen"}));
}

TEST_F(SqlLifecycle, AStatementOwnedByAComponentIsUnpreparedAndUnregisteredWhenItsOwnerGoes) {
    TLog Log;
    TStmtSession Session(Log);
    {
        // Declared after the log and the session, so the owner and the statement it deletes are
        // gone before anything they use.
        TComponent Owner(nullptr);
        auto* S = new TStmtSQL(Log, &Owner); // owned: the owner deletes it
        S->Results["select a from t"] = IntRows("a", {1, 2});
        S->SetSession(&Session);
        ASSERT_TRUE(S->OpenRead("select a from t", {}));
        ASSERT_EQ(Session.QueryCount(), 1);
        Log.clear();
    }
    EXPECT_EQ(Session.QueryCount(), 0);
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "UnprepareOpen"), 1);
}

TEST_F(SqlLifecycle, AFailingLibraryCallWhileTheStatementIsDestroyedNeitherEscapesNorKeepsItRegistered) {
    TLog Log;
    TStmtSession Session(Log);
    {
        TStmtSQL S(Log);
        S.Results["select a from t"] = IntRows("a", {1});
        S.SetSession(&Session);
        ASSERT_TRUE(S.Open("select a from t", {}, true));
        ASSERT_TRUE(S.PrepareExecute("delete from t"));
        // Set after both sides are prepared, so the failure first occurs on the way down.
        // Destructors are noexcept by default in C++, so an exception leaving one would end the
        // program.
        S.ThrowOnClose = true;
        EXPECT_THROW(S.Close(), EOrvanException); // outside destruction the failure is raised
        Log.clear();
    }
    // The statement must leave the session's list although its Close failed; otherwise the session
    // would keep a pointer to a destroyed statement.
    EXPECT_EQ(Session.QueryCount(), 0);
    // The failure on the cursor side must not cut the cleanup short: the execute side is still
    // unprepared, once.
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "UnprepareExecute"), 1);
}
