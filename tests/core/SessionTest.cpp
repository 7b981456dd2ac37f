// Tests of the session base through a small driver whose steps record the sequence: connect and
// disconnect orders with their events, handles, streaming, the reference count, transactions,
// errors, the statement registry and the order of destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "SessionTestSupport.h"
#include "core/OrvanSQL.h"
#include "platform/rtl/Application.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace orvantest;

namespace {

// Drives a session and its statements and compares the steps they append to a shared log with the
// exact sequence expected. The fixture holds one disconnected session; Connect opens it and
// empties the log, so that a later comparison covers only what the test itself sets off. Failures
// are provoked through switches on the driver, such as FailOpen and FailInit, and read through
// MessageOf, which turns an exception into text. The loading and destruction tests build their own
// sessions, because they need control over the state before loading or over the lifetime. A log
// must outlive whatever writes to it, since destructors add steps too.
class SessionTest : public ::testing::Test {
protected:
    TLog Log;
    std::unique_ptr<TTestSession> S = std::make_unique<TTestSession>(nullptr, Log);

    void Connect() {
        S->Open();
        Log.clear();
    }
};

// Joins message and code so that one comparison covers both, for example "Error -103: Invalid user
// ID or password [-103]". Exceptions of other classes pass through and fail the test.
template <class F> std::string MessageOf(F&& Call) {
    try {
        Call();
    } catch (const EOrvanException& E) {
        return E.Message() + " [" + std::to_string(E.ErrorCode()) + "]";
    }
    return "(no exception)";
}

// --- connecting ----------------------------------------------------------------------------------

TEST_F(SessionTest, OpenLoadsTheLibraryAndConnectsInOrder) {
    S->Open();
    // BeforeConnect fires before the library is touched, and the driver handle is reset to none
    // before the database is opened.
    EXPECT_EQ(Log, (TLog{"BeforeConnect", "LoadLibraryProcs", "InitLibrary", "SetHandle(none)",
                         "OpenDatabase", "AfterConnect"}));
    EXPECT_TRUE(S->Connected());
    EXPECT_EQ(S->Handle(), S->HandleToOpen);
    EXPECT_NE(S->LibraryHandle(), nullptr);
    EXPECT_EQ(S->Answer(), 42); // the real entry point of the loaded library
}

TEST_F(SessionTest, ConnectedOutsideStreamingOpensAndCloses) {
    S->SetConnected(true);
    EXPECT_TRUE(S->Connected());
    EXPECT_EQ(Log.back(), "AfterConnect");
    S->SetConnected(false);
    EXPECT_FALSE(S->Connected());
    EXPECT_EQ(Log.back(), "AfterDisconnect");
}

TEST_F(SessionTest, OpenWhenConnectedAndCloseWhenNotDoNothing) {
    S->Close();
    EXPECT_TRUE(Log.empty());
    Connect();
    S->Open();
    EXPECT_TRUE(Log.empty());
}

TEST_F(SessionTest, CloseUnpreparesStatementsThenDisconnects) {
    // Locals are destroyed before the fixture's members, so the statements leave the registry
    // while the session still exists.
    TTestQuery Q1(nullptr, Log, "q1"), Q2(nullptr, Log, "q2");
    Q1.SetSession(S.get());
    Q2.SetSession(S.get());
    // A null dataset is accepted: the call connects and counts a user all the same.
    S->OpenSession(nullptr);
    S->StartTransaction();
    Log.clear();
    S->Close();
    // Statements are unprepared in the order they were registered, while the connection is still
    // open. The open transaction is dropped without a Commit or Rollback step of its own.
    EXPECT_EQ(Log, (TLog{"UnprepareOpen(q1)", "UnprepareExecute(q1)", "UnprepareOpen(q2)",
                         "UnprepareExecute(q2)", "BeforeDisconnect", "CloseDatabase", "AfterDisconnect"}));
    EXPECT_FALSE(S->Connected());
    EXPECT_FALSE(S->InTransaction());
    EXPECT_EQ(S->RefCount(), 0);
    EXPECT_NE(S->LibraryHandle(), nullptr); // the library stays loaded
}

TEST_F(SessionTest, LibraryIsLoadedOnceAcrossReconnects) {
    S->Open();
    S->Close();
    Log.clear();
    S->Open();
    // LoadLibraryProcs and InitLibrary are absent, because the first Close kept the library.
    EXPECT_EQ(Log, (TLog{"BeforeConnect", "SetHandle(none)", "OpenDatabase", "AfterConnect"}));
}

TEST_F(SessionTest, FailedOpenLeavesNoHandleAndNoAfterConnect) {
    S->FailOpen = true;
    EXPECT_EQ(MessageOf([&] { S->Open(); }), "Error -103: Invalid user ID or password [-103]");
    EXPECT_FALSE(S->Connected());
    // The library loaded properly and stays; only the connection failed.
    EXPECT_NE(S->LibraryHandle(), nullptr);
    EXPECT_EQ(Log.back(), "OpenDatabase");
    EXPECT_EQ(S->LastErrorCode(), -103);
}

TEST_F(SessionTest, DriverReturningNoHandleLeavesTheSessionDisconnected) {
    S->HandleToOpen = nullptr;
    // A null handle raises nothing by itself. The session counts as disconnected and AfterConnect
    // is not fired.
    S->Open();
    EXPECT_FALSE(S->Connected());
    EXPECT_EQ(Log.back(), "OpenDatabase");
}

TEST_F(SessionTest, FailedInitialisationReleasesTheLibraryAndIsRetried) {
    S->FailInit = true;
    EXPECT_EQ(MessageOf([&] { S->Open(); }), std::string(_ORVAN_ERR_LIB_INIT_FAILED) + " [0]");
    EXPECT_EQ(S->LibraryHandle(), nullptr);
    EXPECT_FALSE(S->Connected());
    // Never finalised: it was never initialised.
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "FiniLibrary"), 0);
    S->FailInit = false;
    Log.clear();
    S->Open();
    // The full sequence runs again because the failed attempt let go of the library; had the
    // handle been kept, the load and initialisation steps would be skipped as in a reconnect.
    EXPECT_EQ(Log, (TLog{"BeforeConnect", "LoadLibraryProcs", "InitLibrary", "SetHandle(none)",
                         "OpenDatabase", "AfterConnect"}));
}

TEST_F(SessionTest, MissingEntryPointRaisesWhenCalled) {
    S->RequireEntryPoint = false;
    // The text is the one raised by the stub that stands in for an address not found. The library
    // is released again, as after a failed initialisation.
    EXPECT_EQ(MessageOf([&] { S->Open(); }), std::string(_ORVAN_ERR_LIB_WRONG) + " [0]");
    EXPECT_EQ(S->LibraryHandle(), nullptr);
}

// --- foreign handles -------------------------------------------------------------------------------

TEST_F(SessionTest, SetHandleAttachesAForeignConnection) {
    void* Foreign = reinterpret_cast<void*>(0x2002);
    S->SetHandle(Foreign);
    // Unlike Open, SetHandle loads the library before it fires BeforeConnect, and no OpenDatabase
    // step follows.
    EXPECT_EQ(
        Log, (TLog{"LoadLibraryProcs", "InitLibrary", "BeforeConnect", "SetHandle(0x2002)", "AfterConnect"}));
    EXPECT_EQ(S->Handle(), Foreign);
    Log.clear();
    // Closing an acquired handle releases it instead of disconnecting it.
    S->Close();
    EXPECT_EQ(Log, (TLog{"BeforeDisconnect", "SetHandle(none)", "AfterDisconnect"}));
    Log.clear();
    S->Open(); // the session's own connection again
    EXPECT_EQ(Log.back(), "AfterConnect");
    Log.clear();
    S->Close();
    // CloseDatabase in place of SetHandle(none) shows that the session no longer regards its
    // handle as acquired.
    EXPECT_EQ(Log, (TLog{"BeforeDisconnect", "CloseDatabase", "AfterDisconnect"}));
}

TEST_F(SessionTest, SetHandleClosesTheOwnConnectionFirst) {
    Connect();
    S->SetHandle(reinterpret_cast<void*>(0x2002));
    // The library is already loaded, so the sequence goes straight from the disconnect events to
    // the connect events.
    EXPECT_EQ(Log, (TLog{"BeforeDisconnect", "CloseDatabase", "AfterDisconnect", "BeforeConnect",
                         "SetHandle(0x2002)", "AfterConnect"}));
}

TEST_F(SessionTest, SetHandleNoneOnlyResetsTheDriverHandle) {
    // With no connection to close and none to attach, neither events nor a library load take
    // place.
    S->SetHandle(nullptr);
    EXPECT_EQ(Log, (TLog{"SetHandle(none)"}));
    EXPECT_FALSE(S->Connected());
}

// --- streaming -------------------------------------------------------------------------------------

struct TLoadCase {
    // At design time the streamed value decides alone: the case {true, false, true, true} connects
    // although ConnectOnLoading is off.
    bool Designing;
    // Matters at run time only, where a streamed Connected is dropped if this is off, as in
    // {false, false, true, false}.
    bool ConnectOnLoading;
    bool StreamedConnected;
    // The expected result, which is never true when Connected was streamed as false.
    bool ConnectedAfterLoading;
};

// What CTest and a failure show for the case.
void PrintTo(const TLoadCase& C, std::ostream* Os) {
    *Os << (C.Designing ? "designing" : "running") << (C.ConnectOnLoading ? " ConnectOnLoading" : "")
        << (C.StreamedConnected ? " streamed Connected" : " streamed disconnected");
}

class SessionLoadingTest : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(SessionLoadingTest, StreamedConnectedIsAppliedWhenLoadingEnds) {
    const TLoadCase& C = GetParam();
    TLog Log;
    TTestSession S(nullptr, Log);
    S.SetDesigning(C.Designing);
    // Has to precede SetConnected, which would otherwise connect at once instead of remembering
    // the value.
    S.BeginLoading();
    S.SetConnectOnLoading(C.ConnectOnLoading);
    S.SetConnected(C.StreamedConnected);
    EXPECT_TRUE(Log.empty()); // while reading, Connected is only remembered
    EXPECT_FALSE(S.Connected());
    S.EndLoading();
    EXPECT_EQ(S.Connected(), C.ConnectedAfterLoading);
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionLoadingTest,
                         ::testing::Values(TLoadCase{false, true, true, true},
                                           TLoadCase{false, false, true, false},
                                           TLoadCase{true, false, true, true},
                                           TLoadCase{true, true, false, false},
                                           TLoadCase{false, true, false, false}),
                         orvan::test::PrintedCaseName());

TEST(SessionLoading, ConnectFailureIsHandedToTheApplicationAtDesignTime) {
    TLog Log;
    TTestSession S(nullptr, Log);
    S.FailOpen = true;
    String Seen;
    // The handler belongs to the global Application and captures a local by reference, so it is
    // removed below before Seen goes out of scope.
    Application->SetOnException([&](TObject*, const Exception& E) { Seen = E.Message(); });
    S.SetDesigning(true);
    S.BeginLoading();
    S.SetConnected(true);
    // The exception ends in the handler, so a form being designed still finishes loading when its
    // database cannot be reached.
    EXPECT_NO_THROW(S.EndLoading());
    Application->SetOnException(nullptr);
    EXPECT_EQ(Seen, "Error -103: Invalid user ID or password");
    EXPECT_FALSE(S.Connected());
}

TEST(SessionLoading, ConnectFailurePropagatesAtRunTime) {
    TLog Log;
    TTestSession S(nullptr, Log);
    S.FailOpen = true;
    S.BeginLoading();
    S.SetConnected(true);
    // ConnectOnLoading is not set here, so the test also relies on its default being on; otherwise
    // no connection would be tried and nothing thrown.
    EXPECT_THROW(S.EndLoading(), EOrvanException);
}

// --- datasets and reference count ------------------------------------------------------------------

TEST_F(SessionTest, LastCloseSessionDisconnectsOnlyWithoutKeepConnection) {
    TComponent DS(nullptr);
    S->SetKeepConnection(false);
    S->OpenSession(&DS);
    // Each call adds an entry and a reference, so the same dataset has to be closed as often as it
    // was opened: 2, then 1, then 0, and only the last step disconnects.
    S->OpenSession(&DS); // no duplicate check
    EXPECT_EQ(S->DataSetCount(), 2);
    EXPECT_EQ(S->RefCount(), 2);
    S->CloseSession(&DS);
    EXPECT_TRUE(S->Connected());
    EXPECT_EQ(S->DataSetCount(), 1);
    S->CloseSession(&DS);
    EXPECT_FALSE(S->Connected());
    EXPECT_EQ(S->DataSetCount(), 0);
    // One close too many is ignored; a count of -1 would upset the test for the last user later
    // on.
    S->CloseSession(nullptr);
    EXPECT_EQ(S->RefCount(), 0); // never negative
}

TEST_F(SessionTest, KeepConnectionKeepsTheSessionOpenAfterTheLastDataset) {
    S->OpenSession(nullptr);
    S->CloseSession(nullptr);
    // KeepConnection was not set beforehand, so this also fixes its default as on.
    EXPECT_TRUE(S->Connected());
    // Switching KeepConnection off with no user left disconnects at once...
    S->SetKeepConnection(false);
    EXPECT_FALSE(S->Connected());
    // ...but not while a dataset holds the session.
    S->SetKeepConnection(true);
    // The session was just disconnected, so this call connects it again as well as counting a
    // user.
    S->OpenSession(nullptr);
    S->SetKeepConnection(false);
    EXPECT_TRUE(S->Connected());
}

TEST_F(SessionTest, CloseResetsTheReferenceCount) {
    S->OpenSession(nullptr);
    S->OpenSession(nullptr);
    // An explicit Close overrides both users at once and does not merely take one off the count.
    S->Close();
    EXPECT_EQ(S->RefCount(), 0);
}

TEST_F(SessionTest, DataSetIndexOutOfRangeRaisesAListError) {
    TComponent DS(nullptr);
    S->OpenSession(&DS);
    EXPECT_EQ(S->GetDataSet(0), &DS);
    // With one dataset, 0 is the only valid index. Unlike GetQuery, which answers null, this
    // raises on either side of the range.
    EXPECT_THROW((void)S->GetDataSet(1), EListError);
    EXPECT_THROW((void)S->GetDataSet(-1), EListError);
}

TEST_F(SessionTest, DestroyedDataSetLeavesTheList) {
    auto DS = std::make_unique<TComponent>(nullptr);
    S->OpenSession(DS.get());
    // The dataset is destroyed without a CloseSession, so the session itself must drop the pointer
    // or keep a dangling one.
    DS.reset();
    EXPECT_EQ(S->DataSetCount(), 0);
}

// --- transactions ----------------------------------------------------------------------------------

TEST_F(SessionTest, StartTransactionCommitsPendingWorkAndRefusesASecondOne) {
    Connect();
    S->StartTransaction();
    // Work done before the transaction is committed first, so that a later Rollback cannot take it
    // back.
    EXPECT_EQ(Log, (TLog{"Commit(quiet)"}));
    EXPECT_TRUE(S->InTransaction());
    EXPECT_EQ(MessageOf([&] { S->StartTransaction(); }), "A user transaction is already in progress [0]");
    // The refused call must not clear the flag, as the first transaction is still running.
    EXPECT_TRUE(S->InTransaction());
    EXPECT_EQ(S->LastError(), "A user transaction is already in progress");
    EXPECT_EQ(S->LastErrorCode(), 0);
}

TEST_F(SessionTest, CommitAndRollbackEndTheTransaction) {
    Connect();
    S->SetWantExceptions(true);
    S->StartTransaction();
    S->Commit();
    EXPECT_FALSE(S->InTransaction());
    S->StartTransaction();
    S->Rollback();
    EXPECT_FALSE(S->InTransaction());
    // The first and third commits come from StartTransaction, the second from Commit itself. With
    // WantExceptions on they are logged as "raise", where the default gives "quiet".
    EXPECT_EQ(Log, (TLog{"Commit(raise)", "Commit(raise)", "Commit(raise)", "Rollback"}));
}

TEST_F(SessionTest, ReconnectEndsTheTransactionFlag) {
    Connect();
    S->StartTransaction();
    S->Close();
    S->Open();
    EXPECT_FALSE(S->InTransaction());
}

// --- library file and path -------------------------------------------------------------------------

TEST_F(SessionTest, ChangingTheLibraryWhileConnectedFailsAndKeepsTheValue) {
    Connect();
    const String File = S->LibraryFile();
    EXPECT_EQ(MessageOf([&] { S->SetLibraryFile("other.dll"); }),
              "Cannot perform this operation while connected to a database [0]");
    // The value is checked before it is stored, so a refused change leaves the old name in place.
    EXPECT_EQ(S->LibraryFile(), File);
    EXPECT_EQ(S->LastError(), _ORVAN_ERR_SESS_CONNECTED);
    EXPECT_THROW(S->SetLibraryPath("/elsewhere"), EOrvanException);
    // The same value is no change and raises nothing.
    EXPECT_NO_THROW(S->SetLibraryFile(File));
    EXPECT_NO_THROW(S->SetLibraryPath(S->LibraryPath()));
    // Neither the refused changes nor the unchanged ones disconnected the session or invalidated
    // the library.
    EXPECT_TRUE(Log.empty());
}

TEST_F(SessionTest, ChangingTheLibraryWhileDisconnectedFreesIt) {
    TTestQuery Q(nullptr, Log, "q");
    Q.SetSession(S.get());
    S->Open();
    S->Close();
    Log.clear();
    // The extra slash names the same directory, but the strings differ, and that is enough to
    // count as a change.
    S->SetLibraryPath(S->LibraryPath() + "/");
    // Statements are told first, while the library is still there; the session finalises it
    // afterwards.
    EXPECT_EQ(Log, (TLog{"InvalidateLibrary(q)", "FiniLibrary"}));
    EXPECT_EQ(S->LibraryHandle(), nullptr);
    EXPECT_EQ(S->LibraryLocation(), "");
    S->Open(); // loaded afresh on the next use
    EXPECT_NE(S->LibraryHandle(), nullptr);
}

// --- errors ----------------------------------------------------------------------------------------

class ETestDriverError : public EOrvanException {
public:
    using EOrvanException::EOrvanException;
};

TEST_F(SessionTest, RaiseLastErrorRecordsAndRaisesTheGivenClass) {
    try {
        // The class to raise is passed as a value. Catching the derived type below proves that
        // this class was thrown, since a plain EOrvanException would escape the handler.
        S->RaiseLastError(EOrvanExceptionClass::Of<ETestDriverError>(), "Error -141: Table 'x' not found",
                          -141);
        FAIL();
    } catch (const ETestDriverError& E) {
        EXPECT_EQ(E.Message(), "Error -141: Table 'x' not found");
        EXPECT_EQ(E.ErrorCode(), -141);
    }
    EXPECT_EQ(S->LastError(), "Error -141: Table 'x' not found");
    EXPECT_EQ(S->LastErrorCode(), -141);
}

TEST_F(SessionTest, PushedErrorSurvivesACleanUpCallAndIsPoppedBack) {
    // The pending values are what the driver's next check will report.
    S->PendingCode = -194;
    S->PendingMessage = "Error -194: No primary key value";
    S->CheckPushError();
    // Saving the error is quiet, yet OnError still fires for it.
    EXPECT_EQ(Log, (TLog{"Check(quiet)", "OnError"}));
    // A clean-up call succeeds and overwrites the last error...
    S->PendingCode = 0;
    S->PendingMessage = "";
    EXPECT_TRUE(S->Check(nullptr, 0, 0, false));
    EXPECT_EQ(S->LastErrorCode(), 0);
    // ...and the saved one comes back, raised on request.
    EXPECT_FALSE(S->CheckPopError(false));
    EXPECT_EQ(S->LastErrorCode(), -194);
    // The second pop still raises -194, so the quiet one before it did not use the error up.
    EXPECT_EQ(MessageOf([&] { S->CheckPopError(true); }), "Error -194: No primary key value [-194]");
}

TEST_F(SessionTest, BaseAnswersOfTheOptionalOperations) {
    EXPECT_FALSE(S->Execute("DROP TABLE x"));
    EXPECT_FALSE(S->Ping(u"eng=demo"));
    char Text[] = "caf\xc3\xa9";
    S->SetOEMConvert(true);
    // Source and target are the same buffer, and 5 is its length in bytes: three letters plus the
    // two bytes of the accented one. The base leaves the text as it is even with OEM conversion
    // switched on.
    S->TranslateChar(Text, Text, 5, true);
    EXPECT_STREQ(Text, "caf\xc3\xa9");
    EXPECT_TRUE(Log.empty());
}

// --- statement registry ----------------------------------------------------------------------------

TEST_F(SessionTest, RegistryAddsAndRemovesStatements) {
    TTestQuery Q1(nullptr, Log, "q1"), Q2(nullptr, Log, "q2");
    Q1.SetSession(S.get());
    Q2.SetSession(S.get());
    EXPECT_EQ(S->QueryCount(), 2);
    EXPECT_EQ(Q1.Session(), S.get());
    EXPECT_EQ(S->GetQuery<TTestQuery>(1), &Q2);
    // Valid indexes are 0 and 1 here; outside them the answer is null and not an exception.
    EXPECT_EQ(S->GetQuery<TTestQuery>(-1), nullptr);
    EXPECT_EQ(S->GetQuery<TTestQuery>(2), nullptr);
    EXPECT_EQ(S->GetQuery(0), nullptr); // registered, but not a TOrvanSQL
    S->RemoveQuery(&Q1);
    // Removal also invalidates the library for the statement, which a plain Close does not do,
    // because the statement may next join a session with another library.
    EXPECT_EQ(Log, (TLog{"UnprepareOpen(q1)", "UnprepareExecute(q1)", "InvalidateLibrary(q1)"}));
    EXPECT_EQ(Q1.Session(), nullptr);
    EXPECT_EQ(S->QueryCount(), 1);
    // The remaining statement moves down from index 1 to 0, so an index does not stay valid across
    // a removal.
    EXPECT_EQ(S->GetQuery<TTestQuery>(0), &Q2);
}

TEST_F(SessionTest, ReassigningTheSameSessionUnpreparesAndRegistersAgain) {
    TTestQuery Q(nullptr, Log, "q");
    Q.SetSession(S.get());
    Q.SetSession(S.get());
    // The first assignment logs nothing, so these three steps all come from the second, which
    // takes the statement out and puts it back.
    EXPECT_EQ(Log, (TLog{"UnprepareOpen(q)", "UnprepareExecute(q)", "InvalidateLibrary(q)"}));
    EXPECT_EQ(S->QueryCount(), 1);
}

TEST_F(SessionTest, AddQueryMovesAStatementFromAnotherSessionAndNeverDoubles) {
    TLog Log2;
    TTestSession S2(nullptr, Log2);
    TTestQuery Q(nullptr, Log, "q");
    S2.AddQuery(&Q);
    // Adding detaches the statement from its former session first; otherwise both registries would
    // hold it and each would try to unprepare it.
    S->AddQuery(&Q);
    EXPECT_EQ(S2.QueryCount(), 0);
    EXPECT_EQ(Q.Session(), S.get());
    // Registered here already, so the count stays at 1.
    S->AddQuery(&Q);
    EXPECT_EQ(S->QueryCount(), 1);
    // Removing a statement that is not registered leaves it alone.
    Log.clear();
    // The statement now belongs to the other session, so this call must neither unprepare it nor
    // clear its session.
    S2.RemoveQuery(&Q);
    EXPECT_TRUE(Log.empty());
    EXPECT_EQ(Q.Session(), S.get());
}

TEST_F(SessionTest, DestroyedStatementLeavesTheRegistry) {
    auto Q = std::make_unique<TTestQuery>(nullptr, Log, "q");
    Q->SetSession(S.get());
    Q.reset();
    EXPECT_EQ(S->QueryCount(), 0);
    // Closing walks the registry, which would reach the freed statement had its entry remained.
    S->Open();
    EXPECT_NO_THROW(S->Close()); // nothing dangling to unprepare
}

// --- destruction -----------------------------------------------------------------------------------

TEST(SessionDestruction, ClosesQuietlyFreesTheLibraryAndDetachesStatements) {
    TLog Log;
    auto S = std::make_unique<TTestSession>(nullptr, Log);
    TTestQuery Q1(nullptr, Log, "q1"), Q2(nullptr, Log, "q2");
    Q1.SetSession(S.get());
    Q2.SetSession(S.get());
    S->Open();
    Log.clear();
    S.reset();
    // BeforeDisconnect and AfterDisconnect are missing, since no events are fired during
    // destruction. Unprepare steps need the connection, so they come before CloseDatabase; the
    // statements let go of the library before FiniLibrary.
    EXPECT_EQ(Log,
              (TLog{"UnprepareOpen(q1)", "UnprepareExecute(q1)", "UnprepareOpen(q2)", "UnprepareExecute(q2)",
                    "CloseDatabase", "InvalidateLibrary(q1)", "InvalidateLibrary(q2)", "FiniLibrary"}));
    EXPECT_EQ(Q1.Session(), nullptr);
    EXPECT_EQ(Q2.Session(), nullptr);
    // The statements are intact and can join another session.
    TLog Log2;
    // Declared after the statements, so it is destroyed before them at the end of the test and
    // detaches Q1 once more.
    TTestSession S2(nullptr, Log2);
    Q1.SetSession(&S2);
    EXPECT_EQ(S2.QueryCount(), 1);
    EXPECT_EQ(Q1.Session(), &S2);
}

TEST(SessionDestruction, OwnerDestroysSessionAndStatementsInEitherOrder) {
    // Stands outside both blocks because the components log their last steps while the form
    // destroys them.
    TLog Log;
    {
        TComponent Form(nullptr);
        auto* S = new TTestSession(&Form, Log); // owned by the form
        auto* Q = new TTestQuery(&Form, Log, "q");
        Q->SetSession(S);
        S->Open();
    }
    {
        // The same set-up with the creation order swapped, so that whichever order the owner
        // destroys in, the session goes first in one block and the statement in the other.
        TComponent Form(nullptr);
        auto* Q = new TTestQuery(&Form, Log, "q");
        auto* S = new TTestSession(&Form, Log);
        Q->SetSession(S);
        S->Open();
    }
    // Each session disconnected as it went; the sanitizer build checks nothing touched a freed object.
    EXPECT_EQ(std::count(Log.begin(), Log.end(), "CloseDatabase"), 2);
}

} // namespace
