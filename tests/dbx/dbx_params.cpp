// The connection-parameter parser: no interface shows what it keeps, so it is tested on its own (the
// connection passes its "other" parameters to the client library and takes the driver's keys itself).
#include <gtest/gtest.h>

#include "dbx/DbxParams.h"

namespace {

using namespace orvan;

// Text is the input given to the parser, and Others is the exact string GetOtherParams must then
// return.
struct TOtherCase {
    const char* Text;
    const char* Others;
};

TEST(ConnectionParams, OtherParametersAreTheTrimmedTokensJoinedBySemicolons) {
    // A semicolon inside parentheses, braces or any of the three quote characters does not end a
    // token. Were "start=(dbeng17 -c 8m; -n srv)" split there, " -n srv)" would have no equals
    // sign and be dropped as "justaword" is. Trimming reaches only the ends of a token, so "eng =
    // srv" keeps its inner blanks.
    const TOtherCase Cases[] = {
        {"eng=srv;dbf=/data/x.db", "eng=srv;dbf=/data/x.db"},
        {" eng = srv ; dbf=x.db ", "eng = srv;dbf=x.db"},
        {";;eng=srv;;;dbf=x.db;", "eng=srv;dbf=x.db"},
        {"eng=srv;justaword;dbf=x.db", "eng=srv;dbf=x.db"},
        {"start=(dbeng17 -c 8m; -n srv);dbf=x.db", "start=(dbeng17 -c 8m; -n srv);dbf=x.db"},
        {"pwd=\"a;b\";eng=srv", "pwd=\"a;b\";eng=srv"},
        {"links={tcpip;port=1};x=`q;r`;y='s;t'", "links={tcpip;port=1};x=`q;r`;y='s;t'"},
        {"a=(b(c;d);e=f", "a=(b(c;d);e=f"},
        {"servertype=server;eng=srv;trimblanks=on", "eng=srv"},
        {"", ""},
    };
    for (const TOtherCase& C : Cases) {
        SCOPED_TRACE(C.Text);
        TSQLConnectionParamsParser P;
        P.SetParamText(C.Text);
        // The empty text must give "" here, not the argument "default".
        EXPECT_EQ(P.GetOtherParams("default"), C.Others);
    }
}

TEST(ConnectionParams, TheDriversKeysAreMatchedWithoutRegardToCaseAndTheFirstOccurrenceCounts) {
    TSQLConnectionParamsParser P;
    P.SetParamText("TrimBlanks=ON;WantRowCounts=1;OEMConvert=yes;CommitOnDisconnect=false;trimblanks=off");
    // Each default passed here is the opposite of the expected result, so a key that was not found
    // would fail the check.
    EXPECT_TRUE(P.GetTrimBlanks(false));
    EXPECT_TRUE(P.GetWantRowCounts(false));
    EXPECT_FALSE(P.GetOEMConvert(true)) << "yes is not one of the true words";
    EXPECT_FALSE(P.GetCommitOnDisconnect(true));
    // The second trimblanks is ignored as a value but still withheld from the other parameters.
    EXPECT_EQ(P.GetOtherParams("x"), "");
    P.SetParamText("eng=srv");
    EXPECT_TRUE(P.GetTrimBlanks(true)) << "absent: the default";
    EXPECT_FALSE(P.GetWantRowCounts(false));
    for (const char* True : {"true", "TRUE", "on", "1", " on "}) {
        P.SetParamText(String("oemconvert=") + True);
        EXPECT_TRUE(P.GetOEMConvert(false)) << True;
    }
}

TEST(ConnectionParams, ServerTypeWords) {
    struct TCase {
        const char* Value;
        TAsaServerType Type;
    };
    // An empty value is not an absent key: "servertype=" gives stClient although the default
    // passed is stWorkgroup, while text without the key gives the default.
    for (const TCase& C : {TCase{"stServer", stServer}, TCase{"SERVER", stServer}, TCase{"1", stServer},
                           TCase{"stWorkgroup", stWorkgroup}, TCase{"workgroup", stWorkgroup},
                           TCase{"2", stWorkgroup}, TCase{"client", stClient}, TCase{"", stClient}}) {
        TSQLConnectionParamsParser P;
        P.SetParamText(String("servertype=") + C.Value + ";eng=x");
        EXPECT_EQ(P.GetServerType(stWorkgroup), C.Type) << C.Value;
    }
    TSQLConnectionParamsParser P;
    P.SetParamText("eng=x");
    EXPECT_EQ(P.GetServerType(stWorkgroup), stWorkgroup);
}

TEST(ConnectionParams, CodePagesOfTheOemConversion) {
    TSQLConnectionParamsParser P;
    P.SetParamText("ansicodepage=1252;OemCodePage=850;eng=x");
    EXPECT_EQ(P.GetAnsiCodePage(1), 1252u);
    EXPECT_EQ(P.GetOemCodePage(1), 850u);
    EXPECT_EQ(P.GetOtherParams(""), "eng=x");
    // A word or a negative number falls back to the caller's default, unlike an unknown word for a
    // switch, which reads as false.
    P.SetParamText("ansicodepage=latin;oemcodepage=-5");
    EXPECT_EQ(P.GetAnsiCodePage(7), 7u);
    EXPECT_EQ(P.GetOemCodePage(8), 8u);
}

TEST(ConnectionParams, NewTextIsParsedAfresh) {
    TSQLConnectionParamsParser P;
    P.SetParamText("trimblanks=on;a=1");
    EXPECT_TRUE(P.GetTrimBlanks(false));
    // The same parser is reused on purpose: a trimblanks or a=1 left over from the first text
    // would show in the checks below.
    P.SetParamText("b=2");
    EXPECT_FALSE(P.GetTrimBlanks(false));
    EXPECT_EQ(P.GetOtherParams(""), "b=2");
}

} // namespace
