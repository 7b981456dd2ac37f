// Parameters and the scanner of ":name" parameters in SQL text.
#include "platform/db/Params.h"

#include <algorithm>
#include <cctype>

#include "platform/db/DBConsts.h"
#include "platform/db/Fields.h"

namespace orvan {

// FParams starts as null because AddParam reads it to see whether an earlier list must let go.
// With a list given, that list takes ownership of this object, so it must have been created with
// new and must not be deleted by the caller.
TParam::TParam(TParams* AParams, TParamType AParamType) : FParams(nullptr), FParamType(AParamType) {
    if (AParams)
        AParams->AddParam(std::unique_ptr<TParam>(this));
}

TParam::~TParam() = default;

// Searches the list on each call, so the answer follows removals and additions; -1 means the
// parameter is in no list.
int TParam::Index() const {
    if (!FParams)
        return -1;
    for (int I = 0; I < FParams->Count(); ++I)
        if (FParams->Items(I) == this)
            return I;
    return -1;
}

// Changes the type and converts a value already held to match. FBound is not touched, even when
// the value is dropped. A null value needs no conversion and stays as it is.
void TParam::SetDataType(TFieldType Value) {
    if (Value == FDataType)
        return;
    FDataType = Value;
    // A value the new type cannot hold is dropped rather than kept under the wrong type.
    if (!IsNull()) {
        try {
            switch (Value) {
            case ftString:
            case ftFixedChar:
            case ftMemo:
            case ftWideString:
            case ftWideMemo:
                FValue = FValue.AsString();
                break;
            case ftSmallint:
            case ftInteger:
            case ftWord:
            case ftAutoInc:
                FValue = FValue.AsInteger();
                break;
            case ftLargeint:
                FValue = FValue.AsInt64();
                break;
            case ftFloat:
                FValue = FValue.AsDouble();
                break;
            case ftCurrency:
            case ftBCD:
                FValue = FValue.AsCurrency();
                break;
            case ftBoolean:
                FValue = FValue.AsBoolean();
                break;
            case ftDate:
            case ftTime:
            case ftDateTime:
            case ftTimeStamp:
                FValue = Variant::FromDateTime(FValue.AsDateTime());
                break;
            // Types not listed above, such as ftBlob, take the value over unconverted.
            default:
                break;
            }
        } catch (const EVariantError&) {
            FValue = Unassigned();
        } catch (const EConvertError&) {
            FValue = Unassigned();
        }
    }
}

// Null counts as a value that was given, so the parameter is bound afterwards. The data type
// stays.
void TParam::Clear() {
    FValue = Null();
    FBound = true;
}

// Derives the data type from the variant only while it is ftUnknown. Once a type is set, the value
// is stored as it comes, without conversion to that type. A Null leaves the type unknown, so a
// later value can still decide it.
void TParam::SetValue(const Variant& Value) {
    if (FDataType == ftUnknown) {
        switch (Value.VarType() & varTypeMask) {
        case varSmallint:
        case varShortInt:
        case varByte:
            FDataType = ftSmallint;
            break;
        case varInteger:
        // A 16-bit unsigned value can reach 65535, beyond the 32767 of a signed smallint, so it
        // takes the next wider type.
        case varWord:
            FDataType = ftInteger;
            break;
        // An unsigned 32-bit value can reach 4294967295, more than ftInteger holds.
        case varLongWord:
        case varInt64:
        case varUInt64:
            FDataType = ftLargeint;
            break;
        case varSingle:
        case varDouble:
            FDataType = ftFloat;
            break;
        case varCurrency:
            FDataType = ftCurrency;
            break;
        case varDate:
            FDataType = ftDateTime;
            break;
        case varBoolean:
            FDataType = ftBoolean;
            break;
        case varOleStr:
        case varUString:
            FDataType = ftWideString;
            break;
        case varString:
        case varUTF8String:
            FDataType = ftString;
            break;
        default:
            if (Value.IsArray())
                FDataType = ftBlob;
            break;
        }
    }
    FValue = Value;
    FBound = true;
}

// Like the other SetAs methods, sets the type before calling SetValue, which then finds it known
// and skips its own choice.
void TParam::SetAsString(const String& Value) {
    FDataType = ftString;
    SetValue(Variant(Value));
}
void TParam::SetAsInteger(std::int32_t Value) {
    FDataType = ftInteger;
    SetValue(Variant(Value));
}
void TParam::SetAsLargeInt(std::int64_t Value) {
    FDataType = ftLargeint;
    SetValue(Variant(Value));
}
void TParam::SetAsFloat(double Value) {
    FDataType = ftFloat;
    SetValue(Variant(Value));
}
void TParam::SetAsCurrency(Currency Value) {
    FDataType = ftCurrency;
    SetValue(Variant(Value));
}
void TParam::SetAsBoolean(bool Value) {
    FDataType = ftBoolean;
    SetValue(Variant(Value));
}
void TParam::SetAsDateTime(TDateTime Value) {
    FDataType = ftDateTime;
    SetValue(Variant::FromDateTime(Value));
}
// Only the type differs from SetAsDateTime; a time part in Value is stored along with the date.
void TParam::SetAsDate(TDateTime Value) {
    FDataType = ftDate;
    SetValue(Variant::FromDateTime(Value));
}
void TParam::SetAsTime(TDateTime Value) {
    FDataType = ftTime;
    SetValue(Variant::FromDateTime(Value));
}
void TParam::SetAsBytes(const TBytes& Value) {
    FDataType = ftVarBytes;
    SetValue(Variant::FromBytes(Value));
}
void TParam::SetAsMemo(const String& Value) {
    FDataType = ftMemo;
    SetValue(Variant(Value));
}
// Stores the same bytes variant as SetAsBytes; only the type tells the two apart.
void TParam::SetAsBlob(const TBytes& Value) {
    FDataType = ftBlob;
    SetValue(Variant::FromBytes(Value));
}

// FParams is not copied: the parameter stays in its own list, or in none, whatever list Source
// belongs to.
void TParam::Assign(const TPersistent* Source) {
    if (const auto* P = dynamic_cast<const TParam*>(Source)) {
        FName = P->FName;
        FDataType = P->FDataType;
        FParamType = P->FParamType;
        FBound = P->FBound;
        FSize = P->FSize;
        FPrecision = P->FPrecision;
        FNumericScale = P->FNumericScale;
        FValue = P->FValue;
        return;
    }
    if (const auto* F = dynamic_cast<const TField*>(Source)) {
        AssignField(F);
        return;
    }
    TPersistent::Assign(Source);
}

void TParam::AssignField(const TField* Field) {
    if (!Field)
        return;
    FName = Field->FieldName();
    AssignFieldValue(Field, Field->AsVariant());
}

// Writes the members directly, since the type comes from the field and not from the variant. The
// name, direction, precision and scale stay as they were. A null Value still binds the parameter.
void TParam::AssignFieldValue(const TField* Field, const Variant& Value) {
    if (!Field)
        return;
    // A self-numbering column is a property of the table; the parameter merely carries its number.
    FDataType = Field->DataType() == ftAutoInc ? ftInteger : Field->DataType();
    FSize = Field->Size();
    FValue = Value;
    FBound = true;
}

// --- TParams -------------------------------------------------------------------------------------

TParams::~TParams() {
    Clear();
}

TParam* TParams::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)].get();
}

// Param must not be null. If another list still holds it, that list releases it first, otherwise
// two owners would delete the same object. Adding a parameter to its own list again moves it to
// the end.
void TParams::AddParam(std::unique_ptr<TParam> Param) {
    if (Param->FParams)
        Param->FParams->RemoveParam(Param.get());
    Param->FParams = this;
    FItems.push_back(std::move(Param));
}

TParam* TParams::AddParameter() {
    // The constructor hands the object to this list, so the returned pointer does not own it.
    return new TParam(this);
}

// Does not look for an existing parameter of that name, so names may repeat. The result stays
// unbound until a value is set.
TParam* TParams::CreateParam(TFieldType DataType, const String& Name, TParamType ParamType) {
    TParam* P = AddParameter();
    P->FName = Name;
    P->FDataType = DataType;
    P->FParamType = ParamType;
    return P;
}

// Takes Param out of the list; the caller owns it from then on.
void TParams::RemoveParam(TParam* Param) {
    for (auto It = FItems.begin(); It != FItems.end(); ++It)
        if (It->get() == Param) {
            // Let go before erasing, or erase would delete the parameter that the caller is about
            // to own.
            It->release();
            FItems.erase(It);
            Param->FParams = nullptr;
            return;
        }
}

// Destroys the parameters from last to first; pointers obtained from Items or FindParam dangle
// afterwards.
void TParams::Clear() {
    while (!FItems.empty())
        FItems.pop_back();
}

// With repeated names the first one is answered; later ones are reached by index.
TParam* TParams::FindParam(const String& Name) const {
    for (const auto& P : FItems)
        if (AnsiSameText(P->Name(), Name))
            return P.get();
    return nullptr;
}

TParam* TParams::ParamByName(const String& Name) const {
    TParam* P = FindParam(Name);
    if (!P) {
        // An owner that is not a component gives a null pointer here, and the error is raised
        // without one.
        const auto* Owner = dynamic_cast<const TComponent*>(FOwner);
        DatabaseErrorFmt(SParameterNotFound, {Name}, Owner);
    }
    return P;
}

// Appends to List without emptying it, in the order of the names. Blank names are skipped, but an
// unknown one raises the error of ParamByName.
void TParams::GetParamList(std::vector<TParam*>& List, const String& ParamNames) const {
    std::size_t Pos = 0;
    while (Pos <= ParamNames.size()) {
        std::size_t End = ParamNames.find(';', Pos);
        if (End == String::npos)
            End = ParamNames.size();
        String Name = Trim(std::string_view(ParamNames).substr(Pos, End - Pos));
        if (!Name.empty())
            List.push_back(ParamByName(Name));
        Pos = End + 1;
    }
}

Variant TParams::ParamValues(const String& ParamNames) const {
    std::vector<TParam*> List;
    GetParamList(List, ParamNames);
    // Counted after blank names are dropped, so "A;" gives the plain value of A while "A;B" gives
    // an array of two. No names at all give an empty array.
    if (List.size() == 1)
        return List[0]->Value();
    std::vector<Variant> Values;
    for (TParam* P : List)
        Values.push_back(P->Value());
    return VarArrayOf(Values);
}

void TParams::SetParamValues(const String& ParamNames, const Variant& Value) {
    std::vector<TParam*> List;
    // All names are resolved before a value is written, so an unknown name leaves every parameter
    // unchanged.
    GetParamList(List, ParamNames);
    if (List.size() == 1 && !Value.IsArray()) {
        List[0]->SetValue(Value);
        return;
    }
    // Elements are counted from the array's own low bound: with bounds 1 to 2, "A;B" takes
    // elements 1 and 2. A single name given an array takes its first element.
    for (std::size_t I = 0; I < List.size(); ++I)
        List[I]->SetValue(Value.GetElement(VarArrayLowBound(Value, 1) + static_cast<int>(I)));
}

void TParams::AssignValues(const TParams& Value) {
    for (int I = 0; I < Value.Count(); ++I) {
        TParam* Source = Value.Items(I);
        if (TParam* Target = FindParam(Source->Name())) {
            // Saved first, because Assign overwrites the direction as well. Source parameters
            // without a namesake here are skipped, and targets without one keep their values.
            TParamType Direction = Target->FParamType;
            Target->Assign(Source);
            // The direction belongs to the statement the list describes, not to the values.
            if (Direction != ptUnknown)
                Target->FParamType = Direction;
        }
    }
}

void TParams::Assign(const TPersistent* Source) {
    // Clear would destroy the parameters that are to be copied.
    if (Source == this)
        return;
    if (const auto* Other = dynamic_cast<const TParams*>(Source)) {
        Clear();
        for (int I = 0; I < Other->Count(); ++I)
            AddParameter()->Assign(Other->Items(I));
        return;
    }
    TPersistent::Assign(Source);
}

bool TParams::IsEqual(const TParams& Value) const {
    if (Count() != Value.Count())
        return false;
    for (int I = 0; I < Count(); ++I) {
        const TParam* A = Items(I);
        const TParam* B = Value.Items(I);
        // Compares position by position, so the same parameters in another order are unequal.
        // Size, precision and scale are not compared.
        if (!AnsiSameText(A->Name(), B->Name()) || A->DataType() != B->DataType() ||
            A->ParamType() != B->ParamType() || A->Bound() != B->Bound() || !(A->Value() == B->Value()))
            return false;
    }
    return true;
}

namespace {
// The casts matter: std::isalnum is undefined for negative char values. Bytes from 0x80 up count
// as name characters, so a name with non-ASCII letters is not cut short.
bool IsNameChar(char C) {
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$' || C == '#' ||
           static_cast<unsigned char>(C) >= 0x80;
}
} // namespace

String TParams::ParseSQL(const String& SQL, bool DoCreate) {
    if (DoCreate)
        Clear();
    String Result;
    Result.reserve(SQL.size());
    std::size_t I = 0;
    const std::size_t N = SQL.size();
    while (I < N) {
        char C = SQL[I];
        if (C == '\'' || C == '"' || C == '`' || C == '[') {
            char Close = C == '[' ? ']' : C;
            std::size_t End = I + 1;
            while (End < N) {
                if (SQL[End] == Close) {
                    // A doubled quote belongs to the text: in 'it''s :a' the scan steps over the
                    // pair and ends at the last quote, so :a stays as written.
                    if (Close != ']' && End + 1 < N && SQL[End + 1] == Close) {
                        End += 2;
                        continue;
                    }
                    break;
                }
                ++End;
            }
            // Takes the closing quote along. Without one, End is already N and the rest of the
            // text is copied unscanned.
            End = std::min(End + 1, N);
            Result.append(SQL, I, End - I);
            I = End;
            continue;
        }
        if (C == '-' && I + 1 < N && SQL[I + 1] == '-') {
            // The line break stays outside the piece and is copied by the next pass.
            std::size_t End = SQL.find('\n', I);
            End = End == String::npos ? N : End;
            Result.append(SQL, I, End - I);
            I = End;
            continue;
        }
        if (C == '/' && I + 1 < N && SQL[I + 1] == '*') {
            std::size_t End = SQL.find("*/", I + 2);
            End = End == String::npos ? N : End + 2;
            Result.append(SQL, I, End - I);
            I = End;
            continue;
        }
        if (C == ':') {
            if (I + 1 < N && SQL[I + 1] == ':') {
                Result += ':';
                I += 2;
                continue;
            }
            String Name;
            std::size_t End = I + 1;
            if (End < N && SQL[End] == '"') {
                // Without a closing quote the name stays empty, and the colon is copied below like
                // any other character.
                std::size_t Close = SQL.find('"', End + 1);
                if (Close != String::npos) {
                    Name = SQL.substr(End + 1, Close - End - 1);
                    End = Close + 1;
                }
            } else {
                while (End < N && IsNameChar(SQL[End]))
                    ++End;
                Name = SQL.substr(I + 1, End - I - 1);
            }
            // A colon with no name after it, as in ":=", is plain text and falls through to the
            // copy below.
            if (!Name.empty()) {
                if (DoCreate)
                    CreateParam(ftUnknown, Name, ptInput);
                // Written with or without DoCreate. Each occurrence has its own '?' and, with
                // DoCreate, its own parameter, so list order matches the marks: ":a + :b + :a"
                // becomes "? + ? + ?" with parameters a, b, a.
                Result += '?';
                I = End;
                continue;
            }
        }
        Result += C;
        ++I;
    }
    return Result;
}

} // namespace orvan
