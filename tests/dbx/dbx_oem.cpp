// The OEM conversion of the driver's session: with oemconvert on, text the statement's field-data
// routines handle (parameters, output values), result column names and server messages cross between
// the ANSI and the OEM code page (here 1252 and 850); the statement text and the values a cursor copies
// straight from the fetch buffer do not.
#include <cstring>

#include "platform/rtl/CodePages.h"
#include "tests/dbx/DbxTestSupport.h"

namespace dbxtest {
namespace {

using namespace orvan;

// "é" in code page 1252 and in code page 850.
constexpr char AnsiE = '\xE9';
constexpr char OemE = '\x82';

class OemConvert : public TDbxTest {
protected:
    TDbxRef<ISQLConnection> Connect(const String& Extra) {
        TDbxRef<ISQLConnection> C = NewConnection();
        EXPECT_EQ(C->connect((ServerParams() + Extra).c_str(), "DBA", TestPassword().c_str()), DBXERR_NONE)
            << ErrorText(*C);
        return C;
    }
    static String Bytes(const String& S) {
        String R;
        for (unsigned char C : S) {
            char B[4];
            std::snprintf(B, sizeof B, "%02x", C);
            R += B;
        }
        return R;
    }
};

TEST_F(OemConvert, AParameterGoesToTheServerInTheOemPageAndAnOutputComesBackInTheAnsiPage) {
    Exec("create table names(n varchar(20))");
    Exec("create procedure echo(in a varchar(20), out b varchar(20), out h varchar(40)) "
         "begin set b = a; set h = hextostr(a) end");
    for (const bool On : {true, false}) {
        SCOPED_TRACE(On ? "on" : "off");
        TDbxRef<ISQLConnection> Conn =
            Connect(String(";oemconvert=") + (On ? "on" : "off") + ";ansicodepage=1252;oemcodepage=850");
        TDbxRef<ISQLCommand> C;
        ASSERT_EQ(Conn->getSQLCommand(C.Put()), DBXERR_NONE);
        ASSERT_EQ(C->prepare("insert into names values(?)", 1), DBXERR_NONE) << ErrorText(*C);
        char Value[] = {'c', 'a', 'f', AnsiE, 0};
        ASSERT_EQ(C->setParameter(1, 0, paramIN, fldZSTRING, 0, 0, 0, 4, Value, 0), DBXERR_NONE);
        TDbxRef<ISQLCursor> None;
        ASSERT_EQ(C->execute(None.Put()), DBXERR_NONE) << ErrorText(*C);
        // The cursor copies the fetched bytes as they are: what the server holds.
        TDbxRef<ISQLCursor> R = Query(C, "select n from names");
        ASSERT_EQ(R->next(), DBXERR_NONE);
        EXPECT_EQ(Bytes(GetString(*R, 1)), On ? "636166" + Bytes(String(1, OemE)) : "636166e9");
        R.Reset();
        TDbxRef<ISQLCursor> Del;
        ASSERT_EQ(C->executeImmediate("delete from names", Del.Put()), DBXERR_NONE);
        C.Reset();
        ASSERT_EQ(Conn->disconnect(), DBXERR_NONE);
    }
}

TEST_F(OemConvert, OutputValuesAndColumnNamesComeBackInTheAnsiPage) {
    Exec("create procedure echo(in a varchar(20), out b varchar(20)) begin set b = a end");
    TDbxRef<ISQLConnection> Conn = Connect(";oemconvert=on;ansicodepage=1252;oemcodepage=850");
    TDbxRef<ISQLCommand> C;
    ASSERT_EQ(Conn->getSQLCommand(C.Put()), DBXERR_NONE);
    ASSERT_EQ(C->SetOption(eCommStoredProc, 1), DBXERR_NONE);
    ASSERT_EQ(C->prepare("echo", 2), DBXERR_NONE) << ErrorText(*C);
    char Value[] = {'x', AnsiE, 0};
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldZSTRING, 0, 0, 0, 2, Value, 0), DBXERR_NONE);
    ASSERT_EQ(C->setParameter(2, 0, paramOUT, fldZSTRING, 0, 0, 0, 0, nullptr, 1), DBXERR_NONE);
    TDbxRef<ISQLCursor> None;
    ASSERT_EQ(C->execute(None.Put()), DBXERR_NONE) << ErrorText(*C);
    char Out[32] = {};
    std::int32_t Blank = 0;
    ASSERT_EQ(C->getParameter(2, 0, Out, sizeof Out, &Blank), DBXERR_NONE) << ErrorText(*C);
    EXPECT_EQ(Bytes(Out), Bytes(Value)) << "to the server in 850, back in 1252";

    // The statement text goes as it is; the column name the server describes is read as OEM text.
    const String Sql = String("select 1 as \"n") + OemE + "\"";
    TDbxRef<ISQLCursor> R = Query(C, Sql);
    char Name[32] = {};
    ASSERT_EQ(R->getColumnName(1, Name), DBXERR_NONE);
    EXPECT_EQ(Bytes(Name), Bytes(String("n") + AnsiE));
}

TEST_F(OemConvert, ServerMessagesAreReadAsOemText) {
    TDbxRef<ISQLConnection> Conn = Connect(";oemconvert=on;ansicodepage=1252;oemcodepage=850");
    TDbxRef<ISQLCommand> C;
    ASSERT_EQ(Conn->getSQLCommand(C.Put()), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    const String Sql = String("select * from t") + OemE;
    EXPECT_EQ(C->executeImmediate(Sql.c_str(), R.Put()), DBXERR_SQLERROR);
    const String Text = ErrorText(*C);
    EXPECT_NE(Text.find(String("t") + AnsiE), String::npos) << Bytes(Text);
    EXPECT_EQ(Text.find(String("t") + OemE), String::npos) << Bytes(Text);
}

TEST_F(OemConvert, TheDriversTextIsNotTouchedByTheHostsCodePage) {
    // The library carries its own copy of the run-time library: the host's code page setting does not
    // reach it, and without oemconvert the host's bytes reach the server and come back as they are.
    const unsigned Saved = GetACP();
    SetACP(1252);
    TDbxRef<ISQLCommand> C = NewCommand();
    ASSERT_EQ(C->prepare("select ? as v", 1), DBXERR_NONE) << ErrorText(*C);
    char Value[] = "caf\xc3\xa9 \xe9";
    ASSERT_EQ(C->setParameter(1, 0, paramIN, fldZSTRING, 0, 0, 0, 0, Value, 0), DBXERR_NONE);
    TDbxRef<ISQLCursor> R;
    const SQLResult Opened = C->execute(R.Put());
    SetACP(Saved);
    ASSERT_EQ(Opened, DBXERR_NONE) << ErrorText(*C);
    ASSERT_EQ(R->next(), DBXERR_NONE);
    EXPECT_EQ(Bytes(GetString(*R, 1)), Bytes(Value));
}

TEST_F(OemConvert, ACodePageTheSystemCannotConvertFailsTheConnect) {
    TDbxRef<ISQLConnection> C = NewConnection();
    EXPECT_EQ(C->connect((ServerParams() + ";oemconvert=on;ansicodepage=1252;oemcodepage=99999").c_str(),
                         "DBA", TestPassword().c_str()),
              DBXERR_SQLERROR);
    EXPECT_EQ(ErrorText(*C), "Unsupported code page 99999\r\n");
    // Without the conversion the page is not needed.
    EXPECT_EQ(C->connect((ServerParams() + ";oemconvert=off;oemcodepage=99999").c_str(), "DBA",
                         TestPassword().c_str()),
              DBXERR_NONE)
        << ErrorText(*C);
    EXPECT_EQ(C->disconnect(), DBXERR_NONE);
}

} // namespace
} // namespace dbxtest
