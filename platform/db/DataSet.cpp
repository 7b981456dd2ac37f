// The dataset's state machine, record-buffer window, navigation, editing and data events.
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/db/DBConsts.h"
#include "platform/db/DataSource.h"
#include "platform/db/FilterExpr.h"
#include "platform/rtl/Application.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// Keeps a sliding window of record buffers over a cursor that a descendant supplies through
// GetRecord and the Internal methods. FBuffers holds FBufferCount record slots plus one spare; the
// first FRecordCount slots are filled, FActiveRecord is the user's row and FCurrentRecord the slot
// the cursor stands on, or -1 when unknown. Navigation and edits move the cursor, rotate buffers
// and end in DataEvent, which passes the change to the attached data sources. Leaving a row goes
// through CheckBrowseMode, which posts or cancels a pending edit; Post, Cancel and Delete then
// rebuild the window with Resync.
bool IsEditMode(TDataSetState State) {
    return State == dsEdit || State == dsInsert || State == dsSetKey;
}

// Wider than IsEditMode: it adds states such as dsCalcFields, in which field values are filled in
// while no user edit need be open.
bool IsWriteMode(TDataSetState State) {
    return IsEditMode(State) || State == dsCalcFields || State == dsFilter || State == dsNewValue ||
           State == dsInternalCalc;
}

TDataSet::TDataSet(TComponent* AOwner)
    : TComponent(AOwner), FFields(std::make_unique<TFields>(this)), FFieldDefs(std::make_unique<TFieldDefs>(this)) {}

TDataSet::~TDataSet() {
    Destroying();
    // A descendant closes itself in its own destructor: here its overrides are gone, so an open
    // cursor can only be forgotten (its buffers were the descendant's), never closed.
    if (FState != dsInactive) {
        FState = dsInactive;
        FBuffers.clear();
        // The loop walks a copy because a handler reached through DataEvent may detach a source
        // and so change FDataSources.
        for (TDataSource* Source : std::vector<TDataSource*>(FDataSources))
            Source->DataEvent(deUpdateState, 0);
    }
    // Detaching has to take the source out of FDataSources, as RemoveDataSource does; otherwise
    // this loop would not end.
    while (!FDataSources.empty())
        FDataSources.back()->SetDataSet(nullptr);
    // Fields made by the dataset are owned by it and go with TComponent's destructor; persistent
    // fields of another owner only lose their dataset.
    for (int I = FFields->Count() - 1; I >= 0; --I) {
        // The back pointer is cleared before the list is emptied, so a field that outlives the
        // dataset does not keep a dangling pointer to it.
        TField* Field = FFields->Fields(I);
        Field->FDataSet = nullptr;
    }
    FFields->Clear();
}

// --- opening and closing ---------------------------------------------------------------------------

void TDataSet::CheckActive() const {
    if (FState == dsInactive)
        DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() const {
    if (FState != dsInactive)
        DatabaseError(SDataSetOpen, this);
}

// Opening runs BeforeOpen, OpenCursor, then OpenCursorComplete, and the state stays dsInactive
// until that last step. Closing does not call CheckBrowseMode, so this method itself does not post
// an edit in progress.
void TDataSet::SetActive(bool Value) {
    if (ComponentState().Contains(csReading)) {
        // While properties are still being read from a stream the request is only noted; Loaded
        // carries it out once the component is complete.
        FStreamedActive = Value;
        return;
    }
    if (Active() == Value)
        return;
    if (Value) {
        DoBeforeOpen();
        FInternalOpenComplete = false;
        // Without persistent fields the cursor's fields are made for it (CreateFields in InternalOpen).
        FDefaultFields = FFields->Count() == 0;
        try {
            OpenCursor(false);
        } catch (...) {
            // InternalOpen may fail halfway, with the cursor open but FInternalOpenComplete still
            // false, so either sign is enough to clean up. An error from that clean-up is
            // swallowed, and the rethrow below reports the one that made the open fail.
            if (IsCursorOpen() || FInternalOpenComplete) {
                try {
                    CloseCursor();
                } catch (...) {
                }
            }
            throw;
        }
        OpenCursorComplete();
    } else {
        bool Destroyed = ComponentState().Contains(csDestroying);
        if (!Destroyed)
            DoBeforeClose();
        // The state changes before the cursor goes, so data sources hear that the dataset is
        // inactive while the buffers still exist.
        SetState(dsInactive);
        CloseCursor();
        if (!Destroyed)
            DoAfterClose();
    }
}

void TDataSet::OpenCursor(bool InfoQuery) {
    if (InfoQuery)
        InternalInitFieldDefs();
    else
        DoInternalOpen();
}

// The order matters: InternalOpen may create the fields, the layout needs the fields, and
// UpdateBufferCount allocates the buffers and already reads the first records into them.
void TDataSet::DoInternalOpen() {
    InternalOpen();
    FInternalOpenComplete = true;
    CalcFieldLayout();
    UpdateBufferCount();
    // Set last, because reading the first record goes through ActivateBuffers, which clears FBOF.
    FBOF = true;
}

void TDataSet::OpenCursorComplete() {
    SetState(dsBrowse);
    DoAfterOpen();
    // An empty dataset has no row to arrive at, so AfterScroll is left out.
    if (!IsEmpty())
        DoAfterScroll();
}

// Also serves a failed open. Buffers are released before InternalClose, while the descendant's
// cursor is still there. FBufferCount goes back to 0 so that on reopening even a count of 1
// differs from it and SetBufferCount does its work.
void TDataSet::CloseCursor() {
    SetBufListSize(0);
    FBufferCount = 0;
    ClearBuffers();
    // These pointers may refer to buffers that were just freed.
    FCalcBuffer = nullptr;
    FFilterBuf = nullptr;
    if (FInternalOpenComplete || IsCursorOpen()) {
        FInternalOpenComplete = false;
        InternalClose();
    }
}

// Offsets of the calculated and lookup fields in the calculated-field area, in field order.
void TDataSet::CalcFieldLayout() {
    FCalcFieldsSize = 0;
    for (int I = 0; I < FFields->Count(); ++I) {
        TField* Field = FFields->Fields(I);
        if (Field->FieldKind() == fkCalculated || Field->FieldKind() == fkLookup) {
            Field->FOffset = FCalcFieldsSize;
            // A field takes its data size plus one byte. With fields of 4 and 8 bytes the offsets
            // are 0 and 5 and the area is 14 bytes.
            FCalcFieldsSize += Field->DataSize() + 1;
        }
    }
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
    } else {
        OpenCursor(true);
    }
    // The definitions count as current until a dePropertyChange event marks them stale in
    // DataEvent.
    FFieldDefs->SetUpdated(true);
}

// Turns field definitions into fields owned by this dataset. Columns of unknown type and hidden
// columns get no field.
void TDataSet::CreateFields() {
    FDefaultFields = true;
    for (int I = 0; I < FFieldDefs->Count(); ++I) {
        TFieldDef* Def = FFieldDefs->Items(I);
        if (Def->DataType() != ftUnknown && !Def->Attributes().Contains(faHiddenCol))
            Def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    // Goes backwards because Remove shortens the list; a forward loop would skip the field after a
    // removed one. Persistent fields of another owner stay in the list.
    for (int I = FFields->Count() - 1; I >= 0; --I) {
        TField* Field = FFields->Fields(I);
        if (Field->Owner() == this) {
            FFields->Remove(Field);
            Field->FDataSet = nullptr;
            delete Field; // a field the dataset made for itself; RemoveComponent runs in its destructor
        }
    }
    FDefaultFields = false;
}

// Ties the fields to the cursor's columns by name, or unties them when Binding is false. A data
// field without a matching column, or with a type that does not fit, raises an error. The
// calculated area is laid out again in both cases.
void TDataSet::BindFields(bool Binding) {
    FCalcFieldsSize = 0;
    for (int I = 0; I < FFields->Count(); ++I) {
        TField* Field = FFields->Fields(I);
        if (!Binding) {
            if (Field->FieldKind() == fkData)
                Field->FFieldNo = 0;
            continue;
        }
        if (Field->FieldKind() == fkData || Field->FieldKind() == fkInternalCalc) {
            int Index = FFieldDefs->IndexOf(Field->FieldName());
            if (Index < 0) {
                // An internally calculated field may lack a column of its own; it is left as it
                // is, while the same gap in a data field is an error.
                if (Field->FieldKind() == fkInternalCalc)
                    continue;
                DatabaseErrorFmt(SFieldNotFound, {Field->DisplayName()}, this);
            }
            TFieldDef* Def = FFieldDefs->Items(Index);
            TFieldType Want = Field->DataType();
            TFieldType Have = Def->DataType();
            // String and fixed char, and integer and autoinc, fit both ways. The blob rules run
            // one way: a ftMemo field takes a ftFmtMemo column but not the reverse, and a ftBlob
            // field takes whatever IsBlobType accepts.
            bool Compatible = Want == Have || (Want == ftString && Have == ftFixedChar) ||
                              (Want == ftFixedChar && Have == ftString) ||
                              (Want == ftInteger && Have == ftAutoInc) || (Want == ftAutoInc && Have == ftInteger) ||
                              (Want == ftMemo && Have == ftFmtMemo) || (Want == ftBlob && IsBlobType(Have));
            if (!Compatible)
                DatabaseErrorFmt(SFieldTypeMismatch, {Field->DisplayName(), FieldTypeName(Want), FieldTypeName(Have)},
                                 this);
            Field->FFieldNo = Def->FieldNo();
        } else if (Field->FieldKind() == fkLookup) {
            if (!Field->LookupDataSet() || Field->KeyFields().empty() || Field->LookupKeyFields().empty() ||
                Field->LookupResultField().empty())
                DatabaseErrorFmt(SLookupInfoError, {Field->DisplayName()}, this);
            // A lookup into its own dataset would move the cursor whose record is being
            // calculated.
            if (Field->LookupDataSet() == this)
                DatabaseError(SCircularDataLink, this);
            std::vector<TField*> Keys;
            // The list itself is not used further; resolving the names here brings out a wrong key
            // name at binding and not in the middle of a calculation.
            GetFieldList(Keys, Field->KeyFields());
            Field->FFieldNo = 0;
        } else {
            Field->FFieldNo = 0;
        }
    }
    CalcFieldLayout();
}

// --- the buffer window ---------------------------------------------------------------------------

void TDataSet::SetBufListSize(int Value) {
    if (Value <= 0) {
        for (TRecordBuffer& B : FBuffers)
            if (B)
                FreeRecordBuffer(B);
        FBuffers.clear();
        return;
    }
    int Wanted = Value + 1;
    int Have = static_cast<int>(FBuffers.size());
    if (Wanted > Have) {
        // The temporary buffer is the last one and stays the last one.
        TRecordBuffer Temp = Have > 0 ? FBuffers.back() : nullptr;
        if (Have > 0)
            FBuffers.pop_back();
        while (static_cast<int>(FBuffers.size()) < Value)
            FBuffers.push_back(AllocRecordBuffer());
        FBuffers.push_back(Temp ? Temp : AllocRecordBuffer());
    } else if (Wanted < Have) {
        // The spare is set aside first, so the buffers freed are those at the end of the window.
        TRecordBuffer Temp = FBuffers.back();
        FBuffers.pop_back();
        while (static_cast<int>(FBuffers.size()) > Value) {
            FreeRecordBuffer(FBuffers.back());
            FBuffers.pop_back();
        }
        FBuffers.push_back(Temp);
    }
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen())
        return;
    // The window must be as large as the most demanding data link asks for, and holds at least one
    // record even without links.
    int Count = 1;
    for (TDataSource* Source : FDataSources)
        for (TDataLink* Link : Source->FDataLinks)
            Count = std::max(Count, Link->FBufferCount);
    SetBufferCount(Count);
}

// Resizes the window, keeps the active record in it and then fills the free slots. Requires an
// open cursor, since filling reads records.
void TDataSet::SetBufferCount(int Value) {
    if (Value < 1)
        Value = 1;
    if (Value == FBufferCount)
        return;
    // Shrinking: keep the active record inside the window by dropping records before it, then those
    // after it.
    if (Value < FBufferCount && FRecordCount > 0) {
        // With 5 slots, active index 4 and a new size of 3, Drop is 4 - 2 = 2: the two oldest
        // records rotate to the end, the active index becomes 2 and the third slot is the last one
        // kept.
        int Drop = FActiveRecord - (Value - 1);
        if (Drop > 0) {
            for (int I = 0; I < Drop; ++I)
                MoveBuffer(0, FBufferCount - 1);
            FActiveRecord -= Drop;
            FRecordCount -= Drop;
            // If the cursor stood on a dropped record its slot is gone, and -1 makes the next
            // SetCurrentRecord position it again.
            if (FCurrentRecord >= 0)
                FCurrentRecord = FCurrentRecord >= Drop ? FCurrentRecord - Drop : -1;
            for (TDataSource* Source : FDataSources)
                for (TDataLink* Link : Source->FDataLinks)
                    if (Link->FActive)
                        Link->FFirstRecord = std::max(0, Link->FFirstRecord - Drop);
        }
        if (FRecordCount > Value)
            FRecordCount = Value;
        if (FCurrentRecord >= Value)
            FCurrentRecord = -1;
    }
    SetBufListSize(Value);
    FBufferCount = Value;
    // During an insert the window is not refilled, because reading would move the cursor away from
    // the place where the new record goes in.
    if (FState != dsInsert || FRecordCount == 0) {
        GetNextRecords();
        // When the records after the window run out, the rest is filled from before it. Those
        // records push the others down, so the links' first visible index moves by the same
        // amount.
        int Added = GetPriorRecords();
        if (Added > 0)
            for (TDataSource* Source : FDataSources)
                for (TDataLink* Link : Source->FDataLinks)
                    if (Link->FActive)
                        Link->FFirstRecord += Added;
    }
}

// Describes an empty window: both BOF and EOF are true. The buffers stay allocated.
void TDataSet::ClearBuffers() {
    FRecordCount = 0;
    FActiveRecord = 0;
    FCurrentRecord = -1;
    FBOF = true;
    FEOF = true;
}

// Declares the record in slot 0 the whole window, with the cursor on it. It clears FBOF and FEOF,
// so callers that know they are at an end must set the flag afterwards.
void TDataSet::ActivateBuffers() {
    FRecordCount = 1;
    FActiveRecord = 0;
    FCurrentRecord = 0;
    FBOF = false;
    FEOF = false;
}

// Rotates buffer pointers and copies no record data. MoveBuffer(0, 3) on A B C D gives B C D A;
// MoveBuffer(3, 0) gives D A B C.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex)
        return;
    TRecordBuffer Buffer = FBuffers[CurIndex];
    if (CurIndex < NewIndex)
        std::move(FBuffers.begin() + CurIndex + 1, FBuffers.begin() + NewIndex + 1, FBuffers.begin() + CurIndex);
    else
        std::move_backward(FBuffers.begin() + NewIndex, FBuffers.begin() + CurIndex, FBuffers.begin() + CurIndex + 1);
    FBuffers[NewIndex] = Buffer;
}

// Puts the descendant's cursor on the record in slot Index and skips the work when it is already
// there. Index must be a slot that holds a record.
void TDataSet::SetCurrentRecord(int Index) {
    if (FCurrentRecord == Index)
        return;
    TRecordBuffer Buffer = FBuffers[Index];
    switch (GetBookmarkFlag(Buffer)) {
    case bfCurrent:
    case bfInserted:
        InternalSetToRecord(Buffer);
        break;
    // The flags bfBOF and bfEOF mark new records without a neighbour to stand on: Insert into an
    // empty dataset uses the first, Append the second. The cursor then goes to that end.
    case bfBOF:
        InternalFirst();
        break;
    case bfEOF:
        InternalLast();
        break;
    }
    FCurrentRecord = Index;
}

void TDataSet::UpdateCursorPos() {
    if (FRecordCount > 0)
        SetCurrentRecord(FActiveRecord);
}

// Reads the record after the window into the slot behind the last filled one, which is the spare
// when the window is full. Returns false at the end of the data and leaves the window as it was.
bool TDataSet::GetNextRecord() {
    TGetMode Mode = gmNext;
    if (FRecordCount > 0) {
        SetCurrentRecord(FRecordCount - 1);
        // While inserting, the cursor still stands on the record the new one was put before.
        if (FState == dsInsert && FCurrentRecord == FActiveRecord && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            Mode = gmCurrent;
    }
    bool Result = GetRecord(FBuffers[FRecordCount], Mode, true) == grOK;
    if (Result) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else if (FRecordCount < FBufferCount) {
            ++FRecordCount;
        } else {
            // The window is full, so its first record drops out. With A B C and D read into the
            // spare, the rotation gives B C D and A's buffer becomes the new spare. FActiveRecord
            // is not touched; the caller corrects it.
            MoveBuffer(0, FRecordCount);
        }
        FCurrentRecord = FRecordCount - 1;
    } else {
        // A failed read may have moved the cursor, so the remembered position no longer counts.
        CursorPosChanged();
    }
    return Result;
}

// The mirror of GetNextRecord: reads the record before the window and rotates it to the front.
bool TDataSet::GetPriorRecord() {
    if (FRecordCount > 0)
        SetCurrentRecord(0);
    bool Result = GetRecord(FBuffers[FRecordCount], gmPrior, true) == grOK;
    if (Result) {
        if (FRecordCount == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(FRecordCount, 0);
            // With room left, the other records move down one slot and FActiveRecord follows its
            // record. In a full window the last record falls into the spare slot and the active
            // index stays, now pointing at another record.
            if (FRecordCount < FBufferCount) {
                ++FRecordCount;
                ++FActiveRecord;
            }
        }
        FCurrentRecord = 0;
    } else {
        CursorPosChanged();
    }
    return Result;
}

int TDataSet::GetNextRecords() {
    int Result = 0;
    while (FRecordCount < FBufferCount && GetNextRecord())
        ++Result;
    return Result;
}

int TDataSet::GetPriorRecords() {
    int Result = 0;
    while (FRecordCount < FBufferCount && GetPriorRecord())
        ++Result;
    return Result;
}

// Rebuilds the window around the cursor's position after the data may have changed, and tells the
// controls. Without rmExact it settles for a neighbour when the current record is gone.
void TDataSet::Resync(TResyncMode Mode) {
    if (Mode.Contains(rmExact)) {
        CursorPosChanged();
        if (GetRecord(FBuffers[FRecordCount], gmCurrent, true) != grOK)
            DatabaseError(SRecordNotFound, this);
    } else if (GetRecord(FBuffers[FRecordCount], gmCurrent, false) != grOK &&
               GetRecord(FBuffers[FRecordCount], gmNext, false) != grOK &&
               GetRecord(FBuffers[FRecordCount], gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of records wanted above the current one: with rmCenter and 5 slots that is 2,
    // otherwise the former row index, so that the row stays where it was on screen.
    int Count = Mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
    MoveBuffer(FRecordCount, 0);
    ActivateBuffers();
    try {
        while (Count > 0 && GetPriorRecord())
            --Count;
        GetNextRecords();
        // Fills what is still free when the end of the data came too soon. With 5 slots, Count 2
        // and the cursor on the last of 10 records, the window becomes 6 to 10 and the active
        // index 4.
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

// --- navigation ----------------------------------------------------------------------------------

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
    } catch (...) {
        FBOF = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    // Set again because reading a record clears it. FEOF stays false even with a single record,
    // until a move forward fails; in an empty dataset both flags remain true.
    FBOF = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        // Reading backwards raises FActiveRecord with each record put in front, so it ends on the
        // last one: with 3 slots and 10 records the window is 8 9 10 and the active index 2.
        GetPriorRecord();
        GetPriorRecords();
    } catch (...) {
        FEOF = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    FEOF = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Moves by up to Distance records and returns the signed number of steps really made, which is
// smaller when an end is reached. A pending edit is posted or cancelled first.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int Result = 0;
    DoBeforeScroll();
    // At the end the caller wants to pass, nothing moves and AfterScroll is not fired, though
    // BeforeScroll already was.
    if ((Distance > 0 && !FEOF) || (Distance < 0 && !FBOF)) {
        FBOF = false;
        FEOF = false;
        int ScrollCount = 0;
        // Runs after an error too, so that controls learn of the steps already made. ScrollCount
        // says how far the rows shifted in the window, negative when they moved up.
        auto Finish = [&] {
            DataEvent(deDataSetScroll, ScrollCount);
            DoAfterScroll();
        };
        try {
            while (Distance > 0) {
                if (FActiveRecord < FRecordCount - 1) {
                    ++FActiveRecord;
                } else {
                    // Taken before the read, which may change FRecordCount: rows shift only if the
                    // window was already full. From 1 2 3 with 3 on the active row, MoveBy(2)
                    // leaves 3 4 5, ScrollCount -2 and result 2.
                    int Shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (GetNextRecord()) {
                        ScrollCount -= Shift;
                        // The new record landed at the end of the window.
                        FActiveRecord = FRecordCount - 1;
                    } else {
                        FEOF = true;
                        break;
                    }
                }
                --Distance;
                ++Result;
            }
            while (Distance < 0) {
                if (FActiveRecord > 0) {
                    --FActiveRecord;
                } else {
                    int Shift = FRecordCount < FBufferCount ? 0 : 1;
                    if (GetPriorRecord()) {
                        ScrollCount += Shift;
                        FActiveRecord = 0;
                    } else {
                        FBOF = true;
                        break;
                    }
                }
                ++Distance;
                --Result;
            }
        } catch (...) {
            Finish();
            throw;
        }
        Finish();
    }
    return Result;
}

void TDataSet::Refresh() {
    DoBeforeRefresh();
    CheckBrowseMode();
    // The cursor may stand on another slot's record. It has to be on the active one, or Resync
    // would rebuild the window around the wrong row.
    UpdateCursorPos();
    InternalRefresh();
    Resync(TResyncMode{});
    DoAfterRefresh();
}

// --- states and events ---------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState Value) {
    if (FState == Value)
        return;
    FState = Value;
    FModified = false;
    // What blob streams wrote belongs to the edit that just began or ended.
    for (int I = 0; I < FFields->Count(); ++I)
        if (auto* Blob = dynamic_cast<TBlobField*>(FFields->Fields(I)))
            Blob->SetModified(false);
    DataEvent(deUpdateState, 0);
}

// Switches the state without an event and mutes DataEvent through FDisableCount. Pair it with
// RestoreState on error paths as well, or the controls stay silent.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    TDataSetState Saved = FState;
    FState = Value;
    ++FDisableCount;
    return Saved;
}

void TDataSet::RestoreState(TDataSetState Value) {
    FState = Value;
    // Lowers the count directly and not through EnableControls, so no catch-up event is sent.
    --FDisableCount;
}

void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
    switch (Event) {
    case deFieldChange: {
        // For deFieldChange, Info carries the pointer to the field that changed.
        TField* Field = reinterpret_cast<TField*>(Info);
        if (Field->FieldKind() == fkData || Field->FieldKind() == fkInternalCalc)
            FModified = true;
        if (FState != dsSetKey) {
            // Only a change to a stored field leads to recalculation, so values written to
            // calculated fields do not start it again.
            if (FCalcFieldsSize != 0 && FAutoCalcFields && Field->FieldKind() == fkData)
                GetCalcFields(ActiveBuffer());
            Field->Change();
        }
        break;
    }
    case dePropertyChange:
        FFieldDefs->SetUpdated(false);
        break;
    default:
        break;
    }
    if (FDisableCount == 0 && FState != dsBlockRead) {
        if (FDataSources.empty())
            return; // nothing to tell (a scan without controls sends one event per row)
        // A copy: a handler may detach a data source while the event is being delivered.
        std::vector<TDataSource*> Sources = FDataSources;
        for (TDataSource* Source : Sources)
            if (std::find(FDataSources.begin(), FDataSources.end(), Source) != FDataSources.end())
                Source->DataEvent(Event, Info);
    } else if ((Event == deUpdateState && FState == dsInactive) || Event == deLayoutChange) {
        FEnableEvent = deLayoutChange;
    } else if (FEnableEvent != deLayoutChange) {
        FEnableEvent = deDataSetChange;
    }
}

// Calls may be nested. The outermost one remembers the state, so that EnableControls can tell
// whether it changed meanwhile.
void TDataSet::DisableControls() {
    if (FDisableCount == 0) {
        FDisableState = FState;
        FEnableEvent = deDataSetChange;
    }
    ++FDisableCount;
}

void TDataSet::EnableControls() {
    if (FDisableCount == 0)
        return;
    if (--FDisableCount != 0)
        return;
    // The state event comes first. The merged event follows if the dataset was open both before
    // and now, even when nothing changed in between.
    if (FDisableState != FState)
        DataEvent(deUpdateState, 0);
    if (FDisableState != dsInactive && FState != dsInactive)
        DataEvent(FEnableEvent, 0);
}

void TDataSet::AddDataSource(TDataSource* Source) {
    FDataSources.push_back(Source);
    // The new source may have links that need a larger window.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* Source) {
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), Source), FDataSources.end());
    if (Active())
        UpdateBufferCount();
}

// Follows the chain of master data sources upwards to see whether this dataset depends on
// DataSource.
bool TDataSet::IsLinkedTo(const TDataSource* DataSource) const {
    const TDataSet* DataSet = this;
    int Guard = 0;
    while (DataSet && Guard++ < 1000) {
        TDataSource* Master = DataSet->GetDataSource();
        if (!Master)
            return false;
        if (Master == DataSource)
            return true;
        DataSet = Master->DataSet();
    }
    // DataSet is still set here only if the step limit ran out, which points to a ring of masters;
    // that is reported as linked.
    return DataSet != nullptr;
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
        // A lookup field may refer to a dataset that is being destroyed; dropping the pointer
        // keeps later lookups from using it.
        for (int I = 0; I < FFields->Count(); ++I)
            if (FFields->Fields(I)->FLookupDataSet == AComponent)
                FFields->Fields(I)->FLookupDataSet = nullptr;
    }
}

// --- the Before/After events ---------------------------------------------------------------------

#define ORVAN_DATASET_EVENT(Name, Field)                                                                             \
    void TDataSet::Name() {                                                                                          \
        if (Field)                                                                                                   \
            Field(this);                                                                                             \
    }
// Each line makes a method that calls its handler if one is assigned. Errors pass through, so a
// BeforePost handler can stop a Post by raising: the record is then not written and the edit stays
// open.
ORVAN_DATASET_EVENT(DoBeforeOpen, FBeforeOpen)
ORVAN_DATASET_EVENT(DoAfterOpen, FAfterOpen)
ORVAN_DATASET_EVENT(DoBeforeClose, FBeforeClose)
ORVAN_DATASET_EVENT(DoAfterClose, FAfterClose)
ORVAN_DATASET_EVENT(DoBeforeInsert, FBeforeInsert)
ORVAN_DATASET_EVENT(DoAfterInsert, FAfterInsert)
ORVAN_DATASET_EVENT(DoBeforeEdit, FBeforeEdit)
ORVAN_DATASET_EVENT(DoAfterEdit, FAfterEdit)
ORVAN_DATASET_EVENT(DoBeforePost, FBeforePost)
ORVAN_DATASET_EVENT(DoAfterPost, FAfterPost)
ORVAN_DATASET_EVENT(DoBeforeCancel, FBeforeCancel)
ORVAN_DATASET_EVENT(DoAfterCancel, FAfterCancel)
ORVAN_DATASET_EVENT(DoBeforeDelete, FBeforeDelete)
ORVAN_DATASET_EVENT(DoAfterDelete, FAfterDelete)
ORVAN_DATASET_EVENT(DoBeforeScroll, FBeforeScroll)
ORVAN_DATASET_EVENT(DoAfterScroll, FAfterScroll)
ORVAN_DATASET_EVENT(DoBeforeRefresh, FBeforeRefresh)
ORVAN_DATASET_EVENT(DoAfterRefresh, FAfterRefresh)
ORVAN_DATASET_EVENT(DoOnNewRecord, FOnNewRecord)
ORVAN_DATASET_EVENT(DoOnCalcFields, FOnCalcFields)
#undef ORVAN_DATASET_EVENT

// --- editing -------------------------------------------------------------------------------------

void TDataSet::CheckCanModify() const {
    if (!GetCanModify())
        DatabaseError(SDataSetReadOnly, this);
}

// Brings the dataset out of an edit before the row is left. UpdateRecord first lets controls hand
// over pending input, which may set FModified; a changed record is then posted and an untouched
// one cancelled.
void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (FState) {
    case dsEdit:
    case dsInsert:
        UpdateRecord();
        if (FModified)
            Post();
        else
            Cancel();
        break;
    case dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord() {
    if (!IsEditMode(FState))
        DatabaseError(SNotEditing, this);
    DataEvent(deUpdateRecord, 0);
}

// Runs a data operation on the active record and lets the error handler decide on an
// EDatabaseError. Other exceptions pass straight through.
void TDataSet::CheckOperation(TDataOperation Operation, const TDataSetErrorEvent& ErrorEvent) {
    for (;;) {
        try {
            UpdateCursorPos();
            (this->*Operation)();
            return;
        } catch (const EDatabaseError& E) {
            TDataAction Action = daFail;
            if (ErrorEvent)
                ErrorEvent(this, E, Action);
            // Without a handler the action stays daFail and the error goes on to the caller. An
            // answer other than daFail and daAbort tries again, so the handler should have removed
            // the cause or the loop repeats.
            if (Action == daFail)
                throw;
            if (Action == daAbort)
                Abort();
        }
    }
}

void TDataSet::Edit() {
    if (FState == dsEdit || FState == dsInsert)
        return;
    // There is no record to edit, so an empty dataset gets a new one. On a closed dataset this
    // path ends in CheckActive's error.
    if (FRecordCount == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    CheckOperation(&TDataSet::DoEdit, FOnEditError);
    GetCalcFields(ActiveBuffer());
    // Follows a successful DoEdit; if that fails, the dataset stays in browse state.
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
}

void TDataSet::EndInsertAppend() {
    // The state comes first so that an OnNewRecord handler finds the dataset in insert mode and
    // can assign values. If it raises, the new record is dropped by going back to browse and
    // reading the window again.
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        SetState(dsBrowse);
        Resync(TResyncMode{});
        throw;
    }
    // Defaults set by OnNewRecord do not count as input, so CheckBrowseMode cancels a new record
    // nobody has touched and does not post it.
    FModified = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // The descendant's cursor stays on the record the new one goes before.
    UpdateCursorPos();
    // The spare buffer moves into the active slot and the rows from there on shift down. With A B
    // C, B active and spare S, the window becomes A S B and C's buffer turns into the spare.
    MoveBuffer(FRecordCount, FActiveRecord);
    TRecordBuffer Buffer = FBuffers[FActiveRecord];
    InitRecord(Buffer);
    if (FRecordCount == 0)
        SetBookmarkFlag(Buffer, bfBOF);
    if (FRecordCount < FBufferCount)
        ++FRecordCount;
    // CurrentRecord stays at the new record's index: the cursor stands where it goes in.
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    // The new record starts alone in slot 0, and the records before it are then read in above.
    // With 3 slots and 10 records the window becomes 9, 10 and the new one, at active index 2.
    ClearBuffers();
    TRecordBuffer Buffer = FBuffers[0];
    InitRecord(Buffer);
    // Makes SetCurrentRecord go to the end of the data when GetPriorRecords starts from this
    // record.
    SetBookmarkFlag(Buffer, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

// Writes the current record. If an event handler or DoPost raises, SetState is not reached and the
// edit stays open for correction. In dsSetKey this base version stops after UpdateRecord.
void TDataSet::Post() {
    UpdateRecord();
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation(&TDataSet::DoPost, FOnPostError);
    SetState(dsBrowse);
    // The saved record may now sort elsewhere, so the window is read again around the cursor.
    Resync(TResyncMode{});
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (FState != dsEdit && FState != dsInsert)
        return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Read before the state changes. Giving up a new record makes another row active, so scroll
    // events are fired; cancelling an edit stays on the same row.
    bool DoScrollEvents = FState == dsInsert;
    if (DoScrollEvents)
        DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync(TResyncMode{});
    DoAfterCancel();
    if (DoScrollEvents)
        DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // A record being inserted is not stored yet, so deleting it means cancelling the insert.
    if (FState == dsInsert || FState == dsSetKey) {
        Cancel();
        return;
    }
    if (FRecordCount == 0)
        DatabaseError(SDataSetEmpty, this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation(&TDataSet::DoDelete, FOnDeleteError);
    SetState(dsBrowse);
    Resync(TResyncMode{});
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) {
    DatabaseError(SDataSetReadOnly, this);
}

// The base knows no way to delete and refuses; a descendant that can delete supplies its own
// version.
void TDataSet::InternalDelete() {
    DatabaseError(SDataSetReadOnly, this);
}

// A descendant that replaces this without calling it also loses the check for required fields.
void TDataSet::InternalPost() {
    CheckRequiredFields();
}

void TDataSet::CheckRequiredFields() {
    for (int I = 0; I < FFields->Count(); ++I) {
        TField* Field = FFields->Fields(I);
        if (Field->Required() && !Field->ReadOnly() && Field->FieldKind() == fkData && Field->IsNull()) {
            // The focus moves before the error is raised, so the user lands on the field that
            // needs a value.
            Field->FocusControl();
            DatabaseErrorFmt(SFieldRequired, {Field->DisplayName()}, this);
        }
    }
}

void TDataSet::DoInsertAppendRecord(const std::vector<Variant>& Values, bool Append) {
    // The parameter hides the method of the same name, hence the explicit this.
    if (Append)
        this->Append();
    else
        Insert();
    try {
        SetFields(Values);
        Post();
    } catch (...) {
        // Discards the half-filled record. If the error came after the record was posted, the
        // state is already dsBrowse and Cancel does nothing.
        Cancel();
        throw;
    }
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) {
    DoInsertAppendRecord(Values, false);
}

void TDataSet::AppendRecord(const std::vector<Variant>& Values) {
    DoInsertAppendRecord(Values, true);
}

// Assigns values by field position and starts an edit if none is open, but does not post. Surplus
// values are ignored. Three values with the second empty set fields 0 and 2 and leave field 1
// alone; fields of other kinds use up a position too.
void TDataSet::SetFields(const std::vector<Variant>& Values) {
    if (FState != dsEdit && FState != dsInsert)
        Edit();
    int Count = std::min(static_cast<int>(Values.size()), FFields->Count());
    for (int I = 0; I < Count; ++I) {
        if (Values[I].IsEmpty())
            continue;
        TField* Field = FFields->Fields(I);
        if (Field->FieldKind() == fkData || Field->FieldKind() == fkInternalCalc)
            Field->SetAsVariant(Values[I]);
    }
}

void TDataSet::ClearFields() {
    if (!IsEditMode(FState))
        DatabaseError(SNotEditing, this);
    DataEvent(deCheckBrowseMode, 0);
    // Not InitRecord, which would mark the record as inserted: an existing record must keep its
    // bookmark flag to be found again on posting.
    InternalInitRecord(ActiveBuffer());
    if (FState != dsSetKey)
        GetCalcFields(ActiveBuffer());
    DataEvent(deRecordChange, 0);
}

// --- calculated fields ---------------------------------------------------------------------------

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
    if (FCalcFieldsSize > 0 || FOnCalcFields) {
        TDataSetState Saved = FState;
        TRecordBuffer SavedCalcBuffer = FCalcBuffer;
        FState = dsCalcFields;
        try {
            CalculateFields(Buffer);
        } catch (...) {
            FState = Saved;
            FCalcBuffer = SavedCalcBuffer;
            throw;
        }
        FState = Saved;
        FCalcBuffer = SavedCalcBuffer;
    }
}

void TDataSet::CalculateFields(TRecordBuffer Buffer) {
    FCalcBuffer = Buffer;
    if (FState != dsInternalCalc) {
        ClearCalcFields(Buffer);
        // Lookups come before the event, so an OnCalcFields handler can use their values.
        for (int I = 0; I < FFields->Count(); ++I)
            if (FFields->Fields(I)->FieldKind() == fkLookup)
                FFields->Fields(I)->CalcLookupValue();
    }
    DoOnCalcFields();
}

// --- bookmarks -----------------------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() const {
    return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
           GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

// Returns an empty bookmark when there is none to give, which GotoBookmark later ignores.
TBookmark TDataSet::GetBookmark() const {
    TBookmark Result;
    if (BookmarkAvailable() && FBookmarkSize > 0) {
        Result.resize(FBookmarkSize);
        GetBookmarkData(ActiveBuffer(), Result.data());
    }
    return Result;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty())
        return;
    CheckBrowseMode();
    // The descendant reads BookmarkSize bytes: a bookmark of another size is not one of its own.
    if (Bookmark.size() != static_cast<std::size_t>(FBookmarkSize))
        DatabaseError(SBookmarkNotFound, this);
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    // With rmExact a vanished record raises an error and the dataset does not settle on a
    // neighbour.
    Resync(TResyncMode{rmExact, rmCenter});
    DoAfterScroll();
}

// The base does not know what a bookmark contains, so it accepts none.
bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}

// Compares raw bytes, an empty bookmark coming first and a shorter one before a longer one with
// the same start. This order need not be the record order: as two-byte little-endian numbers, 1
// (01 00) comes after 256 (00 01).
int TDataSet::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    if (Bookmark1.empty() && Bookmark2.empty())
        return 0;
    if (Bookmark1.empty())
        return -1;
    if (Bookmark2.empty())
        return 1;
    int C = std::memcmp(Bookmark1.data(), Bookmark2.data(), std::min(Bookmark1.size(), Bookmark2.size()));
    if (C == 0)
        C = Bookmark1.size() < Bookmark2.size() ? -1 : Bookmark1.size() > Bookmark2.size() ? 1 : 0;
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

// --- fields by name ------------------------------------------------------------------------------

void TDataSet::GetFieldList(std::vector<TField*>& List, const String& FieldNames) const {
    std::size_t Pos = 0;
    while (Pos <= FieldNames.size()) {
        std::size_t End = FieldNames.find(';', Pos);
        if (End == String::npos)
            End = FieldNames.size();
        String Name = Trim(std::string_view(FieldNames).substr(Pos, End - Pos));
        if (!Name.empty())
            List.push_back(FieldByName(Name));
        Pos = End + 1;
    }
}

void TDataSet::GetFieldNames(std::vector<String>& List) const {
    for (int I = 0; I < FFields->Count(); ++I)
        List.push_back(FFields->Fields(I)->FieldName());
}

Variant TDataSet::FieldValues(const String& FieldNames) const {
    std::vector<TField*> List;
    GetFieldList(List, FieldNames);
    // One name gives a plain value; several names, or none, give an array in the order of the
    // names.
    if (List.size() == 1)
        return List[0]->AsVariant();
    std::vector<Variant> Values;
    for (TField* F : List)
        Values.push_back(F->AsVariant());
    return VarArrayOf(Values);
}

void TDataSet::SetFieldValues(const String& FieldNames, const Variant& Value) {
    std::vector<TField*> List;
    GetFieldList(List, FieldNames);
    if (List.size() == 1 && !Value.IsArray()) {
        List[0]->SetAsVariant(Value);
        return;
    }
    // Elements are counted from the array's own lower bound, so arrays starting at 0 or 1 both
    // work. A single name with an array value takes the first element.
    for (std::size_t I = 0; I < List.size(); ++I)
        List[I]->SetAsVariant(Value.GetElement(VarArrayLowBound(Value, 1) + static_cast<int>(I)));
}

// Reads the field as it appears in another state, by switching to that state for the moment.
// Events are muted meanwhile, and the old state returns on both paths.
Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
    TDataSetState Saved = SetTempState(State);
    try {
        Variant Result = Field->AsVariant();
        RestoreState(Saved);
        return Result;
    } catch (...) {
        RestoreState(Saved);
        throw;
    }
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
    TDataSetState Saved = SetTempState(State);
    try {
        Field->SetAsVariant(Value);
        RestoreState(Saved);
    } catch (...) {
        RestoreState(Saved);
        throw;
    }
}

// The base offers no blob streams; callers must be ready for a null pointer.
std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
    return nullptr;
}

// The base converts nothing: it copies the text and returns its length without the terminator.
// Dest needs room for that length plus one; without Dest, or with Dest equal to Src, only the
// length is found.
int TDataSet::Translate(const char* Src, char* Dest, bool) {
    if (!Src)
        return 0;
    std::size_t Length = std::strlen(Src);
    if (Dest && Dest != Src)
        std::memmove(Dest, Src, Length + 1);
    return static_cast<int>(Length);
}

void TDataSet::Loaded() {
    TComponent::Loaded();
    if (!FStreamedActive)
        return;
    // Cleared before opening, so a failed attempt is not repeated by a later call.
    FStreamedActive = false;
    try {
        SetActive(true);
    } catch (...) {
        // In the designer the error is shown and loading goes on, so that a form whose data cannot
        // be reached can still be opened; at run time the error goes to the caller.
        if (!ComponentState().Contains(csDesigning))
            throw;
        Application->HandleException(this);
    }
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// What every dataset publishes; descendants add their own (a dataset class registers with TDataSet as
// its base and inherits these).
const TClassInfo* const DataSetRegistered =
    TPublish<TDataSet, TComponent>()
        .Property("Active", &TDataSet::Active, &TDataSet::SetActive, false)
        .Property("AutoCalcFields", &TDataSet::AutoCalcFields, &TDataSet::SetAutoCalcFields, true)
        .Property("Filtered", &TDataSet::Filtered, &TDataSet::SetFiltered, false)
        .Property("BeforeOpen", &TDataSet::BeforeOpen, &TDataSet::SetBeforeOpen)
        .Property("AfterOpen", &TDataSet::AfterOpen, &TDataSet::SetAfterOpen)
        .Property("BeforeClose", &TDataSet::BeforeClose, &TDataSet::SetBeforeClose)
        .Property("AfterClose", &TDataSet::AfterClose, &TDataSet::SetAfterClose)
        .Property("BeforeInsert", &TDataSet::BeforeInsert, &TDataSet::SetBeforeInsert)
        .Property("AfterInsert", &TDataSet::AfterInsert, &TDataSet::SetAfterInsert)
        .Property("BeforeEdit", &TDataSet::BeforeEdit, &TDataSet::SetBeforeEdit)
        .Property("AfterEdit", &TDataSet::AfterEdit, &TDataSet::SetAfterEdit)
        .Property("BeforePost", &TDataSet::BeforePost, &TDataSet::SetBeforePost)
        .Property("AfterPost", &TDataSet::AfterPost, &TDataSet::SetAfterPost)
        .Property("BeforeCancel", &TDataSet::BeforeCancel, &TDataSet::SetBeforeCancel)
        .Property("AfterCancel", &TDataSet::AfterCancel, &TDataSet::SetAfterCancel)
        .Property("BeforeDelete", &TDataSet::BeforeDelete, &TDataSet::SetBeforeDelete)
        .Property("AfterDelete", &TDataSet::AfterDelete, &TDataSet::SetAfterDelete)
        .Property("BeforeScroll", &TDataSet::BeforeScroll, &TDataSet::SetBeforeScroll)
        .Property("AfterScroll", &TDataSet::AfterScroll, &TDataSet::SetAfterScroll)
        .Property("BeforeRefresh", &TDataSet::BeforeRefresh, &TDataSet::SetBeforeRefresh)
        .Property("AfterRefresh", &TDataSet::AfterRefresh, &TDataSet::SetAfterRefresh)
        .Property("OnCalcFields", &TDataSet::OnCalcFields, &TDataSet::SetOnCalcFields)
        .Property("OnDeleteError", &TDataSet::OnDeleteError, &TDataSet::SetOnDeleteError)
        .Property("OnEditError", &TDataSet::OnEditError, &TDataSet::SetOnEditError)
        .Property("OnFilterRecord", &TDataSet::OnFilterRecord, &TDataSet::SetOnFilterRecord)
        .Property("OnNewRecord", &TDataSet::OnNewRecord, &TDataSet::SetOnNewRecord)
        .Property("OnPostError", &TDataSet::OnPostError, &TDataSet::SetOnPostError)
        .Register();
} // namespace

} // namespace orvan
