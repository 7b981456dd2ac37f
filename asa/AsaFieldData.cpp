// TAsaSQL, field data: reading and writing one row or variable slot in the form the library fetches it,
// NULL and truncation indicators, the SQLDATETIME conversions, and the positioned lock, update, insert
// and delete of the cursor's current row.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "asa/AsaSQL.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

namespace orvan {

namespace {

constexpr EOrvanExceptionClass AsaError = EOrvanExceptionClass::Of<EAsaException>();
constexpr std::size_t MaxTextChars = 32767;
// SQLCODE of CREATE VARIABLE for a name the connection already has.
constexpr int ItemAlreadyExists = -110;
// 1 January of year 1 and 31 December 9999 as day counts (a negative value's fraction still counts
// forward from midnight, so the first day's moments lie between FirstDay - 1 and FirstDay).
constexpr double FirstDay = -693593.0;
constexpr double LastDay = 2958465.0;

// Text of a zero-terminated slot, never read past Size.
std::string_view SlotText(const std::uint8_t* Slot, int Size) {
    const auto* Text = reinterpret_cast<const char*>(Slot);
    return {Text, strnlen(Text, static_cast<std::size_t>(std::max(Size, 0)))};
}

// UTF-8 cut to at most Limit bytes without splitting a character.
std::size_t Utf8Fit(const String& S, std::size_t Limit) {
    if (S.size() <= Limit) return S.size();
    std::size_t N = Limit;
    while (N > 0 && (static_cast<unsigned char>(S[N]) & 0xC0) == 0x80)
        --N;
    return N;
}

// A name that can stand unquoted in the statements that create, fill and drop a session variable:
// an ASCII letter or underscore, then letters, digits and underscores.
bool IsPlainIdentifier(const String& Name) {
    if (Name.empty() || Name.size() > 128) return false;
    for (std::size_t i = 0; i < Name.size(); ++i) {
        const auto C = static_cast<unsigned char>(Name[i]);
        const bool Letter = (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_';
        if (!Letter && !(i > 0 && C >= '0' && C <= '9')) return false;
    }
    return true;
}

// The write path converts strictly: a value that cannot become the slot's type raises the
// platform's conversion error instead of storing a stand-in (0, false, 30 December 1899) that the
// next Modify would send as if the application had meant it. A Boolean counts 1 or 0, as the
// tolerant conversions count it.
std::int64_t WriteInt64(const Variant& V) {
    if (V.VarType() == varBoolean) return V.AsBoolean() ? 1 : 0;
    return V.AsInt64();
}

double WriteFloat(const Variant& V) {
    if (V.VarType() == varBoolean) return V.AsBoolean() ? 1.0 : 0.0;
    return V.AsDouble();
}

[[noreturn]] void RaiseOverflow(const Variant& V, const char* Target) {
    throw EVariantOverflowError("Overflow while converting variant of type (" + VarTypeAsText(V.VarType()) +
                                ") into type (" + Target + ")");
}

TBytes StreamBytes(TOrvanBlobStream& Stream) {
    Stream.Seek(0, soBeginning);
    const std::int64_t Size = Stream.GetBlobSize();
    TBytes Bytes(static_cast<std::size_t>(std::max<std::int64_t>(Size, 0)));
    if (!Bytes.empty()) {
        const std::int64_t Got = Stream.Read(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
        Bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(Got, 0)));
    }
    return Bytes;
}

} // namespace

// Every fetched date and time goes through here, so the date is counted directly from its parts
// (checked once) rather than through the encoders, which check again and raise. The results are
// the encoders' to the bit: the same day count, the time by the same expression.
namespace {
// The date's day in TDateTime's count (day 0 is 30 December 1899); 0 for a date the calendar does
// not have.
inline std::int32_t DatePartOf(const Tsqldatetime& V) {
    static constexpr std::uint8_t MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static constexpr std::int32_t DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (V.year < 1 || V.year > 9999 || V.month >= 12 || V.day < 1) return 0;
    const bool Leap = (V.year % 4 == 0) && ((V.year % 100 != 0) || (V.year % 400 == 0));
    const bool LeapDay = Leap && V.month >= 2; // the month after February of a leap year
    if (V.day > MonthDays[V.month] + (Leap && V.month == 1 ? 1 : 0)) return 0;
    // Days since 1 January of year 1 (that day being day 1), then moved to TDateTime's day 0.
    const std::int32_t Y = V.year - 1;
    const std::int32_t Day = Y * 365 + Y / 4 - Y / 100 + Y / 400 + DaysBefore[V.month] + V.day + (LeapDay ? 1 : 0);
    return Day - DateDelta;
}

inline TDateTime TimeStampOf(const Tsqldatetime& V) {
    const TDateTime DatePart = DatePartOf(V);
    TDateTime TimePart = 0;
    if ((V.hour | V.minute | V.second | V.microsecond) != 0 && V.hour < 24 && V.minute < 60 &&
        V.second < 60 && V.microsecond < 1000000)
        TimePart = (V.hour * 3600000.0 + V.minute * 60000.0 + V.second * 1000.0 + V.microsecond / 1000) /
                   MSecsPerDay;
    return DatePart >= 0 ? DatePart + TimePart : DatePart - TimePart;
}

// The structure in a slot of at least its size.
inline TDateTime SlotTimeStamp(const std::uint8_t* Slot) {
    Tsqldatetime V;
    std::memcpy(&V, Slot, sizeof V);
    return TimeStampOf(V);
}
} // namespace

TDateTime GetAsaTimeStamp(const Tsqldatetime& V) {
    return TimeStampOf(V);
}

std::int32_t GetAsaDate(const Tsqldatetime& V) {
    // The time part never moves a whole day: trunc of GetAsaTimeStamp is the date part.
    return DatePartOf(V);
}

void PutAsaTimeStamp(bool AlwaysDate, TDateTime Value, Tsqldatetime& T) {
    std::memset(&T, 0, sizeof T);
    // Only the calendar's years 1 to 9999 have a structure; NaN, the infinities and values beyond
    // would otherwise decode as 30 December 1899 or as a wrapped year and be stored as such.
    if (!std::isfinite(Value) || Value <= FirstDay - 1 || Value >= LastDay + 1)
        throw EConvertError("Invalid argument to date encode");
    std::uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
    DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    T.hour = static_cast<std::uint8_t>(Hour);
    T.minute = static_cast<std::uint8_t>(Min);
    T.second = static_cast<std::uint8_t>(Sec);
    T.microsecond = static_cast<std::uint32_t>(MSec) * 1000;
    if (!AlwaysDate && std::trunc(Value) == 0) return;
    T.year = Year;
    T.month = static_cast<std::uint8_t>(Month - 1);
    T.day_of_week = static_cast<std::uint8_t>(DayOfWeek(Value) - 1);
    int DayOfYear = Day;
    for (std::uint16_t M = 1; M < Month; ++M)
        DayOfYear += DaysInMonth(Year, M);
    T.day_of_year = static_cast<std::uint16_t>(DayOfYear - 1);
    T.day = static_cast<std::uint8_t>(Day);
}

Variant TAsaSQL::GetFieldData(const std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                              TOrvanBlobStream* Stream) {
    if (!Buffer || Offset < 0 || Size < 0) return Null();
    // An output variable's NULL lives only in its indicator, which the library set in the output
    // SQLDA: without this test a NULL output would read as 0 or as empty text.
    bool UnsignedOut = false;
    if (Buffer == FVariablesExecOut.Buffer() && sqlda_execbindout) {
        for (int i = 0; i < FVariablesExecOut.Count() && i < sqlda_execbindout->sqld; ++i) {
            const TOrvanFieldDef* Def = FVariablesExecOut.Items(i);
            if (!Def || Def->Offset() != Offset) continue;
            const std::int16_t* Indicator = sqlda_execbindout->sqlvar[i].sqlind;
            if (Indicator && *Indicator < 0) return Null();
            // An UNSIGNED INT or UNSIGNED BIGINT output keeps its code in its slot, like such a column.
            const int Type = Def->ExtDataType() & DT_TYPES;
            UnsignedOut = Type == DT_UNSINT || Type == DT_UNSBIGINT;
            break;
        }
    }
    const std::uint8_t* Slot = Buffer + Offset;
    switch (DataType) {
    case ntString: {
        const std::string_view Text = SlotText(Slot, Size).substr(0, MaxTextChars);
#if defined(ORVAN_DRIVER_COPY)
        return Variant(AsaSession()->TranslateText(String(Text), false));
#endif
        // Under a UTF-8 code page the conversion would only copy: the value is made from the slot.
        if (GetACP() == CP_UTF8) return Variant(Text);
        return Variant(AnsiToUtf8(Text));
    }
    case ntWideString:
        return Variant(String(SlotText(Slot, Size)));
    case ntInteger: {
        std::int32_t V = 0;
        if (Size >= 4) std::memcpy(&V, Slot, 4);
        if (UnsignedOut || IsUnsignedRowSlot(Buffer, Offset)) return Variant(static_cast<std::uint32_t>(V));
        return Variant(V);
    }
    case ntInt64: {
        std::int64_t V = 0;
        if (Size >= 8) std::memcpy(&V, Slot, 8);
        // An unsigned 64-bit value beyond the signed range reads as an unsigned 64-bit integer; every
        // other value keeps the signed form.
        if (V < 0 && (UnsignedOut || IsUnsignedRowSlot(Buffer, Offset)))
            return Variant(static_cast<std::uint64_t>(V));
        return Variant(V);
    }
    case ntFloat:
    case ntCurrency: {
        double V = 0;
        if (Size >= 8) std::memcpy(&V, Slot, 8);
        return Variant(V);
    }
    case ntDate:
    case ntTime:
    case ntDateTime: {
        Tsqldatetime V{};
        std::memcpy(&V, Slot, std::min<std::size_t>(sizeof V, static_cast<std::size_t>(Size)));
        return Variant::FromDateTime(TimeStampOf(V));
    }
    case ntBoolean:
        return Variant(Size >= 1 && Slot[0] != 0);
    case ntBinary: {
        if (Size < 2) return Null();
        // The length word says how many of the slot's bytes are the value: 0x00ff in a VARBINARY(20)
        // is two bytes, and written back it must stay two bytes, not become twenty.
        std::uint16_t Len = 0;
        std::memcpy(&Len, Slot, 2);
        return Variant::FromBytes(Slot + 2, std::min<std::size_t>(Len, static_cast<std::size_t>(Size - 2)));
    }
    case ntMemo:
        // A stream the application wrote holds the value; the slot still shows the fetched one.
        if (Stream && (Stream->IsDirty() || IsBlobTruncated(Stream))) {
            const TBytes Bytes = StreamBytes(*Stream);
#if defined(ORVAN_DRIVER_COPY)
            return Variant(AsaSession()->TranslateText(
                String(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()), false));
#endif
            return Variant(
                AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size())));
        }
#if defined(ORVAN_DRIVER_COPY)
        return Variant(AsaSession()->TranslateText(String(SlotText(Slot, Size)), false));
#endif
        return Variant(AnsiToUtf8(SlotText(Slot, Size)));
    case ntWideMemo:
        if (Stream && (Stream->IsDirty() || IsBlobTruncated(Stream))) {
            const TBytes Bytes = StreamBytes(*Stream);
            UnicodeString Text(Bytes.size() / 2, u'\0');
            if (!Text.empty()) std::memcpy(Text.data(), Bytes.data(), Text.size() * 2);
            return Variant(Utf16ToUtf8(Text));
        }
        return Variant(String(SlotText(Slot, Size)));
    case ntBlob:
        // The inline part of a long binary column is fetched as zero-terminated text, which records
        // no length: the slot cannot tell a short value's end from the zero bytes after it (or inside
        // it). A column's value is therefore always taken from its stream, which knows its length.
        if (Stream && Stream->FieldNo() >= 0) return Variant::FromBytes(StreamBytes(*Stream));
        return Variant::FromBytes(Slot, static_cast<std::size_t>(Size));
    default:
        return Null();
    }
}

void TAsaSQL::BuildColumnReads() {
    FColumnReads.assign(static_cast<std::size_t>(FFieldDefs.Count()), TColumnRead{});
    FColumnReadsStamp = LayoutStamp();
    for (int c = 0; c < FFieldDefs.Count(); ++c) {
        const TOrvanFieldDef* Def = FFieldDefs.Items(c);
        TColumnRead& R = FColumnReads[static_cast<std::size_t>(c)];
        R.Def = Def;
        // Only a column whose indicator and slot pass GetFieldValue's tests now is read directly;
        // every other one goes the general way, which tests them at each read.
        if (!Def || Def->FieldNo() != c || !IndicatorInArea(c) || 2 * (c + 1) > FNullsBufSize || !SlotInRow(*Def))
            continue;
        R.Offset = static_cast<std::uint32_t>(Def->Offset());
        R.End = static_cast<std::uint32_t>(Def->Offset() + Def->Size());
        R.Indicator = static_cast<std::uint32_t>(2 * c);
        const int Size = Def->Size();
        const bool Unsigned = static_cast<std::size_t>(Def->Offset()) < FUnsignedSlots.size() &&
                              FUnsignedSlots[static_cast<std::size_t>(Def->Offset())];
        switch (Def->DataType()) {
        case ntString:
#if !defined(ORVAN_DRIVER_COPY)
            R.Kind = srText;
#endif
            break;
        case ntWideString:
            R.Kind = srWideText;
            break;
        case ntInteger:
            if (Size >= 4) R.Kind = Unsigned ? srUInt32 : srInt32;
            break;
        case ntInt64:
            if (Size >= 8) R.Kind = Unsigned ? srUInt64 : srInt64;
            break;
        case ntFloat:
        case ntCurrency:
            if (Size >= 8) R.Kind = srDouble;
            break;
        case ntDate:
        case ntTime:
        case ntDateTime:
            if (Size >= static_cast<int>(sizeof(Tsqldatetime))) R.Kind = srDateTime;
            break;
        default:
            break;
        }
    }
}

// GetFieldData's reading of a row slot, by the column's read: the same Variant for every kind.
Variant TAsaSQL::ReadCurrentField(const TOrvanFieldDef& Def) {
    const std::uint8_t* Slot = nullptr;
    const TColumnRead* R = DirectRead(Def.FieldNo(), Slot);
    if (!R || R->Def != &Def) return TOrvanSQL::ReadCurrentField(Def);
    if (!Slot) return Null();
    switch (R->Kind) {
    case srInt32: {
        std::int32_t V;
        std::memcpy(&V, Slot, 4);
        return Variant(V);
    }
    case srUInt32: {
        std::uint32_t V;
        std::memcpy(&V, Slot, 4);
        return Variant(V);
    }
    case srInt64: {
        std::int64_t V;
        std::memcpy(&V, Slot, 8);
        return Variant(V);
    }
    case srUInt64: {
        std::int64_t V;
        std::memcpy(&V, Slot, 8);
        if (V < 0) return Variant(static_cast<std::uint64_t>(V));
        return Variant(V);
    }
    case srDouble: {
        double V;
        std::memcpy(&V, Slot, 8);
        return Variant(V);
    }
    case srText: {
        const std::string_view Text = SlotText(Slot, static_cast<int>(R->End - R->Offset)).substr(0, MaxTextChars);
        if (GetACP() == CP_UTF8) return Variant(Text);
        return Variant(AnsiToUtf8(Text));
    }
    case srWideText:
        return Variant(String(SlotText(Slot, static_cast<int>(R->End - R->Offset))));
    case srDateTime:
        return Variant::FromDateTime(SlotTimeStamp(Slot));
    default:
        return TOrvanSQL::ReadCurrentField(Def);
    }
}

const std::uint8_t* TAsaSQL::TypedSlot(int Index, const TOrvanFieldDef*& Def) {
    if (Index < 0 || Index >= FFieldDefs.Count()) RaiseFieldNotFound(Variant(Index));
    Def = FFieldDefs.Items(Index);
    // The tests of GetFieldValue, in its order: no indicator or NULL, then a slot off the row.
    if (!IndicatorInArea(Def->FieldNo()) || GetNullIndicator(CurrNulls(), Def->FieldNo())) return nullptr;
    if (!SlotInRow(*Def)) return nullptr;
    return CurrRow() + Def->Offset();
}

// A column read directly takes its slot as it is; any other kind, and a kind the slot does not hold
// directly, goes the general way, so that the answer is always the one of GetFieldValue and the
// Variant's conversion.
bool TAsaSQL::ReadInt32(int Index, std::int32_t& Out) {
    const std::uint8_t* Direct = nullptr;
    if (const TColumnRead* R = DirectRead(Index, Direct); R && R->Kind == srInt32) {
        if (!Direct) return false;
        std::memcpy(&Out, Direct, 4);
        return true;
    }
    return ReadInt32General(Index, Out);
}

__attribute__((noinline)) bool TAsaSQL::ReadInt32General(int Index, std::int32_t& Out) {
    const TOrvanFieldDef* Def = nullptr;
    const std::uint8_t* Slot = TypedSlot(Index, Def);
    if (!Slot) return false;
    if (Def->DataType() == ntInteger && Def->Size() >= 4 && !IsUnsignedRowSlot(CurrRow(), Def->Offset())) {
        std::memcpy(&Out, Slot, 4);
        return true;
    }
    const Variant V = GetFieldValue(Variant(Index));
    if (V.IsNull()) return false;
    Out = V.AsInteger();
    return true;
}

bool TAsaSQL::ReadInt64(int Index, std::int64_t& Out) {
    const std::uint8_t* Direct = nullptr;
    if (const TColumnRead* R = DirectRead(Index, Direct); R && (R->Kind == srInt64 || R->Kind == srInt32)) {
        if (!Direct) return false;
        if (R->Kind == srInt64) {
            std::memcpy(&Out, Direct, 8);
        } else {
            std::int32_t V;
            std::memcpy(&V, Direct, 4);
            Out = V;
        }
        return true;
    }
    return ReadInt64General(Index, Out);
}

__attribute__((noinline)) bool TAsaSQL::ReadInt64General(int Index, std::int64_t& Out) {
    const TOrvanFieldDef* Def = nullptr;
    const std::uint8_t* Slot = TypedSlot(Index, Def);
    if (!Slot) return false;
    if (Def->DataType() == ntInt64 && Def->Size() >= 8) {
        std::int64_t V = 0;
        std::memcpy(&V, Slot, 8);
        if (V >= 0 || !IsUnsignedRowSlot(CurrRow(), Def->Offset())) {
            Out = V;
            return true;
        }
    } else if (Def->DataType() == ntInteger && Def->Size() >= 4) {
        std::int32_t V = 0;
        std::memcpy(&V, Slot, 4);
        Out = IsUnsignedRowSlot(CurrRow(), Def->Offset()) ? static_cast<std::int64_t>(static_cast<std::uint32_t>(V)) : V;
        return true;
    }
    const Variant V = GetFieldValue(Variant(Index));
    if (V.IsNull()) return false;
    Out = V.AsInt64();
    return true;
}

bool TAsaSQL::ReadDouble(int Index, double& Out) {
    const std::uint8_t* Direct = nullptr;
    if (const TColumnRead* R = DirectRead(Index, Direct); R && R->Kind == srDouble) {
        if (!Direct) return false;
        std::memcpy(&Out, Direct, 8);
        return true;
    }
    return ReadDoubleGeneral(Index, Out);
}

__attribute__((noinline)) bool TAsaSQL::ReadDoubleGeneral(int Index, double& Out) {
    const TOrvanFieldDef* Def = nullptr;
    const std::uint8_t* Slot = TypedSlot(Index, Def);
    if (!Slot) return false;
    if ((Def->DataType() == ntFloat || Def->DataType() == ntCurrency) && Def->Size() >= 8) {
        std::memcpy(&Out, Slot, 8);
        return true;
    }
    const Variant V = GetFieldValue(Variant(Index));
    if (V.IsNull()) return false;
    Out = V.AsDouble();
    return true;
}

bool TAsaSQL::ReadDateTime(int Index, TDateTime& Out) {
    const std::uint8_t* Direct = nullptr;
    if (const TColumnRead* R = DirectRead(Index, Direct); R && R->Kind == srDateTime) {
        if (!Direct) return false;
        Out = SlotTimeStamp(Direct);
        return true;
    }
    return ReadDateTimeGeneral(Index, Out);
}

__attribute__((noinline)) bool TAsaSQL::ReadDateTimeGeneral(int Index, TDateTime& Out) {
    const TOrvanFieldDef* Def = nullptr;
    const std::uint8_t* Slot = TypedSlot(Index, Def);
    if (!Slot) return false;
    switch (Def->DataType()) {
    case ntDate:
    case ntTime:
    case ntDateTime: {
        Tsqldatetime V{};
        std::memcpy(&V, Slot, std::min<std::size_t>(sizeof V, static_cast<std::size_t>(Def->Size())));
        Out = TimeStampOf(V);
        return true;
    }
    default: {
        const Variant V = GetFieldValue(Variant(Index));
        if (V.IsNull()) return false;
        Out = V.AsDateTime();
        return true;
    }
    }
}

bool TAsaSQL::ReadText(int Index, String& Out) {
    const std::uint8_t* Direct = nullptr;
    if (const TColumnRead* R = DirectRead(Index, Direct);
        R && (R->Kind == srWideText || (R->Kind == srText && GetACP() == CP_UTF8))) {
        if (!Direct) return false;
        const std::string_view Text = SlotText(Direct, static_cast<int>(R->End - R->Offset));
        Out.assign(R->Kind == srText ? Text.substr(0, MaxTextChars) : Text);
        return true;
    }
    return ReadTextGeneral(Index, Out);
}

__attribute__((noinline)) bool TAsaSQL::ReadTextGeneral(int Index, String& Out) {
    const TOrvanFieldDef* Def = nullptr;
    const std::uint8_t* Slot = TypedSlot(Index, Def);
    if (!Slot) return false;
    if ((Def->DataType() == ntString && GetACP() == CP_UTF8) || Def->DataType() == ntWideString) {
        const std::string_view Text = SlotText(Slot, Def->Size());
        Out.assign(Def->DataType() == ntString ? Text.substr(0, MaxTextChars) : Text);
        return true;
    }
    const Variant V = GetFieldValue(Variant(Index));
    if (V.IsNull()) return false;
    Out = V.AsString();
    return true;
}

bool TAsaSQL::IsUnsignedRowSlot(const std::uint8_t* Buffer, int Offset) {
    return IsRowStorage(Buffer) && Offset >= 0 &&
           static_cast<std::size_t>(Offset) < FUnsignedSlots.size() &&
           FUnsignedSlots[static_cast<std::size_t>(Offset)];
}

void TAsaSQL::PutFieldData(std::uint8_t* Buffer, int Offset, int Size, TOrvanFieldTypes DataType,
                           const Variant& Value, TOrvanBlobStream* Stream) {
    if (!Buffer || Offset < 0 || Size < 0) return;
    std::uint8_t* Slot = Buffer + Offset;
    const bool RowSlot = IsRowStorage(Buffer);
    switch (DataType) {
    case ntString: {
        if (Size < 1) return;
#if defined(ORVAN_DRIVER_COPY)
        const AnsiString Text = AsaSession()->TranslateText(VarToStr(Value), true);
#else
        const AnsiString Text = Utf8ToAnsi(VarToStr(Value));
#endif
        // Under a UTF-8 code page a character never loses its last bytes to the slot's end.
        const std::size_t N = GetACP() == CP_UTF8 ? Utf8Fit(Text, static_cast<std::size_t>(Size - 1))
                                                  : std::min(Text.size(), static_cast<std::size_t>(Size - 1));
        std::memcpy(Slot, Text.data(), N);
        Slot[N] = 0;
        break;
    }
    case ntWideString: {
        if (Size < 1) return;
        const String Text = VarToStr(Value);
        const std::size_t N = Utf8Fit(Text, static_cast<std::size_t>(Size - 1));
        std::memcpy(Slot, Text.data(), N);
        Slot[N] = 0;
        break;
    }
    case ntInteger: {
        std::int32_t V = 0;
        if (IsUnsignedRowSlot(Buffer, Offset)) {
            const std::int64_t W = WriteInt64(Value);
            if (W < 0 || W > static_cast<std::int64_t>(UINT32_MAX)) RaiseOverflow(Value, "LongWord");
            V = static_cast<std::int32_t>(static_cast<std::uint32_t>(W));
        } else {
            const std::int64_t W = WriteInt64(Value);
            if (W < INT32_MIN || W > INT32_MAX) RaiseOverflow(Value, "Integer");
            V = static_cast<std::int32_t>(W);
        }
        if (Size >= 4) std::memcpy(Slot, &V, 4);
        break;
    }
    case ntInt64: {
        std::int64_t V = 0;
        // An unsigned 64-bit value beyond the signed range keeps its bits where the target is
        // unsigned: a host variable made from it (sent as UNSIGNED BIGINT) or an unsigned column's slot.
        if (Value.VarType() == varUInt64 && (!RowSlot || IsUnsignedRowSlot(Buffer, Offset)))
            V = static_cast<std::int64_t>(Value.AsUInt64());
        else
            V = WriteInt64(Value);
        if (Size >= 8) std::memcpy(Slot, &V, 8);
        break;
    }
    case ntFloat:
    case ntCurrency: {
        const double V = WriteFloat(Value);
        if (Size >= 8) std::memcpy(Slot, &V, 8);
        break;
    }
    case ntDate:
    case ntDateTime:
    case ntTime: {
        Tsqldatetime V{};
        PutAsaTimeStamp(DataType != ntTime, Value.AsDateTime(), V);
        std::memcpy(Slot, &V, std::min<std::size_t>(sizeof V, static_cast<std::size_t>(Size)));
        break;
    }
    case ntBoolean:
        if (Size >= 1) Slot[0] = Value.AsBoolean() ? 1 : 0;
        break;
    case ntBinary: {
        if (!Value.IsArray() || Size < 2) return;
        const TBytes Bytes = Value.AsBytes();
        const auto N = static_cast<std::uint16_t>(
            std::min<std::size_t>(Bytes.size(), static_cast<std::size_t>(Size - 2)));
        std::memcpy(Slot, &N, 2);
        if (N) std::memcpy(Slot + 2, Bytes.data(), N);
        break;
    }
    case ntWideMemo: {
        if (!VarIsStr(Value)) return;
        const String Text = Value.AsString();
        if (Stream) {
            // Truncate, not Clear: an empty text is a changed value too, and Modify must send it.
            Stream->Truncate();
            const UnicodeString Wide = Utf8ToUtf16(Text);
            Stream->Write(Wide.data(), static_cast<std::int64_t>(Wide.size() * 2));
        } else {
            // A long wide host value: its slot is sized in UTF-8 bytes when the variable is shaped,
            // and the whole slot travels as the value, so the text fills it without a terminator.
            // Limiting it to twice its character count or reserving a terminator byte would drop the
            // last characters of every text with multi-byte characters. A text longer than the slot
            // is cut before the first character that does not fit whole.
            const std::size_t N = Utf8Fit(Text, static_cast<std::size_t>(Size));
            std::memcpy(Slot, Text.data(), N);
            if (N < static_cast<std::size_t>(Size)) Slot[N] = 0;
        }
        break;
    }
    case ntMemo: {
        if (!VarIsStr(Value)) return;
#if defined(ORVAN_DRIVER_COPY)
        const AnsiString Text = AsaSession()->TranslateText(Value.AsString(), true);
#else
        const AnsiString Text = Utf8ToAnsi(Value.AsString());
#endif
        if (Stream) {
            Stream->Truncate();
            Stream->Write(Text.data(), static_cast<std::int64_t>(Text.size()));
        } else {
            std::memcpy(Slot, Text.data(), std::min(Text.size(), static_cast<std::size_t>(Size)));
        }
        break;
    }
    case ntBlob: {
        if (!Value.IsArray()) return;
        const TBytes Bytes = Value.AsBytes();
        if (Stream) {
            Stream->Truncate();
            Stream->Write(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
        } else {
            std::memcpy(Slot, Bytes.data(), std::min(Bytes.size(), static_cast<std::size_t>(Size)));
        }
        break;
    }
    default:
        break;
    }
}

bool TAsaSQL::GetNullIndicator(const std::uint8_t* ABuffer, int FieldNo) {
    if (!ABuffer || FieldNo < 0 || 2 * (FieldNo + 1) > FNullsBufSize) return true;
    std::int16_t V = 0;
    std::memcpy(&V, ABuffer + 2 * FieldNo, 2);
    return V == -1;
}

void TAsaSQL::PutNullIndicator(std::uint8_t* ABuffer, int FieldNo, bool IsNull) {
    if (!ABuffer || FieldNo < 0 || 2 * (FieldNo + 1) > FNullsBufSize) return;
    const std::int16_t V = IsNull ? -1 : 0;
    std::memcpy(ABuffer + 2 * FieldNo, &V, 2);
}

bool TAsaSQL::GetBlobTruncIndicator(const std::uint8_t* ABuffer, int FieldNo) {
    if (FBlobSize == 0) return true;
    if (!ABuffer || FieldNo < 0 || 2 * (FieldNo + 1) > FNullsBufSize) return false;
    std::int16_t V = 0;
    std::memcpy(&V, ABuffer + 2 * FieldNo, 2);
    return V > 0;
}

bool TAsaSQL::IsBlobTruncated(TOrvanBlobStream* Stream) {
    if (!Stream) return false;
    const int No = Stream->FieldNo();
    if (No < 0 || No >= FFieldDefs.Count()) return false;
    return GetBlobTruncIndicator(CurrNullsBuffer(), No);
}

bool TAsaSQL::Lock() {
    if (FReadOnly) RaiseLastError(AsaError, _ORVAN_ERR_CURS_READ_ONLY, 0);
    RequireOpenCursor();
    Dbpp(dbpp_fetch, CursorArg(), CUR_RELATIVE, 0, static_cast<Tsqlda*>(nullptr),
         static_cast<std::int16_t>(0), FETCH_FOR_UPDATE);
    CheckHere();
    return LastErrorCode() >= 0;
}

// Session variables of a positioned change that must go although the change did not run to its end
// (a long value that could not be stored, or an exception on the way). A variable left behind would
// make the next change of the same column fail with "already exists" for the rest of the connection.
// Dropping is best effort: it raises nothing and leaves the error that ended the change in place.
void TAsaSQL::DropVariablesAfterFailure(TStringList& Variables) {
    if (Variables.Count() == 0) return;
    TOrvanSession* S = GetSessionObject();
    const String Error = S ? S->LastError() : String();
    const int Code = S ? S->LastErrorCode() : 0;
    const bool Want = FWantExceptions;
    FWantExceptions = false;
    try {
        InternalDropBlobVariables(&Variables);
    } catch (...) {
        // best effort: the change's own failure is what the caller hears about
    }
    FWantExceptions = Want;
    Variables.Clear();
    if (S) {
        S->SetLastError(Error);
        S->SetLastErrorCode(Code);
    }
}

// The long value of blob-kind column Index into the session variable that carries it, named in SQLVAR
// Var. False (the error recorded) when the variable could not be made: the caller then sends nothing
// rather than a row in which that column would silently lose its new value.
bool TAsaSQL::BindBlobColumn(const TOrvanFieldDef& Def, int Index, Tsqlvar& Var, TStringList& Variables,
                             std::vector<AnsiString>& Names) {
    TOrvanBlobStream* Stream = BlobManager().BlobByName(Def.Name());
    // The variable is named after its column, and the name goes into the text of the statements that
    // create, fill and drop it. A column name that is not a plain identifier (blanks, quotes, SQL in
    // it) must not become part of that text; such a column's variable gets a made-up name instead.
    // (Quoting it is no way out: a quoted name inside an expression is not read as the variable.)
    const String Name = IsPlainIdentifier(Def.Name()) ? Def.Name() : Format("blobcolumn%d", {Index + 1});
    // Listed before it exists, so that a variable made half-way is dropped as well.
    Variables.Add(Name);
    // "Item already exists" comes from the create itself: the variable is someone else's (the
    // application's own connection variable of that name) and must stay.
    auto KeepForeign = [&] {
        if (LastErrorCode() == ItemAlreadyExists) Variables.Delete(Variables.Count() - 1);
    };
    bool Created = false;
    try {
        Created = InternalCreateBlobVariable(Name, Stream->BlobBuf(), Stream->BlobSize());
    } catch (...) {
        KeepForeign();
        throw;
    }
    if (!Created) {
        KeepForeign();
        return false;
    }
    // The library is given the variable's name; Names has room for every column reserved, so that the
    // text stays where it is until the call has run.
    Names.push_back(Utf8ToAnsi(Name));
    Var.sqltype = DT_VARIABLE;
    Var.sqldata = Names.back().data();
    return true;
}

bool TAsaSQL::OnlyLongValuesCut() {
    const std::uint8_t* Nulls = NullsBuffer();
    if (!Nulls) return false;
    for (int i = 0; i < FFieldDefs.Count() && 2 * (i + 1) <= FNullsBufSize; ++i) {
        std::int16_t Indicator = 0;
        std::memcpy(&Indicator, Nulls + 2 * i, 2);
        const TOrvanFieldDef* Def = FFieldDefs.Items(i);
        if (Indicator > 0 && (!Def || !OrvanIsBlobType(Def->DataType()))) return false;
    }
    return true;
}

bool TAsaSQL::Modify() {
    RequireOpenCursor();
    if (FReadOnly) RaiseLastError(AsaError, _ORVAN_ERR_CURS_READ_ONLY, 0);
    const int n = FFieldDefs.Count();
    Tsqlda* Sqlda = alloc_sqlda(static_cast<std::uint32_t>(n));
    if (!Sqlda) return false;
    Sqlda->sqld = Sqlda->sqln;
    TStringList Variables;
    std::vector<AnsiString> Names;
    Names.reserve(static_cast<std::size_t>(n));
    bool Result = true;
    // Long columns sent with a value: the row's inline part still shows the fetched one.
    std::vector<int> LongSent;
    try {
        bool Any = false;
        std::uint8_t* Data = CurrBuffer();
        for (int i = 0; i < n && i < Sqlda->sqln && Result; ++i) {
            TOrvanFieldDef* Def = FFieldDefs.Items(i);
            if (!Def) continue;
            if (IsFieldDirty(i)) {
                Any = true;
                Tsqlvar& V = Sqlda->sqlvar[i];
                std::memcpy(&V.sqlname, &sqlda_open->sqlvar[i].sqlname, sizeof V.sqlname);
                if (IsFieldNull(i)) {
                    if (V.sqlind) *V.sqlind = -1;
                } else {
                    if (V.sqlind) *V.sqlind = 0;
                    if (OrvanIsBlobType(Def->DataType())) {
                        Result = BindBlobColumn(*Def, i, V, Variables, Names);
                        LongSent.push_back(i);
                    } else {
                        V.sqltype = sqlda_open->sqlvar[i].sqltype;
                        V.sqllen = sqlda_open->sqlvar[i].sqllen;
                        V.sqldata = Data;
                    }
                }
            }
            if (Data) Data += Def->Size();
        }
        if (!Result) {
            DropVariablesAfterFailure(Variables);
        } else if (Any) {
            Dbpp(dbpp_update, CursorArg(), Sqlda);
            CheckPushError();
            InternalDropBlobVariables(&Variables);
            Variables.Clear();
            InternalAutoCommit();
            Result = CheckPopError(FWantExceptions);
            if (Result) Result = CheckHere();
            if (Result) {
                // Their values are read through their streams from now on, which load what the
                // server now holds: the inline part is marked cut, as a fetch marks a long value.
                std::uint8_t* Nulls = CurrNullsBuffer();
                for (const int i : LongSent)
                    if (Nulls && 2 * (i + 1) <= FNullsBufSize) {
                        const std::int16_t Cut = 1;
                        std::memcpy(Nulls + 2 * i, &Cut, 2);
                    }
                std::memcpy(OldBuffer(), CurrBuffer(), RowBytes());
                std::memcpy(OldNullsBuffer(), CurrNullsBuffer(), NullAreaBytes());
                BlobManager().ClearBlobs();
            }
        }
    } catch (...) {
        DropVariablesAfterFailure(Variables);
        free_sqlda(Sqlda);
        throw;
    }
    free_sqlda(Sqlda);
    return Result;
}

bool TAsaSQL::Append() {
    RequireOpenCursor();
    if (FReadOnly) RaiseLastError(AsaError, _ORVAN_ERR_CURS_READ_ONLY, 0);
    const int n = FFieldDefs.Count();
    Tsqlda* Sqlda = alloc_sqlda_noind(static_cast<std::uint32_t>(n));
    if (!Sqlda) return false;
    Sqlda->sqld = Sqlda->sqln;
    TStringList Variables;
    std::vector<AnsiString> Names;
    Names.reserve(static_cast<std::size_t>(n));
    bool Result = true;
    try {
        std::uint8_t* Data = CurrBuffer();
        for (int i = 0; i < n && i < Sqlda->sqln && Result; ++i) {
            TOrvanFieldDef* Def = FFieldDefs.Items(i);
            if (!Def) continue;
            Tsqlvar& V = Sqlda->sqlvar[i];
            std::memcpy(&V.sqlname, &sqlda_open->sqlvar[i].sqlname, sizeof V.sqlname);
            const bool Blob = OrvanIsBlobType(Def->DataType());
            if (!Blob) {
                V.sqltype = sqlda_open->sqlvar[i].sqltype;
                V.sqllen = sqlda_open->sqlvar[i].sqllen;
            }
            // Without indicators a NULL is a variable without data.
            if (!IsFieldNull(i)) {
                if (!Blob)
                    V.sqldata = Data;
                else
                    Result = BindBlobColumn(*Def, i, V, Variables, Names);
            }
            if (Data) Data += Def->Size();
        }
        if (!Result) {
            DropVariablesAfterFailure(Variables);
        } else {
            if (sql_lib_version >= 12) {
                if (Buffer()) std::memset(Buffer(), 0, static_cast<std::size_t>(FRecordSize));
                if (NullsBuffer()) std::memset(NullsBuffer(), 0xFF, static_cast<std::size_t>(FNullsBufSize));
            }
            Dbpp(dbpp_put_into, CursorArg(), Sqlda, sqlda_open);
            // The row comes back through the cursor's own variables, in which a long column has room
            // for its inline part only: that cut is by design (the value is read through its stream)
            // and the insert succeeded. Any other cut column keeps the warning.
            if (Ca()->sqlcode == SQLE_TRUNCATED && OnlyLongValuesCut()) {
                Ca()->sqlcode = SQLE_NOERROR;
                std::memcpy(Ca()->sqlstate, "00000", 6);
            }
            const int Code = Ca()->sqlcode;
            const int Rows = Ca()->sqlerrd[2];
            CheckPushError();
            if (Code != SQLE_NOTFOUND) {
                FFetchedRows = std::clamp(Rows, 0, FPreparedFetchCount);
                if (ignore_blanks && Code >= 0) TrimFetchBuffer();
            } else {
                FFetchedRows = 0;
            }
            InternalDropBlobVariables(&Variables);
            Variables.Clear();
            // The row as stored becomes the current row. A refused insert returns no row: the row the
            // application entered stays current, so that it can be corrected and appended again.
            if (Code >= 0) ConvertFetchedBuffers();
            // The server cursor stands on the new row, whose position in the result is not known:
            // the next move goes by the statement's position.
            FServerPos = ServerUnknown;
            FBetweenRows = false;
            FExactRows = -1;
            InternalAutoCommit();
            Result = CheckPopError(FWantExceptions);
            if (Result) Result = CheckHere();
        }
    } catch (...) {
        DropVariablesAfterFailure(Variables);
        free_sqlda_noind(Sqlda);
        throw;
    }
    free_sqlda_noind(Sqlda);
    return Result;
}

bool TAsaSQL::Delete() {
    RequireOpenCursor();
    if (FReadOnly) RaiseLastError(AsaError, _ORVAN_ERR_CURS_READ_ONLY, 0);
    Dbpp(dbpp_delete, CursorArg(), static_cast<char*>(nullptr), static_cast<char*>(nullptr));
    const bool Deleted = Ca()->sqlcode >= 0;
    CheckPushError();
    if (Deleted) {
        // The server cursor stands between the rows around the deleted one; the row after it has
        // taken its position.
        FServerPos = FRowPos;
        FBetweenRows = true;
        FExactRows = -1;
    }
    InternalAutoCommit();
    bool Result = CheckPopError(FWantExceptions);
    if (Result) Result = CheckHere();
    return Result;
}

} // namespace orvan
