// TAsaSQL, fetching and scrolling: block fetches straight into the block buffer, movement inside the
// block without library calls, the three positioning moves, and the copy of the chosen row into the
// current and old rows. Nothing here allocates: a row costs two memcpy pairs once its block is fetched.
#include <algorithm>
#include <cstring>

#include "asa/AsaSQL.h"

namespace orvan {

namespace {

constexpr EOrvanExceptionClass AsaError = EOrvanExceptionClass::Of<EAsaException>();

// Cuts trailing blanks (and other characters up to the space) off the text of one slot, never reading
// past the slot even when the library filled it to the last byte.
void TrimSlot(std::uint8_t* Slot, int Size) {
    if (!Slot || Size <= 0) return;
    auto* Text = reinterpret_cast<char*>(Slot);
    std::size_t Len = strnlen(Text, static_cast<std::size_t>(Size));
    const std::size_t Original = Len;
    while (Len > 0 && static_cast<unsigned char>(Text[Len - 1]) <= 32)
        --Len;
    if (Len < Original) Text[Len] = '\0';
}

} // namespace

void TAsaSQL::RequireOpenCursor() {
    if (!FOpened) RaiseLastError(AsaError, _ORVAN_ERR_CURS_NOT_OPENED, 0);
}

int TAsaSQL::FetchBlock(std::uint16_t Orientation, std::int32_t Offset) {
    Dbpp(dbpp_fetch_array, CursorArg(), Orientation, Offset, sqlda_open, static_cast<std::int16_t>(0),
         static_cast<std::uint16_t>(0), static_cast<std::uint16_t>(FFetchCount));
    CheckHere();
    return LastErrorCode();
}

int TAsaSQL::FetchNoData(std::uint16_t Orientation, std::int32_t Offset) {
    Dbpp(dbpp_fetch, CursorArg(), Orientation, Offset, static_cast<Tsqlda*>(nullptr),
         static_cast<std::int16_t>(0), static_cast<std::uint16_t>(0));
    CheckHere();
    return LastErrorCode();
}

void TAsaSQL::TakeBlock(int Code) {
    if (Code == SQLE_NOTFOUND) {
        FFetchedRows = 0;
        return;
    }
    // The count comes from the library: never let it point past the rows the block was allocated for.
    FFetchedRows = std::clamp(Ca()->sqlerrd[2], 0, FPreparedFetchCount);
    if (ignore_blanks && Code >= 0) TrimFetchBuffer();
}

void TAsaSQL::FirstFetchShrink() {
    if (!FFirstFetchOp) return;
    if (FFetchedRows < FFetchCount) SetFetchCount(std::max(FFetchedRows, 1));
    FFirstFetchOp = false;
}

void TAsaSQL::ConvertFetchedBuffers() {
    const int Row = FFetchPos;
    std::uint8_t* Block = Buffer();
    std::uint8_t* Nulls = NullsBuffer();
    if (Block && Row >= 0 && Row < FPreparedFetchCount && FRecordSize > 0) {
        std::memcpy(CurrBuffer(), Block + static_cast<std::size_t>(Row) * FRecordSize, FRecordSize);
        std::memcpy(OldBuffer(), CurrBuffer(), FRecordSize);
    }
    if (Nulls && Row >= 0 && Row < FPreparedFetchCount && FNullsBufSize > 0) {
        std::memcpy(CurrNullsBuffer(), Nulls + static_cast<std::size_t>(Row) * FNullsBufSize, FNullsBufSize);
        std::memcpy(OldNullsBuffer(), CurrNullsBuffer(), FNullsBufSize);
    }
    BlobManager().ClearBlobs();
}

void TAsaSQL::TrimFetchBuffer() {
    std::uint8_t* Block = Buffer();
    if (!Block) return;
    const int Rows = std::min(FFetchedRows, FPreparedFetchCount);
    for (int c = 0; c < FFieldDefs.Count(); ++c) {
        const TOrvanFieldDef* Def = FFieldDefs.Items(c);
        if (Def->DataType() != ntString && Def->DataType() != ntWideString) continue;
        if (Def->Offset() < 0 || Def->Offset() + Def->Size() > FRecordSize) continue;
        for (int r = 0; r < Rows; ++r)
            TrimSlot(Block + static_cast<std::size_t>(r) * FRecordSize + Def->Offset(), Def->Size());
    }
}

bool TAsaSQL::First() {
    RequireOpenCursor();
    return InternalFetchFirst();
}

bool TAsaSQL::Next() {
    RequireOpenCursor();
    return InternalFetchNext();
}

bool TAsaSQL::InternalFetchFirst() {
    ClearFetchBlock();
    const int Code = FetchBlock(CUR_ABSOLUTE, 1);
    FBOF = FEOF = Code == SQLE_NOTFOUND;
    TakeBlock(Code);
    FirstFetchShrink();
    FFetchPos = 0;
    ConvertFetchedBuffers();
    FRowPos = FFetchedRows > 0 ? 0 : -1;
    return FFetchedRows > 0;
}

bool TAsaSQL::InternalFetchNext() {
    if (FFetchPos < FFetchedRows - 1) {
        ++FFetchPos;
        ++FRowPos;
        ConvertFetchedBuffers();
        return true;
    }
    ClearFetchBlock();
    const int Code = FetchBlock(CUR_RELATIVE, 1);
    if (!FEOF) ++FRowPos;
    FEOF = Code == SQLE_NOTFOUND;
    TakeBlock(Code);
    if (FFetchedRows > 0) FBOF = false;
    FirstFetchShrink();
    FFetchPos = 0;
    ConvertFetchedBuffers();
    return FFetchedRows > 0;
}

bool TAsaSQL::Last() {
    RequireOpenCursor();
    ClearFetchBlock();
    const int Code = FetchBlock(CUR_ABSOLUTE, -FFetchCount);
    FBOF = FEOF = Code == SQLE_NOTFOUND;
    TakeBlock(Code);
    FFetchPos = std::max(FFetchedRows - 1, 0);
    ConvertFetchedBuffers();
    FRowPos = FFetchedRows > 0 ? FRowCount - 1 : FRowCount;
    return FFetchedRows > 0;
}

bool TAsaSQL::Curr() {
    RequireOpenCursor();
    if (FFetchCount > 1 && FFetchedRows >= 1)
        (void)MoveTo(FRowPos); // clears the block and puts the server cursor on the current row
    else
        ClearFetchBlock();
    const int Code = FetchBlock(CUR_RELATIVE, 0);
    if (Code != SQLE_NOTFOUND) {
        FFetchedRows = std::clamp(Ca()->sqlerrd[2], 0, FPreparedFetchCount);
        if (FFetchedRows < FFetchCount) SetFetchCount(std::max(FFetchedRows, 1));
        if (ignore_blanks && Code >= 0) TrimFetchBuffer();
    } else {
        FFetchedRows = 0;
    }
    FFetchPos = 0;
    ConvertFetchedBuffers();
    return FFetchedRows > 0;
}

bool TAsaSQL::Prev() {
    RequireOpenCursor();
    if (FFetchPos > 0) {
        --FFetchPos;
        --FRowPos;
        ConvertFetchedBuffers();
        return true;
    }
    ClearFetchBlock();
    const int OldFetched = FFetchedRows;
    if (!FBOF) {
        const int Code = FetchBlock(CUR_RELATIVE, -FFetchCount);
        --FRowPos;
        FBOF = Code == SQLE_NOTFOUND;
    }
    if (!FBOF) {
        const int Delivered = std::clamp(Ca()->sqlerrd[2], 0, FPreparedFetchCount);
        int Pos;
        if (OldFetched >= FFetchCount)
            Pos = 0;
        else if (OldFetched > 0)
            Pos = Delivered - OldFetched;
        else
            Pos = Delivered - OldFetched - 1;
        FFetchPos = std::max(Pos, 0);
        FFetchedRows = Delivered;
        if (ignore_blanks && LastErrorCode() >= 0) TrimFetchBuffer();
    } else {
        FFetchPos = 0;
        FFetchedRows = 0;
    }
    if (FFetchedRows > 0) FEOF = false;
    ConvertFetchedBuffers();
    return FFetchedRows > 0;
}

bool TAsaSQL::InternalMoveToFirst() {
    int Code = FetchNoData(CUR_ABSOLUTE, 1);
    FEOF = Code == SQLE_NOTFOUND;
    if (!FEOF && Code >= 0) {
        Code = FetchNoData(CUR_RELATIVE, -1);
        FBOF = Code == SQLE_NOTFOUND;
    }
    FFetchPos = 0;
    FFetchedRows = 0;
    ConvertFetchedBuffers();
    FRowPos = -1;
    return Code >= 0;
}

bool TAsaSQL::InternalMoveToLast() {
    int Code = FetchNoData(CUR_ABSOLUTE, -1);
    FBOF = Code == SQLE_NOTFOUND;
    if (!FBOF && Code >= 0) {
        Code = FetchNoData(CUR_RELATIVE, 1);
        FEOF = Code == SQLE_NOTFOUND;
    }
    FFetchPos = 0;
    FFetchedRows = 0;
    ConvertFetchedBuffers();
    FRowPos = FRowCount;
    return Code >= 0;
}

bool TAsaSQL::InternalMoveTo(int ARowPos) {
    // Where the server cursor stands: on the last row of the block, or (a partial block of a version 6
    // server, or no block) just after the current row's block position.
    int ServerRow;
    if (FFetchedRows >= FFetchCount || (FFetchedRows > 0 && AsaSession()->sql_eng_version != 6))
        ServerRow = FRowPos + (FFetchedRows - 1 - FFetchPos);
    else
        ServerRow = FRowPos + (FFetchedRows - FFetchPos);
    const int Offset = ARowPos - ServerRow;
    const int Code = FetchNoData(CUR_RELATIVE, Offset);
    if (Code == SQLE_NOTFOUND) {
        const int Where = Ca()->sqlerrd[2];
        if (Where < 0 || Offset < 0) return InternalMoveToFirst();
        if (Where > 0 || Offset > 0) return InternalMoveToLast();
        return true;
    }
    if (Code < 0) return false;
    FBOF = false;
    FEOF = false;
    FFetchPos = 0;
    FFetchedRows = 0;
    ConvertFetchedBuffers();
    FRowPos = ARowPos;
    return true;
}

} // namespace orvan
