// The SQL Anywhere dialect front end: classifies one statement of SQL Anywhere text and rewrites
// what differs for SQLite (IF expressions, + on strings, TOP/START AT, SYS. names, host variables,
// connection variables, type names, DEFAULT AUTOINCREMENT) or lifts engine statements into fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asaengine::sql {

// New kinds are appended at the end so that code switching on the older ones keeps working.
enum class StatementKind : std::uint8_t {
    Query,          // SELECT / WITH: sqlite_sql yields rows
    Insert,
    Update,
    Delete,
    Ddl,            // CREATE/DROP/ALTER TABLE, VIEW, INDEX: run sqlite_sql, then catalog::AfterStatement
    Commit,
    Rollback,       // ROLLBACK [WORK]; ROLLBACK TO SAVEPOINT is Other with sqlite_sql
    SetOption,      // fields in Translation::option; sqlite_sql empty
    CreateVariable, // Translation::variable; sqlite_sql is "SELECT <value>" when a value was given, else empty
    SetVariable,    // Translation::variable.name; sqlite_sql is "SELECT <value>"
    DropVariable,   // Translation::variable.name
    CreateDatabase, // Translation::database; sqlite_sql empty
    CreateUser,     // CREATE USER, GRANT CONNECT (and GRANT DBA|RESOURCE): Translation::user; sqlite_sql
                    // empty; catalog::AfterStatement performs it
    Call,           // Translation::procedure (procedures come with the engine's second half)
    Other,          // anything else SQLite runs as it is (SAVEPOINT, RELEASE SAVEPOINT, ...)
    BeginTransaction, // BEGIN TRAN[SACTION] [name]: marks the start; SQL Anywhere is chained, so no sqlite_sql
    DropUser,       // REVOKE CONNECT FROM u / DROP USER u (and REVOKE DBA|RESOURCE): Translation::user;
                    // AfterStatement performs it
    CreateProcedure, // CREATE [OR REPLACE] / ALTER PROCEDURE|FUNCTION: procedure, owner, source, routine
    DropProcedure,   // DROP PROCEDURE|FUNCTION [IF EXISTS]: procedure, owner, routine
    Batch,           // BEGIN ... END, MESSAGE, PRINT: statements of a procedure body run at once; source
    Permission,      // GRANT / REVOKE of privileges, EXECUTE, groups and authority lists: Translation::grant
    LoginPolicy,     // CREATE / ALTER / DROP LOGIN POLICY and ALTER USER: Translation::policy
    Merge,           // MERGE: no sqlite_sql; Translation::merge is its plan, params its host variables
    Load,            // LOAD TABLE: Translation::transfer and table; no sqlite_sql
    Unload,          // UNLOAD: Translation::transfer; sqlite_sql is the query whose rows are written
};

// What kind of DDL a Ddl statement is, for the catalog's bookkeeping.
enum class DdlKind : std::uint8_t {
    None,
    CreateTable,
    DropTable,
    AlterTable,
    CreateView,
    DropView,
    CreateIndex,
    DropIndex,
    CreateDomain, // CREATE DOMAIN: Translation::domain; no sqlite_sql, catalog::AfterStatement records it
    DropDomain,   // DROP DOMAIN [IF EXISTS]: Translation::domain.name; AfterStatement removes the record
};

// One SQLite parameter of a translated statement. Positional: a `?` (name empty); Named: `:name`;
// ConnectionVariable: a name the Context reported as a connection variable (its current value binds).
struct HostRef {
    enum Kind : std::uint8_t { Positional, Named, ConnectionVariable } kind = Positional;
    std::string name;

    // The column the value goes into or is compared with, where the statement makes that plain: the
    // value then takes the column's form before it binds, as SQL Anywhere converts it. Stored: the
    // value of INSERT ... VALUES or UPDATE ... SET c = value; Compared: c op value, value op c,
    // c IN (value, ...), c BETWEEN value AND value; Pattern: c LIKE value. NoTarget otherwise.
    enum TargetUse : std::uint8_t { NoTarget, Stored, Compared, Pattern } target_use = NoTarget;
    std::string target_table;  // the table as the statement names it (unqualified); "" without target
    std::string target_column; // the column's name; "" when only target_ordinal says which it is
    int target_ordinal = 0;    // INSERT INTO t VALUES (...) names no column: the 1-based position in t
};

struct MergeStep;

struct Translation {
    StatementKind kind = StatementKind::Other;
    std::string sqlite_sql;      // ready for sqlite3_prepare_v3; parameters numbered ?1..?N
    std::vector<HostRef> params; // SQLite parameter k is params[k-1]

    DdlKind ddl = DdlKind::None;
    std::string table;      // the target table of DML and DDL (for index DDL: the index's table), unqualified
    std::string index_name; // CREATE INDEX / DROP INDEX: the index
    std::string owner;    // CREATE TABLE/VIEW/INDEX owner.name: the owner as written ("" when unqualified)
    std::string new_name; // ALTER TABLE ... RENAME: the new table name
    std::string source;   // the statement as written (CREATE VIEW keeps it as the view's definition)
    std::vector<std::string> autoincrement_columns; // CREATE TABLE / ALTER TABLE ADD: DEFAULT AUTOINCREMENT
    // CREATE TABLE / ALTER TABLE ADD: the columns declared with a domain, with the domain's name
    // (the catalog remembers them so that DROP DOMAIN refuses a domain in use).
    std::vector<std::pair<std::string, std::string>> domain_columns;
    std::vector<std::string> not_null_columns;      // of those, the ones declared NOT NULL (kept by the catalog)
    bool for_update = false; // a query that ended with FOR UPDATE
    bool read_only = false;  // a query that ended with FOR READ ONLY

    struct Option {
        bool temporary = false;
        std::string user; // "" or PUBLIC or a user name as written
        std::string name;
        std::string value; // the value text without quotes; "" resets the option
    } option;
    struct Variable {
        std::string name;
        std::string type;       // declared type text as written (CREATE VARIABLE)
        bool has_value = false; // a value expression was given (its SELECT is sqlite_sql)
        bool if_exists = false; // DROP VARIABLE IF EXISTS / CREATE OR REPLACE VARIABLE
    } variable;
    struct Database {
        std::string file;
        std::string dba_user; // "DBA" when the statement names none
        std::string dba_password;
    } database;
    struct User {
        std::string name;
        std::string password;
        bool has_password = false;
        bool grant_form = false; // GRANT CONNECT ... IDENTIFIED BY also changes an existing user's password
        // GRANT DBA|RESOURCE TO u (kind CreateUser) and REVOKE DBA|RESOURCE FROM u (kind DropUser) change
        // an existing user's authority instead; "" for the CONNECT forms.
        std::string authority;
        std::string login_policy; // CREATE USER ... LOGIN POLICY name
    } user;
    // GRANT / REVOKE (kind Permission). Privileges: SELECT, INSERT, UPDATE, DELETE, ALTER, REFERENCES
    // (ALL stands for all six) on a table or view; EXECUTE on a procedure or function; GROUP and
    // the authorities DBA and RESOURCE for users; MEMBERSHIP IN GROUP g, ... for users.
    struct Grant {
        enum Form : std::uint8_t { Privileges, Execute, Authority, Membership } form = Privileges;
        bool revoke = false;
        struct Privilege {
            std::string name;                 // upper case
            std::vector<std::string> columns; // UPDATE (a, b): the columns; empty for the whole table
        };
        std::vector<Privilege> privileges;
        std::vector<std::string> authorities; // Authority: DBA, RESOURCE, GROUP (upper case)
        std::string object_owner;             // ON [owner.]object
        std::string object;
        std::vector<std::string> groups;   // Membership: the groups
        std::vector<std::string> grantees; // TO / FROM: user and group names, PUBLIC
        bool with_grant_option = false;
    } grant;
    // Login policies (kind LoginPolicy).
    struct Policy {
        enum Form : std::uint8_t { Create, Alter, Drop, AlterUser } form = Create;
        std::string name;                                         // the policy (Create/Alter/Drop)
        std::vector<std::pair<std::string, std::string>> options; // option = value, names in lower case
        std::string user;        // AlterUser: the user
        std::string set_policy;  // AlterUser ... LOGIN POLICY p
        bool reset = false;      // AlterUser ... RESET LOGIN POLICY: unlocks the account
        bool has_password = false; // AlterUser ... IDENTIFIED BY pw
        std::string password;
    } policy;
    std::string procedure; // CALL name (unqualified)
    // CREATE DOMAIN name [AS] definition: the definition is the data type and the NULL, DEFAULT and
    // CHECK clauses as written; a column of the domain takes them in place of the name.
    struct Domain {
        std::string name;
        std::string definition;
        bool if_exists = false; // DROP DOMAIN IF EXISTS
    } domain;

    // CALL: sqlite_sql is "SELECT <return place or NULL>, <argument>, ..." and yields the values
    // the call passes; call_args describes arguments 1.. of that row.
    struct CallArg {
        std::string name;     // p = value: the parameter named; "" for a positional argument
        std::string variable; // the argument is a bare variable name (an OUT value can go back)
        int place = -1;       // the argument is exactly one host variable: its index in params
    };
    std::vector<CallArg> call_args;
    bool call_returns = false; // "? = CALL f(...)": params[0] is the place of the return value
    struct Routine {
        bool is_function = false;
        bool replace = false;   // CREATE OR REPLACE, ALTER
        bool must_exist = false; // ALTER
        bool if_exists = false; // DROP ... IF EXISTS
    } routine;
    // MERGE: the SQLite statements that run it, in order, and the temporary tables they make (dropped
    // when it ends, however it ends). A step's parameter named sa$merge$p<k> is the MERGE's k-th host
    // variable; any other is a variable of the context.
    std::vector<MergeStep> merge;
    std::vector<std::string> merge_tables;
    // LOAD TABLE and UNLOAD: the file (a path on the server's machine) and how its text is written.
    struct Transfer {
        std::string file;                 // "" with UNLOAD ... INTO VARIABLE
        std::string variable;             // UNLOAD ... INTO VARIABLE v: the text goes there
        std::vector<std::string> columns; // LOAD: the columns the fields fill, in order ("" none: all)
        std::string delimiter = ",";      // between values
        std::string row_delimiter;        // after each row; "" a newline (LOAD also takes \r\n)
        std::string quote = "'";          // around strings written (LOAD also takes " when none given)
        bool quote_given = false;
        bool quotes = true;      // QUOTES ON: strings are quoted
        bool escapes = true;     // ESCAPES ON: \n, \xHH and the escape character itself
        char escape_char = '\\';
        bool hexadecimal = true; // binary as 0x... (else its bytes)
        bool defaults = false;   // LOAD: columns the list leaves out take their defaults (else NULL)
        bool append = false;     // UNLOAD: added to the file's end (else the file is replaced)
        long long skip = 0;      // LOAD: lines skipped first
        std::string comments;    // LOAD: lines starting with this are skipped
        enum Strip : std::uint8_t { NoStrip, LeftStrip, RightStrip, BothStrip } strip = RightStrip;
    } transfer;
};

struct MergeStep {
    enum Role : std::uint8_t {
        Prepare, // makes or fills the plan's tables
        Unique,  // a query that must yield no row (a target row matched twice)
        Change,  // an UPDATE or DELETE of the target: its changes count
        Insert,  // an INSERT into the target: its changes count
        Raise,   // a query that must yield no row (a pair took a RAISERROR clause)
    } role = Prepare;
    Translation tr;
    long long error = 0; // Raise: the clause's error number, 0 when it gives none
};

// The connection's view the translator needs: which names are connection variables (they become
// ConnectionVariable parameters), which are users (their "user." qualifier is dropped) and which
// columns the tables and views have. Any may be empty; then no name is one.
// A bare name that is a column of a table the statement names stays that column even when a
// variable of the same name exists; is_column is asked only about names that are variables.
// One foreign key of a table: the table it references and the column pairs (referencing column,
// referenced column), in key order.
struct ForeignKey {
    std::string table;      // the referencing table
    std::string referenced; // the referenced table
    std::vector<std::pair<std::string, std::string>> columns;
};

using LiteralForm = std::function<bool(const HostRef& target, std::string_view text, std::string& out)>;

struct Context {
    std::function<bool(std::string_view)> is_connection_variable;
    // Of those, the ones of an exact numeric type (NUMERIC, DECIMAL, MONEY). They hold their exact
    // digits as text; + and - and comparisons read them as numbers, never as strings.
    std::function<bool(std::string_view)> is_exact_variable;
    std::function<bool(std::string_view)> is_user;
    std::function<bool(std::string_view table, std::string_view column)> is_column;
    // Key joins and natural joins: the foreign keys a table has (an empty list for a name that is no
    // table) and the columns of a table or view (empty when there is none of that name). Without
    // them no join can be resolved: such joins answer -146.
    std::function<std::vector<ForeignKey>(std::string_view table)> foreign_keys;
    std::function<std::vector<std::string>(std::string_view table)> columns_of;
    // INSERT ... ON EXISTING: the primary key columns of a table in key order (empty: none).
    std::function<std::vector<std::string>(std::string_view table)> primary_key;
    // Divisions of exact numerics: given the offset of a '/' in the text, the scale of its quotient
    // when it is one (it then runs as sa_decimal_div), or -1. The describe step finds them from the
    // operands' types.
    std::function<int(std::size_t offset)> decimal_division;
    // Column references of UNSIGNED BIGINT type converted to text: given the offset of a reference's
    // first name, whether it is one (it then runs as sa_unsigned_text, the value's digits). The
    // describe step finds them from the columns' types.
    std::function<bool(std::size_t offset)> unsigned_text;
    // Conversions to text of a DATE, TIME or TIMESTAMP value (the same places): given the offset
    // where such an argument begins, its kind ('d', 't' or 's' for a timestamp; 0: none begins
    // there) and the offset where it ends. It then runs as sa_date_text(value, kind), the text
    // the connection's date_format, time_format or timestamp_format gives it.
    std::function<char(std::size_t begin, std::size_t& end)> date_text;
    // The definition CREATE DOMAIN recorded for a name ("" when no domain has that name).
    std::function<std::string(std::string_view name)> domain;
    // String literals written into or compared with a column (the places a parameter gets a target
    // column): the text the literal takes there, so that a date or time has its column's one text
    // form whichever way it arrives. False leaves the literal as written.
    LiteralForm literal_form;
};

// Whether a declared type text names a data type the engine knows (the built-in names and their
// synonyms; a domain's name is none).
bool IsKnownTypeName(std::string_view type_text);

// A domain's definition (as CREATE DOMAIN recorded it) in parts: the data type and the NULL /
// NOT NULL, DEFAULT value and CHECK condition texts ("" where it says none). False when the text is
// no definition.
struct DomainDefinition {
    std::string type, nulls, fallback, check;
};
bool SplitDomainDefinition(std::string_view definition, DomainDefinition& out);

// Translates one statement. Returns 0 or a SQLCODE: -131 (syntax error, message_arg = the token near
// the error, "" at the end of the text), -130 (not a statement this engine knows).
// Never throws for any input text.
int Translate(std::string_view sa_text, const Context& context, Translation& out, std::string& message_arg);

// The statement text with the secrets it carries (passwords of CREATE DATABASE, GRANT CONNECT,
// CREATE USER) replaced by "***": what debug messages and traces may show.
std::string MaskSecrets(std::string_view sa_text);

} // namespace asaengine::sql
