// OrvanBase, statement values: host-variable typing and sizing from Variants, designators, reading,
// writing, clearing and dirty tests of the current row's columns, and whole blob values moved
// between columns and streams or pictures.
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/OrvanPicture.h"
#include "core/OrvanSQL.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"

namespace orvan {

namespace {

constexpr std::int64_t CopyChunk = 1048576; // blobs move between streams in pieces of at most 1 MiB

bool IsOneDimByteArray(const Variant& V) {
    return V.VarType() == (varArray | varByte) && VarArrayDimCount(V) == 1;
}

bool IsOneDimVariantArray(const Variant& V) {
    return V.VarType() == (varArray | varVariant) && VarArrayDimCount(V) == 1;
}

int ElementCount(const Variant& V) {
    const std::int64_t N = static_cast<std::int64_t>(VarArrayHighBound(V, 1)) - VarArrayLowBound(V, 1) + 1;
    return N < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(N, std::numeric_limits<int>::max()));
}

int ClampToInt(std::size_t N) {
    return static_cast<int>(
        std::min<std::size_t>(N, static_cast<std::size_t>(std::numeric_limits<int>::max())));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Designators

String TOrvanSQL::DesignatorText(const Variant& Designator) {
    try {
        return VarToStr(Designator);
    } catch (const Exception&) {
        // Arrays and other kinds without a text form name nothing; the message shows their kind.
        return VarTypeAsText(Designator.VarType());
    }
}

TOrvanFieldDef* TOrvanSQL::FindDefOther(const TOrvanFieldDefs& Defs, const Variant& Designator) {
    if (VarIsOrdinal(Designator)) {
        std::int64_t Index = -1;
        try {
            Index = Designator.AsInt64();
        } catch (const Exception&) {
            return nullptr; // an unsigned value beyond the signed range addresses no position
        }
        if (Index < 0 || Index >= Defs.Count()) return nullptr;
        return Defs.Items(static_cast<int>(Index));
    }
    String Name;
    try {
        Name = VarToStr(Designator);
    } catch (const Exception&) {
        return nullptr;
    }
    return Defs.FieldByName(Name);
}

void TOrvanSQL::RaiseFieldNotFound(const Variant& Designator) {
    RaiseError(Format(_ORVAN_ERR_FIELD_NOT_FOUND, {DesignatorText(Designator)}));
}

TOrvanBlobStream& TOrvanSQL::BlobOf(const TOrvanFieldDef& Def) {
    return *FBlobManager->BlobByName(Def.Name());
}

// ---------------------------------------------------------------------------------------------
// Host variables

void TOrvanSQL::InternalCheckVarValues(const TOrvanVarValues& VarValues, Variant& Result) {
    if (VarValues.empty()) {
        Result = Null();
        return;
    }
    const Variant& First = VarValues.front();
    if (IsOneDimVariantArray(First)) {
        Result = First;
        return;
    }
    if (VarValues.size() > 1 || !(First.IsNull() || First.IsEmpty())) {
        Result = VarArrayOf(VarValues);
        return;
    }
    Result = Null();
}

TOrvanFieldTypes TOrvanSQL::InternalGetVariableTypeAndLength(const Variant& Value, int& Length) {
    TOrvanFieldTypes Type = ntUnknown;
    int TextChars = 0;
    int TextBytes = 0;
    int ByteCount = 0;
    switch (Value.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
        Type = ntInteger;
        break;
    case varSingle:
    case varDouble:
    case varLongWord:
        Type = ntFloat;
        break;
    case varCurrency:
        Type = ntCurrency;
        break;
    case varDate:
        Type = ntDateTime;
        break;
    case varBoolean:
        Type = ntBoolean;
        break;
    case varInt64:
    case varUInt64: // the driver sends it in its unsigned form (InternalGetValueExtType)
        Type = ntInt64;
        break;
    case varOleStr:
    case varString:
    case varUString:
    case varUTF8String: {
        const String Utf8 = Value.AsString();
        TextBytes = ClampToInt(Utf8.size());
        TextChars = ClampToInt(Utf16Length(Utf8));
        // More UTF-8 bytes than characters: the text needs characters beyond 7-bit ASCII.
        Type = TextBytes > TextChars ? ntWideString : ntString;
        break;
    }
    default:
        if (IsOneDimByteArray(Value)) {
            Type = ntBinary;
            ByteCount = ElementCount(Value);
        }
        break;
    }
    Length = InternalGetVariableLength(Type);
    if (Type == ntString && static_cast<std::int64_t>(TextChars) + 1 > Length) {
        Type = ntMemo;
        Length = TextChars;
    } else if (Type == ntWideString && static_cast<std::int64_t>(TextBytes) + 1 > Length) {
        // Wide text travels as UTF-8, so its slot is measured in UTF-8 bytes: sized by characters,
        // a text with multi-byte characters would be cut when it is written into the slot.
        Type = ntWideMemo;
        Length = TextBytes;
    } else if (Type == ntBinary && ByteCount > Length - 2) {
        // A binary slot starts with its 16-bit length, so it carries two bytes less than its
        // size: an array that fills the slot whole would be cut when written into it.
        Type = ntBlob;
        Length = ByteCount;
    }
    return Type;
}

bool TOrvanSQL::InternalNeedNewVariables(const Variant& Values, TOrvanVariableDefs& Defs) {
    if (!IsOneDimVariantArray(Values) || ElementCount(Values) != Defs.Count()) return true;
    const int Low = VarArrayLowBound(Values, 1);
    for (int I = 0; I < Defs.Count(); ++I) {
        const TOrvanFieldDef* Def = Defs.Items(I);
        int Length = 0;
        const TOrvanFieldTypes Type = InternalGetVariableTypeAndLength(Values.GetElement(Low + I), Length);
        if (!Def || Type != Def->DataType() || Length != Def->Size() || OrvanIsBlobType(Type)) return true;
        // A signed and an unsigned 64-bit value share type and size but not the code they are sent in.
        if (Type == ntInt64) {
            TOrvanFieldTypes T = Type;
            if (InternalGetValueExtType(Values.GetElement(Low + I), T) != Def->ExtDataType()) return true;
        }
    }
    return false;
}

void TOrvanSQL::InternalSetVariables(const Variant& Values, TOrvanVariableDefs& Defs) {
    const bool IsArray = IsOneDimVariantArray(Values);
    const int Count = IsArray ? ElementCount(Values) : 0;
    const int Low = IsArray ? VarArrayLowBound(Values, 1) : 0;
    if (InternalNeedNewVariables(Values, Defs)) {
        Defs.Clear();
        std::int64_t Total = 0;
        for (int I = 0; I < Count; ++I) {
            int Length = 0;
            const Variant& Value = Values.GetElement(Low + I);
            TOrvanFieldTypes Type = InternalGetVariableTypeAndLength(Value, Length);
            const int Ext = InternalGetValueExtType(Value, Type);
            if (Length < 0) Length = 0;
            Total += Length;
            if (Total > std::numeric_limits<int>::max()) throw EOutOfMemory("Out of memory");
            InternalAddFieldDef(Defs, false, "?", Type, Ext, Length, 0, 0, 0, false, kiRegularField);
        }
        Defs.SetBufSize(Defs.Size());
    }
    std::uint8_t* Buf = Defs.Buffer();
    for (int I = 0; I < Defs.Count() && I < Count; ++I) {
        const TOrvanFieldDef* Def = Defs.Items(I);
        if (!Def || static_cast<std::int64_t>(Def->Offset()) + Def->Size() > Defs.BufSize()) continue;
        if (!Buf && Def->Size() > 0) continue;
        PutFieldData(Buf, Def->Offset(), Def->Size(), Def->DataType(), Values.GetElement(Low + I), nullptr);
    }
}

Variant TOrvanSQL::GetOutVar(const Variant& AVarName) {
    TOrvanVariableDefs* List = &FVariablesExecOut;
    TOrvanFieldDef* Def = FindDef(FVariablesExecOut, AVarName);
    if (!Def) {
        List = &FVariablesExecIn;
        Def = FindDef(FVariablesExecIn, AVarName);
    }
    if (!Def) RaiseError(Format(_ORVAN_ERR_PARAM_NOT_FOUND, {DesignatorText(AVarName)}));
    if (static_cast<std::int64_t>(Def->Offset()) + Def->Size() > List->BufSize() ||
        (!List->Buffer() && Def->Size() > 0))
        return Null(); // the list has no buffer holding this slot: there is no value to read
    return GetFieldData(List->Buffer(), Def->Offset(), Def->Size(), Def->DataType(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Column attributes

bool TOrvanSQL::FindField(const String& FieldName) const {
    return FFieldDefs.IndexOf(FieldName) >= 0;
}

String TOrvanSQL::GetFieldName(int FieldNo) const {
    const TOrvanFieldDef* Def = FFieldDefs.Items(FieldNo);
    return Def ? Def->Name() : String();
}

TOrvanFieldTypes TOrvanSQL::GetFieldType(const Variant& FieldName) const {
    const TOrvanFieldDef* Def = FindFieldDef(FieldName);
    return Def ? Def->DataType() : ntUnknown;
}

int TOrvanSQL::GetFieldSize(const Variant& FieldName) const {
    const TOrvanFieldDef* Def = FindFieldDef(FieldName);
    return Def ? Def->Size() : 0;
}

int TOrvanSQL::GetFieldLength(const Variant& FieldName) const {
    const TOrvanFieldDef* Def = FindFieldDef(FieldName);
    return Def ? Def->DisplayLen() : 0;
}

int TOrvanSQL::GetFieldPrecision(const Variant& FieldName) const {
    const TOrvanFieldDef* Def = FindFieldDef(FieldName);
    return Def ? Def->Precision() : 0;
}

int TOrvanSQL::GetFieldDecimals(const Variant& FieldName) const {
    const TOrvanFieldDef* Def = FindFieldDef(FieldName);
    return Def ? Def->Decimals() : 0;
}

bool TOrvanSQL::GetFieldNulls(const Variant& FieldName) const {
    const TOrvanFieldDef* Def = FindFieldDef(FieldName);
    return Def ? Def->Nulls() : false;
}

// ---------------------------------------------------------------------------------------------
// Null and dirty tests

bool TOrvanSQL::IsFieldNull(const Variant& FieldName) {
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    if (!IndicatorInArea(Def.FieldNo())) return true; // no current row: nothing holds a value
    return GetNullIndicator(CurrNulls(), Def.FieldNo());
}

bool TOrvanSQL::IsFieldDirty(const Variant& FieldName) {
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    if (IndicatorInArea(Def.FieldNo()) && GetNullIndicator(CurrNullsBuffer(), Def.FieldNo()) !=
                                              GetNullIndicator(OldNullsBuffer(), Def.FieldNo()))
        return true;
    if (OrvanIsBlobType(Def.DataType())) return BlobOf(Def).IsDirty();
    if (!SlotInRow(Def) || Def.Size() <= 0) return false;
    const auto* Cur = FCurrBuffer.data() + Def.Offset();
    const auto* Old = FOldBuffer.data() + Def.Offset();
    if (Def.DataType() == ntString)
        return std::strncmp(reinterpret_cast<const char*>(Cur), reinterpret_cast<const char*>(Old),
                            static_cast<std::size_t>(Def.Size() - 1)) != 0;
    return std::memcmp(Cur, Old, static_cast<std::size_t>(Def.Size())) != 0;
}

bool TOrvanSQL::IsDirty() {
    RequireOpened();
    for (int I = 0; I < FFieldDefs.Count(); ++I)
        if (IsFieldDirty(Variant(I))) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing the current row

Variant TOrvanSQL::ReadField(const Variant& FieldName, bool Old) {
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    if (!Old) return ReadCurrentField(Def);
    const std::uint8_t* Nulls = OldNullsBuffer();
    // SQL NULL reads as Null whatever bytes the slot holds.
    if (!IndicatorInArea(Def.FieldNo()) || GetNullIndicator(Nulls, Def.FieldNo())) return Null();
    if (!SlotInRow(Def)) return Null();
    TOrvanBlobStream* Stream = OrvanIsBlobType(Def.DataType()) ? &BlobOf(Def) : nullptr;
    return GetFieldData(OldBuffer(), Def.Offset(), Def.Size(), Def.DataType(), Stream);
}

Variant TOrvanSQL::ReadCurrentField(const TOrvanFieldDef& Def) {
    // SQL NULL reads as Null whatever bytes the slot holds.
    if (!IndicatorInArea(Def.FieldNo()) || GetNullIndicator(CurrNulls(), Def.FieldNo())) return Null();
    if (!SlotInRow(Def)) return Null();
    TOrvanBlobStream* Stream = OrvanIsBlobType(Def.DataType()) ? &BlobOf(Def) : nullptr;
    return GetFieldData(CurrRow(), Def.Offset(), Def.Size(), Def.DataType(), Stream);
}

Variant TOrvanSQL::GetFieldValue(const Variant& FieldName) {
    return ReadCurrentField(FieldDefOrRaise(FieldName));
}

Variant TOrvanSQL::GetOldValue(const Variant& FieldName) {
    return ReadField(FieldName, true);
}

void TOrvanSQL::SetFieldValue(const Variant& FieldName, const Variant& Value) {
    if (FReadOnly) RaiseError(_ORVAN_ERR_CURS_READ_ONLY);
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    if (Value.IsNull()) {
        InternalClearField(Def, true);
        return;
    }
    const bool Blob = OrvanIsBlobType(Def.DataType());
    TOrvanBlobStream* Stream = Blob ? &BlobOf(Def) : nullptr;
    if (!SlotInRow(Def) || !IndicatorInArea(Def.FieldNo())) return; // no current row to write into
    PutFieldData(CurrBuffer(), Def.Offset(), Def.Size(), Def.DataType(), Value, Stream);
    PutNullIndicator(CurrNullsBuffer(), Def.FieldNo(), false);
}

void TOrvanSQL::InternalClearField(const TOrvanFieldDef& Def, bool SetNull) {
    SettleOldRow(); // the old row keeps the value the cursor delivered
    if (SlotInRow(Def) && Def.Size() > 0)
        std::memset(FCurrBuffer.data() + Def.Offset(), 0, static_cast<std::size_t>(Def.Size()));
    if (IndicatorInArea(Def.FieldNo())) PutNullIndicator(CurrNullsBuffer(), Def.FieldNo(), SetNull);
}

void TOrvanSQL::ClearField(const String& FieldName) {
    if (const TOrvanFieldDef* Def = FFieldDefs.FieldByName(FieldName)) InternalClearField(*Def, true);
}

void TOrvanSQL::ClearFieldNotNull(const String& FieldName) {
    if (const TOrvanFieldDef* Def = FFieldDefs.FieldByName(FieldName)) InternalClearField(*Def, false);
}

void TOrvanSQL::ClearAll(bool SetNull) {
    RequireOpened();
    if (FReadOnly) RaiseError(_ORVAN_ERR_CURS_READ_ONLY);
    for (int I = 0; I < FFieldDefs.Count(); ++I) {
        const TOrvanFieldDef* Def = FFieldDefs.Items(I);
        if (Def && Def->KeyIndicator() != kiHiddenKeyField) InternalClearField(*Def, SetNull);
    }
}

void TOrvanSQL::Clear() {
    ClearAll(true);
}

void TOrvanSQL::ClearNotNull() {
    ClearAll(false);
}

// ---------------------------------------------------------------------------------------------
// Whole blob values

void TOrvanSQL::StreamToBlob(const Variant& FieldName, TStream* AStream) {
    if (FReadOnly) RaiseError(_ORVAN_ERR_CURS_READ_ONLY);
    if (!AStream) RaiseError(_ORVAN_ERR_BLOB_STREAM_INVALID);
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    TOrvanBlobStream& Blob = BlobOf(Def);
    // Truncate rather than Clear: the column's new value is the source's, also when that is empty.
    Blob.Truncate();
    AStream->SetPosition(0);
    // Pieces of at most 1 MiB, no larger than the source needs. Bytes the blob did not take (half a
    // UTF-16 unit at the end of a short read) are kept and offered again with the next piece, so a
    // source that delivers odd counts is stored unchanged.
    const std::int64_t Piece = std::clamp<std::int64_t>(AStream->Size(), 2, CopyChunk);
    std::vector<std::uint8_t> Chunk(static_cast<std::size_t>(Piece));
    std::int64_t Have = 0;
    for (;;) {
        const std::int64_t N = AStream->Read(Chunk.data() + Have, Piece - Have);
        if (N <= 0) break;
        Have += N;
        const std::int64_t Taken = std::clamp<std::int64_t>(Blob.Write(Chunk.data(), Have), 0, Have);
        if (Taken == 0 && Have == Piece) break; // the blob takes nothing more
        if (Taken > 0 && Taken < Have)
            std::memmove(Chunk.data(), Chunk.data() + Taken, static_cast<std::size_t>(Have - Taken));
        Have -= Taken;
    }
    if (IndicatorInArea(Def.FieldNo())) PutNullIndicator(CurrNullsBuffer(), Def.FieldNo(), false);
}

void TOrvanSQL::BlobToStream(const Variant& FieldName, TStream* AStream) {
    if (!AStream) RaiseError(_ORVAN_ERR_BLOB_STREAM_INVALID);
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    TOrvanBlobStream& Blob = BlobOf(Def);
    Blob.SetPosition(0);
    // Only a memory destination asks the blob's size (a driver may load the value to answer it);
    // it also bounds the piece. Other destinations take pieces of 64 KiB.
    std::int64_t Piece = 65536;
    if (auto* Mem = dynamic_cast<TMemoryStream*>(AStream)) {
        const int Size = Blob.GetBlobSize();
        // The value goes to the stream's start: written at a later position (where a stream stands
        // after it was written) it would follow the old bytes, and the stream would not hold the value.
        Mem->SetPosition(0);
        Mem->SetSize(Size);
        Piece = std::clamp<std::int64_t>(Size, 2, CopyChunk);
    }
    std::vector<std::uint8_t> Chunk(static_cast<std::size_t>(Piece));
    for (;;) {
        const std::int64_t N = Blob.Read(Chunk.data(), Piece);
        if (N <= 0) break;
        AStream->WriteBuffer(Chunk.data(), std::min(N, Piece));
    }
    AStream->SetPosition(0);
}

void TOrvanSQL::GraphicToBlob(const Variant& FieldName, TPicture* APicture, TOrvanGraphicType AGraphicType) {
    if (FReadOnly) RaiseError(_ORVAN_ERR_CURS_READ_ONLY);
    if (!APicture) RaiseError(_ORVAN_ERR_BLOB_PICTURE_INVALID);
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    TOrvanBlobStream& Blob = BlobOf(Def);
    Blob.Clear();
    APicture->GraphicOf(AGraphicType).SaveToStream(Blob);
    if (IndicatorInArea(Def.FieldNo())) PutNullIndicator(CurrNullsBuffer(), Def.FieldNo(), false);
}

void TOrvanSQL::BlobToGraphic(const Variant& FieldName, TPicture* APicture, TOrvanGraphicType AGraphicType) {
    if (!APicture) RaiseError(_ORVAN_ERR_BLOB_PICTURE_INVALID);
    const TOrvanFieldDef& Def = FieldDefOrRaise(FieldName);
    TOrvanBlobStream& Blob = BlobOf(Def);
    Blob.SetPosition(0);
    APicture->GraphicOf(AGraphicType).LoadFromStream(Blob);
}

} // namespace orvan
