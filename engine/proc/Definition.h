// A procedure or function as the engine runs it: its parameters, result columns, return type and
// its body parsed once into a small statement tree. Parsed from the CREATE text as written (the text
// SYS.SYSPROCEDURE keeps), shared read-only between calls and connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/proc/Native.h"
#include "engine/types/HostTypes.h"

namespace asaengine::proc {

struct Param {
    std::string name;
    ParamMode mode = ParamMode::In;
    std::string type_text;
    types::DeclaredType type;
    bool has_default = false;
    std::string default_expr; // SQL Anywhere expression text
};

struct ResultColumn {
    std::string name;
    std::string type_text;
    types::DeclaredType type;
};

struct Statement;
using Block = std::vector<Statement>;

// One statement of a body. Texts are SQL Anywhere text cut from the definition as written.
struct Statement {
    enum Kind : std::uint8_t {
        Declare,    // names (name the first) type_text [= expr]
        Set,        // name = expr
        SelectInto, // text (the query without INTO) into names
        Select,     // text: a result set
        Sql,        // text: INSERT / UPDATE / DELETE / other SQL the front end takes
        If,         // branches: (cond, block) ..., else with an empty cond
        While,      // cond, body
        Loop,       // body (LOOP ... END LOOP: until LEAVE)
        Leave,   // name: the label of the statement left ("" the innermost loop)
        Return, // expr (may be empty)
        Call,   // text: the CALL statement; name: the variable given its return value ("" none)
        Commit,
        Rollback,
        Message,       // expr, msg_type, to_client
        Block,         // body (BEGIN ... END); branches: its EXCEPTION handlers, each with "OTHERS" or the
                       // SQLSTATEs it takes (comma-separated)
        For,           // text: the query; body runs once per row with its columns as variables
        Resignal,      // inside an exception handler: the error handled goes on
        DeclareCursor, // name, text: the query
        OpenCursor,    // name
        Fetch,         // name into names
        CloseCursor,   // name
        Iterate,       // name: the label of the loop that goes on ("" the innermost)
        Signal,        // name: the exception, text: its SQLSTATE (SIGNAL e, RESIGNAL e)
        Raiserror,     // expr: the error number; names: the format ("" none) and its arguments
        Immediate,     // EXECUTE IMMEDIATE: expr gives the text of the statements to run
        Label,         // Transact-SQL "name:": where a GOTO name goes on
        Goto,          // name: the label, in this block or one around it
    } kind = Sql;
    std::string text;
    std::string expr;
    std::string name;
    std::string type_text;
    types::DeclaredType type;
    std::vector<std::string> names;
    std::vector<std::pair<std::string, proc::Block>> branches;
    proc::Block body;
    std::string label; // LOOP, WHILE, FOR and BEGIN: the label written before them ("" none)
    int msg_type = 0; // 0 info, 1 warning, 2 action, 3 status
    bool to_client = false;
    bool format = false;   // Message: the first text is a format whose %1! ... take the others
    bool unscoped = false; // Block, If, While of a Transact-SQL body: variables outlive the block
    std::size_t offset = 0; // where the statement starts in the definition
};

struct Definition {
    std::string name;
    std::string owner; // as written, "" when unqualified
    bool is_function = false;
    std::vector<Param> params;
    bool has_result = false;
    std::vector<ResultColumn> result;
    std::string returns_text; // functions (and natives with a return value)
    types::DeclaredType returns;
    std::string source; // the text as written
    Block body;
    bool native = false;

    // The parameter of a name (case-insensitive), or -1.
    int ParamIndex(std::string_view n) const;
};

// Parses CREATE [OR REPLACE] | ALTER PROCEDURE|FUNCTION text. 0, or -131 with arg the text near
// the fault. Never throws for any text.
int ParseDefinition(std::string_view text, Definition& out, std::string& arg);

// Type text for a temporary table column that describes as `type` again.
std::string TypeText(const types::DeclaredType& type);

} // namespace asaengine::proc
