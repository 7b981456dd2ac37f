// A declared cursor over a prepared query and its position. Three ways of reading rows:
//  - Stream: rows come straight from the SQLite statement; memory does not grow with the rows.
//    No-scroll cursors always stream; scrollable ones stream until they first move back.
//  - Remember: rows passed are kept in a compact RowStore, so scrolling back costs no re-read;
//    insensitive cursors remember from the start, others after their first backward move.
//  - Keyset: an updatable cursor over one table keeps only the rowids of its rows and reads each
//    row afresh when fetched, so a re-read shows what other connections committed since. A
//    read-only scrollable cursor over one table whose rows can be read again by rowid switches to
//    a read-only keyset instead of remembering, at its first backward move (or its first count
//    from the end): 8 bytes a row however wide the rows, nothing read twice.
// Positions: 0 before the first row, 1..N the rows, N+1 after the last.
// Owned by a Session; one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/types/RowStore.h"

struct sqlite3_stmt;

namespace asaengine::cursor {

class Statement;

class Cursor {
public:
    Cursor(std::string name, Statement* stmt, std::uint32_t options) : Name(std::move(name)), Stmt(stmt), Options(options) {}
    ~Cursor() { Close(); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Binds the inputs and opens. rowcount: exact (positive) with row_counts ON, else an estimate
    // (negative) or 0 for none. 0 or a SQLCODE with arg.
    int Open(const SQLDA* in, std::uint32_t options, std::int32_t& rowcount, std::string& arg);
    // Fetches `width` rows starting at the row the orientation and offset name, into rows
    // 0..width-1 of the SQLDA (row r, column c is variable r*n+c); da may be null to position
    // only. delivered: rows delivered, or on 100 by how many rows the position asked for lay beyond
    // the one before the first row (negative) or after the last (positive); 0 for exactly those.
    int Fetch(std::uint16_t orientation, std::int32_t offset, SQLDA* da, int width, std::int32_t& delivered,
              std::string& arg);
    void Close();
    // Gives up the read snapshot a partly read result holds; the next fetch reads on from the
    // same position in a fresh read.
    void ReleaseSnapshot();

    // Positioned changes of an updatable (keyset) cursor, in Positioned.cpp. Each answers 0 or a
    // SQLCODE: -180 not open, -633 read-only cursor, -197 no current row (Update, Delete, Lock).
    // Update writes the columns whose variables carry a name; Insert adds a row from the named
    // values (a NULL leaves the column to its default), makes it the current row and, when `row`
    // is given, returns it as stored; Delete leaves the cursor between the rows around the one
    // deleted. FetchForUpdate is a fetch that takes the connection's write lock before reading.
    bool Updatable() const { return FOpen && Changeable(); }
    int Update(const SQLDA* values, std::string& arg);
    int Insert(const SQLDA* values, SQLDA* row, std::string& arg);
    int Delete(std::string& arg);
    int FetchForUpdate(std::uint16_t orientation, std::int32_t offset, SQLDA* da, int width,
                       std::int32_t& delivered, std::string& arg);
    // A piece of column `column` (1-based) of the current row from byte `offset` into the one
    // variable of `da` (GetData.cpp). piece: bytes delivered; total: the value's length.
    // 0 with the last piece, 101 while more follows, 100 without a current row.
    int GetData(int column, std::int64_t offset, SQLDA* da, std::int32_t& piece, std::int64_t& total,
                std::string& arg);
    // SQLite's plan of the statement the cursor runs, one step a line (Explain.cpp).
    int Explain(std::string& plan, std::string& arg);

    bool IsOpen() const { return FOpen; }
    std::string Name;
    Statement* Stmt;
    // A CALL opened as this cursor: the CALL's statement, while Stmt reads its current result set
    // (Calls.cpp). Null for every other cursor.
    Statement* Owner = nullptr;
    std::uint32_t Options; // as declared; each open adds its own for that open

private:
    enum Mode : std::uint8_t { Stream, Remember, Keyset };
    // A keyset whose rows this cursor may change (not one a read-only cursor switched to).
    bool Changeable() const { return FMode == Keyset && !FKeysOnly; }

    // Makes row k current, its views in FRow; with `views` false, a row a statement stands on
    // leaves FRow alone and is named by FLive instead (a fetch delivers it from the statement).
    int Locate(std::int64_t k, bool& exists, std::string& arg, bool views = true);
    int StepOnce(bool& row, std::string& arg);
    int StepEnded(int rc, bool& row, std::string& arg); // StepOnce after a step that gave no row
    int SwitchToRemember(std::string& arg);
    int ReadToEnd(std::string& arg);
    int Resume(std::string& arg);
    int Deliver(SQLDA* da, int r, std::string& arg);     // row r of da from the views in FRow
    int DeliverLive(SQLDA* da, int r, std::string& arg); // from the statement FLive stands on
    int BuildKeyset(std::string& arg);
    std::int32_t Estimate();
    int CountRows(std::int64_t& n, std::string& arg);

    bool FOpen = false;
    std::uint32_t FOptions = 0; // declared | opened
    Mode FMode = Stream;
    bool FNoScroll = false;
    int FCols = 0;
    std::int64_t FPos = 0;
    // Stream / Remember: rows stepped so far, whether the statement stands on row FStepped, and
    // whether it has run out (then FStepped is the row count).
    std::int64_t FStepped = 0;
    bool FOnRow = false;
    bool FDone = false;
    bool FResume = false; // the statement was reset under a partly read result (ReleaseSnapshot, a failed step)
    bool FAggregateRow = false; // the one row of a whole-input aggregate was made at open
    bool FKeysOnly = false; // Keyset of a read-only cursor (SwitchToRemember)
    // The open's read of the permission version, left open so that the query's first step reads
    // in the same read transaction (one where there were two); ended by that step, by Close and
    // by ReleaseSnapshot (AccessControl::Version).
    unsigned FVersionHold = 0;
    void EndVersionHold();
    std::int64_t FTotal = -1; // the row count when known
    types::RowStore FStore;
    // Grows in fixed blocks: no copy of all the rowids when it grows, about 8 bytes a row.
    std::deque<std::int64_t> FRowids;
    sqlite3_stmt* FRefetch = nullptr; // Keyset: the statement standing on the located row
    std::vector<types::ValueView> FRow; // views of the located row
    // The statement standing on the row Locate made current without views, and the first of its
    // columns that is the query's (1 for the keyset's re-read); null when FRow holds the row.
    sqlite3_stmt* FLive = nullptr;
    int FLiveFirst = 0;
    std::vector<types::ColumnDelivery> FPlan; // StoreRow's choice per column
    const Statement* FPlanFor = nullptr;      // the statement FPlan was made for; null after each open
    // After a positioned delete the cursor stands between row FPos and the row that followed the
    // deleted one: there is no current row until the next fetch.
    bool FBetween = false;
    // The long value GetData hands out in pieces from a keyset row, kept so that later pieces
    // need no re-read of the whole row; valid for (FPieceRowid, FPieceColumn).
    std::string FPieceValue;
    bool FPieceNull = false;
    std::int64_t FPieceRowid = 0;
    int FPieceColumn = -1;
    int CheckCurrent(std::string& arg) const; // Positioned.cpp: -633 / -197 / 0
    void ForgetPiece() { FPieceColumn = -1; FPieceValue.clear(); FPieceValue.shrink_to_fit(); }
    // A keyset row that no longer meets the query's condition is read from its table, so it stays
    // a member with its new values (Positioned.cpp); -197 when it is gone from the table too, or when
    // a computed column could only be had through the query (unless `computed_as_null`).
    int LocateOutside(std::int64_t rowid, bool& exists, std::string& arg, bool computed_as_null = false);
    std::vector<types::HostValue> FOutsideRow; // owns the values FRow views after LocateOutside
};

} // namespace asaengine::cursor
