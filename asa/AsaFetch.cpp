// TAsaSQL, fetching and scrolling: block fetches straight into the block buffer, movement inside the
// block without library calls, the three positioning moves, and the copy of the chosen row into the
// current row. Nothing here allocates: a row costs one copy of its slots and of its null area once its
// block is fetched (the old row is copied from it only when an edit or a read of the old row needs it).
//
// Every fetch is computed from the true position of the current row (RowPos) and from where the
// server cursor stands (FServerPos), which each call keeps up to date: a block is never asked for from
// before the first row, and the server cursor never silently differs from what the statement thinks.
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

int TAsaSQL::FetchCall(bool Data, std::uint16_t Orientation, std::int32_t Offset, int Target, int Wanted,
                       int& Rows) {
    const int Width = Data ? FFetchCount : 1;
    if (Data)
        Dbpp(dbpp_fetch_array, CursorArg(), Orientation, Offset, sqlda_open, static_cast<std::int16_t>(0),
             static_cast<std::uint16_t>(0), static_cast<std::uint16_t>(FFetchCount));
    else
        Dbpp(dbpp_fetch, CursorArg(), Orientation, Offset, static_cast<Tsqlda*>(nullptr),
             static_cast<std::int16_t>(0), static_cast<std::uint16_t>(0));
    Tsqlca* C = Ca();
    // Taken before the outcome is recorded: an OnError handler may run statements on the same SQLCA.
    const int Code = C->sqlcode;
    Rows = C->sqlerrd[2];
    const int Delivered = Code == SQLE_NOTFOUND ? 0 : std::clamp(Rows, 0, Data ? FPreparedFetchCount : 1);
    FFetchCutShort = false;
    if (Code < 0 && Data && Wanted > 0 && Delivered >= Wanted) {
        // The rows asked for came; a later row of the block failed. The block ends before that row,
        // whose fetch reports the failure when the cursor reaches it.
        C->sqlcode = SQLE_NOERROR;
        std::memcpy(C->sqlstate, "00000", 6);
        FFetchCutShort = true;
    }
    (void)Check(nullptr, 0, 0, false);

    FBetweenRows = false;
    if (Code < 0) {
        FServerPos = ServerUnknown; // wherever the failed call left it: the next fetch goes by position
    } else if (Code == SQLE_NOTFOUND) {
        if (Target != NoTarget && Target >= 0)
            FServerPos = FExactRows >= 0 ? FExactRows : ServerAfterLast;
        else
            FServerPos = -1; // before the start (a count from the end beyond the first row, too)
    } else if (Target == NoTarget || (Data && Delivered == 0)) {
        FServerPos = ServerUnknown;
    } else if (!Data) {
        FServerPos = Target;
    } else if (Delivered < Width && AsaSession()->sql_eng_version == 6) {
        // A version 6 server leaves the cursor after the last row when a block comes back short.
        FServerPos = FExactRows >= 0 ? FExactRows : ServerAfterLast;
    } else {
        FServerPos = Target + Delivered - 1;
    }
    return FFetchCutShort ? SQLE_NOERROR : Code;
}

namespace {
// The call that puts the server cursor's next fetch on row Target (from 0), seen from ServerPos.
void Aim(int Target, int ServerPos, bool Between, int Unknown, int AfterLast, std::uint16_t& Orientation,
         std::int32_t& Offset) {
    // Any row position a caller names, however far off the result, gives an offset that fits.
    auto Fit = [](std::int64_t V) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(V, INT32_MIN, INT32_MAX));
    };
    if (ServerPos != Unknown && ServerPos != AfterLast) {
        Orientation = CUR_RELATIVE;
        // Between two rows (after a positioned delete) one step forward reaches ServerPos itself.
        const std::int64_t Step = static_cast<std::int64_t>(Target) - ServerPos;
        Offset = Fit(Between && Target >= ServerPos ? Step + 1 : Step);
    } else {
        Orientation = CUR_ABSOLUTE;
        Offset = Target < 0 ? 0 : Fit(static_cast<std::int64_t>(Target) + 1); // absolute 0: before the first row
    }
}
} // namespace

int TAsaSQL::FetchBlockAt(int Target, int Wanted, int& Rows) {
    std::uint16_t Orientation = CUR_RELATIVE;
    std::int32_t Offset = 0;
    Aim(Target, FServerPos, FBetweenRows, ServerUnknown, ServerAfterLast, Orientation, Offset);
    return FetchCall(true, Orientation, Offset, Target, Wanted, Rows);
}

int TAsaSQL::PositionAt(int Target, int& Rows) {
    std::uint16_t Orientation = CUR_RELATIVE;
    std::int32_t Offset = 0;
    Aim(Target, FServerPos, FBetweenRows, ServerUnknown, ServerAfterLast, Orientation, Offset);
    return FetchCall(false, Orientation, Offset, Target, 0, Rows);
}

void TAsaSQL::RaiseFetchError(int Code) {
    if (Code < 0 && FWantExceptions) RaiseLastError(AsaError, LastError(), Code);
}

void TAsaSQL::LearnEnd(int Rows) {
    FExactRows = Rows;
    if (FServerPos == ServerAfterLast) FServerPos = Rows;
}

int TAsaSQL::LearnRowCount(int& Code) {
    Code = SQLE_NOERROR;
    if (FExactRows >= 0) return FExactRows;
    constexpr int Far = 0x7fffffff;
    int Over = 0;
    Code = FetchCall(false, CUR_ABSOLUTE, Far, Far - 1, 0, Over);
    if (Code < 0) return -1;
    if (Code != SQLE_NOTFOUND) {
        LearnEnd(Far);
        return Far;
    }
    // Row Lo (from 1) exists, row Hi does not. The server's answer to the far fetch (how many rows it
    // went beyond the position after the last row) gives a first guess; a search over positioning
    // fetches finds the count whatever that answer means.
    int Lo = 0, Hi = Far;
    auto Probe = [&](int Row) {
        int Ignored = 0;
        Code = FetchCall(false, CUR_ABSOLUTE, Row, Row - 1, 0, Ignored);
        if (Code < 0) return false;
        (Code == SQLE_NOTFOUND ? Hi : Lo) = Row;
        return true;
    };
    const std::int64_t Guess = static_cast<std::int64_t>(Far) - 1 - Over;
    if (Over >= 0 && Guess >= Lo && Guess < Hi) {
        if (Guess > Lo && !Probe(static_cast<int>(Guess))) return -1;
        if (Lo + 1 < Hi && Lo == Guess && !Probe(Lo + 1)) return -1;
    }
    while (Hi - Lo > 1)
        if (!Probe(Lo + (Hi - Lo) / 2)) return -1;
    Code = SQLE_NOERROR;
    LearnEnd(Lo);
    return Lo;
}

void TAsaSQL::TakeBlock(int Code, int Rows) {
    if (Code == SQLE_NOTFOUND || Code < 0) {
        // A failed block keeps no rows: those it delivered do not reach the row the move asked for,
        // and what the failing row had delivered of its columns must not show either.
        if (Code < 0) ClearFetchBlock();
        FFetchedRows = 0;
        return;
    }
    // The count comes from the library: never let it point past the rows the block was allocated for.
    FFetchedRows = std::clamp(Rows, 0, FPreparedFetchCount);
    if (ignore_blanks) TrimFetchBuffer();
}

void TAsaSQL::FirstFetchShrink() {
    // A block cut short by a row that failed says nothing about the size of the result.
    if (!FFirstFetchOp || FFetchCutShort) return;
    if (FFetchedRows < FFetchCount) SetFetchCount(std::max(FFetchedRows, 1));
    FFirstFetchOp = false;
}

void TAsaSQL::ConvertFetchedBuffers() {
    const int Row = FFetchPos;
    const std::uint8_t* Block = Buffer();
    const std::uint8_t* Nulls = NullsBuffer();
    const bool InBlock = Row >= 0 && Row < FPreparedFetchCount;
    TakeCurrentRow(Block && InBlock && FRecordSize > 0 ? Block + static_cast<std::size_t>(Row) * FRecordSize : nullptr,
                   Nulls && InBlock && FNullsBufSize > 0 ? Nulls + static_cast<std::size_t>(Row) * FNullsBufSize
                                                         : nullptr);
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
    int Rows = 0;
    const int Code = FetchCall(true, CUR_ABSOLUTE, 1, 0, 1, Rows);
    if (!FOpened) return RaiseFetchError(Code), false;
    FBOF = FEOF = Code == SQLE_NOTFOUND;
    if (Code == SQLE_NOTFOUND) LearnEnd(0);
    TakeBlock(Code, Rows);
    if (Code >= 0) FirstFetchShrink();
    FFetchPos = 0;
    ConvertFetchedBuffers();
    FRowPos = FFetchedRows > 0 ? 0 : -1;
    RaiseFetchError(Code);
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
    const bool WasEof = FEOF;
    // After a positioned delete the row that followed the deleted one has taken its position.
    const int Start = FBetweenRows ? FRowPos : FRowPos + 1;
    int Rows = 0;
    const int Code = FetchBlockAt(Start, 1, Rows);
    if (!FOpened) return RaiseFetchError(Code), false;
    TakeBlock(Code, Rows);
    if (Code == SQLE_NOTFOUND) {
        if (!WasEof) {
            // Start follows a row (or is 0): the result has exactly Start rows.
            FRowPos = Start;
            if (Start >= 0) LearnEnd(Start);
        }
        FEOF = true;
    } else {
        FEOF = false;
        // A row that cannot be read is stood on without data; the next move goes on past it.
        if (FFetchedRows > 0 || !WasEof) FRowPos = Start;
        if (FFetchedRows > 0) FBOF = false;
    }
    if (Code >= 0) FirstFetchShrink();
    FFetchPos = 0;
    ConvertFetchedBuffers();
    RaiseFetchError(Code);
    return FFetchedRows > 0;
}

bool TAsaSQL::Last() {
    RequireOpenCursor();
    ClearFetchBlock();
    const int Width = FFetchCount;
    int Rows = 0;
    int Code;
    if (FExactRows >= 0 && FExactRows < Width) {
        Code = FetchCall(true, CUR_ABSOLUTE, 1, 0, FExactRows, Rows);
    } else {
        Code = FetchCall(true, CUR_ABSOLUTE, -Width, FExactRows >= 0 ? FExactRows - Width : NoTarget, Width, Rows);
        if (FOpened && Code == SQLE_NOTFOUND && FExactRows < 0) {
            // Fewer rows than a block, and a server that does not start such a block at the first row.
            Code = FetchCall(true, CUR_ABSOLUTE, 1, 0, 1, Rows);
        }
    }
    bool LastRowOnly = false;
    if (FOpened && Code < 0) {
        // A row of the last block cannot be read: the last row alone.
        Code = FetchCall(true, CUR_ABSOLUTE, -1, FExactRows >= 0 ? FExactRows - 1 : NoTarget, 1, Rows);
        LastRowOnly = true;
    }
    if (!FOpened) return RaiseFetchError(Code), false;
    TakeBlock(Code, Rows);
    // Rows in the last block, and the block ends at the last row.
    const int Got = LastRowOnly ? std::min(FFetchedRows, 1) : FFetchedRows;
    FFetchedRows = Got;
    FBOF = FEOF = Code == SQLE_NOTFOUND;
    if (Got > 0) {
        const bool ShortBlock = Got < Width && !LastRowOnly;
        // A block from the end (or from the first row) that came back short is the whole result.
        if (FExactRows < 0 && ShortBlock) LearnEnd(Got);
        const bool Counted = FExactRows >= 0;
        int Count = FExactRows;
        if (!Counted) Count = LearnRowCount(Code);
        if (Count < 0 || !FOpened) {
            FFetchedRows = 0;
            FFetchPos = 0;
            ConvertFetchedBuffers();
            RaiseFetchError(Code);
            return false;
        }
        if (!Counted) {
            // The count was searched for: the server cursor goes back onto the last row.
            int Ignored = 0;
            Code = PositionAt(Count - 1, Ignored);
        } else if (FServerPos == ServerUnknown) {
            FServerPos = ShortBlock && AsaSession()->sql_eng_version == 6 ? Count : Count - 1;
        }
        FFetchPos = Got - 1;
        FRowPos = Count - 1;
    } else {
        FFetchPos = 0;
        if (Code == SQLE_NOTFOUND) {
            LearnEnd(0);
            FRowPos = 0;
        }
    }
    ConvertFetchedBuffers();
    RaiseFetchError(Code);
    return FFetchedRows > 0;
}

bool TAsaSQL::Curr() {
    RequireOpenCursor();
    ClearFetchBlock();
    // The current row and the ones after it, in one call from wherever the server cursor stands.
    int Rows = 0;
    const int Code = FetchBlockAt(FRowPos, 1, Rows);
    if (!FOpened) return RaiseFetchError(Code), false;
    TakeBlock(Code, Rows);
    if (Code >= 0 && Code != SQLE_NOTFOUND && !FFetchCutShort && FFetchedRows < FFetchCount)
        SetFetchCount(std::max(FFetchedRows, 1));
    FFetchPos = 0;
    ConvertFetchedBuffers();
    RaiseFetchError(Code);
    return FFetchedRows > 0;
}

bool TAsaSQL::Prev() {
    RequireOpenCursor();
    if (FFetchPos > 0 && FFetchedRows > 0) {
        --FFetchPos;
        --FRowPos;
        ConvertFetchedBuffers();
        return true;
    }
    ClearFetchBlock();
    if (FBOF) {
        FFetchPos = 0;
        FFetchedRows = 0;
        ConvertFetchedBuffers();
        return false;
    }
    // The row before the current one (RowPos is the row count after the last row).
    const int Wanted = FRowPos - 1;
    int Rows = 0;
    int Code;
    if (Wanted < 0) {
        Code = PositionAt(-1, Rows);
        if (!FOpened) return RaiseFetchError(Code), false;
        FFetchedRows = 0;
        FFetchPos = 0;
        FRowPos = -1;
        FBOF = Code == SQLE_NOTFOUND;
    } else {
        // The block that ends at the wanted row, never starting before the first row.
        int Start = std::max(0, Wanted - FFetchCount + 1);
        for (;;) {
            Code = FetchBlockAt(Start, Wanted - Start + 1, Rows);
            if (!FOpened) return RaiseFetchError(Code), false;
            if (Code >= 0) break;
            // Row Start + Rows failed; when it lies before the wanted row, the block starts after it.
            const int Failed = Start + std::clamp(Rows, 0, FPreparedFetchCount);
            if (Failed >= Wanted) break;
            Start = Failed + 1;
        }
        TakeBlock(Code, Rows);
        if (FFetchedRows > 0) {
            FFetchPos = std::min(Wanted - Start, FFetchedRows - 1);
            FRowPos = Start + FFetchPos;
            FBOF = false;
            FEOF = false;
        } else if (Code == SQLE_NOTFOUND) {
            // Nothing at or after Start any more: the result has become shorter.
            FFetchPos = 0;
            FRowPos = Start;
            FExactRows = -1;
            FEOF = true;
        } else {
            // The wanted row cannot be read: stood on without data.
            FFetchPos = 0;
            FRowPos = Wanted;
            FEOF = false;
        }
    }
    ConvertFetchedBuffers();
    RaiseFetchError(Code);
    return FFetchedRows > 0;
}

bool TAsaSQL::InternalMoveToFirst() {
    int Rows = 0;
    int Code = FetchCall(false, CUR_ABSOLUTE, 1, 0, 0, Rows);
    if (!FOpened) return RaiseFetchError(Code), false;
    FEOF = Code == SQLE_NOTFOUND;
    if (FEOF) LearnEnd(0);
    if (!FEOF && Code >= 0) {
        Code = PositionAt(-1, Rows);
        if (!FOpened) return RaiseFetchError(Code), false;
        FBOF = Code == SQLE_NOTFOUND;
    }
    FFetchPos = 0;
    FFetchedRows = 0;
    ConvertFetchedBuffers();
    FRowPos = -1;
    RaiseFetchError(Code);
    return Code >= 0;
}

bool TAsaSQL::InternalMoveToLast() {
    int Rows = 0;
    int Count = FExactRows;
    int Code = FetchCall(false, CUR_ABSOLUTE, -1, Count >= 0 ? Count - 1 : NoTarget, 0, Rows);
    if (!FOpened) return RaiseFetchError(Code), false;
    FBOF = Code == SQLE_NOTFOUND;
    if (FBOF) {
        Count = 0;
        LearnEnd(0);
    } else if (Code >= 0) {
        if (Count < 0) Count = LearnRowCount(Code);
        if (Count >= 0 && FOpened) {
            Code = PositionAt(Count, Rows); // after the last row
            FEOF = Code == SQLE_NOTFOUND;
        }
    }
    if (!FOpened) return RaiseFetchError(Code), false;
    FFetchPos = 0;
    FFetchedRows = 0;
    ConvertFetchedBuffers();
    if (Count >= 0) FRowPos = Count;
    RaiseFetchError(Code);
    return Code >= 0;
}

bool TAsaSQL::InternalMoveTo(int ARowPos) {
    int Rows = 0;
    const int Code = PositionAt(ARowPos, Rows);
    if (!FOpened) return RaiseFetchError(Code), false;
    if (Code == SQLE_NOTFOUND) return ARowPos < 0 ? InternalMoveToFirst() : InternalMoveToLast();
    if (Code < 0) {
        RaiseFetchError(Code);
        return false;
    }
    FBOF = false;
    FEOF = false;
    FFetchPos = 0;
    FFetchedRows = 0;
    ConvertFetchedBuffers();
    FRowPos = ARowPos;
    return true;
}

} // namespace orvan
