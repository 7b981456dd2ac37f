// Procedures and functions at the C interface: a table of definitions and calls (every parameter
// mode, defaults, named arguments, functions, loops, branches, nested calls, errors inside a body)
// run the way the components run them, with the outputs read back by name.
#include <gtest/gtest.h>

#include <random>

#include "proc_ProcClient.h"

namespace enginetest {
namespace {

using Out = std::map<std::string, std::optional<std::string>>;

// Runs SQL procedures, functions and compound statements through ProcClient and compares their
// outputs, codes and effects on tables. The main part is a table in which each entry gives set-up
// statements, one call, its inputs and the expected result; ProcTable turns each entry into a test
// of its own. The tests after it need more than one call can show: describe flags, other
// connections, option settings, messages or randomly damaged texts. Every test gets a new fixture
// object, so the entries can reuse names such as p and t without dropping them.
struct ProcCase {
    const char* what;
    // Run in order, and each must answer 0, even where the body is meant to fail later. In the
    // dml_in_body_and_return_status entry the call with 5 inserts 0 to 4 and deletes 0, so the
    // returned count is 4.
    std::vector<const char*> setup;
    // A leading "? =" adds a place for the return value, which comes back under the name of the
    // function or procedure. Arguments can be literals, places or named, and parameters with a
    // default can be left out.
    const char* call;
    // Values for the places that take input, in the order of the places in the text. For call p(b
    // = 'y', r = ?, a = ?) the single input x goes to a, because r is output-only, and the result
    // is x-y.
    std::vector<std::optional<std::string>> inputs;
    // Compared exactly. A negative value is the code of the statement that failed inside the body,
    // such as -193 for a duplicate key, or of the call itself, such as -154 for too many
    // arguments.
    int code;
    // Values are text, so numeric results show their scale and rounding. 1.25 * 2.5 = 3.125 reads
    // as 3.13 in a numeric(10, 2), 2.5 / 4 = 0.625 as 0.63, and 1.25 + 2.5 = 3.75 as 3.8 in a
    // numeric(10, 1).
    Out out; // checked when code is 0
};

// The list is built on first use and kept for the whole run, so the reference stays valid and does
// not depend on the order in which globals are initialised. One entry shows a rule that is easily
// missed: in column_hides_a_variable_of_its_name, k = k inside the query compares the column with
// itself and counts both rows, while the k outside the subquery is the parameter 1, which gives 20
// + 1 = 21. In the VALUES list of the entry after it no column is in scope, so there k is the
// variable.
const std::vector<ProcCase>& Cases() {
    static const std::vector<ProcCase> cases = {
        {"in_out_inout",
         {"create procedure p(in a int, out b int, inout c int) begin set b = a * 2; set c = c + a; end"},
         "call p(?, ?, ?)",
         {"3", "10"},
         0,
         {{"b", "6"}, {"c", "13"}}},
        {"default_for_omitted_argument",
         {"create procedure p(in a int default 5, out r int) begin set r = a + 1 end"},
         "call p(r = ?)",
         {},
         0,
         {{"r", "6"}}},
        {"named_arguments_in_any_order",
         {"create procedure p(in a varchar(10), in b varchar(10), out r varchar(30)) begin set r = a || '-' "
          "|| b end"},
         "call p(b = 'y', r = ?, a = ?)",
         {"x"},
         0,
         {{"r", "x-y"}}},
        {"function_with_default",
         {"create function f(a int, b int default 10) returns int begin return a + b end"},
         "? = call f(?)",
         {"5"},
         0,
         {{"f", "15"}}},
        {"function_while_loop",
         {"create function fact(n int) returns bigint begin declare r bigint = 1; while n > 1 loop set r = r "
          "* n; "
          "set n = n - 1; end loop; return r; end"},
         "? = call fact(?)",
         {"20"},
         0,
         {{"fact", "2432902008176640000"}}},
        {"if_elseif_else_negative",
         {"create function sgn(x int) returns varchar(10) begin if x < 0 then return 'neg'; elseif x = 0 "
          "then "
          "return 'zero'; else return 'pos'; end if; end"},
         "? = call sgn(?)",
         {"-4"},
         0,
         {{"sgn", "neg"}}},
        {"if_elseif_else_zero",
         {"create function sgn(x int) returns varchar(10) begin if x < 0 then return 'neg'; elseif x = 0 "
          "then "
          "return 'zero'; else return 'pos'; end if; end"},
         "? = call sgn(?)",
         {"0"},
         0,
         {{"sgn", "zero"}}},
        {"string_plus_and_if_expression",
         {"create function shout(a varchar(10)) returns varchar(20) begin return if a is null then 'none' "
          "else a + "
          "'!' endif end"},
         "? = call shout(?)",
         {"hey"},
         0,
         {{"shout", "hey!"}}},
        {"nested_call_out_into_local",
         {"create procedure sq(in a int, out b int) begin set b = a * a end",
          "create procedure outer_p(in a int, out c int) begin declare t int; call sq(a, t); set c = t + 1; "
          "end"},
         "call outer_p(4, ?)",
         {},
         0,
         {{"c", "17"}}},
        {"loop_with_leave",
         {"create procedure p(out n int) begin set n = 0; loop set n = n + 1; if n >= 7 then leave; end if; "
          "end "
          "loop; end"},
         "call p(?)",
         {},
         0,
         {{"n", "7"}}},
        {"select_into_from_table",
         {"create table t (k int primary key, v varchar(10))", "insert into t values (1, 'a')",
          "insert into t values (2, 'b')",
          "create procedure p(in key int, out cnt int, out val varchar(10)) begin select count(*) into cnt "
          "from t; "
          "select v into val from t where k = key; end"},
         "call p(?, ?, ?)",
         {"2"},
         0,
         {{"cnt", "2"}, {"val", "b"}}},
        {"dml_in_body_and_return_status",
         {"create table t (k int primary key)",
          "create procedure p(in n int) begin declare i int = 0; while i < n loop insert into t values (i); "
          "set i = i "
          "+ 1; end loop; delete from t where k = 0; return (select count(*) from t); end"},
         "? = call p(?)",
         {"5"},
         0,
         {{"p", "4"}}},
        {"connection_variable_set_in_body",
         {"create variable cv int", "create procedure p() begin set cv = 41 + 1 end",
          "create procedure q(out r int) begin call p(); set r = cv end"},
         "call q(?)",
         {},
         0,
         {{"r", "42"}}},
        {"for_loop_over_rows_with_leave",
         {"create table t (k int, v varchar(5))", "insert into t values (1, 'a')",
          "insert into t values (2, 'b')", "insert into t values (3, 'c')", "insert into t values (4, 'd')",
          "create procedure p(out total int, out s varchar(50)) begin set total = 0; set s = ''; "
          "for r as c cursor for select k, v from t order by k do set total = total + k; set s = s || v; "
          "if k = 3 then leave; end if; delete from t where k = 4; end for r; end"},
         "call p(?, ?)",
         {},
         0,
         {{"total", "6"}, {"s", "abc"}}},
        {"exception_handler_takes_the_error",
         {"create table t (k int primary key)",
          "create procedure p(out r varchar(40)) begin insert into t values (1); begin insert into t values "
          "(1); "
          "set r = 'not reached'; exception when others then set r = 'caught ' || sqlcode; end; end"},
         "call p(?)",
         {},
         0,
         {{"r", "caught -193"}}},
        {"exception_handler_resignals",
         {"create table t (k int primary key)", "create procedure p() begin insert into t values (1); insert "
                                                "into t values (1); exception when others "
                                                "then message 'seen' to client; resignal; end"},
         "call p()",
         {},
         -193,
         {}},
        {"leave_a_label_leaves_the_outer_loop",
         {"create procedure p(out n int, out m int) begin set n = 0; set m = 0; outer_l: loop set n = n + 1; "
          "inner_l: loop set m = m + 1; if m >= 3 * n then leave inner_l; end if; if m >= 5 then leave outer_l; "
          "end if; end loop inner_l; end loop outer_l; end"},
         "call p(?, ?)",
         {},
         0,
         {{"n", "2"}, {"m", "5"}}},
        {"iterate_a_labelled_while",
         {"create procedure p(out s int) begin declare i int = 0; set s = 0; lbl: while i < 10 loop "
          "set i = i + 1; if mod(i, 2) = 0 then iterate lbl; end if; set s = s + i; end loop lbl; end"},
         "call p(?)",
         {},
         0,
         {{"s", "25"}}},
        {"iterate_the_outer_loop_from_an_inner_one",
         {"create procedure p(out s varchar(40)) begin declare i int = 0; declare j int; set s = ''; "
          "o: while i < 3 loop set i = i + 1; set j = 0; loop set j = j + 1; if j = 2 then iterate o; end if; "
          "set s = s || i || j; end loop; end while; end"},
         "call p(?)",
         {},
         0,
         {{"s", "112131"}}},
        {"labelled_for_iterates_and_leaves",
         {"create table t (k int)", "insert into t values (1)", "insert into t values (2)",
          "insert into t values (3)", "insert into t values (4)", "insert into t values (5)",
          "create procedure p(out total int) begin set total = 0; rows_l: for r as c cursor for select k from t "
          "order by k do if k = 2 then iterate rows_l; end if; if k = 4 then leave rows_l; end if; "
          "set total = total + k; end for rows_l; end"},
         "call p(?)",
         {},
         0,
         {{"total", "4"}}},
        {"leave_a_labelled_block",
         {"create procedure p(out r int) begin blk: begin set r = 1; leave blk; set r = 2; end blk; "
          "set r = r + 10; end"},
         "call p(?)",
         {},
         0,
         {{"r", "11"}}},
        {"label_written_against_its_loop",
         {"create procedure p(out n int) begin set n = 0; lbl:loop set n = n + 1; if n = 3 then leave lbl; "
          "end if; end loop lbl; end"},
         "call p(?)",
         {},
         0,
         {{"n", "3"}}},
        {"declare_several_names_with_one_default",
         {"create procedure p(out r int, out s int) begin declare a, b, c int = 7; declare x, y varchar(5); "
          "set b = b + 1; set r = a + b + c; set s = if x is null and y is null then 1 else 0 endif; end"},
         "call p(?, ?)",
         {},
         0,
         {{"r", "22"}, {"s", "1"}}},
        {"declare_list_converts_the_default",
         {"create procedure p(out r varchar(20)) begin declare a, b numeric(5, 2) default 1.5; "
          "set r = a || '/' || b; end"},
         "call p(?)",
         {},
         0,
         {{"r", "1.50/1.50"}}},
        // NUMERIC variables hold their exact digits; the operators read them as numbers, || as the
        // digits with their scale.
        {"numeric_variables_add_and_subtract_as_numbers",
         {"create procedure p(out r numeric(10, 2), out s numeric(10, 2), out t numeric(10, 2), out u varchar(20)) "
          "begin declare a, b numeric(10, 2); set a = 1; set b = 1.5; set r = a + b; set s = a - b - 1; "
          "set t = a + 2 + b; set u = a || '+' || b; end"},
         "call p(?, ?, ?, ?)",
         {},
         0,
         {{"r", "2.50"}, {"s", "-1.50"}, {"t", "4.50"}, {"u", "1.00+1.50"}}},
        {"numeric_variables_multiply_divide_and_round_to_the_scale",
         {"create procedure p(out r numeric(10, 2), out s numeric(10, 2), out t numeric(10, 1)) begin "
          "declare a numeric(10, 2) = 1.25; declare b numeric(10, 3) = 2.5; set r = a * b; set s = b / 4; "
          "set t = a + b; end"},
         "call p(?, ?, ?)",
         {},
         0,
         {{"r", "3.13"}, {"s", "0.63"}, {"t", "3.8"}}},
        {"numeric_variables_compare_as_numbers",
         {"create procedure p(out r varchar(40)) begin declare a numeric(10, 2) = 1; declare b numeric(10, 2) = 10; "
          "declare i int = 0; set r = ''; "
          "if a > 2 then set r = r || 'gt2 '; else set r = r || 'le2 '; end if; "
          "if a < b then set r = r || 'a<b '; end if; "
          "if b = 10 then set r = r || 'b=10 '; end if; "
          "if a in (1, 3) then set r = r || 'in '; end if; "
          "if a between 0.5 and 1.5 then set r = r || 'btw '; end if; "
          "if 9 < b then set r = r || '9<b '; end if; "
          "if a not in (2) and not (b) > 11 and a + b > 10.5 then set r = r || 'not '; end if; "
          "set r = r || (case a when 1 then 'w1 ' else 'w? ' end); "
          "case b when 10 then set r = r || 'c10 '; else set r = r || 'c? '; end case; "
          "while i < b loop set i = i + 3; end loop; set r = r || i; end"},
         "call p(?)",
         {},
         0,
         {{"r", "le2 a<b b=10 in btw 9<b not w1 c10 12"}}},
        {"numeric_function_arguments_add_and_the_value_keeps_its_scale",
         {"create function f(a numeric(10, 2), b numeric(10, 2)) returns numeric(10, 2) begin return a + b end",
          "create procedure p(out r varchar(20), out s numeric(12, 2)) begin "
          "select f(1, 1.5) || '' into r; set s = f(2, 0.25); end"},
         "call p(?, ?)",
         {},
         0,
         {{"r", "2.50"}, {"s", "2.25"}}},
        {"error_declare_list_default_that_does_not_convert",
         {"create procedure p() begin declare a, b int = 'abc'; end"},
         "call p()",
         {},
         -157,
         {}},
        {"call_assigns_the_return_value",
         {"create procedure tri(in a int, in b int default 0) begin return a * 3 - b end",
          "create procedure none_back() begin end",
          "create function f(x int) returns int begin return x + 100 end",
          "create procedure p(out r int, out k int, out z int, out v int) begin r = call tri(4); "
          "k = call tri(b = 2, a = 10); z = call none_back(); set v = f(r); end"},
         "call p(?, ?, ?, ?)",
         {},
         0,
         {{"r", "12"}, {"k", "28"}, {"z", "0"}, {"v", "112"}}},
        {"error_call_assigned_to_an_unknown_variable",
         {"create procedure tri(in a int) begin return a end",
          "create procedure p() begin nowhere = call tri(1); end"},
         "call p()",
         {},
         -260,
         {}},
        {"error_keyword_argument_not_a_parameter",
         {"create procedure q(in a int) begin end", "create procedure p() begin call q(c = 1); end"},
         "call p()",
         {},
         -260,
         {}},
        {"case_statement_with_an_operand",
         {"create procedure p(in x int, out r varchar(20)) begin set r = 'start'; case x + 1 when 1 then "
          "set r = 'one'; when 2 then set r = 'two'; set r = r || '!'; else set r = 'other'; end case; end"},
         "call p(?, ?)",
         {"1"},
         0,
         {{"r", "two!"}}},
        {"case_statement_null_operand_takes_the_else",
         {"create procedure p(in x int, out r varchar(20)) begin case x when 1 then set r = 'one'; "
          "else set r = 'else'; end case; end"},
         "call p(?, ?)",
         {std::nullopt},
         0,
         {{"r", "else"}}},
        {"case_statement_without_a_match_runs_nothing",
         {"create procedure p(in x int, out r varchar(20)) begin set r = 'kept'; case x when 1 then "
          "set r = 'one'; end case; end"},
         "call p(?, ?)",
         {"5"},
         0,
         {{"r", "kept"}}},
        {"searched_case_statement_first_true_branch",
         {"create procedure p(in x int, out r varchar(20)) begin case when x < 0 then set r = 'neg'; "
          "when x < 10 then set r = case when x = 0 then 'zero' else 'small' end; when x < 5 then "
          "set r = 'never'; else set r = 'big'; end case; end"},
         "call p(?, ?)",
         {"3"},
         0,
         {{"r", "small"}}},
        {"exec_and_execute_with_positional_and_named_arguments",
         {"create table t (k int)", "create procedure q(in a int, in b int default 100) begin "
          "insert into t values (a + b) end",
          "create procedure p(out r int) begin exec q 1, 2; execute q @a = 5; "
          "select sum(k) into r from t; end"},
         "call p(?)",
         {},
         0,
         {{"r", "108"}}},
        {"select_assigns_at_variables",
         {"create table t (k int, v varchar(5))", "insert into t values (1, 'a')", "insert into t values (2, 'b')",
          "create procedure p(out r int, out s varchar(10), out n int) begin declare @x int; declare @y varchar(5); "
          "select @x = 40 + 2; set r = @x; select @y = v, @x = k * 10 from t where k = 2; "
          "set s = @y || @x; select @x = k from t where k = 9; set n = @x; end"},
         "call p(?, ?, ?)",
         {},
         0,
         {{"r", "42"}, {"s", "b20"}, {"n", "20"}}},
        {"error_select_assigns_from_more_than_one_row",
         {"create table t (k int)", "insert into t values (1)", "insert into t values (2)",
          "create procedure p() begin declare @x int; select @x = k from t; end"},
         "call p()",
         {},
         -185,
         {}},
        {"iterate_a_while_from_inside_a_for_and_a_handled_block",
         {"create table t (k int primary key)", "insert into t values (1)", "insert into t values (2)",
          "create procedure p(out s varchar(40)) begin declare i int = 0; set s = ''; w: while i < 3 loop "
          "set i = i + 1; for r as c cursor for select k from t order by k do begin if k = i then "
          "iterate w; end if; insert into t values (1); exception when others then set s = s || 'x'; end; "
          "set s = s || i || k; end for; set s = s || '|'; end loop w; end"},
         "call p(?)",
         {},
         0,
         {{"s", "x21x31x32|"}}},
        {"return_from_inside_labelled_loops",
         {"create function f(n int) returns int begin declare i int = 0; o: loop i: loop set i = i + 1; "
          "if i = n then return i * 10; end if; if i > 100 then leave o; end if; end loop i; end loop o; "
          "return -1; end"},
         "? = call f(?)",
         {"7"},
         0,
         {{"f", "70"}}},
        {"column_hides_a_variable_of_its_name",
         {"create table t (k int, v int)", "insert into t values (1, 10)", "insert into t values (2, 20)",
          "create procedure p(in k int, out n int, out m int) begin select count(*) into n from t where k = "
          "k; "
          "set m = (select max(v) from t) + k; end"},
         "call p(?, ?, ?)",
         {"1"},
         0,
         {{"n", "2"}, {"m", "21"}}},
        {"insert_values_take_the_variable",
         {"create table t (k int, v int)",
          "create procedure p(in k int, out n int) begin insert into t (k, v) values (k, k * 10); "
          "select count(*) into n from t where v = 30; end"},
         "call p(?, ?)",
         {"3"},
         0,
         {{"n", "1"}}},
        {"explicit_cursor_fetched_in_a_loop",
         {"create table t (k int, v varchar(5))", "insert into t values (1, 'a')",
          "insert into t values (2, 'b')", "insert into t values (3, 'c')",
          "create procedure p(out s varchar(20), out n int) begin declare kk int; declare vv varchar(5); "
          "declare c no scroll cursor for select k, v from t order by k; set s = ''; set n = 0; open c; "
          "loop fetch next c into kk, vv; if sqlcode <> 0 then leave; end if; set s = s || vv; set n = n + "
          "kk; "
          "end loop; close c; end"},
         "call p(?, ?)",
         {},
         0,
         {{"s", "abc"}, {"n", "6"}}},
        {"fetch_past_the_end_sets_sqlstate",
         {"create table t (k int)", "insert into t values (5)",
          "create procedure p(out st char(5), out x int) begin declare c cursor for select k from t; open c; "
          "fetch c into x; fetch c into x; set st = sqlstate; end"},
         "call p(?, ?)",
         {},
         0,
         {{"st", "02000"}, {"x", "5"}}},
        {"error_fetch_from_a_cursor_not_open",
         {"create procedure p() begin declare x int; declare c cursor for select 1; fetch c into x; end"},
         "call p()",
         {},
         -180,
         {}},
        {"error_duplicate_key_inside_body",
         {"create table t (k int primary key)",
          "create procedure p() begin insert into t values (1); insert into t values (1); end"},
         "call p()",
         {},
         -193,
         {}},
        {"error_unknown_table_inside_body",
         {"create procedure p(out n int) begin select count(*) into n from no_such_table end"},
         "call p(?)",
         {},
         -141,
         {}},
        {"error_unknown_variable",
         {"create procedure p() begin set nowhere = 1 end"},
         "call p()",
         {},
         -260,
         {}},
        {"error_select_into_more_than_one_row",
         {"create table t (k int)", "insert into t values (1)", "insert into t values (2)",
          "create procedure p(out n int) begin select k into n from t end"},
         "call p(?)",
         {},
         -185,
         {}},
        {"error_syntax_inside_a_body_statement",
         {"create variable x int", "create procedure p() begin set x = 1 set y = 2; end"},
         "call p()",
         {},
         -131,
         {}},
        {"error_recursion_is_limited", {"create procedure p() begin call p() end"}, "call p()", {}, -274, {}},
        {"error_unknown_procedure", {}, "call nothing_here()", {}, -265, {}},
        {"error_too_many_arguments",
         {"create procedure p(in a int) begin end"},
         "call p(1, 2)",
         {},
         -154,
         {}},
        {"error_conversion_of_argument",
         {"create procedure p(in a int, out b int) begin set b = a end"},
         "call p(?, ?)",
         {"abc"},
         -157,
         {}},
    };
    // Two label entries are worth tracing. In leave_a_label_leaves_the_outer_loop the pass with n
    // = 1 leaves the inner loop at m = 3; with n = 2, m reaches 5 before 6, so the outer loop ends
    // with 2 and 5. In iterate_a_while_from_inside_a_for_and_a_handled_block, i = 1 meets k = 1 at
    // once and adds nothing, i = 2 adds x21 before k = 2, and i = 3 adds x31 and x32 and then the
    // bar. Each x comes from the handler that takes the duplicate key.
    return cases;
}

// Joins the connected fixture with one table entry, so a failing entry leaves nothing behind for
// the next.
class ProcTable : public ProcClient, public ::testing::WithParamInterface<ProcCase> {};

// The assertions on set-up and code are fatal, because outputs mean nothing once either has gone
// wrong. For an expected error the matching code is the whole check.
TEST_P(ProcTable, CallGivesTheOutputsOrTheCodeOfTheFailingStatement) {
    const ProcCase& pc = GetParam();
    for (const char* s : pc.setup)
        ASSERT_EQ(Exec(s), 0) << s << ": " << c.Message();
    // Errors inside a body belong to this call and not to the CREATE. A procedure that reads
    // no_such_table is created with code 0 and gives its -141 when it runs here.
    const CallResult r = Call(pc.call, pc.inputs);
    ASSERT_EQ(r.code, pc.code) << c.Message();
    if (pc.code == 0) {
        // The maps are compared as a whole, so a missing or an additional output fails as well as
        // a wrong value. An assignment that finds no row also shows up here: in
        // select_assigns_at_variables the query for k = 9 returns nothing, so @x keeps 2 * 10 and
        // n is 20.
        EXPECT_EQ(r.out, pc.out);
    }
}

// The entry's name becomes part of the test name, so it has to be unique in the table and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Procedures, ProcTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.what); });

// A compound statement sent as it is knows labels as a body does.
TEST_F(ProcClient, LabelsInACompoundStatementSentAsItIs) {
    ASSERT_EQ(Exec("create table t (k int)"), 0) << c.Message();
    // For i = 1, 2 and 3 the inner loop stores i * 10 + 1; at j = 2 the ITERATE goes back to the
    // outer loop before a second insert. The table then holds 11, 21 and 31, which gives count 3,
    // sum 63 and maximum 31. At i = 4 the outer loop is left.
    ASSERT_EQ(Exec("begin declare i, j int = 0; outer_l: loop set i = i + 1; if i > 3 then leave outer_l; end if; "
                   "set j = 0; inner_l: while j < 5 loop set j = j + 1; if j = 2 then iterate outer_l; end if; "
                   "insert into t values (i * 10 + j); end loop inner_l; end loop outer_l; end"),
              0)
        << c.Message();
    EXPECT_EQ(c.Scalar("select count(*) || ':' || sum(k) || ':' || max(k) from t"), "3:63:31");
    // A LEAVE has to name a label of a statement around it; any other name is a syntax error.
    EXPECT_EQ(Exec("begin l: loop leave nowhere; end loop l; end"), -131);
}

// What bodies do not know yet fails with a syntax error (or, for a statement the engine does not
// know at all, an invalid statement), at CREATE or when the statement runs; never does it run
// with another meaning. Each text defines p(), called without arguments.
TEST_F(ProcClient, UnknownBodyConstructsAreSyntaxErrorsNotMisread) {
    // Most of the texts insert into this table if they are read with another meaning, so the count
    // at the end exposes a body that ran.
    ASSERT_EQ(Exec("create table t (k int)"), 0) << c.Message();
    ASSERT_EQ(Exec("create procedure q(in a int) begin insert into t values (a) end"), 0) << c.Message();
    // Several texts are one step away from a form that the Transact-SQL test further down accepts:
    // a BEGIN without its END, an END without a BEGIN, an IF with no statement before ELSE, a
    // BREAK outside a loop. The SQLSTATE '9900' has four characters, where the accepted '99001'
    // has five.
    const char* texts[] = {
        // exceptions that were never declared
        "create procedure p() begin signal user_error; insert into t values (1); end",
        "create procedure p() begin insert into t values (1); exception when dup_key then "
        "insert into t values (2); end",
        "create procedure p() begin declare e exception for sqlstate '9900'; signal e; end",
        "create procedure p() begin raiserror 'bad'; insert into t values (1); end",
        "create procedure p() as begin declare @x int select @x = 5 insert into t values (@x)",
        "create procedure p @a int = 1 as insert into t values (@a) end",
        "create procedure p @a int as if @a = 1 else insert into t values (@a)",
        "create procedure p @a int as begin break end",
        "create procedure p() begin declare @x int; select @x = 1, 2; insert into t values (@x); end",
        "create procedure p() begin declare x int = 1; if x = 1 begin insert into t values (1) end "
        "else insert into t values (2); end",
        "create procedure p() begin declare x int = 0; while x < 1 set x = x + 1; "
        "insert into t values (x); end",
    };
    for (const char* text : texts) {
        (void)Exec("drop procedure if exists p");
        // The error may come at either moment. If the CREATE already fails, its code is judged; if
        // it succeeds, the call has to fail. This leaves the engine free to check a body early or
        // late.
        const int created = Exec(text);
        const int code = created != 0 ? created : Call("call p()").code;
        EXPECT_TRUE(code == -131 || code == -130) << text << ": " << code << " " << c.Message();
    }
    // Some bodies begin with a sound insert, such as the one that names dup_key. The table must be
    // empty all the same, so the error has to come before that insert runs or its work has to be
    // undone.
    EXPECT_EQ(c.Scalar("select count(*) from t"), "0"); // no body ran a statement of its own
}

// A CALL's OUT date and a SELECT's date read into text variables by dbpp_execute_into come as the
// connection's pictures write them, as a fetch's do.
TEST_F(ProcClient, DatesIntoTextVariablesFollowTheConnectionsPictures) {
    ASSERT_EQ(Exec("create table d (k int primary key, v date, w timestamp)"), 0) << c.Message();
    // A day and a month below 10 and an hour after noon make the effect of the pictures visible:
    // leading zeros and the 12-hour clock.
    ASSERT_EQ(Exec("insert into d values (1, '2024-03-05', '2024-03-05 16:07:08')"), 0) << c.Message();
    ASSERT_EQ(Exec("create procedure dates(out a date, out b timestamp) begin "
                   "select v, w into a, b from d where k = 1; end"),
              0)
        << c.Message();
    // Dd and Mm, a capital followed by a small letter, drop the leading zero, so 2024-03-05 is
    // written 5.3.2024.
    ASSERT_EQ(Exec("set temporary option date_format = 'Dd.Mm.YYYY'"), 0) << c.Message();
    // Mmm gives Mar, hh together with aa turns 16 into 04 and PM, and nn stands for the minutes.
    // The 8 seconds of the value do not appear, as the picture has no part for them.
    ASSERT_EQ(Exec("set temporary option timestamp_format = 'Mmm Dd hh:nn aa'"), 0) << c.Message();
    // Call binds each output as a string, so the engine has to turn the date and the timestamp
    // into text here.
    const CallResult call = Call("call dates(?, ?)");
    ASSERT_EQ(call.code, 0) << c.Message();
    EXPECT_EQ(call.out.at("a"), "5.3.2024");
    EXPECT_EQ(call.out.at("b"), "Mar 5 04:07 PM");
    // A plain SELECT goes the same way through dbpp_execute_into, with the column names as keys
    // instead of the parameter names. Both routes must write the same text.
    const CallResult row = Call("select v, w from d where k = 1");
    ASSERT_EQ(row.code, 0) << c.Message();
    EXPECT_EQ(row.out.at("v"), "5.3.2024");
    EXPECT_EQ(row.out.at("w"), "Mar 5 04:07 PM");
}

// Transact-SQL bodies (AS, statements without separators, @ names), SIGNAL of a declared exception
// and RAISERROR run as written; each text defines p(), called without arguments, and leaves its rows in t.
TEST_F(ProcClient, TransactSqlBodiesSignalAndRaiserrorRunAsWritten) {
    ASSERT_EQ(Exec("create table t (k int)"), 0) << c.Message();
    struct Case {
        const char* text;
        int code;         // of the call
        const char* rows; // t afterwards, in order, comma-separated
    };
    // The WHILE entry is worth tracing: 1 is stored, 2 is skipped by CONTINUE, 3 is stored and 4
    // ends the loop, which leaves 1,3. The two SIGNAL entries differ in their handler: without one
    // the call answers -297, with one it answers 0 and keeps both rows.
    const Case cases[] = {
        {"create procedure p() as begin declare @x int select @x = 5 insert into t values (@x) end", 0, "5"},
        {"create procedure p() as declare @x int set @x = 5 insert into t values (@x)", 0, "5"},
        {"create procedure p @a int = 1 as begin insert into t values (@a) end", 0, "1"},
        {"create procedure p @a int = 1 as insert into t values (@a)", 0, "1"},
        {"create procedure p (@a int = 2, @b int = 3) as insert into t select @a + @b", 0, "5"},
        {"create procedure p as declare @i int select @i = 0 while @i < 5 begin select @i = @i + 1 "
         "if @i = 2 continue if @i = 4 break insert into t values (@i) end",
         0, "1,3"},
        {"create procedure p as if exists (select * from t) insert into t values (9) else "
         "begin insert into t values (1) insert into t values (2) end",
         0, "1,2"},
        {"create procedure p() begin declare e exception for sqlstate '99001'; signal e; end", -297, "<null>"},
        {"create procedure p() begin declare e exception for sqlstate '99001'; insert into t values (1); "
         "begin signal e; exception when e then insert into t values (2); end; end",
         0, "1,2"},
        // RAISERROR lets the body go on (continue_after_raiserror) and fails the call at its end,
        // undoing what the call did.
        {"create procedure p() begin raiserror 99999 'bad'; insert into t values (1); end", -631, "<null>"},
        {"create procedure p() begin insert into t values (@@error); raiserror 17001 'bad %1!', 7; "
         "insert into t values (@@error); end",
         -631, "<null>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // A delete that finds no row may answer with a positive code, so everything that is not an
        // error is accepted.
        ASSERT_GE(Exec("delete from t"), 0);
        // Makes the empty table the committed state, so that undoing a failed call cannot bring
        // back rows of the entry before.
        ASSERT_EQ(Exec("commit"), 0);
        (void)Exec("drop procedure if exists p");
        ASSERT_EQ(Exec(k.text), 0) << c.Message();
        EXPECT_EQ(Call("call p()").code, k.code) << c.Message();
        // The list follows rowid, so it checks the order of the inserts as well as the values. An
        // empty table gives <null>.
        EXPECT_EQ(c.Scalar("select list(k, ',' order by rowid) from t"), k.rows);
    }
    ASSERT_EQ(Exec("create procedure r() begin raiserror 17001 'value %1! of %2!', 7, 'k'; end"), 0) << c.Message();
    EXPECT_EQ(Exec("call r()"), -631);
    // The arguments replace the numbered marks in order, whatever their type: the number 7 for %1!
    // and the text k for %2!.
    EXPECT_EQ(c.Message(), "RAISERROR executed: value 7 of k");
}

// In the flags, 0x8000 marks a place that returns a value, 0x4000 one that takes a value, and
// 0xC000 one that does both. The flags belong to the place in the call and not just to the
// parameter, as the two successful calls show for c.
TEST_F(ProcClient, DescribeInputMarksEachPlaceWithItsParameterMode) {
    ASSERT_EQ(Exec("create function f(in a int, out b int, inout c varchar(5)) returns int begin set b = a; "
                   "set c = c || '+'; return 7; end"),
              0);
    const CallResult r = Call("? = call f(?, ?, ?, )", {});
    EXPECT_EQ(r.code, -131); // a missing argument is a syntax error, not a crash
    input_flags.clear();
    // Appending '' turns the last argument into an expression, which cannot receive a value, so
    // its place is input only although c is declared INOUT. The new value x+ is still reported
    // among the outputs.
    const CallResult ok = Call("? = call f(?, ?, ? || '')", {"1", "x"});
    ASSERT_EQ(ok.code, 0) << c.Message();
    // the return place and b are output-only; a is input; the third is an expression: input only
    EXPECT_EQ(input_flags, (std::vector<std::uint16_t>{0x8000, 0x4000, 0x8000, 0x4000}));
    EXPECT_EQ(ok.out, (Out{{"f", "7"}, {"b", "1"}, {"c", "x+"}}));
    input_flags.clear();
    // With a bare place for c both directions apply, and the last flag is 0x8000 | 0x4000 =
    // 0xC000.
    const CallResult inout = Call("? = call f(?, ?, ?)", {"2", "y"});
    EXPECT_EQ(input_flags, (std::vector<std::uint16_t>{0x8000, 0x4000, 0x8000, 0xC000}));
    EXPECT_EQ(inout.out, (Out{{"f", "7"}, {"b", "2"}, {"c", "y+"}}));
}

TEST_F(ProcClient, FunctionsRunInOrdinarySql) {
    ASSERT_EQ(Exec("create function add2(a int, b int default 100) returns int begin return a + b; end"), 0);
    ASSERT_EQ(Exec("create table t (k int)"), 0);
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(Exec("insert into t values (" + std::to_string(i) + ")"), 0);
    // For k = 1 the first column is 1 + 10 = 11 and the second uses the default, 1 + 100 = 101.
    // The other rows follow in the same way.
    EXPECT_EQ(c.Query("select add2(k, k * 10), add2(k) from t order by k"),
              (std::vector<Row>{{"11", "101"}, {"22", "102"}, {"33", "103"}}));
    // The values are 101, 102 and 103, so two of the three rows pass the condition.
    EXPECT_EQ(c.Scalar("select count(*) from t where add2(k) > 101"), "2");
    // A second connection sees the function too, and a replaced body at once.
    Client other;
    ASSERT_EQ(other.Connect(db.ConnectString()), 0);
    // Running the function here matters for the next step: this connection has already used the
    // first body when the other one replaces it, and must then answer 1 - 2 = -1 and not the old
    // 3.
    EXPECT_EQ(other.Scalar("select add2(1, 2)"), "3");
    ASSERT_EQ(
        Exec("create or replace function add2(a int, b int default 100) returns int begin return a - b; end"),
        0);
    EXPECT_EQ(other.Scalar("select add2(1, 2)"), "-1");
    ASSERT_EQ(Exec("drop function add2"), 0);
    // Gone for the connection that had it registered and for one that never saw it.
    EXPECT_EQ(other.Exec("select add2(1, 2)"), -265);
    Client fresh;
    ASSERT_EQ(fresh.Connect(db.ConnectString()), 0);
    EXPECT_EQ(fresh.Exec("select add2(1, 2)"), -265);
}

// The function has no end condition, so the engine's own limit has to stop it with -274, both
// through CALL and inside a SELECT.
TEST_F(ProcClient, RecursiveFunctionEndsWithAnErrorNotACrash) {
    ASSERT_EQ(Exec("create function r(n int) returns int begin return r(n + 1); end"), 0);
    EXPECT_EQ(Call("? = call r(?)", {"1"}).code, -274);
    EXPECT_EQ(Exec("select r(1)"), -274);
    // An error inside a function body fails the statement that called it with the body's code.
    ASSERT_EQ(Exec("create table t (k int primary key)"), 0);
    ASSERT_EQ(Exec("create function ins(k int) returns int begin insert into t values (k); return k; end"),
              0);
    EXPECT_EQ(Exec("select ins(1)"), 0);
    // The first call has stored key 1 in this same transaction, so the second fails with the -193
    // of the INSERT in the body and not with a general error for the SELECT.
    EXPECT_EQ(Exec("select ins(1)"), -193);
    EXPECT_EQ(c.Scalar("select r(1) from dummy where 1 = 0"), "<none>");
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

TEST_F(ProcClient, CallFormsWithoutParenthesesAndWithConnectionVariables) {
    // The call forms below have no output place, so the procedure reports its product through this
    // connection variable.
    ASSERT_EQ(Exec("create variable v int"), 0);
    ASSERT_EQ(Exec("create procedure p(in a int default 2, in b int default 3) begin set v = a * b; end"), 0);
    // The order of the entries matters. The last one reads v itself, which the entry before has
    // left at 2 * 10 = 20, so it computes 21 * 20 = 420. In the others a missing argument takes
    // its default, as in execute p 5 with 5 * 3 = 15.
    const std::vector<std::pair<std::string, std::string>> forms = {{"call p", "6"},
                                                                    {"call p()", "6"},
                                                                    {"exec p 6, 7", "42"},
                                                                    {"execute p 5", "15"},
                                                                    {"call dba.p(b = 10)", "20"},
                                                                    {"call p(v + 1, v)", "420"}};
    for (const auto& [text, want] : forms) {
        ASSERT_EQ(Exec(text), 0) << text << ": " << c.Message();
        EXPECT_EQ(c.Scalar("select v"), want) << text;
    }
    // These calls go wrong in different ways and must be told apart: -131 for text after the call
    // or a missing parenthesis, -154 for an argument given twice, -260 for an unknown parameter
    // name and -265 for a procedure that does not exist under that owner.
    EXPECT_EQ(Exec("call p(1, 2) extra"), -131);
    EXPECT_EQ(Exec("call p(1, 2"), -131);
    EXPECT_EQ(Exec("call p(a = 1, a = 2)"), -154);
    EXPECT_EQ(Exec("call p(zz = 1)"), -260);
    EXPECT_EQ(Exec("call nobody.p()"), -265);
}

// Needs neither a database nor a connection: each library is loaded by its file name and asked for
// the export that the fixture's SetUp also depends on.
TEST(ProcGenerations, EveryGenerationExportsResume) {
    for (const char* file :
         {"libdblib17.so", "libdblib12.so", "libdblib7.so", "libdblib6.so", "libdbl50t.so", "libdbl40t.so"}) {
        Library lib(file);
        // Fatal, because looking for a symbol in a library that did not load says nothing; the
        // files after it are then not tried either.
        ASSERT_TRUE(lib.Loaded()) << lib.Error;
        EXPECT_NE(lib.Symbol("dbpp_resume"), nullptr) << file;
    }
}

} // namespace
} // namespace enginetest

namespace enginetest {
namespace {

// Damages seven seed texts at random and runs each result. An ordinary error or a success is
// accepted, an internal error is not, and the connection has to work at the end.
TEST_F(ProcClient, MangledDefinitionsAndCallsNeverCrash) {
    ASSERT_EQ(Exec("create table t (k int primary key, v varchar(10))"), 0);
    // Both definitions use CREATE OR REPLACE, so they can be drawn again and again. The calls can
    // also come up before a definition has succeeded or after a damaged one has replaced it, which
    // adds states that a fixed order would miss.
    const std::vector<std::string> seeds = {
        "create or replace procedure fz(in a int default 1, out b varchar(10)) result (x int) begin declare "
        "i int = 0; "
        "while i < a loop set i = i + 1; if i = 2 then leave; end if; end loop; select i; set b = 'x' || i; "
        "insert into t values (i, b); message 'm' || i type info to client; end",
        "create or replace function fy(a int) returns int begin return if a > 0 then a else fy(a + 1) endif; "
        "end",
        "call fz(2, ?)",
        "? = call fy(?)",
        "call fz(a = 3)",
        "select fy(k) from t",
        "begin call fz(1); end"};
    // The seed is fixed and the generator's sequence is set by the C++ standard, so each run
    // builds the same texts and a failure can be repeated.
    std::mt19937 rng(11);
    // Fragments that disturb brackets, quotes and the nesting of blocks. The empty one adds just
    // the two spaces put around each piece.
    const std::string pieces[] = {"(",     ")", ";", "end", "if", "then", "loop",
                                  "begin", "'", ",", "?",   "=",  ":x",   ""};
    for (int round = 0; round < 400; ++round) {
        std::string text = seeds[rng() % seeds.size()];
        // Gives 0, 1 or 2 edits. About a third of the texts thus run undamaged, so that the
        // procedure and the function come into being and the calls have something to run.
        const int edits = static_cast<int>(rng() % 3);
        // An earlier edit can leave the text empty, and the test for that protects the remainder
        // below from a division by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = rng() % text.size();
            switch (rng() % 3) {
            case 0:
                // Removes between 1 and 8 characters; near the end of the text erase takes what is
                // left.
                text.erase(at, 1 + rng() % 8);
                break;
            case 1:
                text.insert(at, " " + pieces[rng() % std::size(pieces)] + " ");
                break;
            default:
                // Cuts off everything from this position. At position 0 nothing remains, and the
                // empty text is still sent to the engine.
                text.resize(at);
                break;
            }
        }
        const int rc = Exec(text);
        EXPECT_NE(rc, -300) << text << ": " << c.Message(); // never an internal error
        // A failed text may have done part of its work, so it is rolled back before the next
        // round, and the rollback itself has to succeed. Positive codes are not errors and skip
        // this.
        if (rc < 0) {
            EXPECT_EQ(c.Rollback(), 0);
        }
    }
    // After 400 rounds a simple query must still give its result, which shows that the connection
    // has survived the damaged texts.
    EXPECT_EQ(c.Scalar("select 1"), "1");
}

} // namespace
} // namespace enginetest
