// The dataset's searches (Locate, Lookup, FindFirst..FindPrior) and its record filter.
#include <algorithm>

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"
#include "platform/db/FilterExpr.h"

namespace orvan {

namespace {

// Searches a dataset by key values or by filter, fetching each candidate into the temporary buffer
// so that the record window stays as it is until a match is found. Locate and Lookup share
// ScanForMatch, which tests records with RecordMatches; the Find family has its own loop around
// FilterRecord. While a record is tested, FFilterBuf names its buffer and the state is dsFilter;
// both are put back afterwards, also on an exception. The filter setters refetch from the first
// record when an open dataset is filtered.
Variant KeyValueAt(const Variant& Values, std::size_t Index, std::size_t Count) {
    if (Count == 1 && !Values.IsArray())
        return Values;
    if (!Values.IsArray())
        DatabaseError(SFieldIndexError);
    int Low = VarArrayLowBound(Values, 1);
    int High = VarArrayHighBound(Values, 1);
    // Index counts from the array's own low bound: with bounds 1..2, index 1 reads element 2, and
    // index 2 raises because 3 > 2.
    if (Low + static_cast<int>(Index) > High)
        DatabaseError(SFieldIndexError);
    return Values.GetElement(Low + static_cast<int>(Index));
}

bool IsTextField(const TField* Field) {
    switch (Field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
        return true;
    default:
        return false;
    }
}

} // namespace

bool TDataSet::RecordMatches(const std::vector<TField*>& Fields, const Variant& Values, TLocateOptions Options) const {
    for (std::size_t I = 0; I < Fields.size(); ++I) {
        Variant Key = KeyValueAt(Values, I, Fields.size());
        TField* Field = Fields[I];
        // A null key matches only a null field, so a search for Null finds the records without a
        // value.
        if (Key.IsNull() || Key.IsEmpty()) {
            if (!Field->IsNull())
                return false;
            continue;
        }
        if (Field->IsNull())
            return false;
        // The locate options affect text fields only; other types must compare equal as variants.
        if (IsTextField(Field)) {
            String Have = Field->AsString();
            String Want = Key.AsString();
            // The field is cut to the key's length: with key "Sm", "Smith" becomes "Sm" and
            // matches, while "S" stays shorter and fails.
            if (Options.Contains(loPartialKey) && Have.size() > Want.size())
                Have.resize(Want.size());
            bool Same = Options.Contains(loCaseInsensitive) ? AnsiSameText(Have, Want) : Have == Want;
            if (!Same)
                return false;
        } else if (VarCompareValue(Field->AsVariant(), Key) != vrEqual) {
            return false;
        }
    }
    return true;
}

bool TDataSet::CanScan() const {
    // The state test also refuses calls made during a filter test, since FilterRecord switches to
    // dsFilter without touching FScanDepth.
    return FScanDepth == 0 && (FState == dsBrowse || FState == dsEdit || FState == dsInsert);
}

bool TDataSet::ScanForMatch(const std::vector<TField*>& Fields, const Variant& Values, TLocateOptions Options) {
    // A search from inside the fetch of a record (a handler of this dataset's calculated fields or
    // filter) would move the cursor under the fetch and lose records.
    if (!CanScan())
        DatabaseError(SDataSetBusy, this);
    // The scan moves the cursor off the active record. Marking the position unknown first lets a
    // later UpdateCursorPos restore it, even after a miss or an exception.
    CursorPosChanged();
    TRecordBuffer Buffer = TempBuffer();
    TRecordBuffer SavedFilterBuf = FFilterBuf;
    TDataSetState Saved = SetTempState(dsFilter);
    bool Found = false;
    ++FScanDepth;
    try {
        InternalFirst();
        while (GetRecord(Buffer, gmNext, true) == grOK) {
            FFilterBuf = Buffer;
            if (RecordMatches(Fields, Values, Options)) {
                Found = true;
                break;
            }
        }
    } catch (...) {
        --FScanDepth;
        FFilterBuf = SavedFilterBuf;
        RestoreState(Saved);
        throw;
    }
    --FScanDepth;
    FFilterBuf = SavedFilterBuf;
    RestoreState(Saved);
    return Found;
}

bool TDataSet::Locate(const String& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    CheckBrowseMode();
    std::vector<TField*> List;
    GetFieldList(List, KeyFields);
    // BeforeScroll fires even when nothing matches; AfterScroll fires only after a match.
    DoBeforeScroll();
    bool Found = ScanForMatch(List, KeyValues, Options);
    if (Found) {
        // The cursor already stands on the match, so Resync rebuilds the record window around it.
        Resync(TResyncMode{rmExact, rmCenter});
        DoAfterScroll();
    }
    return Found;
}

Variant TDataSet::Lookup(const String& KeyFields, const Variant& KeyValues, const String& ResultFields) {
    CheckBrowseMode();
    std::vector<TField*> List;
    GetFieldList(List, KeyFields);
    std::vector<TField*> Results;
    GetFieldList(Results, ResultFields);
    // With no options set, text keys must match in full and in case.
    if (!ScanForMatch(List, KeyValues, TLocateOptions{}))
        return Null();
    // The cursor stands on the match and the temporary buffer holds it: read the results from there.
    TRecordBuffer SavedFilterBuf = FFilterBuf;
    FFilterBuf = TempBuffer();
    TDataSetState Saved = SetTempState(dsFilter);
    Variant Result;
    try {
        if (Results.size() == 1) {
            Result = Results[0]->AsVariant();
        } else {
            std::vector<Variant> Values;
            for (TField* F : Results)
                Values.push_back(F->AsVariant());
            Result = VarArrayOf(Values);
        }
    } catch (...) {
        FFilterBuf = SavedFilterBuf;
        RestoreState(Saved);
        CursorPosChanged();
        throw;
    }
    FFilterBuf = SavedFilterBuf;
    RestoreState(Saved);
    CursorPosChanged();
    return Result;
}

// --- filters -------------------------------------------------------------------------------------

bool TDataSet::FilterRecord(TRecordBuffer Buffer) {
    // Calls can nest, as when GetRecord filters during ScanForMatch, so the outer buffer and state
    // must come back.
    TRecordBuffer SavedFilterBuf = FFilterBuf;
    FFilterBuf = Buffer;
    TDataSetState Saved = SetTempState(dsFilter);
    // A record passes when there is neither expression nor handler; the handler is asked only
    // about records the expression accepted.
    bool Accept = true;
    try {
        if (FFilterExpr)
            Accept = FFilterExpr->Accepts(*this);
        if (Accept && FOnFilterRecord)
            FOnFilterRecord(this, Accept);
    } catch (...) {
        FFilterBuf = SavedFilterBuf;
        RestoreState(Saved);
        throw;
    }
    FFilterBuf = SavedFilterBuf;
    RestoreState(Saved);
    return Accept;
}

void TDataSet::SetFiltered(bool Value) {
    if (FFiltered == Value)
        return;
    if (Active()) {
        // Pending edits are settled before the flag changes, so a failing post leaves the filter
        // setting as it was.
        CheckBrowseMode();
        FFiltered = Value;
        try {
            First();
        } catch (...) {
            // A filter that cannot run (a missing field, a type mismatch) stays off, and the records
            // are shown again as they were before.
            FFiltered = !Value;
            First();
            throw;
        }
    } else {
        FFiltered = Value;
    }
}

void TDataSet::SetFilterText(const String& Value) {
    if (Active())
        CheckBrowseMode();
    std::unique_ptr<TFilterExpression> Expr;
    // The expression is built before any member changes, so if that raises, the old filter stays
    // in force. Blank text leaves no expression.
    if (!Trim(Value).empty())
        Expr = std::make_unique<TFilterExpression>(Value, FFilterOptions);
    // Expr now holds the previous expression, which the handler below needs to undo the change.
    std::swap(FFilterExpr, Expr);
    String OldText = FFilterText;
    FFilterText = Value;
    if (Active() && FFiltered) {
        try {
            First();
        } catch (...) {
            FFilterExpr = std::move(Expr);
            FFilterText = OldText;
            First();
            throw;
        }
    }
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
    if (Value == FFilterOptions)
        return;
    if (Active())
        CheckBrowseMode();
    FFilterOptions = Value;
    // The options are built into the expression, so it has to be created anew from the same text.
    if (!Trim(FFilterText).empty())
        FFilterExpr = std::make_unique<TFilterExpression>(FFilterText, FFilterOptions);
    if (Active() && FFiltered)
        First();
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
    if (Active())
        CheckBrowseMode();
    FOnFilterRecord = std::move(Value);
    if (Active() && FFiltered)
        First();
}

// The Find family applies Filter and OnFilterRecord whether or not Filtered is set.
bool TDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    // Cleared first, so Found() answers false if a fetch or filter raises.
    FFound = false;
    // FindNext and FindPrior start from the active record, so the cursor must be brought there
    // before the loop moves it.
    UpdateCursorPos();
    CursorPosChanged();
    TRecordBuffer Buffer = TempBuffer();
    if (Restart) {
        // InternalFirst has to leave the cursor before the first record and InternalLast after the
        // last, or the first fetch would skip one.
        if (GoForward)
            InternalFirst();
        else
            InternalLast();
    }
    bool Found = false;
    for (;;) {
        if (GetRecord(Buffer, GoForward ? gmNext : gmPrior, true) != grOK)
            break;
        // With Filtered set, GetRecord has already applied the filter, so its record counts as a
        // match without a second test.
        if (FFiltered || FilterRecord(Buffer)) {
            Found = true;
            break;
        }
    }
    if (Found) {
        Resync(TResyncMode{rmExact, rmCenter});
        DoAfterScroll();
    } else {
        CursorPosChanged();
    }
    FFound = Found;
    return Found;
}

bool TDataSet::FindFirst() {
    return FindRecord(true, true);
}

bool TDataSet::FindLast() {
    return FindRecord(true, false);
}

bool TDataSet::FindNext() {
    return FindRecord(false, true);
}

bool TDataSet::FindPrior() {
    return FindRecord(false, false);
}

} // namespace orvan
