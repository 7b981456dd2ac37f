// CALL statements at the statement entry points: a CALL opened as a cursor delivers the
// procedure's result sets one after another (each materialised by the procedure layer and read
// through an ordinary read-only cursor statement), resume moves to the next (105 when none is
// left), and an executed CALL hands back its return value and OUT/INOUT arguments. Describing a
// CALL's input marks each place with the mode of the parameter it feeds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/proc/Interpreter.h"

namespace asaengine::cursor {

class Cursor;
class Statement;

// What a CALL opened as a cursor left: its result sets and the statement reading the current one.
// Held by the CALL's Statement; dropping it drops the result sets' temporary tables.
struct CallState {
    explicit CallState(server::Connection& c) : conn(c) {}
    ~CallState();
    CallState(const CallState&) = delete;
    CallState& operator=(const CallState&) = delete;

    server::Connection& conn;
    std::vector<proc::ResultSet> results;
    std::size_t current = 0;
    std::unique_ptr<Statement> reader; // reads results[current]
};

// dbpp_execute_into / dbpp_execute_imm of a CALL whose inputs are bound to st.Stmt: runs it and
// stores the return value and the OUT/INOUT arguments into `out` in DescribeCallOutput's order.
int ExecuteCall(Statement& st, SQLDA* out, std::string& arg);

// dbpp_open of a CALL: runs the procedure; the cursor reads the first result set (0), or 105 when
// the procedure produced none (the cursor stays closed).
int OpenCall(Cursor& c, const SQLDA* in, std::uint32_t options, std::int32_t& rowcount, std::string& arg);
// dbpp_resume: the next result set (0, rowcount as on open), or 105 when none is left (the cursor
// stays on the last one). -180 when the cursor is not open.
int ResumeCall(Cursor& c, std::int32_t& rowcount, std::string& arg);
// Whether a cursor serves a CALL (and so opens and resumes through the functions above).
bool IsCallCursor(const Cursor& c);

// DESCRIBE of a CALL: the input places (indicator flags 0x4000 input, 0x8000 output) and the
// outputs (the return value named after the procedure, then OUT/INOUT parameters; a procedure
// without either describes its RESULT columns).
void DescribeCallInput(const Statement& st, SQLDA* da);
void DescribeCallOutput(const Statement& st, SQLDA* da);

} // namespace asaengine::cursor
