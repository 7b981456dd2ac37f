// The demo's statement section (see DemoStatements.h). Everything goes through TAsaSQL: the procedure
// call is opened as a cursor and continued with Resume, the update and the insert are positioned on
// the cursor's current row, and the output argument comes back from an execution by its name.
#include "examples/DemoStatements.h"

#include <cstdio>

using namespace orvan;

namespace {

// Prints every row of the open cursor's current result set, from its current row on.
void PrintRows(TAsaSQL& SQL) {
    // The header comes before the test for rows, so an empty result set still shows its columns.
    String Header;
    for (int i = 0; i < SQL.GetFieldCount(); ++i)
        Header += (i ? " | " : "") + SQL.GetFieldName(i);
    std::printf("    %s\n", Header.c_str());
    // A negative position means there is no current row, as in the second set of demo_sets.
    // Otherwise the cursor already stands on a row, so the loop prints before it calls Next();
    // starting with Next() would lose that row.
    if (SQL.RowPos() < 0) return;
    do {
        String Line;
        for (int i = 0; i < SQL.GetFieldCount(); ++i) {
            const Variant V = SQL.GetFieldValue(i);
            Line += (i ? " | " : "") + (V.IsNull() ? String("NULL") : V.AsString());
        }
        std::printf("    %s\n", Line.c_str());
    } while (SQL.Next());
}

// Hands Ok back unchanged so that calls can be chained. Call it right after the operation on the
// same SQL object, since a failure prints that object's LastError().
bool Step(bool Ok, const char* What, TAsaSQL& SQL) {
    std::printf("  %-58s %s\n", What, Ok ? "ok" : SQL.LastError().c_str());
    return Ok;
}

} // namespace

bool RunStatementDemo(TAsaSession& Session) {
    TAsaSQL SQL(nullptr);
    SQL.SetSession(&Session);
    bool Ok = true;

    std::printf("Procedures\n");
    // Step() stands to the left of && here and below, so a step still runs and reports after an
    // earlier one has failed.
    Ok = Step(SQL.ExecuteImmediate("CREATE PROCEDURE demo_sets() BEGIN "
                                   "SELECT id, name FROM demo ORDER BY id; "
                                   "SELECT id, name FROM demo WHERE id < 0; "
                                   "SELECT COUNT(*) AS row_count FROM demo; END"),
              "CREATE PROCEDURE demo_sets (three result sets, the second empty)", SQL) &&
         Ok;
    Ok = Step(SQL.ExecuteImmediate("CREATE PROCEDURE demo_count(OUT n INT) BEGIN "
                                   "SELECT COUNT(*) INTO n FROM demo; END"),
              "CREATE PROCEDURE demo_count (an output argument)", SQL) &&
         Ok;

    std::printf("Calling demo_sets() as a cursor\n");
    // Opened() lets the section go on when OpenRead() answers false but a cursor is open all the
    // same.
    if (SQL.OpenRead("CALL demo_sets()", {}) || SQL.Opened()) {
        std::printf("  first result set:\n");
        PrintRows(SQL);
        int Set = 1;
        while (SQL.Resume()) {
            std::printf("  result set %d (after Resume):\n", ++Set);
            PrintRows(SQL);
        }
        std::printf("  no further result set (StillInProc is %s)\n", SQL.StillInProc() ? "true" : "false");
        // Set starts at 1 and grows with each successful Resume(), so 3 means two resumes, the
        // empty set in the middle included.
        Ok = Set == 3 && Ok;
        SQL.Close();
    } else {
        Ok = Step(false, "CALL demo_sets()", SQL);
    }

    std::printf("Positioned changes through an updatable cursor\n");
    if (SQL.OpenWrite("SELECT id, name FROM demo ORDER BY id", {})) {
        // Modify() changes the cursor's current row, which ORDER BY id makes the row with id 1.
        SQL.SetFieldValue("name", "first, updated through the cursor");
        Ok = Step(SQL.Modify(), "Modify: row 1 gets a new name", SQL) && Ok;
        // The new row starts from cleared values, then gets both columns. Its id must be unused
        // because id is the primary key; 1 and 2 are taken.
        SQL.Clear();
        SQL.SetFieldValue("id", 3);
        SQL.SetFieldValue("name", "third, inserted through the cursor");
        Ok = Step(SQL.Append(), "Append: row 3", SQL) && Ok;
        SQL.Close();
    } else {
        Ok = Step(false, "SELECT id, name FROM demo (for update)", SQL);
    }
    if (SQL.OpenRead("SELECT id, name FROM demo ORDER BY id", {})) {
        std::printf("  the table now:\n");
        PrintRows(SQL);
        SQL.Close();
    }

    std::printf("Executing with an output argument\n");
    // No input is passed for the placeholder. After a successful call the result is fetched under
    // the procedure's own parameter name, n; with rows 1, 2 and 3 in the table it is 3.
    if (Step(SQL.Execute("CALL demo_count(?)", {}), "CALL demo_count(?)", SQL))
        std::printf("  output argument n = %s\n", SQL.GetOutVar("n").AsString().c_str());
    else
        Ok = false;
    return Ok;
}
