// Commands through the interfaces: parameters of every host type, statement clean-up, procedure calls
// built from the catalog with output values, the result sets of a procedure, row counts and failures.
#include <cstring>

#include "tests/dbx/DbxTestSupport.h"

namespace dbxtest {
namespace {

using namespace orvan;

// Collect is a plain function with no fixture to hand, so it reaches the running test's vector
// through this pointer. It is null between tests, and a record that arrives then is dropped.
std::vector<String>* GTexts = nullptr;
std::int32_t Collect(std::int32_t, void* Info) {
    if (GTexts) GTexts->push_back(static_cast<const TSQLTraceDesc*>(Info)->pszTrace);
    return 0;
}

// Attaches the trace callback to the base fixture's connection before the test body runs, so the
// set-up statements of a test can leave records too. Tests that compare the list clear it first.
class Command : public TDbxTest {
protected:
    void SetUp() override {
        TDbxTest::SetUp();
        GTexts = &FTraces;
        ASSERT_EQ(FConnection->SetOption(eConnCallBack, reinterpret_cast<std::intptr_t>(&Collect)),
                  DBXERR_NONE);
    }
    // The base tears down first, while GTexts still points at a live FTraces, so records sent
    // during that step are still stored. Clearing the pointer afterwards keeps a later call from
    // writing into a fixture that is gone.
    void TearDown() override {
        TDbxTest::TearDown();
        GTexts = nullptr;
    }
    // The statement texts the driver prepared (the trace line before each "ORVAN - Prepare").
    std::vector<String> Prepared() const {
        // Starts at 1 because each match takes the entry before it. From "select 1", "ORVAN -
        // Prepare", "ORVAN - Execute" the result is just "select 1"; a statement run by
        // executeImmediate has no Prepare line and does not appear.
        std::vector<String> Result;
        for (std::size_t i = 1; i < FTraces.size(); ++i)
            if (FTraces[i] == "ORVAN - Prepare") Result.push_back(FTraces[i - 1]);
        return Result;
    }
    std::vector<String> FTraces;
};

TEST_F(Command, ParametersOfEveryHostTypeReachTheServer) {
    Exec("create table p(s varchar(20), d date, m long varchar, b long binary, flag bit, i16 smallint, "
         "i32 int, f double, bytes varbinary(10), t time, ts timestamp, i64 bigint, st timestamp)");
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("insert into p values(?,?,?,?,?,?,?,?,?,?,?,?,?)", 13), DBXERR_NONE)
        << ErrorText(*C);
    char S[] = "text";
    // Dates travel as a day count in which day 1 is 1 January of year 1. Day 693594 is 30 December
    // 1899, and 45351 days later is 29 February 2024, so a leap day is covered.
    std::int32_t Day = 693594 + 45351; // 2024-02-29
    char M[] = "memo";
    // The zero in the middle shows that the length given, 3, decides how much is sent: a copy that
    // stopped at the first zero would make length(b) 1.
    char B[] = {1, 0, 2};
    std::uint8_t Flag = 1;
    std::int16_t I16 = -3;
    std::int32_t I32 = 123456;
    double F = 6.25;
    char Bytes[] = {9, 8, 7};
    std::int32_t Ms = (12 * 3600 + 30 * 60 + 15) * 1000 + 250;
    // 2001-02-03 04:05:06.789 as milliseconds from the start of year 1 (day 1 is 1 January of year 1).
    double TsValue = (693594.0 + 36925 - 1) * 86400000.0 + ((4 * 60 + 5) * 60 + 6) * 1000.0 + 789;
    std::int64_t I64 = 9007199254740993; // 2^53 + 1: no double holds it
    TSQLTimeStamp St{1999, 12, 31, 23, 59, 58, 500};
    // One row per parameter, in the column order of the table. Length is 0 where the type fixes
    // the size or the text ends at its terminator, and 3 for the two byte arrays, whose end cannot
    // be seen from the data.
    struct TSet {
        std::uint16_t Type, Sub;
        std::uint32_t Length;
        void* Buffer;
    };
    const TSet Sets[] = {
        {fldZSTRING, 0, 0, S},        {fldDATE, 0, 0, &Day},          {fldBLOB, fldstMEMO, 0, M},
        {fldBLOB, fldstBINARY, 3, B}, {fldBOOL, 0, 0, &Flag},         {fldINT16, 0, 0, &I16},
        {fldINT32, 0, 0, &I32},       {fldFLOAT, 0, 0, &F},           {fldVARBYTES, 0, 3, Bytes},
        {fldTIME, 0, 0, &Ms},         {fldTIMESTAMP, 0, 0, &TsValue}, {fldINT64, 0, 0, &I64},
        {fldDATETIME, 0, 0, &St}};
    for (std::uint16_t i = 0; i < std::size(Sets); ++i)
        ASSERT_EQ(C->setParameter(i + 1, 0, paramIN, Sets[i].Type, Sets[i].Sub, 0, 0, Sets[i].Length,
                                  Sets[i].Buffer, 0),
                  DBXERR_NONE)
            << "parameter " << i + 1;
    TDbxRef<ISQLCursor> None;
    ASSERT_EQ(C->execute(None.Put()), DBXERR_NONE) << ErrorText(*C);
    std::uint32_t Rows = 0;
    EXPECT_EQ(C->getRowsAffected(&Rows), DBXERR_NONE);
    EXPECT_EQ(Rows, 1u);

    TDbxRef<ISQLCommand> Q = NewCommand();
    // string() and length() convert on the server, so the checks see what was stored there.
    // string(i64) also keeps each digit: through a double, 9007199254740993 would come back as
    // 9007199254740992.
    TDbxRef<ISQLCursor> R =
        Query(Q, "select s, string(d), m, length(b), flag, i16, i32, f, length(bytes), string(t), "
                 "string(ts), string(i64), string(st) from p");
    ASSERT_EQ(R->next(), DBXERR_NONE);
    EXPECT_EQ(GetString(*R, 1), "text");
    EXPECT_EQ(GetString(*R, 2), "2024-02-29");
    std::uint32_t Size = 0;
    LongBool Blank = 0;
    ASSERT_EQ(R->getBlobSize(3, &Size, &Blank), DBXERR_NONE);
    EXPECT_EQ(Size, 4u);
    EXPECT_EQ(GetLong(*R, 4), 3);
    std::int16_t Bit = 0;
    ASSERT_EQ(R->getShort(5, &Bit, &Blank), DBXERR_NONE);
    EXPECT_EQ(Bit, 1);
    EXPECT_EQ(GetLong(*R, 6), -3);
    EXPECT_EQ(GetLong(*R, 7), 123456);
    double FD = 0;
    ASSERT_EQ(R->getDouble(8, &FD, &Blank), DBXERR_NONE);
    EXPECT_EQ(FD, 6.25);
    EXPECT_EQ(GetLong(*R, 9), 3);
    EXPECT_EQ(GetString(*R, 10).substr(0, 8), "12:30:15")
        << "a time parameter is bound without its milliseconds";
    EXPECT_EQ(GetString(*R, 10).find(".25"), String::npos) << GetString(*R, 10);
    EXPECT_EQ(GetString(*R, 11).substr(0, 23), "2001-02-03 04:05:06.789");
    EXPECT_EQ(GetString(*R, 12), "9007199254740993");
    EXPECT_EQ(GetString(*R, 13).substr(0, 23), "1999-12-31 23:59:58.500");
}

TEST_F(Command, ParameterNumbersAndTypesOutsideWhatThePrepareGaveAreRefused) {
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("select ? + ?", 2), DBXERR_NONE);
    std::int32_t V = 1;
    // The prepare announced two parameters and numbers begin at 1, so 3 is one past the end and 0
    // is one before the start.
    EXPECT_EQ(C->setParameter(3, 0, paramIN, fldINT32, 0, 0, 0, 4, &V, 0), DBXERR_OUTOFRANGE);
    EXPECT_EQ(C->setParameter(0, 0, paramIN, fldINT32, 0, 0, 0, 4, &V, 0), DBXERR_OUTOFRANGE);
    // The same number 3 that fails with paramIN passes here, which shows that the direction is
    // looked at before the number.
    EXPECT_EQ(C->setParameter(3, 0, paramUNKNOWN, fldINT32, 0, 0, 0, 4, &V, 0), DBXERR_NONE)
        << "an unknown direction changes nothing";
    EXPECT_EQ(C->setParameter(1, 0, paramIN, fldBLOB, 0, 0, 0, 4, &V, 0), DBXERR_UNMAPPEDTYPE);
    EXPECT_EQ(C->setParameter(1, 0, paramIN, fldBCD, 0, 0, 0, 4, &V, 0), DBXERR_UNMAPPEDTYPE);
    EXPECT_EQ(C->setParameter(1, 0, paramIN, fldFMTBCD, 0, 0, 0, 4, &V, 0), DBXERR_UNMAPPEDTYPE);
    std::int32_t IsBlank = 0;
    EXPECT_EQ(C->getParameter(3, 0, &V, 4, &IsBlank), DBXERR_OUTOFRANGE);
}

TEST_F(Command, ANullParameterIsSentAsNull) {
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("select isnull(?, 'was null') as v", 1), DBXERR_NONE) << ErrorText(*C);
    std::int32_t V = 5;
    // The last argument, 1, marks the parameter as null. The buffer still holds 5, so if the value
    // were sent all the same, isnull would answer 5 and not the text.
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &V, 1), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    ASSERT_EQ(R->next(), DBXERR_NONE);
    EXPECT_EQ(GetString(*R, 1), "was null");
}

TEST_F(Command, AnInvalidTimestampStructureIsAFailureNotACrash) {
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("select ?", 1), DBXERR_NONE);
    TSQLTimeStamp Bad{2001, 13, 40, 0, 0, 0, 0};
    EXPECT_EQ(C->setParameter(1, 0, paramIN, fldDATETIME, 0, 0, 0, 16, &Bad, 0), DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*C), "");
}

TEST_F(Command, AStatementEndingInSemicolonsAndBlanksIsPreparedWithoutThem) {
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("select 7 as n ;;  ", 0), DBXERR_NONE) << ErrorText(*C);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    ASSERT_EQ(R->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*R, 1), 7);
}

TEST_F(Command, AFailingStatementAnswers256WithTheServersMessage) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> R;
    EXPECT_EQ(C->executeImmediate("select * from no_such_table", R.Put()), DBXERR_SQLERROR);
    EXPECT_FALSE(R);
    const String Text = ErrorText(*C);
    EXPECT_NE(Text.find("Error -141"), String::npos) << Text;
    EXPECT_NE(Text.find("no_such_table"), String::npos) << Text;
    EXPECT_EQ(C->prepare("selec nothing", 0), DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*C).find("Error -130"), String::npos);
    std::int16_t Len = -1;
    EXPECT_EQ(C->getErrorMessageLen(&Len), DBXERR_NONE);
    EXPECT_EQ(Len, 0);
}

TEST_F(Command, RowCountsOfChangesAndZeroAfterAQuery) {
    Exec("create table r(i int)");
    // Gives the rows 1 to 5. The update below touches 3, 4 and 5, which leaves 1, 2, 4, 5, 6; the
    // delete with i > 4 then takes 5 and 6.
    Exec("insert into r select row_num from RowGenerator where row_num <= 5");
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> None;
    ASSERT_EQ(C->executeImmediate("update r set i = i + 1 where i > 2", None.Put()), DBXERR_NONE)
        << ErrorText(*C);
    std::uint32_t Rows = 99;
    EXPECT_EQ(C->getRowsAffected(&Rows), DBXERR_NONE);
    EXPECT_EQ(Rows, 3u);
    ASSERT_EQ(C->prepare("delete from r where i > ?", 1), DBXERR_NONE);
    std::int32_t Limit = 4;
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &Limit, 0), DBXERR_NONE);
    ASSERT_EQ(C->execute(None.Put()), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(C->getRowsAffected(&Rows), DBXERR_NONE);
    EXPECT_EQ(Rows, 2u);
    TDbxRef<ISQLCursor> Q = Query(C, "select * from r");
    EXPECT_EQ(C->getRowsAffected(&Rows), DBXERR_NONE);
    // The count is unsigned, so a negative number from the server would show up as 0x80000000 or
    // more. The check asks just for that bit to be clear, not for an exact number.
    EXPECT_LT(Rows, 0x80000000u) << "never a negative count";
}

TEST_F(Command, APreparedQueryRunsAgainWithNewValuesAndEachRunHasItsOwnCursor) {
    Exec("create table kv(k int, v varchar(10))");
    Exec("insert into kv values(1, 'one')");
    Exec("insert into kv values(2, 'two')");
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("select v from kv where k >= ? order by k", 1), DBXERR_NONE) << ErrorText(*C);
    // One run binds, executes, reads to the end and releases its cursor on return. From lives as
    // long as the lambda's call, so the address bound is valid through execute. ASSERT needs a
    // function returning void, so the checks are EXPECT, and the loop tests R itself in case
    // execute failed.
    const auto Run = [&](std::int32_t From) {
        EXPECT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &From, 0), DBXERR_NONE);
        TDbxRef<ISQLCursor> R;
        EXPECT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
        String Seen;
        while (R && R->next() == DBXERR_NONE)
            Seen += GetString(*R, 1) + ";";
        return Seen;
    };
    EXPECT_EQ(Run(1), "one;two;");
    EXPECT_EQ(Run(2), "two;");
    EXPECT_EQ(Run(3), "") << "an empty result ends at the first next";
    EXPECT_EQ(Run(0), "one;two;");
}

TEST_F(Command, EachStepOfACommandIsTraced) {
    Exec("create procedure two() begin select 1 as a; select 2 as b end");
    FTraces.clear();
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->executeImmediate("create table tr(i int)", R.Put()), DBXERR_NONE);
    ASSERT_EQ(C->prepare("insert into tr values(1)", 0), DBXERR_NONE);
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE);
    ASSERT_EQ(C->executeImmediate("call two()", R.Put()), DBXERR_NONE) << ErrorText(*C);
    ASSERT_EQ(C->getNextCursor(R.Put()), DBXERR_NONE) << ErrorText(*C);
    std::int16_t Len = 0;
    ASSERT_EQ(C->getErrorMessageLen(&Len), DBXERR_NONE);
    // The text comes before the name of the step. A statement that opens a result set is traced as
    // Open, not ExecuteImmediate; execute does not repeat the text; getNextCursor gives Resume and
    // then Open; asking for the error length counts as Error even though no call failed.
    const std::vector<String> Expected = {
        "create table tr(i int)", "ORVAN - ExecuteImmediate", "insert into tr values(1)",
        "ORVAN - Prepare",        "ORVAN - Execute",          "call two()",
        "ORVAN - Open",           "ORVAN - Resume",           "ORVAN - Open",
        "ORVAN - Error"};
    EXPECT_EQ(FTraces, Expected);
}

TEST_F(Command, OptionsOfTheCommand) {
    EXPECT_EQ(FConnection->SetOption(eConnBlobSize, 4096), DBXERR_NONE);
    TDbxRef<ISQLCommand> C = NewCommand();
    std::int32_t V = 0;
    std::int16_t Len = 0;
    EXPECT_EQ(C->GetOption(eCommBlobSize, &V, 4, &Len), DBXERR_NONE);
    EXPECT_EQ(V, 4096) << "a new command takes the connection's blob size";
    EXPECT_EQ(C->SetOption(eCommBlobSize, 10), DBXERR_NONE);
    EXPECT_EQ(C->GetOption(eCommBlobSize, &V, 4, &Len), DBXERR_NONE);
    EXPECT_EQ(V, 10);
    // Some options work one way: the package name can be set, the rowset size cannot, and the
    // stored procedure flag can be set, as PrepareProc does, but not read back.
    EXPECT_EQ(C->SetOption(eCommPackageName, 0), DBXERR_NONE);
    EXPECT_EQ(C->SetOption(eCommRowsetSize, 10), DBXERR_NOTSUPPORTED);
    EXPECT_EQ(C->GetOption(eCommStoredProc, &V, 4, &Len), DBXERR_NOTSUPPORTED);
    EXPECT_EQ(C->close(), DBXERR_NONE);
}

class Procedures : public Command {
protected:
    void SetUp() override {
        Command::SetUp();
        Exec("create table u(id int primary key, v varchar(10))");
        for (int i = 1; i <= 5; ++i)
            Exec("insert into u values(" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
        Exec("create procedure io(in a int, out b int, inout c varchar(20)) begin set b = a * 2; "
             "set c = c + '!' end");
        Exec("create procedure out_first(out b int, in a int) begin set b = a + 100 end");
        Exec("create function f_add(a int) returns int begin return a + 1000 end");
        Exec("create procedure no_args() begin select id from u where id = 3 end");
        // The three sets differ in shape: ids 1 and 2, then one column with no rows, then two
        // columns with v4 and v5. The column count lets the test tell the second from the third.
        Exec("create procedure three_sets() begin select id from u where id <= 2 order by id; "
             "select v from u where id > 99; select v, id from u where id >= 4 order by id end");
        Exec("commit");
        // Drops the records of the set-up, so Prepared().back() is the statement the test itself
        // prepared.
        FTraces.clear();
    }
    // Prepares Name as a procedure (option 7) with Count parameters.
    TDbxRef<ISQLCommand> PrepareProc(const String& Name, std::uint16_t Count) {
        TDbxRef<ISQLCommand> C = NewCommand();
        // Set before prepare, because prepare is the step that turns the bare name into a call.
        // Count includes the return value of a function. The checks are EXPECT, as a function with
        // a result cannot contain ASSERT.
        EXPECT_EQ(C->SetOption(eCommStoredProc, 1), DBXERR_NONE);
        EXPECT_EQ(C->prepare(Name.c_str(), Count), DBXERR_NONE) << ErrorText(*C);
        return C;
    }
};

TEST_F(Procedures, InputOutputAndInOutArgumentsGoThroughACallBuiltFromTheCatalog) {
    TDbxRef<ISQLCommand> C = PrepareProc("io", 3);
    ASSERT_FALSE(Prepared().empty());
    EXPECT_EQ(Prepared().back(), "call io(?,?,?)");
    std::int32_t A = 21;
    char Cv[] = "hi";
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &A, 0), DBXERR_NONE);
    // An output has no value yet, so the buffer is null and the null flag is 1; the type and the
    // size 4 describe what will come back. getParameter fetches it after execute.
    ASSERT_EQ(C->setParameter(2, 0, paramOUT, fldINT32, 0, 0, 0, 4, nullptr, 1), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(3, 0, paramINOUT, fldZSTRING, 0, 0, 0, 3, Cv, 0), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    EXPECT_FALSE(R) << "a call with output arguments runs without a cursor";
    std::int32_t B = 0, Blank = 5;
    ASSERT_EQ(C->getParameter(2, 0, &B, 4, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(Blank, 0);
    EXPECT_EQ(B, 42);
    char Out[32] = {};
    ASSERT_EQ(C->getParameter(3, 0, Out, sizeof Out, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_STREQ(Out, "hi!");
    // A second prepare is an ordinary statement again: the procedure flag held for one prepare only.
    ASSERT_EQ(C->prepare("select 1", 0), DBXERR_NONE) << ErrorText(*C);
}

TEST_F(Procedures, AnOutputValueLongerThanTheHostsBufferIsRefusedNotWrittenPastIt) {
    TDbxRef<ISQLCommand> C = PrepareProc("io", 3);
    std::int32_t A = 1;
    // 18 characters; the procedure appends one, and with the terminator the output needs 18 + 1 +
    // 1 = 20 bytes.
    char Cv[] = "a long enough text";
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &A, 0), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(2, 0, paramOUT, fldINT32, 0, 0, 0, 4, nullptr, 1), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(3, 0, paramINOUT, fldZSTRING, 0, 0, 0, 18, Cv, 0), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    char Out[8];
    std::memset(Out, 'z', sizeof Out);
    std::int32_t Blank = 0;
    EXPECT_EQ(C->getParameter(3, 0, Out, sizeof Out, &Blank), DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*C).find("needs 20 bytes"), String::npos);
    EXPECT_EQ(String(Out, sizeof Out), "zzzzzzzz");
    // Exactly the needed size is enough, and the refused read before it has not used up the value.
    char Enough[20];
    EXPECT_EQ(C->getParameter(3, 0, Enough, sizeof Enough, &Blank), DBXERR_NONE);
    EXPECT_STREQ(Enough, "a long enough text!");
}

TEST_F(Procedures, AnOutputArgumentBeforeAnInputOneLeavesTheInputValueInItsPlace) {
    TDbxRef<ISQLCommand> C = PrepareProc("out_first", 2);
    EXPECT_EQ(Prepared().back(), "call out_first(?,?)");
    std::int32_t A = 5;
    ASSERT_EQ(C->setParameter(1, 0, paramOUT, fldINT32, 0, 0, 0, 4, nullptr, 1), DBXERR_NONE);
    // The input is parameter 2, behind the output. If inputs were packed to the front, 5 would
    // land on b; the result 5 + 100 = 105 shows that it reached a.
    ASSERT_EQ(C->setParameter(2, 0, paramIN, fldINT32, 0, 0, 0, 4, &A, 0), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    std::int32_t B = 0, Blank = 0;
    ASSERT_EQ(C->getParameter(1, 0, &B, 4, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(B, 105);
}

TEST_F(Procedures, OutputsOfACallTheHostWroteItselfAreReadByTheirPlaces) {
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("call io(?, ?, ?)", 3), DBXERR_NONE) << ErrorText(*C);
    std::int32_t A = 4;
    char Cv[] = "yo";
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &A, 0), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(2, 0, paramOUT, fldINT32, 0, 0, 0, 4, nullptr, 1), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(3, 0, paramINOUT, fldZSTRING, 0, 0, 0, 2, Cv, 0), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    EXPECT_FALSE(R);
    std::int32_t B = 0, Blank = 0;
    ASSERT_EQ(C->getParameter(2, 0, &B, 4, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(B, 8);
    char Out[16] = {};
    ASSERT_EQ(C->getParameter(3, 0, Out, sizeof Out, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_STREQ(Out, "yo!");
    EXPECT_EQ(C->getParameter(1, 0, &B, 4, &Blank), DBXERR_SQLERROR) << "an input has no output value";
    EXPECT_NE(ErrorText(*C).find("not found"), String::npos);

    TDbxRef<ISQLCommand> F = NewCommand();
    // In a call written by the host the return value is the first question mark, so it is
    // parameter 1 and the argument is parameter 2. When the driver builds the call from a name the
    // numbers are the other way round, as the next test shows.
    ASSERT_EQ(F->prepare("? = call f_add(?)", 2), DBXERR_NONE) << ErrorText(*F);
    std::int32_t N = 5;
    ASSERT_EQ(F->setParameter(1, 0, paramRET, fldINT32, 0, 0, 0, 4, nullptr, 1), DBXERR_NONE);
    ASSERT_EQ(F->setParameter(2, 0, paramIN, fldINT32, 0, 0, 0, 4, &N, 0), DBXERR_NONE);
    ASSERT_EQ(F->execute(R.Put()), DBXERR_NONE) << ErrorText(*F);
    ASSERT_EQ(F->getParameter(1, 0, &B, 4, &Blank), DBXERR_NONE) << ErrorText(*F);
    EXPECT_EQ(B, 1005);
}

TEST_F(Procedures, AFunctionIsCalledWithItsReturnValue) {
    TDbxRef<ISQLCommand> C = PrepareProc("f_add", 2);
    // The text has the marker of the return value first, but the host numbers the argument 1 and
    // the return value 2, so the driver has to map one order to the other. 7 bound as parameter 1
    // gives 7 + 1000 in parameter 2.
    EXPECT_EQ(Prepared().back(), "? = call f_add(?)");
    std::int32_t A = 7;
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldINT32, 0, 0, 0, 4, &A, 0), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(2, 0, paramRET, fldINT32, 0, 0, 0, 4, nullptr, 1), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    EXPECT_FALSE(R);
    std::int32_t V = 0, Blank = 0;
    ASSERT_EQ(C->getParameter(2, 0, &V, 4, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(V, 1007);
}

TEST_F(Procedures, AProcedureWithoutArgumentsGetsEmptyParenthesesAndACursor) {
    TDbxRef<ISQLCommand> C = PrepareProc("no_args", 0);
    EXPECT_EQ(Prepared().back(), "call no_args()");
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->execute(R.Put()), DBXERR_NONE) << ErrorText(*C);
    ASSERT_TRUE(R);
    ASSERT_EQ(R->next(), DBXERR_NONE);
    EXPECT_EQ(GetLong(*R, 1), 3);
    EXPECT_EQ(R->next(), DBXERR_EOF);
}

TEST_F(Procedures, AnUnknownProcedureFailsWithTheServersMessage) {
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->SetOption(eCommStoredProc, 1), DBXERR_NONE);
    SQLResult R = C->prepare("no_such_proc", 0);
    TDbxRef<ISQLCursor> Rows;
    // The missing name may be noticed at prepare or at execute. Either will do, as long as the
    // call that fails answers DBXERR_SQLERROR and the message names the procedure.
    if (R == DBXERR_NONE) R = C->execute(Rows.Put());
    EXPECT_EQ(R, DBXERR_SQLERROR);
    EXPECT_NE(ErrorText(*C).find("no_such_proc"), String::npos);
}

TEST_F(Procedures, TheResultSetsOfAProcedureAreWalkedRowByRowUntil100) {
    TDbxRef<ISQLCommand> C = NewCommand();
    TDbxRef<ISQLCursor> R;
    ASSERT_EQ(C->executeImmediate("call three_sets()", R.Put()), DBXERR_NONE) << ErrorText(*C);
    ASSERT_TRUE(R);
    std::vector<String> Seen;
    // Reads one column to the end and joins the values with commas. N keeps the code that ended
    // the loop, so an error in the middle is not mistaken for the end of the rows.
    const auto Walk = [&](ISQLCursor& Cur, std::uint16_t Column) {
        String Rows;
        SQLResult N;
        while ((N = Cur.next()) == DBXERR_NONE)
            Rows += GetString(Cur, Column) + ",";
        EXPECT_EQ(N, DBXERR_EOF);
        return Rows;
    };
    // GetString does not convert an integer column and gives "<result 6>" for each row, so this
    // pass shows just the number of rows. The ids are read as numbers in the second pass.
    EXPECT_EQ(Walk(*R, 1), "<result 6>,<result 6>,") << "ids are integers";
    R.Reset();
    ASSERT_EQ(C->executeImmediate("call three_sets()", R.Put()), DBXERR_NONE) << ErrorText(*C);
    String Ids;
    while (R->next() == DBXERR_NONE)
        Ids += std::to_string(GetLong(*R, 1)) + ",";
    EXPECT_EQ(Ids, "1,2,");
    TDbxRef<ISQLCursor> Next;
    SQLResult Code = C->getNextCursor(Next.Put());
    // The empty second set: a cursor with no rows, or none when the server skips it.
    if (Code == DBXERR_NONE && Next) {
        std::uint16_t Count = 0;
        ASSERT_EQ(Next->getColumnCount(&Count), DBXERR_NONE);
        // One column means the empty second set, which must end at once before the third is asked
        // for. Two columns mean that the server went straight to the third set, and Next already
        // holds it.
        if (Count == 1) {
            EXPECT_EQ(Next->next(), DBXERR_EOF);
            Code = C->getNextCursor(Next.Put());
        }
    }
    ASSERT_EQ(Code, DBXERR_NONE) << ErrorText(*C);
    ASSERT_TRUE(Next);
    std::uint16_t Count = 0;
    ASSERT_EQ(Next->getColumnCount(&Count), DBXERR_NONE);
    EXPECT_EQ(Count, 2);
    EXPECT_EQ(Walk(*Next, 1), "v4,v5,") << "the first row of a further set is not skipped";
    EXPECT_EQ(C->getNextCursor(Next.Put()), DBXERR_NODATA);
    EXPECT_FALSE(Next);
    // Moving on to the later sets ends the first cursor: it now answers an error, not DBXERR_EOF,
    // although it had been read to its end.
    EXPECT_EQ(R->next(), DBXERR_SQLERROR) << "the first set's cursor is over";
}

} // namespace
} // namespace dbxtest
