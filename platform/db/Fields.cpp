// TField: value access through the dataset's field buffers, and the classes per data type.
#include "platform/db/Fields.h"

#include <cmath>
#include <cstring>

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/DateTime.h"

namespace orvan {

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value) {
    // An all-zero date marks a pure time of day, which EncodeDate could not take as a calendar
    // date.
    if (Value.Year == 0 && Value.Month == 0 && Value.Day == 0)
        return EncodeTime(Value.Hour, Value.Minute, Value.Second, static_cast<std::uint16_t>(Value.Fractions));
    TDateTime Date = EncodeDate(static_cast<std::uint16_t>(Value.Year), Value.Month, Value.Day);
    TDateTime Time = EncodeTime(Value.Hour, Value.Minute, Value.Second, static_cast<std::uint16_t>(Value.Fractions));
    // Before day zero (1899-12-30) the fraction of a TDateTime still counts forward in the day,
    // away from zero in value. 1899-12-29 06:00 is -1.25, so the time 0.25 is subtracted from the
    // date -1.
    return Date >= 0 ? Date + Time : Date - Time;
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value) {
    TSQLTimeStamp R;
    std::uint16_t Y, Mo, D, H, Mi, S, Ms;
    DecodeDateTime(Value, Y, Mo, D, H, Mi, S, Ms);
    R.Year = static_cast<std::int16_t>(Y);
    R.Month = Mo;
    R.Day = D;
    R.Hour = H;
    R.Minute = Mi;
    R.Second = S;
    R.Fractions = Ms;
    return R;
}

// --- TField --------------------------------------------------------------------------------------

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() {
    // Removes itself directly and not through SetDataSet, whose CheckInactive could raise inside a
    // destructor.
    if (FDataSet) {
        FDataSet->FFields->Remove(this);
        FDataSet = nullptr;
    }
}

void TField::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet)
        return;
    // All checks on both datasets come before the first change, so an exception leaves the field
    // where it was, in exactly one list.
    if (FDataSet)
        FDataSet->CheckInactive();
    if (Value) {
        Value->CheckInactive();
        if (Value->FindField(FFieldName))
            DatabaseErrorFmt(SDuplicateFieldName, {FFieldName}, Value);
    }
    if (FDataSet)
        FDataSet->FFields->Remove(this);
    FDataSet = Value;
    if (Value)
        Value->FFields->Add(this);
}

void TField::SetFieldName(const String& Value) {
    if (FDataSet) {
        FDataSet->CheckInactive();
        TField* Other = FDataSet->FindField(Value);
        // Finding the field itself is allowed, so a name can be changed in case only.
        if (Other && Other != this)
            DatabaseErrorFmt(SDuplicateFieldName, {Value}, FDataSet);
    }
    FFieldName = Value;
}

void TField::SetSize(int Value) {
    if (FDataSet)
        FDataSet->CheckInactive();
    // CheckSize is virtual: the base accepts only 0, while string, BCD and byte fields have their
    // own limits.
    CheckSize(Value);
    FSize = Value;
}

void TField::CheckSize(int Value) const {
    if (Value != 0)
        DatabaseError(SInvalidFieldSize, this);
}

void TField::SetFieldKind(TFieldKind Value) {
    if (FFieldKind == Value)
        return;
    if (FDataSet)
        FDataSet->CheckInactive();
    FFieldKind = Value;
}

int TField::Index() const {
    return FDataSet ? FDataSet->FFields->IndexOf(this) : -1;
}

namespace {
// Tells the controls of an open dataset that a field's property has changed. A layout change suits
// what alters columns; a plain data change is enough where only the displayed text differs.
void PropertyChanged(TDataSet* DataSet, bool LayoutAffected) {
    if (DataSet && DataSet->Active())
        DataSet->DataEvent(LayoutAffected ? deLayoutChange : deDataSetChange, 0);
}
} // namespace

void TField::SetReadOnly(bool Value) {
    if (FReadOnly == Value)
        return;
    FReadOnly = Value;
    PropertyChanged(FDataSet, true);
}

void TField::SetVisible(bool Value) {
    if (FVisible == Value)
        return;
    FVisible = Value;
    PropertyChanged(FDataSet, true);
}

void TField::SetDisplayLabel(const String& Value) {
    FDisplayLabel = Value == FFieldName ? String() : Value;
    PropertyChanged(FDataSet, true);
}

int TField::DisplayWidth() const {
    // Zero or a negative width means that none was set, and the class's default applies.
    return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth();
}

void TField::SetDisplayWidth(int Value) {
    FDisplayWidth = Value;
    PropertyChanged(FDataSet, true);
}

bool TField::CanModify() const {
    if (FReadOnly || !FDataSet)
        return false;
    if (FFieldKind != fkData && FFieldKind != fkLookup)
        return false;
    return FDataSet->CanModify();
}

void TField::SetLookupDataSet(TDataSet* Value) {
    if (FLookupDataSet == Value)
        return;
    // The free notification lets Notification clear the pointer when the lookup dataset is
    // destroyed, so it has to be moved along with the pointer.
    if (FLookupDataSet)
        RemoveFreeNotification(FLookupDataSet);
    FLookupDataSet = Value;
    if (Value)
        FreeNotification(Value);
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FLookupDataSet)
        FLookupDataSet = nullptr;
}

// Copies the value into Buffer and answers false for null. Buffer may be null itself when only the
// answer matters, as in IsNull; otherwise it must have room for DataSize() bytes.
bool TField::GetData(void* Buffer) const {
    if (!FDataSet)
        DatabaseErrorFmt(SNoDataSet, {DisplayName()}, this);
    // During OnValidate the field reads as the proposed value and not as the stored one, so the
    // handler can use the ordinary As... properties. A null FValueBuffer means that the proposed
    // value is null.
    if (FValidating) {
        if (!FValueBuffer)
            return false;
        if (Buffer)
            std::memcpy(Buffer, FValueBuffer, static_cast<std::size_t>(DataSize()));
        return true;
    }
    return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer);
}

void TField::SetData(const void* Buffer) {
    if (!FDataSet)
        DatabaseErrorFmt(SNoDataSet, {DisplayName()}, this);
    FDataSet->SetFieldData(this, Buffer);
}

bool TField::IsNull() const {
    return !GetData(nullptr);
}

// Rejection is by exception: the handler raises, the members are reset and the exception passes on
// to the caller. Without the reset GetData would keep reading a buffer that belongs to a finished
// call.
void TField::Validate(const void* Buffer) {
    if (!FOnValidate)
        return;
    FValidating = true;
    FValueBuffer = Buffer;
    try {
        FOnValidate(this);
    } catch (...) {
        FValidating = false;
        FValueBuffer = nullptr;
        throw;
    }
    FValidating = false;
    FValueBuffer = nullptr;
}

void TField::FocusControl() {
    if (FDataSet && FDataSet->Active()) {
        // The event carries the address of this local pointer, so receivers may use it only during
        // the call.
        TField* Self = this;
        FDataSet->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(&Self));
    }
}

void TField::Change() {
    if (FOnChange)
        FOnChange(this);
}

void TField::CalcLookupValue() {
    // Only a dataset at rest can be searched: one that is fetching a record (calculating, filtering)
    // or scanning would lose its place, as happens when two datasets look up into each other.
    if (!FLookupDataSet || !FDataSet || !FLookupDataSet->CanScan())
        return;
    // Several key fields give an array and a single one gives a plain value. A null in any part
    // ends the method without a search, and this field is not written.
    Variant Keys = FDataSet->FieldValues(FKeyFields);
    if (Keys.IsArray()) {
        for (int I = VarArrayLowBound(Keys, 1); I <= VarArrayHighBound(Keys, 1); ++I)
            if (Keys.GetElement(I).IsNull())
                return;
    } else if (Keys.IsNull()) {
        return;
    }
    // A null or empty result of the lookup goes through SetAsVariant and clears the field.
    SetAsVariant(FLookupDataSet->Lookup(FLookupKeyFields, Keys, FLookupResultField));
}

void TField::Assign(const TPersistent* Source) {
    if (const auto* Other = dynamic_cast<const TField*>(Source)) {
        // The value travels as a Variant, so fields of different classes can be assigned where
        // this one's SetVarValue accepts the type; a null source clears the field.
        SetAsVariant(Other->AsVariant());
        return;
    }
    if (!Source) {
        Clear();
        return;
    }
    TComponent::Assign(Source);
}

// Does not return: the getters below that end with this call have no return statement and depend
// on the exception.
void TField::AccessError(const char* TypeName) const {
    DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName}, this);
}

void TField::CheckWritable() const {
    if (!FDataSet)
        DatabaseErrorFmt(SNoDataSet, {DisplayName()}, this);
    if (!IsWriteMode(FDataSet->State()))
        DatabaseError(SNotEditing, FDataSet);
}

String TField::GetText(bool) const {
    return GetAsString();
}

String TField::DisplayText() const {
    if (FOnGetText) {
        String S;
        // The handler replaces the class's formatting completely. S starts empty, so a handler
        // that leaves it alone shows nothing; the flag true asks for display text, false in Text()
        // for editable text.
        FOnGetText(const_cast<TField*>(this), S, true);
        return S;
    }
    return GetText(true);
}

String TField::Text() const {
    if (FOnGetText) {
        String S;
        FOnGetText(const_cast<TField*>(this), S, false);
        return S;
    }
    return GetText(false);
}

void TField::SetText(const String& Value) {
    if (FOnSetText)
        FOnSetText(this, Value);
    else
        SetAsString(Value);
}

void TField::SetAsVariant(const Variant& Value) {
    // Null and empty are handled here once, so the SetVarValue overrides get only real values.
    if (Value.IsNull() || Value.IsEmpty())
        Clear();
    else
        SetVarValue(Value);
}

Variant TField::OldValue() const {
    // Needs a field that is attached to a dataset, as do the three methods that follow.
    return FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::CurValue() const {
    return FDataSet->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
    return FDataSet->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& Value) {
    FDataSet->SetStateFieldValue(dsNewValue, this, Value);
}

// The base class refuses each conversion; a descendant overrides those its type supports.
// GetAsBytes is the exception and works for any type with a fixed buffer.
String TField::GetAsString() const {
    AccessError("String");
}
std::int32_t TField::GetAsInteger() const {
    AccessError("Integer");
}
std::int64_t TField::GetAsLargeInt() const {
    AccessError("LargeInt");
}
double TField::GetAsFloat() const {
    AccessError("Float");
}
Currency TField::GetAsCurrency() const {
    AccessError("Currency");
}
TDateTime TField::GetAsDateTime() const {
    AccessError("DateTime");
}
bool TField::GetAsBoolean() const {
    AccessError("Boolean");
}
TBytes TField::GetAsBytes() const {
    // The raw field buffer as the dataset delivers it, without conversion. Null and a data size of
    // zero both give an empty array.
    TBytes Result(static_cast<std::size_t>(DataSize()));
    if (Result.empty() || !GetData(Result.data()))
        Result.clear();
    return Result;
}
Variant TField::GetAsVariant() const {
    AccessError("Variant");
}
void TField::SetAsStringValue(const String&) {
    AccessError("String");
}
void TField::SetAsIntegerValue(std::int32_t) {
    AccessError("Integer");
}
void TField::SetAsLargeIntValue(std::int64_t) {
    AccessError("LargeInt");
}
void TField::SetAsFloatValue(double) {
    AccessError("Float");
}
void TField::SetAsCurrencyValue(Currency) {
    AccessError("Currency");
}
void TField::SetAsDateTimeValue(TDateTime) {
    AccessError("DateTime");
}
void TField::SetAsBooleanValue(bool) {
    AccessError("Boolean");
}
void TField::SetAsBytesValue(const TBytes&) {
    AccessError("Bytes");
}
void TField::SetVarValue(const Variant&) {
    AccessError("Variant");
}

// --- strings -------------------------------------------------------------------------------------

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    FDataType = ftString;
    FSize = 20;
}

void TStringField::CheckSize(int Value) const {
    if (Value < 0)
        DatabaseError(SInvalidFieldSize, this);
}

namespace {
// A string field's buffer, zeroed: on the stack for the sizes a scan reads for every row, on the
// heap beyond them.
struct TFieldText {
    char Small[256];
    std::vector<char> Large;
    // Points into the object itself for small sizes, which is why copying is deleted: a copy's
    // Data would still point into the original.
    char* Data = Small;
    explicit TFieldText(int Size) {
        // A size of exactly 256 still fits on the stack; from 257 on the vector is used.
        if (Size > static_cast<int>(sizeof Small)) {
            Large.assign(static_cast<std::size_t>(Size), '\0');
            Data = Large.data();
        } else if (Size > 0) {
            std::memset(Small, 0, static_cast<std::size_t>(Size));
        }
    }
    TFieldText(const TFieldText&) = delete;
    TFieldText& operator=(const TFieldText&) = delete;
};
} // namespace

String TStringField::GetAsString() const {
    TFieldText Buffer(DataSize());
    if (!GetData(Buffer.Data))
        return String();
    // The length is bounded by FSize, so a value that fills the field needs no terminator to be
    // read correctly.
    return String(Buffer.Data, strnlen(Buffer.Data, static_cast<std::size_t>(FSize)));
}

std::int32_t TStringField::GetAsInteger() const {
    // GetAsString is virtual, so these conversions also serve the wide string field, whose buffer
    // has another layout.
    return StrToInt(GetAsString());
}
std::int64_t TStringField::GetAsLargeInt() const {
    return StrToInt64(GetAsString());
}
double TStringField::GetAsFloat() const {
    return StrToFloat(GetAsString());
}
Currency TStringField::GetAsCurrency() const {
    return StrToCurr(GetAsString());
}
TDateTime TStringField::GetAsDateTime() const {
    return StrToDateTime(GetAsString());
}
bool TStringField::GetAsBoolean() const {
    String S = GetAsString();
    // Only the first letter counts, so "Yes" and "true" are true; "1", an empty string and null
    // are false.
    return !S.empty() && (S[0] == 'T' || S[0] == 't' || S[0] == 'Y' || S[0] == 'y');
}

Variant TStringField::GetAsVariant() const {
    TFieldText Buffer(DataSize());
    if (!GetData(Buffer.Data))
        return Null();
    // Null and an empty string stay distinct here, while GetAsString gives an empty string for
    // both.
    return Variant(String(Buffer.Data, strnlen(Buffer.Data, static_cast<std::size_t>(FSize))));
}

void TStringField::SetAsStringValue(const String& Value) {
    std::vector<char> Buffer(static_cast<std::size_t>(DataSize()), '\0');
    // FSize counts bytes. With a size of 4, "abcé" has 5 bytes: the byte at index 4 continues the
    // é, so Count drops from 4 to 3 and "abc" is stored.
    std::size_t Count = std::min(Value.size(), static_cast<std::size_t>(FSize));
    // Never cut a UTF-8 sequence in two: a value longer than the field keeps whole characters.
    if (Count < Value.size())
        while (Count > 0 && (static_cast<unsigned char>(Value[Count]) & 0xC0) == 0x80)
            --Count;
    std::memcpy(Buffer.data(), Value.data(), Count);
    // An empty string is stored as a value and not as null, unlike in the numeric, Boolean and
    // date fields, which clear themselves.
    SetData(Buffer.data());
}

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner) {
    FDataType = ftWideString;
}

UnicodeString TWideStringField::AsWideString() const {
    // One unit more than the field's size, so the text has a terminator even at full length.
    std::vector<char16_t> Buffer(static_cast<std::size_t>(FSize) + 1, u'\0');
    if (!GetData(Buffer.data()))
        return UnicodeString();
    std::size_t N = 0;
    while (N < static_cast<std::size_t>(FSize) && Buffer[N] != 0)
        ++N;
    return UnicodeString(Buffer.data(), N);
}

void TWideStringField::SetAsWideString(const UnicodeString& Value) {
    std::vector<char16_t> Buffer(static_cast<std::size_t>(FSize) + 1, u'\0');
    // The size counts UTF-16 units here. With a size of 2, a letter followed by a surrogate pair
    // has 3 units; the cut would fall after the high half, so only the letter is kept.
    std::size_t Count = std::min(Value.size(), static_cast<std::size_t>(FSize));
    // A surrogate pair stays whole.
    if (Count < Value.size() && Count > 0 && Value[Count - 1] >= 0xD800 && Value[Count - 1] <= 0xDBFF)
        --Count;
    std::copy(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Count), Buffer.begin());
    SetData(Buffer.data());
}

String TWideStringField::GetAsString() const {
    return Utf16ToUtf8(AsWideString());
}

Variant TWideStringField::GetAsVariant() const {
    // Asked separately because AsWideString gives an empty string for null as well.
    if (IsNull())
        return Null();
    return Variant(AsWideString());
}

void TWideStringField::SetAsStringValue(const String& Value) {
    SetAsWideString(Utf8ToUtf16(Value));
}

// --- integers ------------------------------------------------------------------------------------

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) {
    FDataType = ftInteger;
}

// ReadRaw and WriteRaw are the only places that know the stored width. Each override must use a
// variable of exactly the field's buffer type, since GetData and SetData work on raw memory.
std::int64_t TIntegerField::ReadRaw(bool& HasValue) const {
    std::int32_t V = 0;
    HasValue = GetData(&V);
    return V;
}

void TIntegerField::WriteRaw(std::int64_t Value) {
    // Cuts to the stored width without a check; SetAsLargeIntValue calls CheckRange before it.
    auto V = static_cast<std::int32_t>(Value);
    SetData(&V);
}

void TIntegerField::CheckRange(std::int64_t Value) const {
    std::int64_t Min = MinRange(), Max = MaxRange();
    // Both limits at 0 mean that none are set. Once either is set the other counts too, even if it
    // is 0: limits 0 and 100 refuse -1. They can only narrow the type's own range.
    if (FMinValue != 0 || FMaxValue != 0) {
        Min = std::max(Min, FMinValue);
        Max = std::min(Max, FMaxValue);
    }
    if (Value < Min || Value > Max)
        DatabaseErrorFmt(SFieldRangeError, {IntToStr(Value), DisplayName(), IntToStr(Min), IntToStr(Max)}, this);
}

String TIntegerField::GetAsString() const {
    bool Has = false;
    std::int64_t V = ReadRaw(Has);
    return Has ? IntToStr(V) : String();
}

std::int32_t TIntegerField::GetAsInteger() const {
    bool Has = false;
    // Null reads as 0, because ReadRaw starts from 0 and the flag is ignored here.
    return static_cast<std::int32_t>(ReadRaw(Has));
}

std::int64_t TIntegerField::GetAsLargeInt() const {
    bool Has = false;
    return ReadRaw(Has);
}

double TIntegerField::GetAsFloat() const {
    return static_cast<double>(GetAsLargeInt());
}

Variant TIntegerField::GetAsVariant() const {
    bool Has = false;
    std::int64_t V = ReadRaw(Has);
    if (!Has)
        return Null();
    // Only the 64-bit field gives a 64-bit Variant; the other integer types fit in 32 bits, the
    // unsigned word included.
    if (FDataType == ftLargeint)
        return Variant(V);
    return Variant(static_cast<std::int32_t>(V));
}

void TIntegerField::SetAsStringValue(const String& Value) {
    // Blank text means null, so emptying an edit control clears the field.
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    std::int64_t V = 0;
    if (!TryStrToInt64(Value, V))
        DatabaseErrorFmt(SInvalidIntegerValue, {Value, DisplayName()}, this);
    // Goes on through the range check, so text and numbers obey the same limits.
    SetAsLargeIntValue(V);
}

void TIntegerField::SetAsLargeIntValue(std::int64_t Value) {
    CheckRange(Value);
    WriteRaw(Value);
}

void TIntegerField::SetAsFloatValue(double Value) {
    // Rounds before testing the range, with halves going to the even neighbour in the default
    // rounding mode: 2.5 becomes 2 and 3.5 becomes 4.
    double R = std::nearbyint(Value);
    if (!(R >= static_cast<double>(MinRange()) && R <= static_cast<double>(MaxRange())))
        DatabaseErrorFmt(SFieldRangeError,
                         {FloatToStr(Value), DisplayName(), IntToStr(MinRange()), IntToStr(MaxRange())}, this);
    SetAsLargeIntValue(static_cast<std::int64_t>(R));
}

void TIntegerField::SetVarValue(const Variant& Value) {
    // Floating values take the path that rounds and strings the one that parses; currency is left
    // to the Variant's own integer conversion.
    if (VarIsFloat(Value) && Value.VarType() != varCurrency) {
        SetAsFloatValue(Value.AsDouble());
        return;
    }
    if (VarIsStr(Value)) {
        SetAsStringValue(Value.AsString());
        return;
    }
    SetAsLargeIntValue(Value.AsInt64());
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
    FDataType = ftSmallint;
}

std::int64_t TSmallintField::ReadRaw(bool& HasValue) const {
    std::int16_t V = 0;
    HasValue = GetData(&V);
    return V;
}

void TSmallintField::WriteRaw(std::int64_t Value) {
    auto V = static_cast<std::int16_t>(Value);
    SetData(&V);
}

TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
    FDataType = ftWord;
}

std::int64_t TWordField::ReadRaw(bool& HasValue) const {
    std::uint16_t V = 0;
    HasValue = GetData(&V);
    return V;
}

void TWordField::WriteRaw(std::int64_t Value) {
    auto V = static_cast<std::uint16_t>(Value);
    SetData(&V);
}

TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) {
    FDataType = ftAutoInc;
}

TLargeintField::TLargeintField(TComponent* AOwner) : TIntegerField(AOwner) {
    FDataType = ftLargeint;
}

std::int64_t TLargeintField::ReadRaw(bool& HasValue) const {
    std::int64_t V = 0;
    HasValue = GetData(&V);
    return V;
}

void TLargeintField::WriteRaw(std::int64_t Value) {
    SetData(&Value);
}

// A value outside 32 bits is an error, never a silently cut number.
std::int32_t TLargeintField::GetAsInteger() const {
    std::int64_t V = GetAsLargeInt();
    if (V < INT32_MIN || V > INT32_MAX)
        DatabaseErrorFmt(SFieldRangeError, {IntToStr(V), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)},
                         this);
    return static_cast<std::int32_t>(V);
}

// --- floats --------------------------------------------------------------------------------------

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) {
    FDataType = ftFloat;
}

double TFloatField::GetAsFloat() const {
    double V = 0;
    // Null reads as 0; a caller that must tell them apart uses IsNull or AsVariant.
    if (!GetData(&V))
        return 0;
    return V;
}

String TFloatField::GetAsString() const {
    double V = 0;
    if (!GetData(&V))
        return String();
    return FloatToStr(V);
}

String TFloatField::GetText(bool DisplayText) const {
    double V = 0;
    if (!GetData(&V))
        return String();
    // The currency format is for display only. Editable text uses the general format, so it can be
    // parsed again by SetAsStringValue.
    if (DisplayText && FCurrency)
        return FloatToStrF(V, ffCurrency, FPrecision, 2);
    return FloatToStrF(V, ffGeneral, FPrecision, 0);
}

std::int32_t TFloatField::GetAsInteger() const {
    double R = std::nearbyint(GetAsFloat());
    // Written as a negated range test so that NaN, for which each comparison is false, is refused
    // as well.
    if (!(R >= INT32_MIN && R <= INT32_MAX))
        DatabaseErrorFmt(SFieldRangeError, {FloatToStr(R), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)},
                         this);
    return static_cast<std::int32_t>(R);
}

std::int64_t TFloatField::GetAsLargeInt() const {
    double R = std::nearbyint(GetAsFloat());
    // The upper bound is exclusive because 2^63 exists as a double but not as an int64; -2^63
    // exists as both, so the lower bound is inclusive.
    if (!(R >= -9.2233720368547758e18 && R < 9.2233720368547758e18))
        DatabaseErrorFmt(SFieldRangeError, {FloatToStr(R), DisplayName(), IntToStr(INT64_MIN), IntToStr(INT64_MAX)},
                         this);
    return static_cast<std::int64_t>(R);
}

Variant TFloatField::GetAsVariant() const {
    double V = 0;
    if (!GetData(&V))
        return Null();
    return Variant(V);
}

void TFloatField::SetAsStringValue(const String& Value) {
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    double V = 0;
    if (!TryStrToFloat(Value, V))
        DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()}, this);
    SetAsFloatValue(V);
}

void TFloatField::SetAsFloatValue(double Value) {
    // Both limits at 0 mean that there is no restriction.
    if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
        DatabaseErrorFmt(SFieldRangeError, {FloatToStr(Value), DisplayName(), FloatToStr(FMinValue), FloatToStr(FMaxValue)},
                         this);
    SetData(&Value);
}

TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
    FDataType = ftCurrency;
    // The value is still stored as a double, as in the base class; the flag only changes the
    // display text.
    FCurrency = true;
}

TBCDField::TBCDField(TComponent* AOwner) : TNumericField(AOwner) {
    FDataType = ftBCD;
    FSize = 4;
}

void TBCDField::CheckSize(int Value) const {
    // The size is the number of decimals, and the stored value has room for four.
    if (Value < 0 || Value > 4)
        DatabaseError(SInvalidFieldSize, this);
}

Currency TBCDField::GetAsCurrency() const {
    std::int64_t V = 0;
    if (!GetData(&V))
        return Currency();
    // The buffer holds a 64-bit integer in units of 1/10000, so 12350 stands for 1.2350.
    return Currency::FromScaled(V);
}

String TBCDField::GetAsString() const {
    if (IsNull())
        return String();
    return CurrToStr(GetAsCurrency());
}

std::int32_t TBCDField::GetAsInteger() const {
    std::int64_t V = GetAsLargeInt();
    if (V < INT32_MIN || V > INT32_MAX)
        DatabaseErrorFmt(SFieldRangeError, {IntToStr(V), DisplayName(), IntToStr(INT32_MIN), IntToStr(INT32_MAX)},
                         this);
    return static_cast<std::int32_t>(V);
}

std::int64_t TBCDField::GetAsLargeInt() const {
    return static_cast<std::int64_t>(std::nearbyint(GetAsCurrency().ToDouble()));
}

Variant TBCDField::GetAsVariant() const {
    if (IsNull())
        return Null();
    return Variant(GetAsCurrency());
}

void TBCDField::SetAsStringValue(const String& Value) {
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    Currency C;
    try {
        C = StrToCurr(Value);
    } catch (const Exception&) {
        // Turns the general conversion error into one that names the field. This call raises, so C
        // is not used unset.
        DatabaseErrorFmt(SInvalidFloatValue, {Value, DisplayName()}, this);
    }
    SetAsCurrencyValue(C);
}

void TBCDField::SetAsLargeIntValue(std::int64_t Value) {
    // The value is about to be scaled by 10000, so anything beyond INT64_MAX / 10000, which is
    // 922337203685477, would overflow.
    if (Value > INT64_MAX / 10000 || Value < INT64_MIN / 10000)
        DatabaseErrorFmt(SFieldRangeError, {IntToStr(Value), DisplayName(), "-922337203685477", "922337203685477"},
                         this);
    SetAsCurrencyValue(Currency::FromInt(Value));
}

void TBCDField::SetAsCurrencyValue(Currency Value) {
    // Size is the number of decimals the field keeps: round half to even below that.
    std::int64_t Raw = Value.Scaled;
    if (FSize < 4) {
        // Unit is the weight of the last decimal kept, in stored units: 100 for a size of 2, 10000
        // for a size of 0.
        std::int64_t Unit = 1;
        for (int I = FSize; I < 4; ++I)
            Unit *= 10;
        // With a size of 2, 1.2350 is Raw 12350: Q is 123 and Rem 50, an exact half, and as Q is
        // odd it goes up to 124, giving 1.24. 1.2450 has Q 124, which is even and stays, giving
        // 1.24 too.
        std::int64_t Q = Raw / Unit, Rem = Raw % Unit;
        std::int64_t Twice = 2 * (Rem < 0 ? -Rem : Rem);
        // Division truncates toward zero, so the step goes away from zero: down for a negative
        // value. The sign comes from Raw because Q may be 0.
        if (Twice > Unit || (Twice == Unit && (Q % 2) != 0))
            Q += Raw < 0 ? -1 : 1;
        Raw = Q * Unit;
    }
    SetData(&Raw);
}

// --- Boolean -------------------------------------------------------------------------------------

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) {
    FDataType = ftBoolean;
}

void TBooleanField::SetDisplayValues(const String& Value) {
    FDisplayValues = Value;
    // "Yes;No" gives both texts. Without a semicolon the whole string is the true text and false
    // shows as empty.
    std::size_t Sep = Value.find(';');
    if (Value.empty()) {
        FTrueText = "True";
        FFalseText = "False";
    } else if (Sep == String::npos) {
        FTrueText = Value;
        FFalseText.clear();
    } else {
        FTrueText = Value.substr(0, Sep);
        FFalseText = Value.substr(Sep + 1);
    }
    PropertyChanged(FDataSet, false);
}

int TBooleanField::DefaultDisplayWidth() const {
    return static_cast<int>(std::max(FTrueText.size(), FFalseText.size()));
}

bool TBooleanField::GetAsBoolean() const {
    std::int16_t V = 0;
    // Any non-zero value counts as true; null reads as false.
    return GetData(&V) && V != 0;
}

String TBooleanField::GetAsString() const {
    std::int16_t V = 0;
    if (!GetData(&V))
        return String();
    return V != 0 ? FTrueText : FFalseText;
}

Variant TBooleanField::GetAsVariant() const {
    std::int16_t V = 0;
    if (!GetData(&V))
        return Null();
    return Variant(V != 0);
}

void TBooleanField::SetAsStringValue(const String& Value) {
    String T = Trim(Value);
    if (T.empty()) {
        Clear();
        return;
    }
    // A leading part of either text is enough ("T", "Fa").
    auto Matches = [&](const String& Text) { return !Text.empty() && AnsiSameText(T, Text.substr(0, T.size())); };
    // The true text is tried first and wins when a beginning fits both: with "Open;Off", "O" sets
    // true. An empty text matches nothing, so with only a true text given, false cannot be typed
    // in.
    if (Matches(FTrueText))
        SetAsBooleanValue(true);
    else if (Matches(FFalseText))
        SetAsBooleanValue(false);
    else
        DatabaseErrorFmt(SInvalidBoolValue, {Value, DisplayName()}, this);
}

void TBooleanField::SetAsBooleanValue(bool Value) {
    std::int16_t V = Value ? -1 : 0;
    SetData(&V);
}

// --- dates and times -----------------------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) {
    FDataType = ftDateTime;
}

// The buffer holds the date and time as one count of milliseconds in a double. Null gives 0, which
// is also a valid date, so the methods below ask IsNull first.
TDateTime TDateTimeField::GetAsDateTime() const {
    double MSecs = 0;
    if (!GetData(&MSecs))
        return 0;
    return TimeStampToDateTime(MSecsToTimeStamp(MSecs));
}

void TDateTimeField::SetAsDateTimeValue(TDateTime Value) {
    double MSecs = TimeStampToMSecs(DateTimeToTimeStamp(Value));
    SetData(&MSecs);
}

String TDateTimeField::GetText(bool DisplayText) const {
    if (IsNull())
        return String();
    // GetAsDateTime is virtual, so date, time and timestamp fields share this formatting although
    // their buffers differ.
    TDateTime V = GetAsDateTime();
    // The display format is ignored for editable text, which stays in the form that
    // SetAsStringValue parses.
    if (DisplayText && !FDisplayFormat.empty())
        return FormatDateTime(FDisplayFormat, V);
    switch (FDataType) {
    case ftDate:
        return DateToStr(V);
    case ftTime:
        return TimeToStr(V);
    default:
        return DateTimeToStr(V);
    }
}

Variant TDateTimeField::GetAsVariant() const {
    if (IsNull())
        return Null();
    return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetAsStringValue(const String& Value) {
    if (Trim(Value).empty()) {
        Clear();
        return;
    }
    // The parser follows the field's type, in step with the formatting in GetText.
    switch (FDataType) {
    case ftDate:
        SetAsDateTimeValue(StrToDate(Value));
        break;
    case ftTime:
        SetAsDateTimeValue(StrToTime(Value));
        break;
    default:
        SetAsDateTimeValue(StrToDateTime(Value));
        break;
    }
}

void TDateTimeField::SetVarValue(const Variant& Value) {
    if (VarIsStr(Value))
        SetAsStringValue(Value.AsString());
    else
        SetAsDateTimeValue(Value.AsDateTime());
}

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) {
    FDataType = ftDate;
}

TDateTime TDateField::GetAsDateTime() const {
    // Only a whole day number is stored, so the time of day is lost on writing and reads back as
    // midnight.
    std::int32_t Day = 0;
    if (!GetData(&Day))
        return 0;
    TTimeStamp TS;
    TS.Date = Day;
    TS.Time = 0;
    return TimeStampToDateTime(TS);
}

void TDateField::SetAsDateTimeValue(TDateTime Value) {
    std::int32_t Day = DateTimeToTimeStamp(Value).Date;
    SetData(&Day);
}

TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) {
    FDataType = ftTime;
}

TDateTime TTimeField::GetAsDateTime() const {
    std::int32_t MSecs = 0;
    if (!GetData(&MSecs))
        return 0;
    // Milliseconds since midnight divided by those in a day: 43200000 gives 0.5, which is noon.
    return MSecs / 86400000.0;
}

void TTimeField::SetAsDateTimeValue(TDateTime Value) {
    // Only the time part is kept; the date of the value is dropped.
    std::int32_t MSecs = DateTimeToTimeStamp(Value).Time;
    SetData(&MSecs);
}

TSQLTimeStampField::TSQLTimeStampField(TComponent* AOwner) : TDateTimeField(AOwner) {
    FDataType = ftTimeStamp;
}

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
    TSQLTimeStamp V;
    // Read without a detour through TDateTime, so the parts arrive just as they are stored.
    if (!GetData(&V))
        return TSQLTimeStamp();
    return V;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
    SetData(&Value);
}

TDateTime TSQLTimeStampField::GetAsDateTime() const {
    TSQLTimeStamp V;
    if (!GetData(&V))
        return 0;
    return SQLTimeStampToDateTime(V);
}

void TSQLTimeStampField::SetAsDateTimeValue(TDateTime Value) {
    TSQLTimeStamp V = DateTimeToSQLTimeStamp(Value);
    SetData(&V);
}

// --- bytes ---------------------------------------------------------------------------------------

TBytesField::TBytesField(TComponent* AOwner) : TField(AOwner) {
    FDataType = ftBytes;
    FSize = 16;
}

void TBytesField::CheckSize(int Value) const {
    // The upper limit also keeps the length of a TVarBytesField within its 16-bit prefix.
    if (Value < 1 || Value > 65535)
        DatabaseError(SInvalidFieldSize, this);
}

TBytes TBytesField::GetAsBytes() const {
    // The field has a fixed length: a value that is present has exactly FSize bytes, including any
    // zero padding, and null gives an empty array.
    TBytes Result(static_cast<std::size_t>(FSize));
    if (!GetData(Result.data()))
        Result.clear();
    return Result;
}

String TBytesField::GetAsString() const {
    TBytes B = GetAsBytes();
    return String(B.begin(), B.end());
}

Variant TBytesField::GetAsVariant() const {
    if (IsNull())
        return Null();
    return Variant::FromBytes(GetAsBytes());
}

void TBytesField::SetAsBytesValue(const TBytes& Value) {
    // A shorter value is padded with zeros and a longer one is cut without an error.
    TBytes Buffer(static_cast<std::size_t>(FSize), 0);
    std::copy(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(std::min(Value.size(), Buffer.size())),
              Buffer.begin());
    SetData(Buffer.data());
}

void TBytesField::SetAsStringValue(const String& Value) {
    SetAsBytesValue(TBytes(Value.begin(), Value.end()));
}

TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner) {
    FDataType = ftVarBytes;
}

TBytes TVarBytesField::GetAsBytes() const {
    // The layout is a two-byte length followed by room for FSize bytes, so a field of size 16 uses
    // a buffer of 18.
    TBytes Buffer(static_cast<std::size_t>(FSize) + 2);
    if (!GetData(Buffer.data()))
        return TBytes();
    std::uint16_t Length = 0;
    std::memcpy(&Length, Buffer.data(), 2);
    // The stored length is not relied on: a prefix larger than the field would make the range
    // below run past the buffer.
    Length = std::min<std::uint16_t>(Length, static_cast<std::uint16_t>(FSize));
    return TBytes(Buffer.begin() + 2, Buffer.begin() + 2 + Length);
}

void TVarBytesField::SetAsBytesValue(const TBytes& Value) {
    TBytes Buffer(static_cast<std::size_t>(FSize) + 2, 0);
    // A longer value is cut to FSize. The prefix records the real length, so the padding is not
    // read back as data.
    auto Length = static_cast<std::uint16_t>(std::min(Value.size(), static_cast<std::size_t>(FSize)));
    std::memcpy(Buffer.data(), &Length, 2);
    std::copy(Value.begin(), Value.begin() + Length, Buffer.begin() + 2);
    SetData(Buffer.data());
}

// --- blobs ---------------------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) {
    FDataType = ftBlob;
}

// Gives a usable stream or raises, so the callers do not test for null. The caller owns the stream
// and closes it by letting it go.
std::unique_ptr<TStream> TBlobField::OpenBlob(TBlobStreamMode Mode) const {
    if (!FDataSet)
        DatabaseErrorFmt(SNoDataSet, {DisplayName()}, this);
    std::unique_ptr<TStream> Stream = FDataSet->CreateBlobStream(const_cast<TBlobField*>(this), Mode);
    if (!Stream)
        DatabaseErrorFmt(SBlobNotSupported, {DisplayName()}, FDataSet);
    return Stream;
}

std::int64_t TBlobField::BlobSize() const {
    return OpenBlob(bmRead)->Size();
}

TBytes TBlobField::GetAsBytes() const {
    std::unique_ptr<TStream> Stream = OpenBlob(bmRead);
    TBytes Result(static_cast<std::size_t>(Stream->Size()));
    if (!Result.empty()) {
        // Size may have been asked with the position anywhere, so reading starts explicitly at the
        // beginning.
        Stream->SetPosition(0);
        Stream->ReadBuffer(Result.data(), static_cast<std::int64_t>(Result.size()));
    }
    return Result;
}

String TBlobField::GetAsString() const {
    TBytes B = GetAsBytes();
    return String(B.begin(), B.end());
}

Variant TBlobField::GetAsVariant() const {
    if (IsNull())
        return Null();
    return Variant::FromBytes(GetAsBytes());
}

String TBlobField::GetText(bool) const {
    String Desc = FDataType == ftGraphic ? "(Graphic)" : "(Blob)";
    // Capitals tell that there is content: "(Blob)" stands for null and "(BLOB)" for a value.
    return IsNull() ? Desc : UpperCase(Desc);
}

void TBlobField::SetAsBytesValue(const TBytes& Value) {
    // An empty value still opens the blob for writing; only the write itself is left out.
    std::unique_ptr<TStream> Stream = OpenBlob(bmWrite);
    if (!Value.empty())
        Stream->WriteBuffer(Value.data(), static_cast<std::int64_t>(Value.size()));
}

void TBlobField::SetAsStringValue(const String& Value) {
    SetAsBytesValue(TBytes(Value.begin(), Value.end()));
}

void TBlobField::SetVarValue(const Variant& Value) {
    SetAsBytesValue(Value.AsBytes());
}

void TBlobField::LoadFromStream(TStream& Stream) {
    std::unique_ptr<TStream> Blob = OpenBlob(bmWrite);
    // The source is loaded from its start, wherever the caller left its position.
    Stream.SetPosition(0);
    Blob->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
    std::unique_ptr<TStream> Blob = OpenBlob(bmRead);
    if (Blob->Size() > 0)
        Stream.CopyFrom(*Blob, 0);
}

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) {
    FDataType = ftMemo;
    FTransliterate = true;
}

String TMemoField::GetText(bool DisplayText) const {
    // Editing needs the real text; for display a memo shows only a marker, in capitals when it is
    // not null.
    if (!DisplayText)
        return GetAsString();
    String Desc = FDataType == ftWideMemo ? "(WideMemo)" : "(Memo)";
    return IsNull() ? Desc : UpperCase(Desc);
}

Variant TMemoField::GetAsVariant() const {
    if (IsNull())
        return Null();
    return Variant(GetAsString());
}

TWideMemoField::TWideMemoField(TComponent* AOwner) : TMemoField(AOwner) {
    FDataType = ftWideMemo;
}

String TWideMemoField::GetAsString() const {
    TBytes B = GetAsBytes();
    // The bytes are UTF-16 units in memory order. An odd last byte is ignored: 5 bytes give 2
    // units.
    UnicodeString U(B.size() / 2, u'\0');
    if (!U.empty())
        std::memcpy(U.data(), B.data(), U.size() * 2);
    return Utf16ToUtf8(U);
}

void TWideMemoField::SetAsStringValue(const String& Value) {
    UnicodeString U = Utf8ToUtf16(Value);
    // Sized in bytes, two for each unit; no terminator is stored.
    TBytes B(U.size() * 2);
    if (!B.empty())
        std::memcpy(B.data(), U.data(), B.size());
    SetAsBytesValue(B);
}

TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) {
    FDataType = ftGraphic;
}

// Answers null for a type without a field class, and TFieldDef::CreateField turns that into an
// error. Several types share a class, and the constructor then sets the class's own data type.
TField* CreateFieldOfType(TFieldType DataType, TComponent* Owner) {
    switch (DataType) {
    case ftString:
    case ftFixedChar: {
        auto* F = new TStringField(Owner);
        F->SetFixedChar(DataType == ftFixedChar);
        return F;
    }
    case ftWideString:
    case ftFixedWideChar:
        return new TWideStringField(Owner);
    case ftSmallint:
        return new TSmallintField(Owner);
    case ftInteger:
        return new TIntegerField(Owner);
    case ftWord:
        return new TWordField(Owner);
    case ftAutoInc:
        return new TAutoIncField(Owner);
    case ftLargeint:
        return new TLargeintField(Owner);
    case ftBoolean:
        return new TBooleanField(Owner);
    case ftFloat:
        return new TFloatField(Owner);
    case ftCurrency:
        return new TCurrencyField(Owner);
    case ftBCD:
        return new TBCDField(Owner);
    case ftDate:
        return new TDateField(Owner);
    case ftTime:
        return new TTimeField(Owner);
    case ftDateTime:
        return new TDateTimeField(Owner);
    case ftTimeStamp:
        return new TSQLTimeStampField(Owner);
    case ftBytes:
        return new TBytesField(Owner);
    case ftVarBytes:
        return new TVarBytesField(Owner);
    case ftBlob:
    case ftTypedBinary:
    case ftOraBlob:
        return new TBlobField(Owner);
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
        return new TMemoField(Owner);
    case ftWideMemo:
        return new TWideMemoField(Owner);
    case ftGraphic:
        return new TGraphicField(Owner);
    default:
        return nullptr;
    }
}

// --- TFields -------------------------------------------------------------------------------------

TField* TFields::Fields(int Index) const {
    if (Index < 0 || Index >= Count())
        DatabaseError(SFieldIndexError, FDataSet);
    return FList[static_cast<std::size_t>(Index)];
}

TField* TFields::FindField(const String& FieldName) const {
    // Case is ignored and the first match wins; TField::SetDataSet and SetFieldName keep the names
    // unique.
    for (TField* F : FList)
        if (AnsiSameText(F->FieldName(), FieldName))
            return F;
    return nullptr;
}

// Raises when the name is missing, so the result can be used without a test; FindField is the one
// that answers null.
TField* TFields::FieldByName(const String& FieldName) const {
    TField* F = FindField(FieldName);
    if (!F)
        DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
    return F;
}

TField* TFields::FieldByNumber(int FieldNo) const {
    for (TField* F : FList)
        if (F->FieldNo() == FieldNo)
            return F;
    return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
    for (std::size_t I = 0; I < FList.size(); ++I)
        if (FList[I] == Field)
            return static_cast<int>(I);
    return -1;
}

void TFields::Add(TField* Field) {
    // No check for duplicates here: TField::SetDataSet has made it before calling. The list does
    // not own the fields.
    FList.push_back(Field);
}

void TFields::Remove(TField* Field) {
    // Only takes the pointer out and does not delete the field, since the field's own destructor
    // calls this. A field that is not in the list changes nothing.
    FList.erase(std::remove(FList.begin(), FList.end(), Field), FList.end());
}

} // namespace orvan
