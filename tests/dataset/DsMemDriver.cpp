// The dataset tests' statement and dataset over the core tests' driver (see DsMemDriver.h).
#include "DsMemDriver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/rtl/DateTime.h"

using namespace orvan;

namespace dstest {

// Turns in-memory result tables into a cursor with positioned writes, and converts values between
// the driver's row slots and the dataset's field formats. Moves go through Load, which copies the
// row afresh from the result stored under the open statement's text, so a change made to that
// result shows at the next read. Writes go the other way: WriteRow builds the row from the current
// buffers, and Modify or Append puts it into the result before calling the base class. FPos runs
// from -1, before the first row, to Count(), after the last; Modify and Delete need it strictly
// between.
TMemResult* TDsMemSQL::Result() {
    auto It = Results.find(CurrOpenStatement());
    return It == Results.end() ? nullptr : &It->second;
}

// Counted anew on each call, because a test may add or remove rows while the cursor is open.
int TDsMemSQL::Count() {
    TMemResult* R = Result();
    return R ? static_cast<int>(R->Rows.size()) : 0;
}

// Plants the error in the session, lets the base class's Check pick it up, then clears it so that
// the next call does not fail as well. The result is always false, so callers can return it
// directly.
bool TDsMemSQL::Fail(int Code, const std::string& Message) {
    auto* S = static_cast<stmttest::TStmtSession*>(GetSession());
    S->PendingCode = Code;
    S->PendingMessage = Message;
    (void)Check(nullptr, 0, 0, false);
    S->PendingCode = 0;
    S->PendingMessage.clear();
    return false;
}

bool TDsMemSQL::Load(int Pos) {
    const int N = Count();
    std::uint8_t* Row = CurrBuffer();
    std::uint8_t* Nulls = CurrNullsBuffer();
    // Cleared before the range check, so a move off the rows leaves zeros with every null
    // indicator set, not the values of the last row.
    if (Row)
        std::memset(Row, 0, RowBytes());
    if (Nulls)
        std::memset(Nulls, 0xFF, NullAreaBytes());
    // Positions outside the rows are clamped: with 3 rows, Load(7) leaves FPos at 3 with Eof set,
    // and Load(-5) leaves it at -1 with Bof set. An empty result sets both flags.
    if (Pos < 0 || Pos >= N) {
        FPos = Pos < 0 ? -1 : N;
        SetRowPos(FPos);
        SetBof(Pos < 0 || N == 0);
        SetEof(Pos >= N || N == 0);
        SetFetchedRows(0);
        return false;
    }
    FPos = Pos;
    SetRowPos(Pos);
    SetBof(false);
    SetEof(false);
    SetFetchedRows(1);
    // A row read afresh starts with empty blob streams, as a real driver's fetch leaves them.
    BlobManager().ClearBlobs();
    SetFetchPos(0);
    // Each stored row needs at least as many values as there are field definitions, since the loop
    // below indexes by them.
    const std::vector<Variant>& Values = Result()->Rows[static_cast<std::size_t>(Pos)];
    for (int C = 0; C < FieldDefs().Count(); ++C) {
        const TOrvanFieldDef* D = FieldDefs().Items(C);
        const Variant& V = Values[static_cast<std::size_t>(C)];
        PutNullIndicator(Nulls, C, V.IsNull());
        // Blob columns get only their null indicator here; their bytes are not put in the row
        // buffer.
        if (!V.IsNull() && !OrvanIsBlobType(D->DataType()))
            PutFieldData(Row, D->Offset(), D->Size(), D->DataType(), V, nullptr);
    }
    // The old-row buffers receive the same bytes, keeping the row as read while the current buffer
    // is edited.
    if (Row && OldBuffer())
        std::memcpy(OldBuffer(), Row, RowBytes());
    if (Nulls && OldNullsBuffer())
        std::memcpy(OldNullsBuffer(), Nulls, NullAreaBytes());
    ++RowsRead;
    return true;
}

bool TDsMemSQL::InternalOpen(bool ReadOnly, TStringList& BlobVariables) {
    if (!TStmtSQL::InternalOpen(ReadOnly, BlobVariables))
        return false;
    // A fresh open stands before the first row. The row count set next is a snapshot; the moves
    // ask Count() again.
    FPos = -1;
    SetRowCount(Count());
    return true;
}

void TDsMemSQL::InternalClose() {
    // Taken before the base class closes the statement; afterwards it could not tell a real close
    // from a repeated one, and AfterClose is meant only for the former.
    const bool Was = Opened();
    TStmtSQL::InternalClose();
    FPos = -1;
    if (Was && !IsDestroying())
        DoEvent(AfterClose());
}

void TDsMemSQL::InternalUnprepareOpen() {
    // As the SQL Anywhere statement does: whoever unprepares it, its owner hears of it.
    const bool Was = IsPreparedOpen();
    TStmtSQL::InternalUnprepareOpen();
    if (Was && !IsDestroying())
        DoEvent(AfterUnprepare());
}

bool TDsMemSQL::InternalFetchFirst() {
    return Load(0);
}

bool TDsMemSQL::InternalFetchNext() {
    return Load(std::min(FPos + 1, Count()));
}

// Goes before the first row, not onto it. Load(-1) returns false by design, so success is reported
// separately. A forward-only cursor may still do this from row 0, but not from row 1 on.
bool TDsMemSQL::InternalMoveToFirst() {
    if (UniDirectional && FPos > 0)
        return Fail(-668, "Cursor restriction: forward only");
    Load(-1);
    return true;
}

bool TDsMemSQL::InternalMoveToLast() {
    Load(Count());
    return true;
}

// Positions outside the rows are clamped as in Load: with 3 rows, 10 becomes 3. A forward-only
// cursor may stay where it is or go ahead.
bool TDsMemSQL::InternalMoveTo(int ARowPos) {
    if (UniDirectional && ARowPos < FPos)
        return Fail(-668, "Cursor restriction: forward only");
    Load(ARowPos < 0 ? -1 : std::min(ARowPos, Count()));
    // On the row, not read yet: Curr reads it.
    if (ARowPos >= 0 && ARowPos < Count()) {
        FPos = ARowPos;
        SetRowPos(ARowPos);
        SetBof(false);
        SetEof(false);
        // Load counted a read. Taking it back means that a move followed by Curr counts as one
        // read, not two.
        --RowsRead;
    }
    return true;
}

bool TDsMemSQL::First() {
    RequireOpened();
    if (UniDirectional && FPos > 0)
        return Fail(-668, "Cursor restriction: forward only");
    return Load(0);
}

bool TDsMemSQL::Last() {
    RequireOpened();
    // On an empty result this is Load(-1), which returns false with Bof and Eof set.
    return Load(Count() - 1);
}

bool TDsMemSQL::Next() {
    RequireOpened();
    return InternalFetchNext();
}

bool TDsMemSQL::Curr() {
    RequireOpened();
    // The current row can vanish when rows are removed from the result: at FPos 2 with only 2 rows
    // left, Load clears the buffers and sets Eof.
    if (FPos < 0 || FPos >= Count()) {
        Load(FPos);
        return false;
    }
    return Load(FPos);
}

bool TDsMemSQL::Prev() {
    RequireOpened();
    if (UniDirectional)
        return Fail(-668, "Cursor restriction: forward only");
    // From row 0 this steps to -1, which sets Bof and returns false; further calls stay there.
    return Load(std::max(FPos - 1, -1));
}

// Points into the stored result, not the row buffer, so it shows changes not yet read. The pointer
// must not be kept across an insert or delete.
const Variant* TDsMemSQL::CurrentValue(int Col) const {
    auto* Rows = const_cast<TDsMemSQL*>(this)->Result();
    if (!Rows || FPos < 0 || FPos >= static_cast<int>(Rows->Rows.size()) || Col < 0 ||
        Col >= static_cast<int>(Rows->Rows[static_cast<std::size_t>(FPos)].size()))
        return nullptr;
    return &Rows->Rows[static_cast<std::size_t>(FPos)][static_cast<std::size_t>(Col)];
}

void TDsMemSQL::WriteRow(std::vector<Variant>& Row) {
    // Append passes an empty row, which grows to full width here; Modify passes the stored row
    // itself, so blobs nobody touched keep their value.
    Row.resize(static_cast<std::size_t>(FieldDefs().Count()));
    for (int C = 0; C < FieldDefs().Count(); ++C) {
        const TOrvanFieldDef* D = FieldDefs().Items(C);
        if (OrvanIsBlobType(D->DataType())) {
            // A value written through the column's blob stream goes with the row, a field cleared to
            // null (its indicator set) writes null, as the engine's driver does; others stay.
            orvan::TOrvanBlobStream* Blob = nullptr;
            for (int I = 0; I < BlobManager().Count() && !Blob; ++I)
                if (orvan::SameText(BlobManager().Items(I)->FieldName(), D->Name()))
                    Blob = BlobManager().Items(I);
            if (Blob && Blob->IsDirty())
                Row[static_cast<std::size_t>(C)] =
                    Blob->IsNull() || !Blob->BlobBuf() ? Null() : Variant::FromBytes(Blob->BlobBuf(), Blob->BlobSize());
            else if (GetNullIndicator(CurrNullsBuffer(), C))
                Row[static_cast<std::size_t>(C)] = Null();
            continue;
        }
        Row[static_cast<std::size_t>(C)] = GetNullIndicator(CurrNullsBuffer(), C)
                                               ? Null()
                                               : GetFieldData(CurrBuffer(), D->Offset(), D->Size(), D->DataType(), nullptr);
    }
}

bool TDsMemSQL::Modify() {
    RequireOpened();
    // Tested before FailWriteCode, so a refusal for a read-only cursor does not use up the planted
    // failure.
    if (ReadOnly())
        return Fail(-633, "Update operation attempted on a read-only cursor");
    if (FailWriteCode != 0)
        return Fail(std::exchange(FailWriteCode, 0), "Write refused");
    if (FPos < 0 || FPos >= Count())
        return Fail(-197, "No current row of cursor");
    WriteRow(Result()->Rows[static_cast<std::size_t>(FPos)]);
    return TStmtSQL::Modify();
}

bool TDsMemSQL::Append() {
    RequireOpened();
    if (ReadOnly())
        return Fail(-633, "Update operation attempted on a read-only cursor");
    if (FailWriteCode != 0)
        return Fail(std::exchange(FailWriteCode, 0), "Write refused");
    std::vector<Variant> Row;
    WriteRow(Row);
    auto& Rows = Result()->Rows;
    auto At = Rows.end();
    if (InsertOrderedBy >= 0) {
        const auto Col = static_cast<std::size_t>(InsertOrderedBy);
        // Finds the first row with a larger value: 3 added to 1, 3, 5 goes after the existing 3
        // and before the 5. A null in the new row matches nothing, so the row goes to the end.
        At = std::find_if(Rows.begin(), Rows.end(), [&](const std::vector<Variant>& R) {
            return !R[Col].IsNull() && !Row[Col].IsNull() && R[Col].AsInt64() > Row[Col].AsInt64();
        });
    }
    Rows.insert(At, std::move(Row));
    return TStmtSQL::Append();
}

bool TDsMemSQL::Delete() {
    RequireOpened();
    if (ReadOnly())
        return Fail(-633, "Update operation attempted on a read-only cursor");
    if (FailWriteCode != 0)
        return Fail(std::exchange(FailWriteCode, 0), "Write refused");
    if (FPos < 0 || FPos >= Count())
        return Fail(-197, "No current row of cursor");
    // FPos is not moved here, so it now stands for the row that followed the deleted one, or for
    // the end if that was the last.
    Result()->Rows.erase(Result()->Rows.begin() + FPos);
    return TStmtSQL::Delete();
}

// --- the dataset ----------------------------------------------------------------------------------------

std::unique_ptr<TOrvanSQL> TMemDataset::CreateOrvanSQL() {
    auto SQL = std::make_unique<TDsMemSQL>(FLog);
    // Copied when the statement is made; entries added to Catalog later do not reach it.
    SQL->Results = Catalog;
    return SQL;
}

namespace {
// Copies bytes because a slot may lie at any offset, where reading through a cast pointer could be
// misaligned.
template <class T> T Load(const std::uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof V);
    return V;
}
template <class T> void Store(void* P, T V) {
    std::memcpy(P, &V, sizeof V);
}
} // namespace

// The driver's slots: ntString 8-bit zero-terminated, ntWideString UTF-8, integers and doubles as
// themselves, dates as a TDateTime double, Boolean one byte, binary a 16-bit length and the bytes.
void TMemDataset::RecBufToField(const TOrvanFieldDef& Def, const std::uint8_t* RecBuf, void* FieldBuf) {
    switch (Def.DataType()) {
    case ntString:
        std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
        return;
    case ntInteger:
    case ntInt64:
    case ntFloat:
    case ntCurrency:
        std::memcpy(FieldBuf, RecBuf, static_cast<std::size_t>(Def.Size()));
        return;
    case ntDate:
        // The field holds a whole day number and the time of day is dropped; the ntTime case keeps
        // only the milliseconds since midnight. A slot of 1.5 gives day 693595 here and 43200000
        // there.
        Store<std::int32_t>(FieldBuf, DateTimeToTimeStamp(Load<double>(RecBuf)).Date);
        return;
    case ntTime:
        Store<std::int32_t>(FieldBuf, DateTimeToTimeStamp(Load<double>(RecBuf)).Time);
        return;
    case ntDateTime:
        Store<double>(FieldBuf, TimeStampToMSecs(DateTimeToTimeStamp(Load<double>(RecBuf))));
        return;
    case ntBoolean:
        Store<std::int16_t>(FieldBuf, RecBuf[0] != 0 ? 1 : 0);
        return;
    case ntBinary:
        // Skips the 2 length bytes and copies the full capacity whatever the length says: a Size
        // of 10 gives 8 bytes.
        std::memcpy(FieldBuf, RecBuf + 2, static_cast<std::size_t>(Def.Size() - 2));
        return;
    case ntWideString:
        OrvanUtf8SlotToWideField(Def, RecBuf, FieldBuf);
        return;
    default:
        return;
    }
}

void TMemDataset::FieldToRecBuf(const TOrvanFieldDef& Def, std::uint8_t* RecBuf, const void* FieldBuf) {
    switch (Def.DataType()) {
    case ntString:
        // Leaves the slot's last byte alone, so the terminating zero relies on the slot having
        // been cleared: with Size 21, 20 bytes are copied.
        std::memcpy(RecBuf, FieldBuf, static_cast<std::size_t>(Def.Size() - 1));
        return;
    case ntInteger:
    case ntInt64:
    case ntFloat:
    case ntCurrency:
        std::memcpy(RecBuf, FieldBuf, static_cast<std::size_t>(Def.Size()));
        return;
    case ntDate: {
        TTimeStamp TS{0, Load<std::int32_t>(static_cast<const std::uint8_t*>(FieldBuf))};
        Store<double>(RecBuf, TimeStampToDateTime(TS));
        return;
    }
    case ntTime: {
        // DateDelta is the day that TDateTime counts as 0, so only the fraction remains: 21600000
        // ms, 06:00, becomes 0.25.
        TTimeStamp TS{Load<std::int32_t>(static_cast<const std::uint8_t*>(FieldBuf)), DateDelta};
        Store<double>(RecBuf, TimeStampToDateTime(TS));
        return;
    }
    case ntDateTime:
        Store<double>(RecBuf, TimeStampToDateTime(MSecsToTimeStamp(Load<double>(static_cast<const std::uint8_t*>(FieldBuf)))));
        return;
    case ntBoolean:
        RecBuf[0] = Load<std::int16_t>(static_cast<const std::uint8_t*>(FieldBuf)) != 0 ? 1 : 0;
        return;
    case ntBinary:
        // The stored length is the slot's full capacity, not the length of the data: a Size of 10
        // writes 8.
        Store<std::uint16_t>(RecBuf, static_cast<std::uint16_t>(Def.Size() - 2));
        std::memcpy(RecBuf + 2, FieldBuf, static_cast<std::size_t>(Def.Size() - 2));
        return;
    case ntWideString:
        OrvanWideFieldToUtf8Slot(Def, RecBuf, FieldBuf);
        return;
    default:
        return;
    }
}

void TDsFixture::Query(const String& Text, TMemResult Result) {
    // Stored under the trimmed text, the same form of key that the backend fixture uses for its
    // lookups.
    DS.Sql().Results[DS.TrimSQL(Text)] = std::move(Result);
    DS.SetText(Text);
}

// IdNameRows(3, 10, 5) gives IDs 10, 15 and 20 with names "row 10" and so on. NAME's size of 21 is
// 20 characters and the terminating zero.
TMemResult IdNameRows(int Count, int First, int Step) {
    TMemResult R;
    R.Columns = {{"ID", ntInteger, 4}, {"NAME", ntString, 21}};
    for (int I = 0; I < Count; ++I) {
        const int Id = First + I * Step;
        R.Rows.push_back({Variant(Id), Variant("row " + std::to_string(Id))});
    }
    return R;
}

} // namespace dstest
