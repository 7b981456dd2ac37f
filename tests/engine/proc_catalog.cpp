// SYS.SYSPROCEDURE and SYS.SYSPROCPARM kept true by CREATE / ALTER / DROP PROCEDURE and FUNCTION,
// read with the catalog queries the components send (stored-procedure parameters, late-describe
// check, the driver's procedure and parameter lists).
#include <gtest/gtest.h>

#include "proc_ProcClient.h"

namespace enginetest {
namespace {

using Rows = std::vector<Row>;

// Runs a query with one string input place (the components' :proc_name).
Rows QueryWith(Client& c, const std::string& sql, const std::string& value) {
    Rows rows;
    std::int16_t number = 0;
    // A failed prepare is recorded without ending the test, and the empty result then also fails
    // the caller's comparison.
    if (c.Prepare(sql, number) != 0) {
        ADD_FAILURE() << c.Message() << " for " << sql;
        return rows;
    }
    // alloc_sqlda supplies the indicator storage, since sqlind is written through below without
    // being set here; sqldata has to be pointed at a buffer by the caller.
    SQLDA* in = c.A.alloc_sqlda(1);
    in->sqld = 1;
    // The SQLDA takes a writable char pointer, so the const value is copied; v has to outlive the
    // open, which reads the place through sqldata.
    std::string v = value;
    in->sqlvar[0].sqltype = DT_STRING;
    // The length counts the terminating zero, so "Calc" gives 5.
    in->sqlvar[0].sqllen = static_cast<std::uint16_t>(v.size() + 1);
    in->sqlvar[0].sqldata = v.data();
    *in->sqlvar[0].sqlind = 0;
    const std::string cursor = UniqueName("CQ");
    c.A.dbpp_declare(&c.Ca, cursor.c_str(), nullptr, "test", &number, CUR_READONLY);
    c.A.dbpp_open(&c.Ca, cursor.c_str(), nullptr, "test", &number, in, 0, 0, CUR_READONLY);
    EXPECT_EQ(c.Code(), 0) << c.Message();
    // The number of result columns isn't known beforehand. A describe into an SQLDA with no
    // variables still reports the count in sqld, which then sizes the real one.
    SQLDA* probe = c.A.alloc_sqlda(0);
    c.A.dbpp_describe_cursor(&c.Ca, cursor.c_str(), probe, SQL_DESCRIBE_OUTPUT);
    const int n = probe->sqld;
    c.A.free_sqlda(probe);
    SQLDA* da = c.A.alloc_sqlda(static_cast<std::uint32_t>(n));
    da->sqld = static_cast<std::int16_t>(n);
    // The outer vector gets its final size here and isn't resized afterwards, because sqldata
    // keeps raw pointers into the inner buffers until the last fetch.
    std::vector<std::vector<char>> buf(static_cast<std::size_t>(n), std::vector<char>(2048));
    for (int i = 0; i < n; ++i) {
        // Whatever the column's own type, the fetch is asked for zero-terminated text. The
        // nullable flag lets a null arrive through the indicator.
        da->sqlvar[i].sqltype = DT_STRING | DT_NULLABLE;
        da->sqlvar[i].sqllen = 2048;
        da->sqlvar[i].sqldata = buf[static_cast<std::size_t>(i)].data();
    }
    for (;;) {
        c.A.dbpp_fetch(&c.Ca, cursor.c_str(), CUR_RELATIVE, 1, da, 0, 0);
        if (c.Code() != 0) break;
        Row r;
        // A negative indicator means null and becomes nullopt, so a null column can be told from
        // an empty string. The text is copied out of the buffer because the next fetch writes over
        // it.
        for (int i = 0; i < n; ++i)
            r.push_back(*da->sqlvar[i].sqlind < 0
                            ? std::nullopt
                            : std::optional<std::string>(buf[static_cast<std::size_t>(i)].data()));
        rows.push_back(std::move(r));
    }
    // The cursor is closed before its SQLDAs are freed and before the statement it runs on is
    // dropped.
    c.A.dbpp_close(&c.Ca, cursor.c_str());
    c.A.free_sqlda(da);
    c.A.free_sqlda(in);
    c.Drop(number);
    return rows;
}

// The nested IFs turn the mode flags and parm_type into one number: 1 for in, 2 for inout, 3 for
// out, 4 for a return value, and 0 when no case fits. A parameter with flags N and Y and parm_type
// 0 skips the first two tests and gives 3.
constexpr const char* kParamList =
    "select parm_name, (if (parm_mode_in='Y' and parm_mode_out='N' and parm_type=0) then 1 else (if "
    "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 2 else (if (parm_mode_in='N' and "
    "parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and parm_mode_out='Y' and "
    "parm_type=4) "
    "then 4 else 0 endif) endif) endif) endif) as parm_type, domain_id as data_type from sys.sysprocedure "
    "pr, "
    "sys.sysprocparm pp, sys.sysuserperms up where pr.proc_id=pp.proc_id and creator=user_id and "
    "proc_name=:proc_name order by pp.proc_id, parm_id";

// The numbering differs from kParamList: here out is 2 and inout is 3. ORDER BY 6 sorts on the
// sixth column, parm_id, so rows come in declaration order. The %s sits inside quotes and has to
// be filled in before the text is sent.
constexpr const char* kDriverParams =
    "select null, null, user_name, proc_name, parm_name, parm_id, (if (parm_mode_in='Y' and "
    "parm_mode_out='N' and "
    "parm_type=0) then 1 else (if (parm_mode_in='N' and parm_mode_out='Y' and parm_type=0) then 2 else (if "
    "(parm_mode_in='Y' and parm_mode_out='Y' and parm_type=0) then 3 else (if (parm_mode_in='N' and "
    "parm_mode_out='Y' and parm_type=4) then 4 else 0 endif) endif) endif) endif) as parm_type, pp.domain_id "
    "as "
    "data_type, (if pp.domain_id=10 then 22 else (if pp.domain_id=12 then 23 else 0 endif) endif) as "
    "sub_type, "
    "sd.domain_name as type_name, pp.width as data_length, pp.width as data_prec, pp.scale as data_scale, 1 "
    "as "
    "data_nullable from sys.sysprocedure sp, sys.sysprocparm pp, sysdomain sd, sys.sysuserperms up where "
    "sp.proc_id=pp.proc_id and pp.domain_id=sd.domain_id and sp.creator=user_id and proc_name='%s' order by "
    "6";

// Puts the name over the two characters of the placeholder. It goes into a quoted literal
// unchanged, so callers pass plain names without quotes.
std::string Driver(const std::string& name) {
    std::string q = kDriverParams;
    q.replace(q.find("%s"), 2, name);
    return q;
}

TEST_F(ProcClient, CatalogListsTheDefinitionAsWrittenAndEveryParameter) {
    // Mixed case, line breaks and a comment inside the body are there on purpose: a catalog that
    // stored a rebuilt or trimmed text would fail the comparison below.
    const std::string text = "create function Calc(in a integer, inout b numeric(10,2) default 1.5,\n"
                             "  out c varchar(20), d long varchar) returns bigint\n"
                             "begin\n  set c = 'x'; -- keep this comment\n  return a;\nend";
    ASSERT_EQ(Exec(text), 0) << c.Message();
    ASSERT_EQ(
        Exec("create procedure lister(in n int) result (id int, name varchar(30)) begin select n, 'a'; end"),
        0);
    EXPECT_EQ(QueryWith(c,
                        "select proc_defn from sys.sysprocedure, sys.sysuserperms where creator=user_id and "
                        "proc_name=:proc_name",
                        "Calc"),
              (Rows{{text}}));
    // The function's return value is listed after its parameters, under the function's own name
    // and with type 4. Parameter d has no mode written and counts as in.
    EXPECT_EQ(
        QueryWith(c, kParamList, "Calc"),
        (Rows{{"a", "1", "2"}, {"b", "2", "3"}, {"c", "3", "9"}, {"d", "1", "10"}, {"Calc", "4", "20"}}));
    // Columns of the RESULT clause share the table with the parameters; they fit none of the four
    // cases, so their type comes out as 0.
    EXPECT_EQ(QueryWith(c, kParamList, "lister"),
              (Rows{{"n", "1", "2"}, {"id", "0", "2"}, {"name", "0", "9"}}));
    // Same five rows under the driver's numbering: b changes from 2 to 3 and c from 3 to 2. Only
    // d, with domain 10, gets a sub_type other than 0. For b, numeric(10,2) splits into width 10
    // and scale 2.
    EXPECT_EQ(c.Query(Driver("Calc")), (Rows{{std::nullopt, std::nullopt, "DBA", "Calc", "a", "1", "1", "2",
                                              "0", "integer", "4", "4", "0", "1"},
                                             {std::nullopt, std::nullopt, "DBA", "Calc", "b", "2", "3", "3",
                                              "0", "numeric", "10", "10", "2", "1"},
                                             {std::nullopt, std::nullopt, "DBA", "Calc", "c", "3", "2", "9",
                                              "0", "varchar", "20", "20", "0", "1"},
                                             {std::nullopt, std::nullopt, "DBA", "Calc", "d", "4", "1", "10",
                                              "22", "long varchar", "32767", "32767", "0", "1"},
                                             {std::nullopt, std::nullopt, "DBA", "Calc", "Calc", "5", "4",
                                              "20", "0", "bigint", "8", "8", "0", "1"}}));
    EXPECT_EQ(
        c.Query("select null, null, user_name, user_name+'.'+proc_name, 1, 0, 0 from sys.sysprocedure, "
                "sys.sysuserperms where creator=user_id and proc_name in ('Calc', 'lister') order by 3,4"),
        (Rows{{std::nullopt, std::nullopt, "DBA", "DBA.Calc", "1", "0", "0"},
              {std::nullopt, std::nullopt, "DBA", "DBA.lister", "1", "0", "0"}}));
    // The column name is quoted because DEFAULT is a keyword. The default is kept as its
    // expression text.
    EXPECT_EQ(c.Scalar("select \"default\" from sys.sysprocparm where parm_name = 'b'"), "1.5");
}

TEST_F(ProcClient, CreateAlterReplaceAndDropKeepTheCatalogTrue) {
    // Returns the rows rather than a scalar, so a missing procedure shows as no rows at all.
    auto defn = [&](const std::string& name) {
        return c.Query("select proc_defn from sys.sysprocedure where "
                       "proc_name = '" +
                       name + "'");
    };
    auto parms = [&](const std::string& name) {
        return c.Scalar(
            "select count(*) from sys.sysprocparm pp, sys.sysprocedure p where p.proc_id = pp.proc_id "
            "and proc_name = '" +
            name + "'");
    };
    ASSERT_EQ(Exec("create procedure p(in a int) begin end"), 0);
    EXPECT_EQ(Exec("create procedure p(in a int) begin end"), -110);
    EXPECT_EQ(Exec("create procedure P(in b int, in c int) begin end"), -110); // names ignore case
    // OR REPLACE takes the place of the existing definition: the stored text is the new statement
    // including those words, and the parameter count is 2, not the old one plus two.
    ASSERT_EQ(Exec("create or replace procedure p(in a int, out b int) begin set b = a; end"), 0);
    EXPECT_EQ(defn("p"), (Rows{{"create or replace procedure p(in a int, out b int) begin set b = a; end"}}));
    EXPECT_EQ(parms("p"), "2");
    // ALTER also swaps the parameter rows, from 2 to 1, and the call shows that the new body is
    // the one that runs. The single place binds to the out parameter z.
    ASSERT_EQ(Exec("alter procedure p(out z int) begin set z = 9; end"), 0);
    EXPECT_EQ(parms("p"), "1");
    EXPECT_EQ(Call("call p(?)").out, (std::map<std::string, std::optional<std::string>>{{"z", "9"}}));
    // ALTER does not create: an unknown name answers -265, the same code CALL and DROP give once p
    // is gone.
    EXPECT_EQ(Exec("alter procedure nothere() begin end"), -265);
    ASSERT_EQ(Exec("drop procedure p"), 0);
    EXPECT_EQ(defn("p"), Rows{});
    EXPECT_EQ(parms("p"), "0");
    EXPECT_EQ(Exec("call p(1)"), -265);
    EXPECT_EQ(Exec("drop procedure p"), -265);
    // IF EXISTS turns the -265 of the line above into success.
    EXPECT_EQ(Exec("drop procedure if exists p"), 0);
    // Naming the owner DBA gives the same owner the unqualified creates get, while an owner that
    // isn't a user answers -140.
    ASSERT_EQ(Exec("create function DBA.f() returns int begin return 1; end"), 0);
    EXPECT_EQ(c.Scalar("select user_name from sys.sysprocedure, sys.sysuserperms where creator = user_id and "
                       "proc_name = 'f'"),
              "DBA");
    EXPECT_EQ(Exec("create procedure nobody.q() begin end"), -140);
}

TEST_F(ProcClient, MalformedDefinitionsAnswerSyntaxErrors) {
    // One fault per text, such as a missing type, a repeated parameter name, an unclosed loop or
    // block, a function without RETURNS, or words after the final END. The EXTERNAL NAME form is
    // what the catalog shows for native procedures, yet a client may not create one with it.
    const std::vector<std::string> bad = {
        "create procedure",
        "create procedure p(",
        "create procedure p(in a) begin end",
        "create procedure p(in a int, in a int) begin end",
        "create procedure p() begin set x = ; end",
        "create procedure p() begin if 1 = 1 then select 1; end",
        "create procedure p() begin while 1 = 1 loop end",
        "create procedure p() begin begin end",
        "create function f(a int) begin return 1; end",
        "create procedure p() result (a) begin end",
        "create procedure p() begin message 'x' type loud to client; end",
        "create procedure p() begin declare c cursor select 1; end",
        "create procedure p() external name 'native'",
        "create procedure p() begin end trailing words",
    };
    for (const auto& text : bad) {
        const int rc = Exec(text);
        EXPECT_LT(rc, 0) << text;
        // A negative code alone isn't enough; -300 is ruled out so that the error has to be a more
        // specific one.
        EXPECT_NE(rc, -300) << text;
    }
    // The texts that get as far as a name use p or f, so a count of 0 shows that no rejected
    // definition left a row behind.
    EXPECT_EQ(c.Scalar("select count(*) from sys.sysprocedure where proc_name in ('p', 'f')"), "0");
}

} // namespace
} // namespace enginetest
