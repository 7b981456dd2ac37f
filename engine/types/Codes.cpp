// The code table: SQLSTATEs and texts of the SQLCODEs this engine answers with. The texts are the
// ones the client library reports through sqlerror_message; %1 is replaced by the SQLCA's argument.
#include "engine/types/Codes.h"

#include <algorithm>
#include <iterator>

namespace asaengine {
namespace {

// Holds the engine's error codes as one static table and searches it in both directions.
// LookupCode goes from a numeric code to its SQLSTATE and message text, and CodeOfState goes from
// a SQLSTATE back to an error code. Both scan from the top and stop at the first match, so the
// rows need no numeric order, but where a SQLSTATE repeats the row order decides the answer. The
// table is constant and shared, so the functions hand out references or plain values and keep no
// state between calls.
const CodeInfo kCodes[] = {
    {0, "00000", ""},
    {100, "02000", "Row not found"},
    {101, "01004", "Value truncated"},
    {105, "01W05", "Procedure has completed"},
    {122, "01W18", "Transaction log backup page only partially full"},
    {200, "01000", "Identifier needs quotes"},
    {-75, "08W29", "Request to start/stop database denied"},
    {-77, "08W27", "Database name not unique"},
    {-82, "08W09", "Unable to start specified database: %1"},
    {-83, "08W10", "Specified database not found"},
    {-95, "08W25", "Parse error: %1"},
    {-96, "08W23", "Database server already running"},
    {-100, "08W01", "Database server not found"},
    {-101, "08003", "Not connected to a database"},
    {-103, "28000", "Invalid user ID or password"},
    {-110, "52010", "Item '%1' already exists"},
    {-118, "42W39", "Table '%1' has no primary key"},
    {-121, "42501", "Permission denied: %1"},
    {-130, "07W02", "Invalid statement"},
    {-131, "42W04", "Syntax error near '%1'"},
    {-141, "42W33", "Table '%1' not found"},
    {-143, "52003", "Column '%1' not found"},
    {-144, "52002", "Column '%1' found in more than one table -- need a correlation name"},
    {-146, "53136", "There is no way to join %1"},
    {-147, "52W02", "There is more than one way to join %1"},
    {-157, "53018", "Cannot convert %1"},
    {-638, "22001", "Right truncation of string data"},
    {-172, "24502", "Cursor already open"},
    {-180, "24501", "Cursor not open"},
    {-193, "23W01", "Primary key for table '%1' is not unique"},
    {-194, "23503", "No primary key value for foreign key '%1'"},
    {-198, "23503", "Primary key for row in table '%1' is referenced by foreign key '%2' in table '%3'"},
    {-195, "23502", "Column '%1' cannot be null"},
    {-196, "23505", "Index '%1' for table is not unique"},
    {-197, "24503", "No current row of cursor"},
    {-210, "42W18", "User '%1' has the row in '%2' locked"},
    {-306, "40001", "Deadlock detected"},
    {-242, "WB003", "Incomplete transactions prevent transaction log renaming"},
    {-299, "57014", "Statement interrupted by user"},
    {-302, "40W02", "Terminated by user -- transaction rolled back"},
    {-301, "40000", "Internal database error %1 -- transaction rolled back"},
    {-304, "40W04", "Disk full '%1' -- transaction rolled back"},
    {-305, "40W05", "I/O error %1 -- transaction rolled back"},
    {-308, "40W07", "Connection was terminated"},
    {-633, "42W30", "Update operation attempted on a read-only cursor"},
    {-816, "08W56", "Specified database file already in use"},
    // Codes of the request layer beyond the interface table.
    {-105, "08W02", "Database cannot be started -- %1"},
    {-132, "26501", "SQL statement error"},
    {-170, "24W01", "Cursor has not been declared"},
    {-188, "07002", "Not enough values for host variables"},
    {-200, "42W16", "Invalid option '%1' -- no PUBLIC setting exists"},
    {-201, "42W17", "Invalid setting for option '%1'"},
    {-260, "42W14", "Variable '%1' not found"},
    {-630, "42W32", "Invalid escape sequence '%1'"},
    {-674, "0AW10", "Statement's size limit is invalid"},
    {-758, "WW019", "SQLDA data type invalid"},
    {-158, "22003", "Value %1 out of range for destination"},
    {-159, "07009", "Invalid column number"},
    {-78, "08W26", "Dynamic memory exhausted"},
    {-140, "08W04", "User ID '%1' does not exist"},
    {-181, "22002", "No indicator variable provided for NULL result"},
    {-209, "23506", "Invalid value for column: %1"},
    {-300, "HY000", "Run time SQL error -- %1"},
    {-668, "09W02", "Cursor is restricted to FETCH NEXT operations"},
    {-104, "08004", "Invalid user ID or password on preprocessed module"},
    {-99, "08W24", "Connections to database have been disabled"},
    {-154, "07W05", "Wrong number of parameters to function '%1'"},
    {-185, "21W01", "SELECT returns more than one row"},
    {-265, "42W36", "Procedure '%1' not found"},
    {-274, "54001", "Procedure or trigger calls have nested too deeply"},
    {-297, "99000", "User-defined exception signaled"},
    {-631, "HY000", "RAISERROR executed: %1"},
    {-1254, "23510", "RAISERROR action of a MERGE statement was taken"},
    {-602, "HY000", "Cannot access file '%1' -- %2"},
};

// Stands in for codes the table does not list. Its code field is 0, not the code that was asked
// for, so a caller that needs the number must keep its own copy. Its text still has a %1 for the
// argument.
const CodeInfo kUnknown = {0, "HY000", "Run time SQL error -- %1"};

} // namespace

// The reference points into constant data that lives as long as the program, so a caller may hold
// it without copying.
const CodeInfo& LookupCode(std::int32_t code) {
    // A linear search is needed because the rows are not sorted: -638, for example, sits between
    // -157 and -172. A binary search would miss rows unless the table were reordered first, and
    // reordering affects CodeOfState.
    auto it = std::find_if(std::begin(kCodes), std::end(kCodes), [code](const CodeInfo& c) { return c.code == code; });
    return it == std::end(kCodes) ? kUnknown : *it;
}

// Several codes can share a SQLSTATE, and the topmost negative one wins. "23503" belongs to both
// -194 and -198 and gives -194; "HY000" gives -300, ahead of -631 and -602. Moving such rows
// changes what this returns.
int CodeOfState(std::string_view state) {
    for (const CodeInfo& c : kCodes)
        if (c.code < 0 && state == c.sqlstate) return c.code;
    // Also reached for states listed only with zero or positive codes, since the loop skips those:
    // "02000" belongs to 100 and gives 0, just as an unlisted state does.
    return 0;
}

} // namespace asaengine
