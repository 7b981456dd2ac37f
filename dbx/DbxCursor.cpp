// dbxorvan, cursors: the columns of a command's current row in the host's formats, read straight from
// the statement's row buffer, and the blob streams of long columns.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "dbx/DbxCommand.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"

namespace orvan {

namespace {

// A true LongBool has all bits set, as Delphi writes it, so a host that compares with its own True
// finds them equal.
constexpr LongBool True = -1;

// The flag pointers are optional: a host that does not care about the answer passes null and
// nothing is written.
void SetFlag(LongBool* Flag, bool Value) {
    if (Flag) *Flag = Value ? True : 0;
}

// Col.Value must not be null, so the getters test for that first. The copy goes through memcpy
// because the row buffer promises no alignment. A value shorter than the structure leaves the
// remaining fields zero, and a longer one is cut at the structure's size.
Tsqldatetime StoredDateTime(const TSQLColumnORVAN& Col) {
    Tsqldatetime V{};
    std::memcpy(&V, Col.Value, std::min<std::size_t>(sizeof V, Col.Length));
    return V;
}

} // namespace

// The command's generation is noted at creation and handed to RowIsCurrent before rows are read,
// so a cursor left over from an earlier statement is refused instead of reading another
// statement's columns.
TSQLCursorORVAN::TSQLCursorORVAN(TSQLCommandORVAN* Command)
    : FCommand(Command), FGeneration(Command->Generation()) {
    Command->AddCursor(this);
}

// FCommand is null once the command has detached this cursor; there is then no list left to remove
// it from.
TSQLCursorORVAN::~TSQLCursorORVAN() {
    if (FCommand) FCommand->RemoveCursor(this);
}

// Puts the text in the error list and gives the caller the code to return. The host fetches the
// text afterwards through getErrorMessageLen and getErrorMessage.
SQLResult TSQLCursorORVAN::Failure(const String& Msg) {
    Errors().Add(Msg);
    return DBXERR_SQLERROR;
}

SQLResult TSQLCursorORVAN::Find(std::uint16_t Column, TSQLColumnORVAN*& Col) {
    // Every getter asks: the answer for a readable column comes without building any message.
    if (FCommand && FCommand->RowIsCurrent(FGeneration) && Column != 0 && Column <= FCommand->Columns().Count()) {
        // The host counts columns from one and the list from zero: column 3 is item 2. Column 0
        // must be refused before this line, or the index would be -1.
        Col = static_cast<TSQLColumnORVAN*>(FCommand->Columns().Items(Column - 1));
        return DBXERR_NONE;
    }
    return FindRefused(Column, Col);
}

// Kept out of line so that building the message strings does not weigh on Find, which runs for
// every value read. The tests go in this order because the command may not be touched once it is
// gone, and its column count means something only while the row is current. A column number out of
// range gets a code but no message.
__attribute__((noinline)) SQLResult TSQLCursorORVAN::FindRefused(std::uint16_t Column, TSQLColumnORVAN*& Col) {
    Col = nullptr;
    if (!FCommand) return Failure("The cursor's command has been released");
    if (!FCommand->RowIsCurrent(FGeneration))
        return Failure("The cursor is no longer valid: its command has run another statement or was closed");
    if (Column == 0 || Column > FCommand->Columns().Count()) return DBXERR_OUTOFRANGE;
    Col = static_cast<TSQLColumnORVAN*>(FCommand->Columns().Items(Column - 1));
    return DBXERR_NONE;
}

// Adds a type check to Find. Mismatch is the code for a readable column of another type, which
// lets getBlobSize answer differently from the other getters; no message is listed for it.
SQLResult TSQLCursorORVAN::FindTyped(std::uint16_t Column, std::uint16_t Type, TSQLColumnORVAN*& Col,
                                     SQLResult Mismatch) {
    const SQLResult R = Find(Column, Col);
    if (R != DBXERR_NONE) return R;
    if (Col->DbxType != Type) return Mismatch;
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::SetOption(TSQLCursorOption, std::intptr_t) {
    return DBXERR_NOTSUPPORTED;
}

SQLResult TSQLCursorORVAN::GetOption(TSQLCursorOption, void*, std::int16_t, std::int16_t*) {
    return DBXERR_NOTSUPPORTED;
}

SQLResult TSQLCursorORVAN::getErrorMessage(char* Buffer) {
    // While the command lives, the messages are read from it, so a message fetched through the
    // cursor is the command's own. The cursor's own list serves after the command has been
    // released. Buffer must hold the reported length plus a terminator.
    if (FCommand) return FCommand->getErrorMessage(Buffer);
    FOwnErrors.CopyAndClear(Buffer);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getErrorMessageLen(std::int16_t* Length) {
    if (FCommand) return FCommand->getErrorMessageLen(Length);
    FOwnErrors.GetLength(Length);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getColumnCount(std::uint16_t* Columns) {
    if (!FCommand || !FCommand->RowIsCurrent(FGeneration)) {
        TSQLColumnORVAN* Ignored;
        // The same conditions make Find refuse, so this call only serves to list the right message
        // and return its code; Ignored is never read.
        return Find(1, Ignored);
    }
    if (Columns) *Columns = static_cast<std::uint16_t>(FCommand->Columns().Count());
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getColumnNameLength(std::uint16_t Column, std::uint16_t* Length) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    // The terminator is counted, matching what getColumnName copies: the name "city" reports 5.
    if (R == DBXERR_NONE && Length) *Length = static_cast<std::uint16_t>(Col->Name.size() + 1);
    return R;
}

SQLResult TSQLCursorORVAN::getColumnName(std::uint16_t Column, char* Name) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    if (R == DBXERR_NONE && Name) std::memcpy(Name, Col->Name.c_str(), Col->Name.size() + 1);
    return R;
}

SQLResult TSQLCursorORVAN::getColumnType(std::uint16_t Column, std::uint16_t* Type, std::uint16_t* SubType) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    if (R != DBXERR_NONE) return R;
    if (Type) *Type = Col->DbxType;
    if (SubType) *SubType = Col->SubType;
    return R;
}

SQLResult TSQLCursorORVAN::getColumnLength(std::uint16_t Column, std::uint32_t* Length) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    // getString copies exactly this many bytes, so a buffer for a string value is sized from it.
    // For a byte column getBytes delivers two fewer.
    if (R == DBXERR_NONE && Length) *Length = Col->Length;
    return R;
}

SQLResult TSQLCursorORVAN::getColumnPrecision(std::uint16_t Column, std::int16_t* Precision) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    if (R == DBXERR_NONE && Precision) *Precision = Col->Precision;
    return R;
}

SQLResult TSQLCursorORVAN::getColumnScale(std::uint16_t Column, std::int16_t* Scale) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    if (R == DBXERR_NONE && Scale) *Scale = Col->Scale;
    return R;
}

// This and the next two answers are the same for all columns, so the column number is not checked
// and even a detached cursor replies.
SQLResult TSQLCursorORVAN::isNullable(std::uint16_t, LongBool* Nullable) {
    SetFlag(Nullable, true);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::isAutoIncrement(std::uint16_t, LongBool* AutoIncr) {
    SetFlag(AutoIncr, false);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::isReadOnly(std::uint16_t, LongBool* ReadOnly) {
    SetFlag(ReadOnly, false);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::isSearchable(std::uint16_t Column, LongBool* Searchable) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    // Long text and long binary columns are the ones reported as not searchable.
    if (R == DBXERR_NONE) SetFlag(Searchable, Col->FieldType != ntMemo && Col->FieldType != ntBlob);
    return R;
}

SQLResult TSQLCursorORVAN::isBlobSizeExact(std::uint16_t, LongBool* IsExact) {
    SetFlag(IsExact, true);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::next() {
    if (!FCommand) return Failure("The cursor's command has been released");
    if (!FCommand->RowIsCurrent(FGeneration))
        return Failure("The cursor is no longer valid: its command has run another statement or was closed");
    TAsaSQL& SQL = FCommand->SQL();
    // A pending row is one the statement already stands on but the host has not been given. The
    // first call hands it over without moving; advancing here would skip that row.
    if (FRowPending) {
        FRowPending = false;
        return DBXERR_NONE;
    }
    try {
        // A false result from Next means either the end of the rows or an error, and Eof tells
        // which. Exceptions are turned into a listed message, because none may cross the interface
        // to the host.
        if (SQL.Next()) return DBXERR_NONE;
        if (SQL.Eof()) return DBXERR_EOF;
        return Failure(SQL.GetLastError());
    } catch (const Exception& E) {
        return Failure(E.Message());
    }
}

SQLResult TSQLCursorORVAN::getString(std::uint16_t Column, char* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldZSTRING, Col);
    if (R != DBXERR_NONE) return R;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    // The full column length is copied, not just the part up to a terminator, so Value needs room
    // for getColumnLength bytes. For a null value only IsBlank is written and Value keeps its old
    // content.
    if (!Null && Value) std::memcpy(Value, Col->Value, Col->Length);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getShort(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    if (R != DBXERR_NONE) return R;
    // Logical columns are read here too, since the host takes them as 16-bit values.
    if (Col->DbxType != fldINT16 && Col->DbxType != fldBOOL) return DBXERR_TYPEMISMATCH;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    if (Null || !Value) return DBXERR_NONE;
    std::int16_t V = 0;
    // The host always receives two bytes, so a one-byte value is widened first; copying two bytes
    // straight from the buffer would take in a byte that belongs to something else.
    if (Col->Length == 1)
        V = Col->Value[0];
    else if (Col->Length >= 2)
        std::memcpy(&V, Col->Value, 2);
    std::memcpy(Value, &V, 2);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getLong(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldINT32, Col);
    if (R != DBXERR_NONE) return R;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    if (Null || !Value) return DBXERR_NONE;
    // The host takes 32 bits: a value outside them would arrive as another number, so it is refused.
    bool Fits = true;
    if (Col->Length >= 8) {
        std::int64_t V = 0;
        std::memcpy(&V, Col->Value, 8);
        // For an unsigned column the cast turns a value with the top bit set into a huge number
        // instead of a negative one, so it fails the comparison. A signed column is tested against
        // both ends of the range.
        Fits = Col->Unsigned ? static_cast<std::uint64_t>(V) <= INT32_MAX : V >= INT32_MIN && V <= INT32_MAX;
    } else if (Col->Length >= 4) {
        std::int32_t V = 0;
        std::memcpy(&V, Col->Value, 4);
        // An unsigned value above the signed range shows up as negative when read into 32 signed
        // bits: 3000000000 reads as -1294967296 and is refused.
        Fits = !Col->Unsigned || V >= 0;
    }
    if (!Fits)
        return Failure(
            Format("The value of column \"%s\" lies outside the 32-bit integer range", {Col->Name}));
    // On a little-endian machine the first four bytes of an eight-byte value that passed the range
    // test are the same number in 32 bits.
    std::memcpy(Value, Col->Value, 4);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getDouble(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldFLOAT, Col);
    if (R != DBXERR_NONE) return R;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    if (!Null && Value && Col->Length >= 8) std::memcpy(Value, Col->Value, 8);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getBcd(std::uint16_t, void*, LongBool*) {
    return DBXERR_NOTSUPPORTED;
}

SQLResult TSQLCursorORVAN::getTimeStamp(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldDATETIME, Col);
    if (R != DBXERR_NONE) return R;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    if (Null || !Value) return DBXERR_NONE;
    std::uint16_t Y, Mo, D, H, Mi, S, Ms;
    // The stored fields go through the date-time value and are then decoded again, so the host
    // gets the parts of the same moment that getDate works from.
    DecodeDateTime(GetAsaTimeStamp(StoredDateTime(*Col)), Y, Mo, D, H, Mi, S, Ms);
    const TSQLTimeStamp TS{static_cast<std::int16_t>(Y), Mo, D, H, Mi, S, Ms};
    std::memcpy(Value, &TS, sizeof TS);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getTime(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldTIME, Col);
    if (R != DBXERR_NONE) return R;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    // Unlike most getters, a null value still writes a zero to Value, with IsBlank telling it from
    // midnight.
    if (!Value) return DBXERR_NONE;
    std::int32_t Ms = 0;
    if (!Null) {
        const Tsqldatetime V = StoredDateTime(*Col);
        // The host takes a time as milliseconds since midnight: 13:45:30 gives 46800000 + 2700000
        // + 30000 = 49530000.
        Ms = V.hour * 3600000 + V.minute * 60000 + V.second * 1000;
    }
    std::memcpy(Value, &Ms, 4);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getDate(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldDATE, Col);
    if (R != DBXERR_NONE) return R;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    if (!Value) return DBXERR_NONE;
    std::int32_t Day = 0;
    // The whole part of the date-time is the day and the fraction the time of day, so 36526.75
    // becomes 36526. DateDelta then moves the count to the host's starting day. A null date writes
    // 0.
    if (!Null) Day = static_cast<std::int32_t>(std::trunc(GetAsaTimeStamp(StoredDateTime(*Col)))) + DateDelta;
    std::memcpy(Value, &Day, 4);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getBytes(std::uint16_t Column, void* Value, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = Find(Column, Col);
    if (R != DBXERR_NONE) return R;
    if (Col->DbxType != fldBYTES && Col->DbxType != fldVARBYTES) return DBXERR_TYPEMISMATCH;
    const bool Null = Col->ValueIsNull() || !Col->Value;
    SetFlag(IsBlank, Null);
    // The first two bytes of the stored value are not part of the data handed over: a column of
    // length 10 delivers 8 bytes. The length test keeps the subtraction from wrapping around to a
    // huge count.
    if (!Null && Value && Col->Length >= 2) std::memcpy(Value, Col->Value + 2, Col->Length - 2);
    return DBXERR_NONE;
}

SQLResult TSQLCursorORVAN::getBlobSize(std::uint16_t Column, std::uint32_t* Length, LongBool* IsBlank) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldBLOB, Col, DBXERR_UNMAPPEDTYPE);
    if (R != DBXERR_NONE) return R;
    // A null value, or a column without a stream, is reported as blank, and Length is left as it
    // was.
    if (!Col->BlobStream || Col->ValueIsNull()) {
        SetFlag(IsBlank, true);
        return DBXERR_NONE;
    }
    try {
        const std::int64_t Size = Col->BlobStream->Size();
        SetFlag(IsBlank, false);
        // A negative size would become a huge unsigned number, so it is reported as 0.
        if (Length) *Length = static_cast<std::uint32_t>(std::max<std::int64_t>(Size, 0));
        return DBXERR_NONE;
    } catch (const Exception& E) {
        return Failure(E.Message());
    }
}

SQLResult TSQLCursorORVAN::getBlob(std::uint16_t Column, void* Value, LongBool* IsBlank,
                                   std::uint32_t Length) {
    TSQLColumnORVAN* Col;
    const SQLResult R = FindTyped(Column, fldBLOB, Col);
    if (R != DBXERR_NONE) return R;
    if (!Col->BlobStream || Col->ValueIsNull()) {
        SetFlag(IsBlank, true);
        return DBXERR_NONE;
    }
    try {
        SetFlag(IsBlank, false);
        // The stream is shared by all reads of this column, so it is rewound each time and a
        // repeated call delivers the blob from its start again.
        Col->BlobStream->Seek(0, soBeginning);
        // Length limits how much is copied. The count actually read is not passed on, so the host
        // takes the size from getBlobSize beforehand.
        if (Value && Length > 0) (void)Col->BlobStream->Read(Value, Length);
        return DBXERR_NONE;
    } catch (const Exception& E) {
        return Failure(E.Message());
    }
}

} // namespace orvan
