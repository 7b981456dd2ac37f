// Running a MERGE's plan (sql/Merge.cpp): its steps in order on the connection, each judged with
// the rights of the statement's user like any statement, its temporary tables dropped at the end.
#include "engine/proc/Merge.h"

#include <sqlite3.h>

#include "engine/server/Connection.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::proc {

namespace {

// Carries out the plan of one MERGE. RunMerge clears the plan's temporary tables, calls BeginWrite
// and PrepareStore, then hands the steps in order to RunStep until one returns a non-zero code.
// RunStep prepares, binds, steps and finalizes a single statement; the step's role decides whether
// a row coming back is a failure and whether the changes are counted. The steps share rows, the
// running total, and arg, the text for an error message.
int RunStep(server::Connection& conn, const sql::MergeStep& step, const MergeBinder& bind, long long& rows,
            std::string& arg) {
    sqlite3_stmt* st = nullptr;
    const std::string& text = step.tr.sqlite_sql;
    const int prc = conn.Access ? conn.Access->Prepare(text, step.tr, conn.EffectiveUser(), &st, arg)
                                : sqlite3_prepare_v2(conn.Db(), text.c_str(), -1, &st, nullptr);
    if (prc != SQLITE_OK || !st) {
        // Every exit finalizes st, as a statement left open could keep RunMerge from dropping the
        // temporary tables afterwards; finalizing null does nothing.
        sqlite3_finalize(st);
        if (prc < 0) return prc;
        return prc == SQLITE_OK ? -130 : conn.Fail(prc, arg);
    }
    for (std::size_t k = 0; k < step.tr.params.size(); ++k) {
        types::HostValue value;
        if (const int rc = bind(step.tr.params[k], value, arg); rc != 0) {
            sqlite3_finalize(st);
            return rc;
        }
        // SQLite numbers parameters from 1, so params[0] is bound at position 1.
        if (const int rc = types::BindValue(st, static_cast<int>(k + 1), value); rc != 0) {
            sqlite3_finalize(st);
            return rc;
        }
    }
    int rc = sqlite3_step(st);
    if (step.role == sql::MergeStep::Unique && rc == SQLITE_ROW) {
        sqlite3_finalize(st);
        arg = "MERGE: a row of the target matches more than one row of the source";
        return kMergeMatchedTwice;
    }
    if (step.role == sql::MergeStep::Raise && rc == SQLITE_ROW) {
        sqlite3_finalize(st);
        if (step.error == 0) {
            arg.clear();
            return kMergeRaiserror;
        }
        conn.Globals.Error = static_cast<int>(step.error);
        arg = "MERGE: error " + std::to_string(step.error);
        return kMergeRaiserrorNumber;
    }
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    const int code = rc == SQLITE_DONE ? 0 : conn.Fail(rc, arg);
    sqlite3_finalize(st);
    if (code != 0) return code;
    if (step.role == sql::MergeStep::Change || step.role == sql::MergeStep::Insert) {
        // The count belongs to the last completed INSERT, UPDATE or DELETE, so it is read before
        // another statement runs on the connection.
        const long long n = sqlite3_changes64(conn.Db());
        rows += n;
        if (step.role == sql::MergeStep::Insert && n > 0)
            if (const int note = conn.NoteInsert(step.tr.table); note != 0) return conn.Fail(note, arg);
    }
    return 0;
}

} // namespace

int RunMerge(server::Connection& conn, const sql::Translation& tr, const MergeBinder& bind, long long& rows,
             std::string& arg) {
    rows = 0;
    // Errors of the drops go here, so that arg keeps the message of the step that failed.
    std::string ignored;
    for (const std::string& t : tr.merge_tables)
        conn.Exec(("DROP TABLE IF EXISTS temp." + sql::QuotedName(t)).c_str(), ignored);
    int rc = conn.BeginWrite(arg, tr.table);
    if (rc == 0) rc = conn.PrepareStore(arg);
    for (std::size_t i = 0; rc == 0 && i < tr.merge.size(); ++i)
        rc = RunStep(conn, tr.merge[i], bind, rows, arg);
    for (const std::string& t : tr.merge_tables)
        conn.Exec(("DROP TABLE IF EXISTS temp." + sql::QuotedName(t)).c_str(), ignored);
    if (rc != 0) return rc;
    conn.Globals.RowCount = rows;
    return rows == 0 ? 100 : 0;
}

} // namespace asaengine::proc
