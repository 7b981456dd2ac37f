// The program and liborvansa share one stand-in per entry-point type: the statement stores the stand-in
// for an entry point its library generation lacks inside the shared library, and AsaIsMissing, a
// template the program instantiates itself, must recognise it. Calling the stand-in raises the
// library's exception, which the program catches under its own name.
#include <gtest/gtest.h>

#include "tests/asa/sql_Support.h"

namespace sqltest {
namespace {

using SqlStandIn = TSqlTest;

TEST_F(SqlStandIn, TheFormOfPrepareTheGenerationLacksReadsAsMissingInTheProgramAndRaisesWhenCalled) {
    TAsaSQL SQL(nullptr);
    SQL.SetSession(Session.get());
    ASSERT_TRUE(SQL.ExecuteImmediate("CREATE TABLE t (i INT)")) << SQL.LastError();

    // Generation 17 prepares through the form of generation 12 and later; the older form is the stand-in.
    EXPECT_FALSE(AsaIsMissing(SQL.dbpp_prepare_describe_12));
    ASSERT_TRUE(AsaIsMissing(SQL.dbpp_prepare_describe));
    EXPECT_EQ(SQL.dbpp_prepare_describe, AsaMissingProc<Tdbpp_prepare_describe>());
    try {
        SQL.dbpp_prepare_describe(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0);
        ADD_FAILURE() << "the stand-in returned";
    } catch (const EOrvanException& E) {
        EXPECT_EQ(E.ErrorCode(), 0);
        EXPECT_NE(E.Message().find("not supported"), std::string::npos) << E.Message();
    }
}

} // namespace
} // namespace sqltest
