// OrvanBasDS, searching: Locate, Lookup and the key searches scan the statement's rows, comparing in
// the statement's own record format; the index definition from the ORDER BY clause lets a scan stop
// once it has passed the place a match would have to be. The record filter is here too.
#include <cstring>

#include "core/OrvanSqlText.h"
#include "dataset/OrvanDataset.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/CodePages.h"

namespace orvan {

namespace {

std::vector<String> SplitList(const String& Text) {
    std::vector<String> Result;
    if (Text.empty())
        return Result;
    std::size_t Pos = 0;
    for (;;) {
        const std::size_t End = Text.find(';', Pos);
        Result.push_back(Trim(std::string_view(Text).substr(Pos, End == String::npos ? String::npos : End - Pos)));
        if (End == String::npos)
            break;
        Pos = End + 1;
    }
    return Result;
}

bool IsStringType(TFieldType Type) {
    return Type == ftString || Type == ftFixedChar;
}

bool IsWideType(TFieldType Type) {
    return Type == ftWideString || Type == ftFixedWideChar;
}

// The first Units UTF-16 code units of a UTF-8 text (the whole text when it is shorter).
String Utf16Prefix(const String& Text, int Units) {
    std::size_t Pos = 0;
    int Count = 0;
    while (Pos < Text.size() && Count < Units) {
        const auto Lead = static_cast<unsigned char>(Text[Pos]);
        const std::size_t Len = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
        const int Need = Len == 4 ? 2 : 1;
        if (Count + Need > Units)
            break;
        Count += Need;
        Pos += Len;
    }
    return Text.substr(0, std::min(Pos, Text.size()));
}

template <class T> T Load(const std::uint8_t* P) {
    T V;
    std::memcpy(&V, P, sizeof V);
    return V;
}

template <class T> int Sign(T A, T B) {
    return A < B ? -1 : B < A ? 1 : 0;
}

// The text of a zero-terminated slot of Size bytes.
String SlotText(const std::uint8_t* P, int Size) {
    const auto* C = reinterpret_cast<const char*>(P);
    return String(C, Size > 0 ? strnlen(C, static_cast<std::size_t>(Size)) : 0);
}

} // namespace

// --- index definition -----------------------------------------------------------------------------------

void TOrvanDataset::UpdateIndexFields() {
    FIndexFields->Clear();
    String Directions;
    const String Columns = OrvanGetOrderByFromSQL(TrimSQL(FText), Directions);
    const std::vector<String> Names = SplitList(Columns);
    const std::vector<String> Dirs = SplitList(Directions);
    std::size_t Next = 0;
    for (const String& Name : Names) {
        if (Name.empty() || !FindField(Name))
            continue;
        const String Dir = Next < Dirs.size() ? Dirs[Next] : String();
        ++Next;
        FIndexFields->Add(Name, Dir == "DESC");
    }
}

bool TOrvanDataset::MapsToIndex(const std::vector<TField*>& List, bool Wildcard) const {
    if (!FIndexedLocate || FIndexFields->Count() < static_cast<int>(List.size()))
        return false;
    for (std::size_t I = 0; I < List.size(); ++I) {
        if (!AnsiSameText(List[I]->FieldName(), FIndexFields->Items(static_cast<int>(I))->Name()))
            return false;
        if (Wildcard && (IsStringType(List[I]->DataType()) || IsWideType(List[I]->DataType())))
            return false;
    }
    return true;
}

// --- comparisons ------------------------------------------------------------------------------------------

int TOrvanDataset::CompareNulls(const std::uint8_t* KeyNulls, const std::uint8_t* RowNulls, int Column,
                                bool& KeyHasValue, bool& RowHasValue) {
    TOrvanSQL& S = *OrvanSQL();
    KeyHasValue = !S.GetNullIndicator(KeyNulls, Column);
    RowHasValue = !S.GetNullIndicator(RowNulls, Column);
    if (KeyHasValue && !RowHasValue)
        return 1;
    if (!KeyHasValue && RowHasValue)
        return -1;
    return 0;
}

int TOrvanDataset::CompareStringValue(const String& Key, const String& Row, int Length, bool CaseInsensitive,
                                      bool Wildcard) const {
    if (Wildcard) {
        const String K = CaseInsensitive ? AnsiUpperCase(Key) : Key;
        const String R = CaseInsensitive ? AnsiUpperCase(Row) : Row;
        return R.find(K) != String::npos ? 0 : 1;
    }
    const String K = Length >= 0 ? Utf16Prefix(Key, Length) : Key;
    const String R = Length >= 0 ? Utf16Prefix(Row, Length) : Row;
    const int C = CaseInsensitive ? AnsiCompareText(K, R) : AnsiCompareStr(K, R);
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

int TOrvanDataset::CompareValues(const std::uint8_t* Key, const std::uint8_t* Row, int Length,
                                 const TOrvanFieldDef& Def, TFieldType FieldType, bool CaseInsensitive,
                                 bool Wildcard) {
    switch (FieldType) {
    case ftString:
    case ftFixedChar:
        return CompareStringValue(AnsiToUtf8(SlotText(Key, Def.Size())), AnsiToUtf8(SlotText(Row, Def.Size())),
                                  Length, CaseInsensitive, Wildcard);
    case ftWideString:
    case ftFixedWideChar:
        return CompareStringValue(SlotText(Key, Def.Size()), SlotText(Row, Def.Size()), Length, CaseInsensitive,
                                  Wildcard);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
        return Def.Size() >= 4 ? Sign(Load<std::int32_t>(Key), Load<std::int32_t>(Row)) : 0;
    case ftLargeint:
        return Def.Size() >= 8 ? Sign(Load<std::int64_t>(Key), Load<std::int64_t>(Row)) : 0;
    case ftBoolean:
        return Sign(Key[0], Row[0]);
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return Def.Size() >= 8 ? Sign(Load<double>(Key), Load<double>(Row)) : 0;
    case ftDate:
    case ftTime:
    case ftDateTime: {
        std::uint8_t K[8] = {}, R[8] = {};
        RecBufToField(Def, Key, K);
        RecBufToField(Def, Row, R);
        if (FieldType == ftDateTime)
            return Sign(Load<double>(K), Load<double>(R));
        return Sign(Load<std::int32_t>(K), Load<std::int32_t>(R));
    }
    case ftBytes:
    case ftVarBytes:
        return Length > 2 && std::memcmp(Key + 2, Row + 2, static_cast<std::size_t>(Length - 2)) != 0 ? 1 : 0;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
        return Length > 0 && std::memcmp(Key, Row, static_cast<std::size_t>(Length)) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

// --- the scan ---------------------------------------------------------------------------------------------

bool TOrvanDataset::LocateRecordForKey(const std::vector<TField*>& List, TRecordBuffer KeyBuffer,
                                       bool CaseInsensitive, bool PartialKey, bool Wildcard, bool Nearest,
                                       bool MoveOnMatch, bool CheckIndex, bool FromCurrent,
                                       bool ContinueAfterCurrent) {
    if (!KeyBuffer || List.empty())
        return false;
    TOrvanSQL& S = *OrvanSQL();
    const bool Sorted = !CheckIndex || MapsToIndex(List, Wildcard);
    int Found = -1;
    bool Continue = false;
    if (FromCurrent)
        Continue = S.Curr();
    if (!Continue) {
        FromCurrent = false;
        if (!ContinueAfterCurrent)
            (void)S.MoveToFirst();
        Continue = S.Next();
    }
    // Key texts, their lengths for partial keys, and the columns, once for the whole scan.
    std::vector<const TOrvanFieldDef*> Defs(List.size(), nullptr);
    std::vector<int> Lengths(List.size(), 0);
    for (std::size_t I = 0; I < List.size(); ++I) {
        TField* Field = List[I];
        if (Field->FieldKind() != fkData || Field->FieldNo() <= 0)
            return false;
        const TOrvanFieldDef* Def = ColumnOf(Field);
        if (!Def)
            return false;
        Defs[I] = Def;
        Lengths[I] = Def->Size();
        if (IsStringType(Field->DataType()) || IsWideType(Field->DataType())) {
            Lengths[I] = -1;
            if (PartialKey) {
                const String Text = SlotText(KeyBuffer + Def->Offset(), Def->Size());
                Lengths[I] = static_cast<int>(
                    Utf16Length(IsStringType(Field->DataType()) ? AnsiToUtf8(Text) : Text));
            }
        }
    }
    const std::uint8_t* KeyNulls = KeyBuffer + FNullsBufferOfs;
    bool Stop = false;
    while (Continue && !Stop) {
        const std::uint8_t* Row = S.CurrRow();
        const std::uint8_t* RowNulls = S.CurrNulls();
        for (std::size_t I = 0; I < List.size(); ++I) {
            const TOrvanFieldDef& Def = *Defs[I];
            const int Column = List[I]->FieldNo() - 1;
            bool KeyHas = false, RowHas = false;
            int C = CompareNulls(KeyNulls, RowNulls, Column, KeyHas, RowHas);
            if (C == 0 && KeyHas && RowHas)
                C = CompareValues(KeyBuffer + Def.Offset(), Row + Def.Offset(), Lengths[I], Def,
                                  List[I]->DataType(), CaseInsensitive, Wildcard);
            if (Sorted && static_cast<int>(I) < FIndexFields->Count() &&
                FIndexFields->Items(static_cast<int>(I))->Descending())
                C = -C;
            if (C < 0 && RowHas) {
                // The key lies before this row.
                if (Nearest) {
                    // The nearest record the dataset shows: a row its filter hides is passed over.
                    if (RowPassesFilter()) {
                        Found = S.RowPos();
                        Stop = true;
                    }
                } else if (Sorted && !FromCurrent) {
                    Stop = true; // no later row can match
                }
                break;
            }
            if (C != 0)
                break;
            // A match the filter hides is no record of this dataset: the scan goes on.
            if (I + 1 == List.size() && RowPassesFilter())
                Found = S.RowPos();
        }
        if (Stop || Found >= 0)
            break;
        if (FromCurrent) {
            // The current row was only the first guess: now the whole result from its start.
            (void)S.MoveToFirst();
            FromCurrent = false;
        }
        Continue = S.Next();
    }
    if (Found < 0)
        return false;
    if (MoveOnMatch)
        return S.MoveTo(Found);
    if (FRecordSize > 0 && S.CurrBuffer())
        std::memcpy(KeyBuffer, S.CurrBuffer(), static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0 && S.CurrNullsBuffer())
        std::memcpy(KeyBuffer + FNullsBufferOfs, S.CurrNullsBuffer(), static_cast<std::size_t>(FNullsBufSize));
    return true;
}

bool TOrvanDataset::RowPassesFilter() {
    if (!HasRecordFilter() || FScratch.size() < static_cast<std::size_t>(FRecBufSize))
        return true;
    TOrvanSQL& S = *OrvanSQL();
    TRecordBuffer Row = FScratch.data();
    if (FRecordSize > 0 && S.CurrBuffer())
        std::memcpy(Row, S.CurrBuffer(), static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0 && S.CurrNullsBuffer())
        std::memcpy(Row + FNullsBufferOfs, S.CurrNullsBuffer(), static_cast<std::size_t>(FNullsBufSize));
    WriteBookmark(Row, S.RowPos(), bfCurrent);
    GetCalcFields(Row);
    return RecordFilter(Row);
}

// A search reads the current row again and, when it does not find, goes back to the first row, and it
// leaves the statement on the row it found: a forward-only cursor can do none of that. Its server
// refuses the moves back, and rows its block held would be passed over, so the search would answer
// "not found" for a row that is there and the next move would skip rows; it is refused instead.
void TOrvanDataset::CheckScrollable() {
    if (OrvanSQL()->IsUniDirectional())
        DatabaseError(SDataSetUnidirectional, this);
}

bool TOrvanDataset::LocateRecord(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                                 bool Wildcard, bool Synchronize, bool NextOnly) {
    CheckBrowseMode();
    // A search from inside the fetch of a record (a handler of this dataset's calculated fields or
    // filter) would move the statement under that fetch.
    if (!CanScan())
        DatabaseError(SDataSetBusy, this);
    CheckScrollable();
    CursorPosChanged();
    if (Synchronize) {
        UpdateCursorPos();
        CursorPosChanged();
    }
    std::vector<TField*> List;
    GetFieldList(List, KeyFields);
    if (List.empty())
        return false;
    // One value per field: a list of another length names values that belong to no field, or
    // fields without a value, and would answer for a key nobody asked for. A byte array is one value.
    const bool ValueList = KeyValues.IsArray() && KeyValues.VarType() != (varArray | varByte);
    if (List.size() > 1 || ValueList) {
        if (!ValueList || VarArrayDimCount(KeyValues) != 1 ||
            VarArrayHighBound(KeyValues, 1) - VarArrayLowBound(KeyValues, 1) + 1 != static_cast<int>(List.size()))
            DatabaseError(SFieldIndexError, this);
    }
    TRecordBuffer Key = TempBuffer();
    TRecordBuffer SavedFilter = FFilterBuffer;
    FFilterBuffer = Key;
    const TDataSetState Saved = SetTempState(dsFilter);
    try {
        InitRecord(Key);
        for (std::size_t I = 0; I < List.size(); ++I) {
            const Variant Value =
                !ValueList ? KeyValues : KeyValues.GetElement(VarArrayLowBound(KeyValues, 1) + static_cast<int>(I));
            TField* Field = List[I];
            if (Field->DataType() == ftLargeint && !Value.IsNull() && !Value.IsEmpty()) {
                // The whole 64-bit value: through a double, keys above 2^53 would find a neighbour.
                std::int64_t Number = 0;
                try {
                    Number = Value.AsInt64();
                } catch (const Exception&) {
                    DatabaseErrorFmt(SFieldValueError, {Field->DisplayName()}, this);
                }
                Field->SetAsLargeInt(Number);
            } else {
                Field->SetAsVariant(Value);
            }
        }
    } catch (...) {
        RestoreState(Saved);
        FFilterBuffer = SavedFilter;
        throw;
    }
    RestoreState(Saved);
    FFilterBuffer = SavedFilter;
    return LocateRecordForKey(List, Key, Options.Contains(loCaseInsensitive), Options.Contains(loPartialKey),
                              Wildcard, false, Synchronize, true, !NextOnly, NextOnly);
}

bool TOrvanDataset::DoLocate(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                             bool Wildcard, bool NextOnly) {
    DoBeforeScroll();
    const bool Found = LocateRecord(KeyFields, KeyValues, Options, Wildcard, true, NextOnly);
    if (Found) {
        Resync(TResyncMode{rmExact, rmCenter});
        DoAfterScroll();
    } else if (FIsLast) {
        (void)OrvanSQL()->MoveToLast();
    }
    return Found;
}

bool TOrvanDataset::Locate(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    return DoLocate(KeyFields, KeyValues, Options, false, false);
}

bool TOrvanDataset::LocateNext(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    return DoLocate(KeyFields, KeyValues, Options, false, true);
}

bool TOrvanDataset::LocateWild(const String& KeyFields, const Variant& KeyValues, bool CaseInsensitive) {
    TLocateOptions Options{loPartialKey};
    if (CaseInsensitive)
        Options.Include(loCaseInsensitive);
    return DoLocate(KeyFields, KeyValues, Options, true, false);
}

bool TOrvanDataset::LocateNextWild(const String& KeyFields, const Variant& KeyValues, bool CaseInsensitive) {
    TLocateOptions Options{loPartialKey};
    if (CaseInsensitive)
        Options.Include(loCaseInsensitive);
    return DoLocate(KeyFields, KeyValues, Options, true, true);
}

Variant TOrvanDataset::Lookup(const String& KeyFields, const Variant& KeyValues, const String& ResultFields) {
    std::vector<TField*> Results;
    GetFieldList(Results, ResultFields);
    Variant Result = Null();
    if (LocateRecord(KeyFields, KeyValues, TLocateOptions{}, false, false, false)) {
        TRecordBuffer Match = TempBuffer();
        const TDataSetState Saved = SetTempState(dsCalcFields);
        try {
            CalculateFields(Match);
            if (Results.size() == 1) {
                Result = Results[0]->AsVariant();
            } else {
                std::vector<Variant> Values;
                for (TField* Field : Results)
                    Values.push_back(Field->AsVariant());
                Result = VarArrayOf(Values);
            }
        } catch (...) {
            RestoreState(Saved);
            throw;
        }
        RestoreState(Saved);
    }
    if (FIsLast)
        (void)OrvanSQL()->MoveToLast();
    return Result;
}

// --- keys ---------------------------------------------------------------------------------------------------

void TOrvanDataset::SetKeyFields(const std::vector<Variant>& KeyValues) {
    if (FIndexFields->Count() == 0)
        DatabaseError(_SOrvanNoMissingOrderBy, this);
    // More values than the index has fields would be silently dropped from the search.
    if (static_cast<int>(KeyValues.size()) > FIndexFields->Count())
        DatabaseError(SFieldIndexError, this);
    FIndexBuffer = TempBuffer();
    TRecordBuffer SavedFilter = FFilterBuffer;
    FFilterBuffer = FIndexBuffer;
    const TDataSetState Saved = SetTempState(dsFilter);
    try {
        InitRecord(FIndexBuffer);
        for (int I = 0; I < FIndexFields->Count(); ++I)
            if (I < static_cast<int>(KeyValues.size()))
                FIndexFields->Fields()[static_cast<std::size_t>(I)]->SetAsVariant(KeyValues[static_cast<std::size_t>(I)]);
    } catch (...) {
        RestoreState(Saved);
        FFilterBuffer = SavedFilter;
        FIndexBuffer = nullptr;
        throw;
    }
    RestoreState(Saved);
    FFilterBuffer = SavedFilter;
    FKeyValueCount = static_cast<int>(KeyValues.size());
}

bool TOrvanDataset::FindKey(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    SetKeyFields(KeyValues);
    return GotoKeyInternal(false);
}

void TOrvanDataset::FindNearest(const std::vector<Variant>& KeyValues) {
    CheckBrowseMode();
    SetKeyFields(KeyValues);
    (void)GotoKeyInternal(true);
}

bool TOrvanDataset::GotoKey() {
    CheckBrowseMode();
    return GotoKeyInternal(false);
}

void TOrvanDataset::GotoNearest() {
    CheckBrowseMode();
    (void)GotoKeyInternal(true);
}

bool TOrvanDataset::GotoKeyInternal(bool Nearest) {
    CheckScrollable();
    CursorPosChanged();
    // The leading index fields the key was given for; the rest of the buffer is null and takes no part.
    const std::vector<TField*>& All = FIndexFields->Fields();
    const std::size_t Count = std::min(All.size(), static_cast<std::size_t>(std::max(FKeyValueCount, 0)));
    const std::vector<TField*> Keys(All.begin(), All.begin() + static_cast<std::ptrdiff_t>(Count));
    const bool Found =
        LocateRecordForKey(Keys, FIndexBuffer, false, false, false, Nearest, true, false, false, false);
    if (Nearest) {
        // Centred on wherever the statement stands now (after the last row when no key is as large).
        Resync(TResyncMode{rmCenter});
    } else if (Found) {
        Resync(TResyncMode{rmExact, rmCenter});
    } else if (FIsLast) {
        (void)OrvanSQL()->MoveToLast();
    }
    return Found;
}

// --- filters ------------------------------------------------------------------------------------------------

void TOrvanDataset::SetFiltered(bool Value) {
    if (!Active()) {
        TDataSet::SetFiltered(Value);
        return;
    }
    CheckBrowseMode();
    if (Value != Filtered())
        TDataSet::SetFiltered(Value); // moves to the first record
    else
        First();
}

void TOrvanDataset::SetOnFilterRecord(TFilterRecordEvent Value) {
    FOnFilter = Value;
    TFilterRecordEvent Guarded;
    if (Value)
        // A failing handler never stops a fetch: it is reported, and Accept keeps the value it had.
        // The guard holds the handler itself, so it stays valid wherever it is copied to.
        Guarded = [Handler = std::move(Value)](TDataSet* DataSet, bool& Accept) {
            try {
                Handler(DataSet, Accept);
            } catch (...) {
                OrvanApplicationHandleException(DataSet);
            }
        };
    TDataSet::SetOnFilterRecord(std::move(Guarded));
}

bool TOrvanDataset::RecordFilter(TRecordBuffer Buffer) {
    TRecordBuffer Saved = FFilterBuffer;
    FFilterBuffer = Buffer;
    try {
        const bool Accept = FilterRecord(Buffer);
        FFilterBuffer = Saved;
        return Accept;
    } catch (...) {
        FFilterBuffer = Saved;
        throw;
    }
}

} // namespace orvan
