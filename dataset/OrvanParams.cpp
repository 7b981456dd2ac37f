// OrvanBasDS, parameters: values and their conversions, the stored block "Data" (little-endian,
// versioned, with the older unversioned form still read), the SQL scanner and the value list.
#include "dataset/OrvanParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/OrvanDSConsts.h"
#include "platform/db/DBCommon.h"
#include "platform/db/Fields.h"
#include "platform/db/Params.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace orvan {

namespace {

// Holds parameter values as a variant plus a type, and turns them into bytes and back for binding
// and for storage. A parameter carries FDataType, FValue, FNull and FBound, which the setters keep
// in step; GetData and SetData switch on the type to pack the value little-endian. The list owns
// its parameters, resolves repeated names to the first of them, and writes itself as one block
// that ReadBinaryData checks as it reads. OrvanScanParamNames finds the names in SQL text and
// OrvanCreateParams adds a parameter for each, whose values GetParamValues later gathers for a
// statement.
template <class T> void PutLE(std::uint8_t* P, T Value) {
    std::uint64_t Bits = 0;
    std::memcpy(&Bits, &Value, sizeof(T));
    for (std::size_t I = 0; I < sizeof(T); ++I) P[I] = static_cast<std::uint8_t>(Bits >> (8 * I));
}

// Rebuilds the value byte by byte, lowest first, so the buffer needs no alignment: 02 01 00 00
// read as 32 bits is 2 + 1 * 256 = 258. T can be at most 8 bytes, the width of Bits.
template <class T> T GetLE(const std::uint8_t* P) {
    std::uint64_t Bits = 0;
    for (std::size_t I = 0; I < sizeof(T); ++I) Bits |= static_cast<std::uint64_t>(P[I]) << (8 * I);
    T Value;
    std::memcpy(&Value, &Bits, sizeof(T));
    return Value;
}

void WriteInt32(TStream& S, std::int32_t V) {
    std::uint8_t B[4];
    PutLE(B, V);
    S.WriteBuffer(B, 4);
}

std::int32_t ReadInt32(TStream& S) {
    std::uint8_t B[4];
    S.ReadBuffer(B, 4);
    return GetLE<std::int32_t>(B);
}

std::uint8_t ReadByte(TStream& S) {
    std::uint8_t B = 0;
    S.ReadBuffer(&B, 1);
    return B;
}

// The text goes out in the ANSI code page behind a 32-bit count of ANSI bytes, which may differ
// from the length of the UTF-8 string. ReadText reverses both steps.
void WriteText(TStream& S, const String& Text) {
    const AnsiString Bytes = Utf8ToAnsi(Text);
    WriteInt32(S, static_cast<std::int32_t>(Bytes.size()));
    S.WriteBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
}

// Declared as not returning, so callers can go on after a failed check as if the value were in
// range.
[[noreturn]] void DamagedBlock(const char* What) {
    throw EReadError(Format("Damaged parameter data: %s", {What}));
}

// A length read from the block, checked against what is left of the stream before anything is allocated.
std::int32_t ReadLength(TStream& S, const char* What) {
    const std::int32_t Length = ReadInt32(S);
    if (Length < 0 || Length > S.Size() - S.Position()) DamagedBlock(What);
    return Length;
}

// The length is checked by ReadLength before the buffer is made, so a wild count raises an error
// instead of a huge allocation. A length of 0 gives an empty string and reads nothing.
String ReadText(TStream& S, const char* What) {
    const std::int32_t Length = ReadLength(S, What);
    AnsiString Bytes(static_cast<std::size_t>(Length), '\0');
    if (Length > 0) S.ReadBuffer(Bytes.data(), Length);
    return AnsiToUtf8(Bytes);
}

TDateTime DatePart(TDateTime V) { return std::trunc(V); }
// A date before day 0 has a negative whole part but its fraction still counts forward as a time of
// day, hence the absolute value: -1.25 gives 0.25, which is 06:00.
TDateTime TimePart(TDateTime V) { return std::fabs(V - std::trunc(V)); }

} // namespace

// ---- TOrvanParam ----

TOrvanParam::TOrvanParam(TOrvanParams* AParamList, const String& AParamName) : FName(AParamName) {
    // Joining the list hands it ownership: its Clear deletes the parameter, so one made with a
    // list must come from new.
    if (AParamList) AParamList->AddParam(this);
    SetDataType(ntUnknown);
    FParamType = nptUnknown;
    FBound = false;
}

// Leaving the list here keeps it free of dangling pointers when a parameter is deleted directly,
// and is what makes the loop in TOrvanParams::Clear end.
TOrvanParam::~TOrvanParam() {
    if (FParamList) FParamList->RemoveParam(this);
}

// Resets the value to integer 0, so a caller must set the type before the value. FNull and FBound
// stay as they were. Setters that assign FDataType directly overwrite FValue straight afterwards
// and need no reset.
void TOrvanParam::SetDataType(TOrvanParamDataType Value) {
    FDataType = Value;
    FValue = Variant(std::int32_t{0});
}

// The type and FBound survive: a cleared parameter can still be a bound null of a known type. The
// value becomes integer 0, not a null variant, so FNull has to be asked first.
void TOrvanParam::Clear() {
    FNull = true;
    FValue = Variant(std::int32_t{0});
}

void TOrvanParam::InitValue() {
    FBound = true;
    FNull = false;
}

// The source's class decides what is copied: another parameter gives its full state, a field gives
// name and value, and a string list becomes one memo text. Anything else goes to the base class.
void TOrvanParam::Assign(const TPersistent* Source) {
    if (const auto* Param = dynamic_cast<const TOrvanParam*>(Source)) {
        if (Param != this) AssignParam(Param);
    } else if (const auto* Field = dynamic_cast<const TField*>(Source)) {
        AssignField(Field);
    } else if (const auto* Strings = dynamic_cast<const TStrings*>(Source)) {
        SetAsMemo(Strings->Text());
    } else {
        TPersistent::Assign(Source);
    }
}

void TOrvanParam::AssignTo(TPersistent* Dest) const {
    if (auto* Field = dynamic_cast<TField*>(Dest))
        Field->SetAsVariant(FNull ? Variant::Null() : FValue);
    else
        TPersistent::AssignTo(Dest);
}

void TOrvanParam::AssignParam(const TOrvanParam* Param) {
    // The type goes first because setting it wipes the value.
    SetDataType(Param->FDataType);
    if (Param->FNull) {
        Clear();
    } else {
        InitValue();
        FValue = Param->GetAsVariant();
    }
    // Copied after InitValue, which has just set it to true; an unbound source must stay unbound
    // here.
    FBound = Param->FBound;
    FName = Param->FName;
    FAlias = Param->FAlias;
    // A direction already set on this parameter wins; the source's is taken only where none is
    // known yet.
    if (FParamType == nptUnknown) FParamType = Param->FParamType;
}

// Takes the field's name as both name and alias. Byte and blob fields are stored as bytes of type
// ntBlob, memo text among them after conversion to ANSI; other values go through SetAsVariant,
// which keeps a type that is already set.
void TOrvanParam::AssignField(const TField* Field) {
    FName = Field->FieldName();
    FAlias = Field->FieldName();
    if (Field->IsNull()) {
        Clear();
    } else if (Field->DataType() == ftBytes || Field->DataType() == ftVarBytes || Field->IsBlob()) {
        // The whole value: a blob field's buffer size is 0, so the size of the buffer would lose it.
        if (Field->DataType() == ftMemo || Field->DataType() == ftWideMemo || Field->DataType() == ftFmtMemo) {
            const AnsiString Text = Utf8ToAnsi(Field->AsString());
            SetBlobData(Text.data(), static_cast<int>(Text.size()));
        } else {
            const TBytes Bytes = Field->AsBytes();
            SetBlobData(Bytes.data(), static_cast<int>(Bytes.size()));
        }
    } else {
        SetAsVariant(Field->AsVariant());
    }
    // Set last because Clear leaves the flag alone and SetAsVariant lowers it for an empty
    // variant. A null field still counts as a bound value.
    FBound = true;
}

// The field decides only whether the result is null; the value itself comes from the second
// argument, and name and alias are left as they are.
void TOrvanParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (Field->IsNull()) {
        Clear();
    } else {
        InitValue();
        SetAsVariant(Value);
    }
    FBound = true;
}

void TOrvanParam::LoadFromFile(const String& FileName, TOrvanParamBlobType BlobType) {
    TFileStream Stream(FileName, fmOpenRead);
    LoadFromStream(Stream, BlobType);
}

void TOrvanParam::LoadFromStream(TStream& Stream, TOrvanParamBlobType BlobType) {
    InitValue();
    FDataType = BlobType;
    // The whole stream is taken, wherever its position was, and the position is left at the end.
    // An empty stream gives an empty byte array, not a null.
    Stream.SetPosition(0);
    TBytes Bytes(static_cast<std::size_t>(Stream.Size()));
    if (!Bytes.empty()) Stream.ReadBuffer(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
    FValue = Variant::FromBytes(Bytes);
}

void TOrvanParam::SetBlobData(const void* Buffer, int Size) {
    const auto* P = static_cast<const std::uint8_t*>(Buffer);
    // A negative size counts as 0, which also makes a null buffer with size 0 acceptable. The
    // bytes are copied, so the buffer may go away afterwards.
    SetAsBlob(TBytes(P, P + std::max(Size, 0)));
}

void TOrvanParam::UndefinedType() const { DatabaseErrorFmt(_SOrvanFieldUndefinedType, {FName}); }

// The one place that turns a binary value into bytes, used for both size and content so that the
// two agree. SetAsBlob leaves an array, which is taken raw; SetAsBinary leaves a string, which is
// converted to ANSI; null and empty variants give no bytes.
std::string TOrvanParam::ValueBytes() const {
    if (FValue.IsArray()) {
        const TBytes Bytes = FValue.AsBytes();
        return std::string(Bytes.begin(), Bytes.end());
    }
    if (FValue.IsNull() || FValue.IsEmpty()) return std::string();
    return Utf8ToAnsi(FValue.AsString());
}

// Must stay in step with GetData, which writes this many bytes and trusts the buffer to hold them.
// Text counts ANSI bytes plus a closing zero, so "abc" needs 4; an unknown type raises an error.
int TOrvanParam::GetDataSize() const {
    switch (FDataType) {
    case ntString:
    case ntMemo:
        return static_cast<int>(Utf8ToAnsi(FValue.AsString()).size()) + 1;
    case ntInteger:
    case ntDate:
    case ntTime:
        return 4;
    case ntInt64:
    case ntFloat:
    case ntCurrency:
    case ntDateTime:
        return 8;
    case ntBoolean:
        return 2;
    case ntBinary:
    case ntBlob:
        return static_cast<int>(ValueBytes().size());
    default:
        UndefinedType();
    }
}

void TOrvanParam::GetData(void* Buffer) const {
    auto* P = static_cast<std::uint8_t*>(Buffer);
    switch (FDataType) {
    case ntString:
    case ntMemo: {
        const AnsiString Text = Utf8ToAnsi(FValue.AsString());
        std::memcpy(P, Text.data(), Text.size());
        P[Text.size()] = 0;
        break;
    }
    case ntInteger:
        PutLE<std::int32_t>(P, FValue.AsInteger());
        break;
    case ntInt64: {
        const TVarType T = FValue.VarType();
        // A value stored as a whole number is written as it is, so large ones keep their last
        // digits. Others, such as the double SetText leaves for ntInt64, are rounded: 2.5 is
        // written as 3.
        const bool Whole = T == varInt64 || T == varInteger || T == varSmallint || T == varShortInt ||
                           T == varByte || T == varWord || T == varLongWord;
        PutLE<std::int64_t>(P, Whole ? FValue.AsInt64() : std::llround(FValue.AsDouble()));
        break;
    }
    case ntFloat:
    case ntCurrency:
        PutLE<double>(P, FValue.AsDouble());
        break;
    case ntDate:
        // A date is written as a day number in which 1 January of year 1 is day 1, and a time as
        // milliseconds since midnight, so each fits in 32 bits.
        PutLE<std::int32_t>(P, DateTimeToTimeStamp(FValue.AsDateTime()).Date);
        break;
    case ntTime:
        PutLE<std::int32_t>(P, DateTimeToTimeStamp(FValue.AsDateTime()).Time);
        break;
    case ntDateTime:
        // Date and time are joined into one count of milliseconds held in a double: day number *
        // 86400000 plus the time of day.
        PutLE<double>(P, TimeStampToMSecs(DateTimeToTimeStamp(FValue.AsDateTime())));
        break;
    case ntBoolean:
        PutLE<std::int16_t>(P, FValue.AsBoolean() ? 1 : 0);
        break;
    case ntBinary:
    case ntBlob: {
        const std::string Bytes = ValueBytes();
        std::memcpy(P, Bytes.data(), Bytes.size());
        break;
    }
    default:
        UndefinedType();
    }
}

void TOrvanParam::SetData(const void* Buffer) {
    switch (FDataType) {
    case ntString:
    case ntMemo:
        // The text must end in a zero byte, as GetData writes it; the length passed on leaves that
        // byte out.
        SetData(Buffer, static_cast<int>(std::strlen(static_cast<const char*>(Buffer))));
        break;
    case ntBinary:
    case ntBlob:
        // The buffer carries no length: it holds what GetData wrote for the current value.
        SetData(Buffer, GetDataSize());
        break;
    default:
        // The fixed-size types need 8 bytes at most, so this size passes their length checks. Only
        // the bytes the type needs are read: a 4-byte buffer is enough for ntInteger.
        SetData(Buffer, 8);
    }
}

void TOrvanParam::SetData(const void* Buffer, int Size) {
    const auto* P = static_cast<const std::uint8_t*>(Buffer);
    // Called before the buffer is touched, so a short value raises an error instead of being read
    // past its end.
    auto Need = [&](int Bytes) {
        if (Size < Bytes) DamagedBlock("a value shorter than its type");
    };
    switch (FDataType) {
    case ntString:
    case ntMemo: {
        // Text ends at the first zero byte or, when there is none, at Size. The second case covers
        // a stored text cut at MaxStoredPayload, whose closing zero was lost, and the length
        // SetData(Buffer) measures. "ab" plus a zero with Size 3 gives "ab".
        const auto* End = static_cast<const std::uint8_t*>(std::memchr(P, 0, static_cast<std::size_t>(Size)));
        const String Text = AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(P),
                                                        End ? static_cast<std::size_t>(End - P) : Size));
        if (FDataType == ntString)
            SetAsString(Text);
        else
            SetAsMemo(Text);
        break;
    }
    case ntInteger:
        Need(4);
        SetAsInteger(GetLE<std::int32_t>(P));
        break;
    case ntInt64:
        Need(8);
        InitValue();
        FDataType = ntInt64;
        // Kept as a 64-bit variant, so GetData later writes the same digits without passing
        // through a double.
        FValue = Variant(GetLE<std::int64_t>(P));
        break;
    case ntFloat:
        Need(8);
        SetAsFloat(GetLE<double>(P));
        break;
    case ntCurrency:
        Need(8);
        SetAsCurrency(GetLE<double>(P));
        break;
    case ntDate: {
        Need(4);
        TTimeStamp Stamp{};
        Stamp.Date = GetLE<std::int32_t>(P);
        Stamp.Time = 0;
        // Day 1 is the earliest day the format knows, so 0 and negative numbers cannot come from a
        // valid date.
        if (Stamp.Date <= 0) DamagedBlock("a date before 1 January of year 1");
        SetAsDate(TimeStampToDateTime(Stamp));
        break;
    }
    case ntTime: {
        Need(4);
        const std::int32_t MSecs = GetLE<std::int32_t>(P);
        // A full 86400000 is refused as well, since it would be the next day. 43200000 becomes
        // 0.5, which is noon.
        if (MSecs < 0 || MSecs >= 86400000) DamagedBlock("a time of day out of range");
        SetAsTime(MSecs / 86400000.0);
        break;
    }
    case ntDateTime: {
        Need(8);
        // Rounded to whole milliseconds before it is split into day and time.
        const double MSecs = std::round(GetLE<double>(P));
        // Day 1 at midnight is 1 * 86400000, the lowest value allowed. The comparison is written
        // in the negative so that a NaN, which fails every comparison, is refused too.
        if (!(MSecs >= 86400000.0)) DamagedBlock("a timestamp before 1 January of year 1");
        SetAsDateTime(TimeStampToDateTime(MSecsToTimeStamp(MSecs)));
        break;
    }
    case ntBoolean:
        Need(2);
        // GetData writes 1 for true, but any value other than 0 is accepted.
        SetAsBoolean(GetLE<std::int16_t>(P) != 0);
        break;
    case ntBinary:
    case ntBlob:
        SetBlobData(P, Size);
        break;
    default:
        UndefinedType();
    }
}

// The variant's kind is compared as well as its value, so integer 1 and double 1.0 differ. Names
// and aliases are compared with case, unlike the look-ups in the list. DefineProperties relies on
// this to decide whether the list must be stored.
bool TOrvanParam::IsEqual(const TOrvanParam* Param) const {
    if (!Param) return false;
    return FValue.VarType() == Param->FValue.VarType() && FValue == Param->FValue && FName == Param->FName &&
           FAlias == Param->FAlias && FDataType == Param->FDataType && FNull == Param->FNull &&
           FBound == Param->FBound && FParamType == Param->FParamType;
}

// The typed setters share one pattern: mark the parameter bound and not null, set the type, then
// store the value. A type set earlier is replaced, in contrast to SetText and SetAsVariant.
void TOrvanParam::SetAsString(const String& Value) {
    InitValue();
    FDataType = ntString;
    FValue = Variant(Value);
}

void TOrvanParam::SetAsBinary(const String& Value) {
    InitValue();
    SetDataType(ntBinary);
    // The value stays a string; ValueBytes turns it into ANSI bytes when it is written or sent.
    FValue = Variant(Value);
}

void TOrvanParam::SetAsBlob(const TBytes& Value) {
    InitValue();
    SetDataType(ntBlob);
    FValue = Variant::FromBytes(Value);
}

// Converts the variant without looking at FNull: after Clear it holds integer 0, so the result is
// false. The other plain getters work the same way and give 0 or "0".
bool TOrvanParam::AsBoolean() const { return FValue.AsBoolean(); }

void TOrvanParam::SetAsBoolean(bool Value) {
    InitValue();
    FDataType = ntBoolean;
    FValue = Variant(Value);
}

void TOrvanParam::SetAsCurrency(double Value) {
    InitValue();
    FDataType = ntCurrency;
    // The amount is held as a double; only FDataType tells it from ntFloat.
    FValue = Variant(Value);
}

void TOrvanParam::SetAsDate(TDateTime Value) {
    InitValue();
    FDataType = ntDate;
    // The time of day is cut off: 45000.75 is stored as 45000.
    FValue = Variant::FromDateTime(DatePart(Value));
}

void TOrvanParam::SetAsDateTime(TDateTime Value) {
    InitValue();
    FDataType = ntDateTime;
    FValue = Variant::FromDateTime(Value);
}

double TOrvanParam::AsFloat() const { return FValue.AsDouble(); }

void TOrvanParam::SetAsFloat(double Value) {
    InitValue();
    FDataType = ntFloat;
    FValue = Variant(Value);
}

std::int32_t TOrvanParam::AsInteger() const { return FValue.AsInteger(); }

void TOrvanParam::SetAsInteger(std::int32_t Value) {
    InitValue();
    FDataType = ntInteger;
    FValue = Variant(Value);
}

String TOrvanParam::AsMemo() const { return FValue.AsString(); }

void TOrvanParam::SetAsMemo(const String& Value) {
    InitValue();
    FDataType = ntMemo;
    FValue = Variant(Value);
}

void TOrvanParam::SetAsTime(TDateTime Value) {
    InitValue();
    FDataType = ntTime;
    // Only the time of day is kept: 45000.75 is stored as 0.75, which is 18:00.
    FValue = Variant::FromDateTime(TimePart(Value));
}

// Reads the text as the type the parameter already has, and settles on ntString only if it has
// none. For ntInteger "12" becomes the number 12.
void TOrvanParam::SetText(const String& Value) {
    InitValue();
    if (FDataType == ntUnknown) SetDataType(ntString);
    FValue = Variant(Value);
    try {
        switch (FDataType) {
        case ntInteger:
            FValue = FValue.AsType(varInteger);
            break;
        case ntInt64:
        case ntFloat:
        case ntCurrency:
            FValue = FValue.AsType(varDouble);
            break;
        case ntDate:
        case ntTime:
        case ntDateTime:
            FValue = FValue.AsType(varDate);
            break;
        case ntBoolean:
            FValue = FValue.AsType(varBoolean);
            break;
        default:
            break;
        }
    } catch (const Exception&) {
        // Text that cannot be converted gives 0 instead of an exception. The parameter still
        // counts as bound and not null.
        FValue = Variant(std::int32_t{0});
    }
}

void TOrvanParam::SetAsVariant(const Variant& Value) {
    // An empty variant means no value at all and leaves the parameter unbound; a Null variant is a
    // bound null.
    FBound = !Value.IsEmpty();
    FNull = Value.IsEmpty() || Value.IsNull();
    // The type is taken from the value only while none is known, so a type set earlier outlives
    // later values of another kind.
    if (FDataType == ntUnknown) {
        switch (Value.VarType()) {
        case varShortInt:
        case varByte:
        case varSmallint:
        case varWord:
        case varInteger:
            SetDataType(ntInteger);
            break;
        // An unsigned 32-bit value can exceed what ntInteger holds: 4294967295 is above
        // 2147483647, while a double takes it exactly.
        case varLongWord:
        case varSingle:
        case varDouble:
            SetDataType(ntFloat);
            break;
        case varCurrency:
            SetDataType(ntCurrency);
            break;
        case varDate:
            SetDataType(ntDateTime);
            break;
        case varOleStr:
        case varString:
        case varUString:
        case varUTF8String:
            SetDataType(ntString);
            break;
        case varBoolean:
            SetDataType(ntBoolean);
            break;
        case varInt64:
            SetDataType(ntInt64);
            break;
        default:
            Clear();
            SetDataType(ntUnknown);
            break;
        }
    }
    // Done after the switch, because SetDataType there resets the value. A date drops its time of
    // day here just as in SetAsDate.
    if (FDataType == ntDate && !FNull)
        FValue = Variant::FromDateTime(DatePart(Value.AsDateTime()));
    else
        FValue = Value;
}

String TOrvanParam::GetAsString() const {
    if (FNull) return String();
    switch (FDataType) {
    case ntDate:
    case ntTime:
    case ntDateTime:
        // A value that does not convert to a date gives an empty string, the same answer as a
        // null.
        try {
            return DateTimeToStr(FValue.AsDateTime());
        } catch (const Exception&) {
            return String();
        }
    case ntBoolean:
        return FValue.AsBoolean() ? String(_ORVAN_TXT_TRUE) : String(_ORVAN_TXT_FALSE);
    default:
        if (FValue.IsArray()) {
            const TBytes Bytes = FValue.AsBytes();
            // The bytes become the string as they are, with no code page conversion.
            return String(Bytes.begin(), Bytes.end());
        }
        return FValue.AsString();
    }
}

TDateTime TOrvanParam::GetAsDateTime() const { return FNull ? 0.0 : FValue.AsDateTime(); }

// Binary types come out as a byte array even when the value is held as a string. FNull is not
// looked at, and a cleared blob holds integer 0, which would come out as the byte of the text "0".
// Callers must test FNull first, as AssignParam and GetParamValues do.
Variant TOrvanParam::GetAsVariant() const {
    if (FDataType == ntBinary || FDataType == ntBlob) return GetAsByteArray();
    return FValue;
}

Variant TOrvanParam::GetAsByteArray() const {
    const std::string Bytes = ValueBytes();
    // A value with no bytes comes out as Null, so an empty blob and a null one look the same to
    // the receiver.
    if (Bytes.empty()) return Variant::Null();
    return Variant::FromBytes(Bytes.data(), Bytes.size());
}

// Follows the variant's own kind, not FDataType: the result shows how the value is held, which can
// differ from what GetData writes for it.
TBytes TOrvanParam::GetAsBytes() const {
    const TVarType T = FValue.VarType();
    if (FValue.IsArray()) return FValue.AsBytes();
    if (T == varUString || T == varOleStr) {
        const UnicodeString W = FValue.AsUnicodeString();
        // Wide text gives two bytes per UTF-16 unit, low byte first, with no closing zero: "A"
        // becomes 41 00.
        TBytes Out(W.size() * 2);
        for (std::size_t I = 0; I < W.size(); ++I) PutLE<std::uint16_t>(Out.data() + 2 * I, W[I]);
        return Out;
    }
    if (T == varString || T == varUTF8String) {
        const String S = FValue.AsString();
        return TBytes(S.begin(), S.end());
    }
    auto LE = [](auto Value) {
        TBytes Out(sizeof(Value));
        PutLE(Out.data(), Value);
        return Out;
    };
    switch (T) {
    case varShortInt:
        return LE(static_cast<std::int8_t>(FValue.AsInteger()));
    case varByte:
        return LE(static_cast<std::uint8_t>(FValue.AsInteger()));
    case varSmallint:
        return LE(static_cast<std::int16_t>(FValue.AsInteger()));
    case varWord:
        return LE(static_cast<std::uint16_t>(FValue.AsInteger()));
    case varBoolean:
        // True is -1 here, bytes FF FF, while GetData writes 1.
        return LE(static_cast<std::int16_t>(FValue.AsBoolean() ? -1 : 0));
    case varInteger:
        return LE(FValue.AsInteger());
    case varLongWord:
        // Fetched through 64 bits because the upper half of the unsigned range does not fit a
        // signed 32-bit integer.
        return LE(static_cast<std::uint32_t>(FValue.AsInt64()));
    case varSingle:
        return LE(static_cast<float>(FValue.AsDouble()));
    case varDouble:
    case varDate:
        return LE(FValue.AsDouble());
    case varCurrency:
        return LE(FValue.AsCurrency().Scaled);
    case varInt64:
        return LE(FValue.AsInt64());
    case varUInt64:
        return LE(FValue.AsUInt64());
    default:
        // Null, empty and unlisted kinds give no bytes rather than an error.
        return TBytes();
    }
}

// ---- TOrvanParams ----

TOrvanParams::TOrvanParams(TComponent* AOwner) : FOwner(AOwner) {}

TOrvanParams::~TOrvanParams() { Clear(); }

// A parameter belongs to one list at a time: it leaves its old list before it joins this one, or
// both would try to delete it. Adding it twice to the same list changes nothing.
void TOrvanParams::AddParam(TOrvanParam* Value) {
    if (Value->FParamList == this) return;
    if (Value->FParamList) Value->FParamList->RemoveParam(Value);
    FItems.push_back(Value);
    Value->FParamList = this;
}

// Detaches without deleting, so the caller then owns the parameter. One that is not in this list
// is ignored.
void TOrvanParams::RemoveParam(TOrvanParam* Value) {
    const auto It = std::find(FItems.begin(), FItems.end(), Value);
    if (It == FItems.end()) return;
    FItems.erase(It);
    Value->FParamList = nullptr;
}

// The constructor adds the new object to this list, which owns it from then on; the pointer
// returned must not outlive the list or its next Clear.
TOrvanParam* TOrvanParams::CreateParam(const String& Name) { return new TOrvanParam(this, Name); }

void TOrvanParams::Clear() {
    // Last to first; each parameter removes itself from the list as it goes.
    while (!FItems.empty()) delete FItems.back();
}

TOrvanParam* TOrvanParams::GetParam(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    TOrvanParam* Item = FItems[static_cast<std::size_t>(Index)];
    // Parameters that share a name share one value, held by the first of them: with names A, B and
    // a, index 2 returns the parameter at index 0. Unnamed ones and "?" stand for themselves,
    // since their position is all that tells them apart.
    if (Item->FName.empty() || Item->FName == "?") return Item;
    return FindParam(Item->FName);
}

// Case is ignored and the first match wins, which is what makes GetParam treat A and a as one. No
// match gives nullptr; ParamByName turns that into an exception.
TOrvanParam* TOrvanParams::FindParam(const String& Value) const {
    for (TOrvanParam* Item : FItems)
        if (AnsiSameText(Item->FName, Value)) return Item;
    return nullptr;
}

TOrvanParam* TOrvanParams::ParamByName(const String& Value) const {
    if (TOrvanParam* Param = FindParam(Value)) return Param;
    throw EOrvanException(Format(_ORVAN_ERR_PARAM_NOT_FOUND, {Value}), 0);
}

TOrvanParam* TOrvanParams::ParamByAlias(const String& Value) const {
    for (TOrvanParam* Item : FItems)
        if (AnsiSameText(Item->FAlias, Value)) return Item;
    throw EOrvanException(Format(_ORVAN_ERR_PARAM_NOT_FOUND, {Value}), 0);
}

void TOrvanParams::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TOrvanParams*>(Source)) {
        // Without this test, Clear would empty the source before it is copied.
        if (Other == this) return;
        Clear();
        for (int I = 0; I < Other->Count(); ++I) CreateParam()->Assign(Other->GetParam(I));
    } else if (const auto* Platform = dynamic_cast<const TParams*>(Source)) {
        Clear();
        for (int I = 0; I < Platform->Count(); ++I) {
            const TParam* From = Platform->Items(I);
            TOrvanParam* Param = CreateParam(From->Name());
            Param->SetAlias(From->Name());
            switch (From->ParamType()) {
            case ptInput:
                Param->SetParamType(nptInput);
                break;
            case ptOutput:
                Param->SetParamType(nptOutput);
                break;
            case ptInputOutput:
                Param->SetParamType(nptInputOutput);
                break;
            case ptResult:
                Param->SetParamType(nptResult);
                break;
            default:
                Param->SetParamType(nptUnknown);
                break;
            }
            // The new parameter has no type yet, so SetAsVariant takes it from the value: an
            // integer gives ntInteger, and a null leaves it unknown.
            Param->SetAsVariant(From->Value());
        }
    } else {
        TPersistent::Assign(Source);
    }
}

void TOrvanParams::AssignTo(TPersistent* Dest) const {
    if (auto* Other = dynamic_cast<TOrvanParams*>(Dest))
        Other->Assign(this);
    else
        TPersistent::AssignTo(Dest);
}

// Copies from the first parameter in Value whose name matches exactly, case included. Those
// without a match keep what they have, and none are added or removed.
void TOrvanParams::AssignValues(const TOrvanParams& Value) {
    for (int I = 0; I < Count(); ++I) {
        TOrvanParam* Own = GetParam(I);
        for (TOrvanParam* Other : Value.FItems)
            if (Other->FName == Own->FName) {
                if (Other != Own) Own->Assign(Other);
                break;
            }
    }
}

bool TOrvanParams::IsEqual(const TOrvanParams& Value) const {
    if (Count() != Value.Count()) return false;
    for (int I = 0; I < Count(); ++I)
        if (!GetParam(I)->IsEqual(Value.GetParam(I))) return false;
    return true;
}

Variant TOrvanParams::GetParamValues() const {
    std::vector<const TOrvanParam*> Inputs;
    for (int I = 0; I < Count(); ++I) {
        const TOrvanParam* Param = GetParam(I);
        // Output and result parameters carry nothing to the server and are left out. An unknown
        // direction counts as input, which is what OrvanCreateParams leaves behind.
        if (Param->FParamType != nptUnknown && Param->FParamType != nptInput && Param->FParamType != nptInputOutput)
            continue;
        // A repeated name is sent once, at its first place, while each unnamed one is sent: A, ?,
        // a, ? gives three values, for A and the two question marks.
        const bool Anonymous = Param->FName.empty() || Param->FName == "?";
        const bool Seen = !Anonymous && std::any_of(Inputs.begin(), Inputs.end(), [&](const TOrvanParam* P) {
            return AnsiSameText(P->FName, Param->FName);
        });
        if (!Seen) Inputs.push_back(Param);
    }
    // No inputs give Null, not an array of length 0.
    if (Inputs.empty()) return Variant::Null();
    std::vector<Variant> Values;
    Values.reserve(Inputs.size());
    // A 64-bit value goes as itself: through a double it would lose the digits beyond 2^53.
    for (const TOrvanParam* Param : Inputs) Values.push_back(Param->FNull ? Variant::Null() : Param->GetAsVariant());
    return VarArrayOf(Values);
}

void TOrvanParams::DefineProperties(TFiler& Filer) {
    TPersistent::DefineProperties(Filer);
    // With an ancestor the block is written only if the list differs from it; without one, only if
    // there are entries.
    const auto* Ancestor = dynamic_cast<const TOrvanParams*>(Filer.Ancestor());
    Filer.DefineBinaryProperty(
        "Data",
        [this](TStream& S) {
            ReadBinaryData(S);
            // The stream holds exactly the block: bytes left over mean it is not what was written.
            if (S.Position() != S.Size()) DamagedBlock("bytes after the last entry");
        },
        [this](TStream& S) { WriteBinaryData(S); },
        Ancestor ? !IsEqual(*Ancestor) : Count() > 0);
}

// Layout: version, count, then per entry the name, alias, type byte, value and three flag bytes. A
// value is a length and its bytes, and is left out for ntUnknown. ReadBinaryData must follow the
// same order.
void TOrvanParams::WriteBinaryData(TStream& Stream) const {
    WriteInt32(Stream, GetVersion());
    WriteInt32(Stream, Count());
    for (int I = 0; I < Count(); ++I) {
        const TOrvanParam* Param = GetParam(I);
        WriteText(Stream, Param->FName);
        WriteText(Stream, Param->FAlias);
        const std::uint8_t Type = Param->FDataType;
        Stream.WriteBuffer(&Type, 1);
        if (Param->FDataType != ntUnknown) {
            const int Size = Param->GetDataSize();
            // One byte extra, so the buffer has a valid address even for an empty blob.
            std::vector<std::uint8_t> Payload(static_cast<std::size_t>(Size) + 1);
            Param->GetData(Payload.data());
            // A longer value is cut, so the stored length always passes the limit that
            // ReadBinaryData applies.
            const int Stored = std::min(Size, MaxStoredPayload);
            WriteInt32(Stream, Stored);
            Stream.WriteBuffer(Payload.data(), Stored);
        }
        const std::uint8_t Flags[3] = {static_cast<std::uint8_t>(Param->FNull ? 1 : 0),
                                       static_cast<std::uint8_t>(Param->FBound ? 1 : 0), Param->FParamType};
        Stream.WriteBuffer(Flags, 3);
    }
}

void TOrvanParams::ReadBinaryData(TStream& Stream) {
    Clear();
    std::int32_t Count = ReadInt32(Stream);
    // A first number other than the version is the entry count of the older form, whose entries
    // end after the value and have no flag bytes.
    const bool Versioned = Count == GetVersion();
    if (Versioned) Count = ReadInt32(Stream);
    for (std::int32_t I = 0; I < Count; ++I) {
        // The list owns the parameter at once, so nothing leaks if a later read raises; the
        // entries read so far then stay in the list.
        TOrvanParam* Param = CreateParam();
        Param->FName = ReadText(Stream, "a name longer than the block");
        Param->FAlias = ReadText(Stream, "an alias longer than the block");
        const std::uint8_t Type = ReadByte(Stream);
        // Checked before the cast, so no number above the last type reaches the switches on
        // FDataType.
        if (Type > ntBlob) DamagedBlock("an unknown parameter type");
        Param->FDataType = static_cast<TOrvanParamDataType>(Type);
        if (Param->FDataType != ntUnknown) {
            const std::int32_t Size = ReadLength(Stream, "a value longer than the block");
            if (Size > MaxStoredPayload) DamagedBlock("a value longer than a stored value can be");
            std::vector<std::uint8_t> Payload(static_cast<std::size_t>(Size) + 1);
            if (Size > 0) Stream.ReadBuffer(Payload.data(), Size);
            if (Param->FDataType == ntBinary || Param->FDataType == ntBlob)
                Param->SetBlobData(Payload.data(), Size);
            else
                Param->SetData(Payload.data(), Size);
        }
        // The flags come after the value because storing it marks the parameter bound and not
        // null. The older form has none, so there the marks stay as the value left them.
        if (Versioned) {
            Param->FNull = ReadByte(Stream) != 0;
            Param->FBound = ReadByte(Stream) != 0;
            const std::uint8_t Direction = ReadByte(Stream);
            if (Direction > nptResult) DamagedBlock("an unknown parameter direction");
            Param->FParamType = static_cast<TOrvanParamType>(Direction);
        }
    }
}

// ---- the scanner ----

std::vector<String> OrvanScanParamNames(const String& Text) {
    std::vector<String> Names;
    const std::size_t N = Text.size();
    // Shared by the outer and inner loops, so colons and delimiters between quotes are plain text.
    // A doubled quote inside a literal switches it off and on again and changes nothing.
    bool Literal = false;
    std::size_t I = 0;
    auto IsDelimiter = [](char C) {
        return C == '\n' || C == '\r' || C == ' ' || C == ')' || C == ',' || C == ';';
    };
    while (I < N) {
        const char C = Text[I];
        if (C == ':' && !Literal) {
            // A double colon is a type cast, not a parameter: in "a::int" both are skipped and no
            // name is taken.
            if (I + 1 < N && Text[I + 1] == ':') {
                I += 2;
                continue;
            }
            const std::size_t Start = I + 1;
            std::size_t J = Start;
            const bool Quoted = J < N && (Text[J] == '\'' || Text[J] == '"');
            // The name runs to the next delimiter outside quotes or to the end of the text. In
            // ":x, :y" the first stops at the comma and gives x; in :"my col", the space is inside
            // quotes and belongs to the name.
            while (J < N && (Literal || !IsDelimiter(Text[J]))) {
                if (Text[J] == '\'' || Text[J] == '"') Literal = !Literal;
                ++J;
            }
            String Name = Text.substr(Start, J - Start);
            // One pair of quotes is removed, single before double, so "my col" in quotes is listed
            // as my col.
            if (Quoted) {
                if (!Name.empty() && Name.front() == '\'') Name.erase(0, 1);
                if (!Name.empty() && Name.back() == '\'') Name.pop_back();
                if (!Name.empty() && Name.front() == '"') Name.erase(0, 1);
                if (!Name.empty() && Name.back() == '"') Name.pop_back();
            }
            // Repeated names are kept, one per place in the text, so the list follows the order of
            // the statement.
            Names.push_back(Name);
            // Goes on at the delimiter itself, which the outer loop then handles as ordinary text.
            I = J;
            continue;
        }
        if (C == '\'' || C == '"') Literal = !Literal;
        ++I;
    }
    return Names;
}

// Adds to what the list holds already, so a caller that wants only this text's parameters clears
// it first. A null list is ignored. The new parameters have no type or direction until a value or
// a caller sets them.
void OrvanCreateParams(TOrvanParams* List, const String& Text) {
    if (!List) return;
    for (const String& Name : OrvanScanParamNames(Text)) {
        TOrvanParam* Param = List->CreateParam(Name);
        Param->SetAlias(Name);
    }
}

} // namespace orvan
