// OrvanBasDS, dataset core: construction, the session use flags, preparing, opening and closing,
// the record buffers, field data, bookmarks, record numbers and Resume. Editing is in
// OrvanDatasetEdit.cpp, searching and filtering in OrvanDatasetLocate.cpp.
#include "dataset/OrvanDataset.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/OrvanStrUtil.h"
#include "platform/db/DBConsts.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

namespace {

// Bytes 5..7 of a bookmark block: which dataset made it. A running number, never 0.
std::uint32_t NextBookmarkTag() {
    // Atomic, so that datasets created in different threads draw different numbers.
    static std::atomic<std::uint32_t> Counter{0};
    // The result has to fit the three bytes of the block: a count of 0 gives 1, 0xFFFFFD gives
    // 0xFFFFFE, and 0xFFFFFE starts again at 1.
    return (Counter.fetch_add(1) % 0xFFFFFEu) + 1;
}

// Element by element, of the same kind: a master value that changed only its type (1 and 1.0, or
// "1") still re-runs the detail, whose statement converts by the kind.
bool SameValues(const Variant& A, const Variant& B) {
    if (VarIsArray(A) != VarIsArray(B))
        return false;
    if (!VarIsArray(A))
        return VarType(A) == VarType(B) && A == B;
    const int High = VarArrayHighBound(A, 1);
    if (High != VarArrayHighBound(B, 1))
        return false;
    for (int I = 0; I <= High; ++I) {
        const Variant X = VarArrayGet(A, {I});
        const Variant Y = VarArrayGet(B, {I});
        if (VarType(X) != VarType(Y) || !(X == Y))
            return false;
    }
    return true;
}

} // namespace

// --- the master link -------------------------------------------------------------------------------

void TOrvanDataLink::ActiveChanged() {
    // RefreshParams tests the master itself, so a master that has just closed leaves the detail
    // rows as they are.
    if (FDataset->Active())
        FDataset->RefreshParams();
}

void TOrvanDataLink::RecordChanged(TField* Field) {
    // A null Field stands for the whole record; a change to one field of the master does not
    // re-run the detail.
    if (!Field && FDataset->Active())
        FDataset->RefreshParams();
}

void TOrvanDataLink::CheckBrowseMode() {
    if (FDataset->Active())
        FDataset->CheckBrowseMode();
}

// --- construction ----------------------------------------------------------------------------------

TOrvanDataset::TOrvanDataset(TComponent* AOwner)
    : TDataSet(AOwner), FParams(std::make_unique<TOrvanParams>(this)),
      FDataLink(std::make_unique<TOrvanDataLink>(this)), FIndexFields(std::make_unique<TOrvanIndexDefs>(this)),
      FPSParams(std::make_unique<TParams>(this)), FBookmarkTag(NextBookmarkTag()) {
    // The call is virtual, so a stored-procedure dataset gets its own QueryChanged. The handler
    // holds a plain pointer to this object, which is why the destructor removes it.
    FSQL.SetOnChange([this](TObject*) { QueryChanged(); });
}

TOrvanDataset::~TOrvanDataset() {
    // Repeated here for the case that nobody called it before; FDisconnected turns a second call
    // into nothing.
    Destroying();
    // The handler and the master link go before the members are destroyed, so neither can call
    // into a half-destroyed dataset.
    FSQL.SetOnChange(nullptr);
    FDataLink->SetDataSource(nullptr);
    FOrvanSQL.reset();
}

void TOrvanDataset::Destroying() {
    if (FDisconnected)
        return;
    // Set before the work starts, so that a call arriving while Disconnect runs returns at once.
    FDisconnected = true;
    TDataSet::Destroying();
    try {
        Disconnect();
    } catch (...) {
        // Destruction goes on whatever the statement or the session answer.
    }
}

TOrvanSQL* TOrvanDataset::OrvanSQL() {
    // Created on first use, not in the constructor, where a virtual call could not yet reach the
    // derived class that supplies the statement.
    if (!FOrvanSQL)
        FOrvanSQL = CreateOrvanSQL();
    return FOrvanSQL.get();
}

TOrvanSession* TOrvanDataset::GetSession() {
    return OrvanSQL()->GetSessionObject();
}

void TOrvanDataset::SetSession(TOrvanSession* Value) {
    if (Value == GetSession())
        return;
    // The statement is prepared on its session, so the session can be exchanged only while nothing
    // is prepared.
    CheckUnPrepared();
    OrvanSQL()->SetSession(Value);
    DataEvent(dePropertyChange, 0);
}

void TOrvanDataset::Check(bool Value) {
    // The statement answers false and keeps the reason, which is fetched here at once. A false
    // answer whose code is zero or above does not throw.
    if (!Value)
        OrvanCheckError(OrvanSQL()->LastError(), OrvanSQL()->LastErrorCode());
}

bool TOrvanDataset::GetStillInProc() {
    return OrvanSQL()->StillInProc();
}

int TOrvanDataset::GetRowsAffected() {
    return OrvanSQL()->RowsProcessed();
}

void TOrvanDataset::SetReadOnly(bool Value) {
    if (Value == FReadOnly)
        return;
    CheckUnPrepared();
    FReadOnly = Value;
}

void TOrvanDataset::SetSyncInserts(bool Value) {
    if (Value == FSyncInserts)
        return;
    CheckInactive();
    FSyncInserts = Value;
}

// --- SQL text and parameters -----------------------------------------------------------------------

void TOrvanDataset::SetQuery(TStrings* Value) {
    // The same text changes nothing: an open dataset stays open.
    if (!Value || Value->Text() == FSQL.Text())
        return;
    Disconnect();
    // Within the update bracket the exchange of all lines is announced once, so QueryChanged does
    // not run for half-assigned text. The bracket is closed on failure too, or later changes would
    // stay silent.
    FSQL.BeginUpdate();
    try {
        FSQL.Assign(Value);
    } catch (...) {
        FSQL.EndUpdate();
        throw;
    }
    FSQL.EndUpdate();
}

void TOrvanDataset::QueryChanged() {
    // Preparing and parameter parsing work on this copy of the text. It is taken even while
    // loading, when the rest of the method is skipped.
    FText = FSQL.Text();
    // While the component is read, its parameters come from the stream, not from the text.
    if (ComponentState().Contains(csLoading))
        return;
    // A new text needs a new statement: the old cursor and preparation go first.
    Disconnect();
    if (FParamCheck || ComponentState().Contains(csDesigning)) {
        // One parameter per marker of the new text; values of surviving names are kept. A list that
        // cannot be built leaves the old one in place.
        try {
            auto List = std::make_unique<TOrvanParams>(this);
            CreateParams(List.get(), FText);
            List->AssignValues(*FParams);
            // The list object stays the one Params() answered, so a pointer to it stays valid.
            FParams->Assign(List.get());
        } catch (const Exception&) {
        }
    }
    DataEvent(dePropertyChange, 0);
}

void TOrvanDataset::SetParamsList(const TOrvanParams* Value) {
    CheckInactive();
    // Values go into the existing list, which keeps its own parameters; the stored-procedure
    // version replaces the list. A null Value changes nothing.
    if (Value)
        FParams->AssignValues(*Value);
}

void TOrvanDataset::ResetParamsList() {
    CheckInactive();
    // Unlike QueryChanged, this drops the old values as well and builds the list whether or not
    // FParamCheck is set.
    FParams->Clear();
    CreateParams(FParams.get(), FText);
}

Variant TOrvanDataset::GetParamValues() {
    return FParams->GetParamValues();
}

void TOrvanDataset::SetParamsFromCursor() {
    TDataSource* Source = FDataLink->DataSource();
    TDataSet* Master = Source ? Source->DataSet() : nullptr;
    // A closed master has no record to take values from: the parameters keep theirs.
    if (!Master || !Master->Active())
        return;
    Master->FieldDefs().Update();
    for (int I = 0; I < FParams->Count(); ++I) {
        TOrvanParam* P = FParams->GetParam(I);
        // With :Id unbound and :Year bound by the application, only Id is taken from the master's
        // field of that name.
        if (P->Bound())
            continue;
        P->AssignField(Master->FieldByName(P->Name()));
        // Still not given by the application: the next master move sets it again.
        P->SetBound(false);
    }
}

void TOrvanDataset::RefreshParams() {
    // Controls stay off while the detail is closed and run again, so they do not show the state in
    // between. Both ways out turn them on again.
    DisableControls();
    try {
        TDataSource* Source = FDataLink->DataSource();
        TDataSet* Master = Source ? Source->DataSet() : nullptr;
        // In dsSetKey the master's buffer holds search values being entered, not a row the detail
        // could belong to.
        if (Master && Master->Active() && Master->State() != dsSetKey) {
            SetParamsFromCursor();
            // The master moved to a record with the same key values: the detail rows are the same.
            if (!(FHasCursorValues && IsCursorOpen() && SameValues(GetParamValues(), FCursorValues))) {
                try {
                    // The close below is the dataset's own. With the hook on,
                    // DoAfterStatementClose would take it for one from outside and close the whole
                    // dataset.
                    HookAfterClose(false);
                    OrvanSQL()->Close();
                    HookAfterClose(true);
                    // The statement is run again on the same preparation, and the fields and
                    // buffers stay. GetCursor also stores the new values for the next comparison.
                    GetCursor(true);
                    Check(OrvanSQL()->MoveToFirst());
                    // The position belonged to the old result; it is reset before Resync reads the
                    // buffers from the new one.
                    FIsLast = false;
                    FStandRow = -1;
                    Resync({});
                    DoAfterOpen();
                    DoAfterScroll();
                } catch (const Exception&) {
                    // The framework's own close and open: its state follows what the statement did.
                    Close();
                    Open();
                }
            }
        }
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

String TOrvanDataset::TrimSQL(const String& SQL) const {
    // "select 1;; " becomes "select 1". Blanks between semicolons end the loop: "select 1; ;"
    // keeps its first semicolon and the blank after it.
    String Result = TrimRight(SQL);
    while (!Result.empty() && Result.back() == ';')
        Result.pop_back();
    return Result;
}

// --- session use flags and preparing ----------------------------------------------------------------

bool TOrvanDataset::SetDBFlag(int Flag, bool Value) {
    // One bit for each reason to hold the session: 0 for a cursor or a field-definition query, 1
    // for Prepare, 2 for ExecSQL, 3 for ExecProc. The first bit set opens the session, and
    // clearing the last one unprepares and closes it. A number outside 0 to 7 changes nothing and
    // answers false; otherwise the answer is the bit's former state.
    if (Flag < 0 || Flag > 7)
        return false;
    const auto Bit = static_cast<std::uint8_t>(1u << Flag);
    const bool Was = (FDBFlags & Bit) != 0;
    if (Value && !Was) {
        if (FDBFlags == 0) {
            TOrvanSession* S = GetSession();
            if (!S)
                throw EOrvanException(_ORVAN_ERR_SESS_NIL, 0);
            S->OpenSession(this);
        }
        // Set only after OpenSession has returned, so a failed opening leaves the flags at zero
        // and the next call tries again.
        FDBFlags |= Bit;
    } else if (!Value && Was) {
        // With bits 0 and 1 set the flags are 3: closing the cursor leaves 2 and the session
        // stays, then UnPrepare leaves 0 and it is closed.
        FDBFlags &= static_cast<std::uint8_t>(~Bit);
        if (FDBFlags == 0) {
            try {
                // The statement is released while its session is still open. If that fails, the
                // session is closed all the same and the error passed on.
                SetPrepared(false);
            } catch (...) {
                if (TOrvanSession* S = GetSession())
                    S->CloseSession(this);
                throw;
            }
            if (TOrvanSession* S = GetSession())
                S->CloseSession(this);
        }
    }
    return Was;
}

void TOrvanDataset::Prepare() {
    // Flag 1 keeps the preparation beyond a single run: with it set, the end of ExecSQL or the
    // closing of a cursor does not clear the last flag.
    SetDBFlag(1, true);
    try {
        SetPrepared(true);
    } catch (...) {
        SetDBFlag(1, false);
        throw;
    }
}

void TOrvanDataset::UnPrepare() {
    // An open dataset is refused here by CheckInactive, before flag 1 is touched, so the session
    // stays held for its cursor.
    SetPrepared(false);
    SetDBFlag(1, false);
}

void TOrvanDataset::CheckUnPrepared() {
    if (FPrepared)
        DatabaseError(_SOrvanDataSetPrepared, this);
}

void TOrvanDataset::Disconnect() {
    // Closing comes first because SetPrepared refuses an active dataset.
    Close();
    UnPrepare();
}

void TOrvanDataset::SetPrepared(bool Value) {
    CheckInactive();
    if (Value == FPrepared)
        return;
    if (Value) {
        // This step has to come before the text is measured and prepared, because a derived class
        // may write the text here, as the stored-procedure dataset does with its call.
        if (FParams->Count() == 0)
            CreateParamDesc();
        else
            SetServerParams();
        if (!FQueryMode) {
            // Counted on the text as it is prepared: a lone character followed by the line break
            // of the SQL lines is still no statement.
            if (Utf16Length(TrimSQL(Trim(FText))) < 2)
                DatabaseError(_SOrvanEmptySQLStatement, this);
            PrepareSQL(FText);
        }
    } else {
        FreeStatement();
    }
    // Reached only when the steps above succeeded; an exception leaves the former state in place.
    FPrepared = Value;
}

void TOrvanDataset::PrepareSQL(const String& SQL) {
    Check(OrvanSQL()->Prepare(TrimSQL(SQL)));
    // Hooked only once the statement is prepared, so a failed preparation is not reported as an
    // unprepare from outside.
    HookAfterUnprepare(true);
}

void TOrvanDataset::FreeStatement() {
    // Unhooked first, since the dataset itself unprepares here and DoAfterStatementUnprepare is
    // meant for the statement being unprepared by others.
    HookAfterUnprepare(false);
    if (FOrvanSQL)
        FOrvanSQL->Unprepare();
}

void TOrvanDataset::HookAfterClose(bool On) {
    if (On)
        OrvanSQL()->SetAfterClose([this](TObject*) { DoAfterStatementClose(); });
    else if (FOrvanSQL)
        FOrvanSQL->SetAfterClose(nullptr);
}

void TOrvanDataset::HookAfterUnprepare(bool On) {
    if (On)
        OrvanSQL()->SetAfterUnprepare([this](TObject*) { DoAfterStatementUnprepare(); });
    else if (FOrvanSQL)
        FOrvanSQL->SetAfterUnprepare(nullptr);
}

void TOrvanDataset::DoAfterStatementClose() {
    // Closed from outside (its session disconnected): the dataset follows.
    HookAfterClose(false);
    if (Active()) {
        Close();
        DataEvent(dePropertyChange, 0);
    }
}

void TOrvanDataset::DoAfterStatementUnprepare() {
    HookAfterUnprepare(false);
    if (Active())
        Close();
    if (FPrepared) {
        // The statement has already lost its preparation, so the field is cleared directly. If
        // flag 1 is the last one, SetDBFlag then finds SetPrepared(false) with nothing left to do
        // and only closes the session.
        FPrepared = false;
        SetDBFlag(1, false);
    }
}

// --- opening and closing ------------------------------------------------------------------------------

void TOrvanDataset::CreateHandle() {
    CreateCursor(true);
    HookAfterClose(true);
}

void TOrvanDataset::CreateCursor(bool GenHandle) {
    if (FSQL.Count() == 0)
        DatabaseError(_SOrvanEmptySQLStatement, this);
    // Does nothing when the dataset is already prepared, so repeated runs reuse the statement.
    SetPrepared(true);
    // Master values are fetched after preparing, which may build the parameter list, and before
    // GetCursor reads the list.
    if (FDataLink->DataSource())
        SetParamsFromCursor();
    GetCursor(GenHandle);
}

void TOrvanDataset::GetCursor(bool GenHandle) {
    const Variant ParamValues = GetParamValues();
    const TOrvanVarValues Values{ParamValues};
    // Cleared before the run, so that after a failed open RefreshParams does not compare with the
    // values of an earlier cursor.
    FHasCursorValues = false;
    if (GenHandle) {
        Check(OrvanSQL()->OpenPrepared(Values, !GetCanModify()));
        // Kept only for a cursor: RefreshParams uses them to see whether a master move really
        // changes the detail.
        FCursorValues = ParamValues;
        FHasCursorValues = true;
    } else
        Check(OrvanSQL()->ExecutePrepared(Values));
}

void TOrvanDataset::OpenCursor(bool InfoQuery) {
    if (InfoQuery) {
        // Field definitions of a closed dataset: what preparing describes, without a cursor.
        SetDBFlag(0, true);
        try {
            SetPrepared(true);
            InternalInitFieldDefs();
        } catch (...) {
            SetDBFlag(0, false);
            throw;
        }
        SetDBFlag(0, false);
        return;
    }
    try {
        // During Resume the statement already stands in the next result and holds its flag, so
        // only the framework's part of opening runs.
        if (!FResumeMode) {
            SetDBFlag(0, true);
            FIsResumed = false;
            // The cursor must exist before the framework's part, because InternalOpen takes the
            // record layout from the statement.
            CreateHandle();
        }
        TDataSet::OpenCursor(false);
    } catch (...) {
        // The framework closes what it sees open; a cursor that never opened still holds its flag.
        if (!IsCursorOpen() && !FResumeMode) {
            HookAfterClose(false);
            try {
                // A second failure here is dropped so that the caller receives the error that
                // stopped the open.
                SetDBFlag(0, false);
            } catch (...) {
            }
        }
        throw;
    }
}

void TOrvanDataset::CloseCursor() {
    TDataSet::CloseCursor();
    // Resume closes only the framework's side; the cursor, its hook and flag 0 carry over to the
    // next result.
    if (FResumeMode)
        return;
    // The hook goes before the statement is closed, or this close would come back through
    // DoAfterStatementClose.
    HookAfterClose(false);
    if (FOrvanSQL)
        FOrvanSQL->Close();
    // With no other flag set, this also unprepares the statement and closes the session.
    SetDBFlag(0, false);
}

int TOrvanDataset::BlobFieldCount() const {
    int Count = 0;
    for (int I = 0; I < Fields().Count(); ++I)
        if (Fields().Fields(I)->IsBlob())
            ++Count;
    return Count;
}

void TOrvanDataset::InternalOpen() {
    // Definitions from an earlier open are marked stale so that Update describes the present
    // statement anew.
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields())
        CreateFields();
    BindFields(true);
    // A persistent field of another size than its column would have the column's bytes copied into
    // a buffer of the field's size (or a longer value cut on its way back): refused, as the
    // platform refuses it.
    for (int I = 0; I < Fields().Count(); ++I) {
        TField* Field = Fields().Fields(I);
        // Only fields tied to a column are compared. FieldNo counts from 1 and the definitions
        // from 0, hence the subtraction below.
        if (Field->FieldKind() != fkData || Field->FieldNo() <= 0 || Field->FieldNo() > FieldDefs().Count())
            continue;
        const TFieldDef* Def = FieldDefs().Items(Field->FieldNo() - 1);
        const TFieldType T = Def->DataType();
        if ((T == ftString || T == ftFixedChar || T == ftWideString || T == ftBytes) && Field->Size() != Def->Size()) {
            // A persistent string field of size 20 over a column of 30 ends the open here. The
            // bindings are undone before the error is raised, so no field stays bound after the
            // failed open.
            const String Name = Field->DisplayName();
            const int Want = Def->Size(), Have = Field->Size();
            BindFields(false);
            DatabaseErrorFmt(SFieldSizeMismatch, {Name, Want, Have}, this);
        }
    }
    SetBookmarkSize(BookmarkBlockSize);
    TOrvanSQL& S = *OrvanSQL();
    FRecordSize = S.RecordSize();
    FNullsBufSize = S.NullsBufSize();
    FBlobCount = BlobFieldCount();
    // Buffer layout: row, calculated fields, one pointer for each blob field, bookmark block, null
    // indicators. With a 100-byte row, 20 bytes of calculated fields, two blobs, 8-byte pointers
    // and an 8-byte block, the cache starts at 120, the bookmark at 136 and the indicators at 144.
    FBlobCacheOfs = FRecordSize + CalcFieldsSize();
    FBookmarkOfs = FBlobCacheOfs + FBlobCount * static_cast<int>(sizeof(TBytes*));
    FNullsBufferOfs = FBookmarkOfs + BookmarkBlockSize;
    FRecBufSize = FNullsBufferOfs + FNullsBufSize;
    FOldRecBuf.assign(static_cast<std::size_t>(FRecBufSize), 0);
    FScratch.assign(static_cast<std::size_t>(FRecBufSize), 0);
    FColumns.assign(static_cast<std::size_t>(S.FieldDefs().Count()), nullptr);
    for (int I = 0; I < S.FieldDefs().Count(); ++I) {
        const TOrvanFieldDef* Def = S.FieldDefs().Items(I);
        // In a 100-byte row a slot of 4 bytes at offset 96 just fits. One of 8 bytes there would
        // pass the end, and its column keeps a null entry.
        if (Def && Def->Offset() >= 0 && Def->Size() >= 0 && Def->Offset() + Def->Size() <= FRecordSize)
            FColumns[static_cast<std::size_t>(I)] = Def;
    }
    // A cursor just opened already stands before its first row; positioning it there again would
    // cost a forward-only cursor its plain relative fetches for the whole scan.
    const bool Fresh = S.RowPos() == -1 && !S.Bof() && !S.Eof() && S.FetchedRows() == 0;
    // A resumed result is positioned explicitly even when the counters look like those of a new
    // cursor.
    if (!Fresh || FResumeMode)
        Check(S.MoveToFirst());
    FIsLast = false;
    FStandRow = -1;
    UpdateKeyFields();
    UpdateIndexFields();
}

void TOrvanDataset::InternalClose() {
    FOldRecBuf.clear();
    FScratch.clear();
    FColumns.clear();
    FIndexFields->Clear();
    FKeyFields.clear();
    FIndexBuffer = nullptr;
    FFilterBuffer = nullptr;
    BindFields(false);
    // Only fields that the open created are destroyed; persistent fields stay for the next open.
    if (DefaultFields())
        DestroyFields();
}

void TOrvanDataset::InternalInitFieldDefs() {
    FieldDefs().Clear();
    TOrvanSQL& S = *OrvanSQL();
    for (int I = 0; I < S.FieldDefs().Count(); ++I) {
        const TOrvanFieldDef* Def = S.FieldDefs().Items(I);
        String Name = Def->Name();
        // Field names must be unique: three columns named ID become ID, ID_1 and ID_2.
        for (int N = 1; FieldDefs().IndexOf(Name) >= 0; ++N)
            Name = Def->Name() + "_" + IntToStr(N);
        TFieldType Type = ftUnknown;
        int Size = 0;
        // Only the low seven bits select the type; the highest bit of the byte plays no part here.
        switch (static_cast<TOrvanFieldTypes>(Def->DataType() & 0x7F)) {
        case ntString:
            Type = ftString;
            // A slot of 31 bytes defines a field of size 30; the lower limit keeps a slot of size
            // 0 from giving -1.
            Size = std::max(Def->Size() - 1, 0);
            break;
        case ntInteger:
            Type = ftInteger;
            break;
        case ntInt64:
            Type = ftLargeint;
            break;
        case ntFloat:
            Type = ftFloat;
            break;
        case ntCurrency:
            Type = ftCurrency;
            break;
        case ntDate:
            Type = ftDate;
            break;
        case ntTime:
            Type = ftTime;
            break;
        case ntDateTime:
            Type = ftDateTime;
            break;
        case ntBoolean:
            Type = ftBoolean;
            break;
        case ntBinary:
            Type = ftBytes;
            Size = std::max(Def->Size() - 2, 0);
            break;
        case ntMemo:
            Type = ftMemo;
            break;
        case ntBlob:
            Type = ftBlob;
            break;
        case ntWideString:
            Type = ftWideString;
            Size = OrvanWideFieldChars(*Def);
            break;
        case ntWideMemo:
            Type = ftWideMemo;
            break;
        default:
            break;
        }
        // A column of unknown type is added as well, because FieldNo minus one serves as the
        // column's index in the statement and a gap would shift all later ones.
        FieldDefs().Add(Name, Type, Size, false);
    }
}

bool TOrvanDataset::IsCursorOpen() const {
    // Tests the pointer and does not go through OrvanSQL(), so that asking does not create a
    // statement.
    return FOrvanSQL && FOrvanSQL->Opened();
}

// --- record buffers ---------------------------------------------------------------------------------

TRecordBuffer TOrvanDataset::AllocRecordBuffer() {
    // The pool owns the memory and callers hold plain pointers until FreeRecordBuffer. At least
    // one byte is allocated, so the pointer can be used as a key even before a layout is known.
    FBufferPool.push_back(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(std::max(FRecBufSize, 1))));
    // make_unique value-initialises: zero bytes, and every blob-cache reference empty.
    return FBufferPool.back().get();
}

void TOrvanDataset::FreeRecordBuffer(TRecordBuffer& Buffer) {
    if (!Buffer)
        return;
    // Cached blobs go with the buffer whatever CacheBlobs says now.
    for (int I = 0; I < FBlobCount; ++I)
        SetCachedBlob(Buffer, I, nullptr);
    // Entries are keyed by address; a later buffer at the same address must not find this one's.
    FReadPrints.erase(Buffer);
    for (auto It = FBufferPool.begin(); It != FBufferPool.end(); ++It)
        if (It->get() == Buffer) {
            FBufferPool.erase(It);
            break;
        }
    Buffer = nullptr;
}

TBytes* TOrvanDataset::CachedBlob(TRecordBuffer Buffer, int Index) const {
    // A null answer means an empty slot as well as a bad index. The buffer keeps ownership of what
    // is returned.
    if (!Buffer || Index < 0 || Index >= FBlobCount)
        return nullptr;
    TBytes* Ref = nullptr;
    // The offset follows from the row's size and need not be aligned for a pointer (after a
    // 101-byte row, for example), so the pointer is copied out bytewise.
    std::memcpy(&Ref, Buffer + FBlobCacheOfs + Index * static_cast<int>(sizeof(TBytes*)), sizeof Ref);
    return Ref;
}

// Takes over Value as a plain pointer inside the buffer and frees the slot's former content; a
// null Value just empties the slot. With a bad index the buffer stays as it is and Value is freed
// on return.
void TOrvanDataset::SetCachedBlob(TRecordBuffer Buffer, int Index, std::unique_ptr<TBytes> Value) {
    if (!Buffer || Index < 0 || Index >= FBlobCount)
        return;
    std::uint8_t* Slot = Buffer + FBlobCacheOfs + Index * static_cast<int>(sizeof(TBytes*));
    TBytes* Old = nullptr;
    std::memcpy(&Old, Slot, sizeof Old);
    std::unique_ptr<TBytes> Release(Old); // the slot owned the old content
    TBytes* New = Value.release();
    std::memcpy(Slot, &New, sizeof New);
}

void TOrvanDataset::ClearBlobCache(TRecordBuffer Buffer) {
    // Also while the cache is off: an entry made before it was switched off must not outlive its row.
    for (int I = 0; I < FBlobCount; ++I)
        SetCachedBlob(Buffer, I, nullptr);
    if (!FReadPrints.empty())
        FReadPrints.erase(Buffer);
}

int TOrvanDataset::GetRecordSize() const {
    return FRecordSize;
}

void TOrvanDataset::InternalInitRecord(TRecordBuffer Buffer) {
    // Only the row and the null indicators are overwritten. The cached blob pointers between them
    // are left alone, since clearing them bytewise would lose the memory they own; InitRecord
    // releases them through ClearBlobCache.
    if (FRecordSize > 0)
        std::memset(Buffer, 0, static_cast<std::size_t>(FRecordSize));
    if (FNullsBufSize > 0)
        std::memset(Buffer + FNullsBufferOfs, 0xFF, static_cast<std::size_t>(FNullsBufSize));
}

void TOrvanDataset::InitRecord(TRecordBuffer Buffer) {
    TDataSet::InitRecord(Buffer);
    ClearBlobCache(Buffer);
    // Row -1 marks a record that has no place in the result yet; InternalSetToRecord and GetRecNo
    // test for it.
    WriteBookmark(Buffer, -1, bfInserted);
}

void TOrvanDataset::ClearCalcFields(TRecordBuffer Buffer) {
    // A zero first byte in a slot is what GetFieldData reads as no value, so all calculated fields
    // become NULL.
    if (CalcFieldsSize() > 0)
        std::memset(Buffer + FRecordSize, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// Repeats the move until a row passes the filter, an end is reached or the statement fails.
// Accepted rows come back as grOK; the ends are marked in the bookmark flag and answered with
// grBOF or grEOF.
TGetResult TOrvanDataset::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
    TOrvanSQL& S = *OrvanSQL();
    for (;;) {
        // A forward-only cursor cannot be asked for a row behind it; before the first row there is none.
        if (GetMode == gmPrior && FStandRow <= 0 && S.IsUniDirectional()) {
            WriteBookmark(Buffer, -1, bfBOF);
            return grBOF;
        }
        bool Moved = false;
        switch (GetMode) {
        case gmCurrent:
            Moved = S.Curr();
            break;
        case gmNext:
            Moved = S.Next();
            break;
        case gmPrior:
            Moved = S.Prev();
            break;
        }
        if (Moved) {
            // The row is only read here: its old copy waits for an edit (CurrRow copies nothing).
            if (FRecordSize > 0 && S.CurrRow())
                std::memcpy(Buffer, S.CurrRow(), static_cast<std::size_t>(FRecordSize));
            if (FNullsBufSize > 0 && S.CurrNulls())
                std::memcpy(Buffer + FNullsBufferOfs, S.CurrNulls(), static_cast<std::size_t>(FNullsBufSize));
            // The bookmark and an empty blob cache must be in place before GetCalcFields, whose
            // handlers may read this buffer as the current row. The filter runs last, so it can
            // use the calculated values.
            WriteBookmark(Buffer, S.RowPos(), bfCurrent);
            FStandRow = S.RowPos();
            ClearBlobCache(Buffer);
            GetCalcFields(Buffer);
            if (!HasRecordFilter() || RecordFilter(Buffer))
                return grOK;
            // gmCurrent may not go on to another row, so a rejected current row is reported as the
            // end of the data.
            if (GetMode == gmCurrent) {
                if (FNullsBufSize > 0 && S.CurrNulls())
                    std::memcpy(Buffer + FNullsBufferOfs, S.CurrNulls(), static_cast<std::size_t>(FNullsBufSize));
                WriteBookmark(Buffer, -1, bfEOF);
                return grEOF;
            }
            continue; // rejected: the next row in the same direction
        }
        // A move that failed counts as an end only if the statement says it stands there; anything
        // else remains an error.
        TGetResult Result = grError;
        switch (GetMode) {
        case gmCurrent:
            Result = S.Bof() ? grBOF : S.Eof() ? grEOF : grError;
            break;
        case gmNext:
            Result = S.Eof() ? grEOF : grError;
            break;
        case gmPrior:
            Result = S.Bof() ? grBOF : grError;
            break;
        }
        if (Result == grError) {
            // Without DoCheck the caller learns of the failure only from grError.
            if (DoCheck)
                Check(false);
            return grError;
        }
        if (FNullsBufSize > 0 && S.CurrNulls())
            std::memcpy(Buffer + FNullsBufferOfs, S.CurrNulls(), static_cast<std::size_t>(FNullsBufSize));
        WriteBookmark(Buffer, -1, Result == grBOF ? bfBOF : bfEOF);
        return Result;
    }
}

bool TOrvanDataset::GetCurrentRecord(TRecordBuffer Buffer) {
    // An inserted record or an end marker has no row in the statement to copy.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
        return false;
    UpdateCursorPos();
    // A null Buffer still brings the statement to the active record, although the answer is false.
    if (!Buffer)
        return false;
    // Only the row's bytes are copied; calculated fields, blob cache, bookmark and null indicators
    // in Buffer stay as they were.
    if (FRecordSize > 0 && OrvanSQL()->CurrRow())
        std::memcpy(Buffer, OrvanSQL()->CurrRow(), static_cast<std::size_t>(FRecordSize));
    return true;
}

TRecordBuffer TOrvanDataset::GetActiveRecBuf() {
    switch (State()) {
    case dsBrowse:
    case dsBlockRead:
        // An empty result still has an active buffer, but no record in it.
        return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
        return ActiveBuffer();
    case dsCalcFields:
        return CalcBuffer();
    case dsFilter: {
        // The framework's own filter pass names its buffer; key building and searches name theirs.
        TRecordBuffer B = FilterBuffer();
        return B ? B : FFilterBuffer;
    }
    case dsOldValue:
        return GetOldRecord();
    default:
        // In all other states GetFieldData answers no value and SetFieldData raises an error.
        return nullptr;
    }
}

TRecordBuffer TOrvanDataset::GetOldRecord() {
    // The statement's old copy belongs to the row it stands on, so it is first brought to the
    // active record.
    UpdateCursorPos();
    if (!IsCursorOpen() || FOldRecBuf.size() < static_cast<std::size_t>(FRecBufSize))
        return nullptr;
    TOrvanSQL& S = *OrvanSQL();
    if (FRecordSize > 0 && S.OldBuffer())
        std::memcpy(FOldRecBuf.data(), S.OldBuffer(), static_cast<std::size_t>(FRecordSize));
    // The old row's null indicators come along, so that an old NULL reads as NULL.
    if (FNullsBufSize > 0 && S.OldNullsBuffer())
        std::memcpy(FOldRecBuf.data() + FNullsBufferOfs, S.OldNullsBuffer(), static_cast<std::size_t>(FNullsBufSize));
    // One buffer serves all calls: the next call overwrites it and closing the dataset empties it.
    return FOldRecBuf.data();
}

// --- field data ------------------------------------------------------------------------------------------

bool TOrvanDataset::GetFieldData(TField* Field, void* Buffer) {
    // Browsing is what every row of a scan reads in: its buffer without the walk through the states.
    TRecordBuffer Rec = State() == dsBrowse ? (IsEmpty() ? nullptr : ActiveBuffer()) : GetActiveRecBuf();
    if (!Rec)
        return false;
    if (Field->FieldNo() > 0) {
        // A slot outside the row is never read.
        const TOrvanFieldDef* Def = ColumnOf(Field);
        if (!Def)
            return false;
        const bool HasValue = !FOrvanSQL->IsNullIndicator(Rec + FNullsBufferOfs, Field->FieldNo() - 1);
        // A null Buffer asks only whether the field has a value.
        if (HasValue && Buffer)
            RecBufToField(*Def, Rec + Def->Offset(), Buffer);
        return HasValue;
    }
    const TDataSetState St = State();
    if (St != dsBrowse && St != dsEdit && St != dsInsert && St != dsCalcFields && St != dsFilter)
        return false;
    // A calculated field's slot is one flag byte followed by the value: with a 100-byte row and a
    // field offset of 10, byte 110 is the flag and the value starts at 111.
    const std::uint8_t* Slot = Rec + FRecordSize + Field->Offset();
    const bool HasValue = Slot[0] != 0;
    if (HasValue && Buffer)
        std::memcpy(Buffer, Slot + 1, static_cast<std::size_t>(Field->DataSize()));
    return HasValue;
}

bool TOrvanDataset::GetFieldData(TField* Field, TBytes& Buffer) {
    if (Buffer.size() < static_cast<std::size_t>(std::max(Field->DataSize(), 0)))
        Buffer.resize(static_cast<std::size_t>(Field->DataSize()));
    return GetFieldData(Field, Buffer.empty() ? nullptr : static_cast<void*>(Buffer.data()));
}

void TOrvanDataset::SetFieldData(TField* Field, const TBytes& Buffer) {
    // The other overload reads DataSize bytes for a calculated field, so 3 bytes for a field of 8
    // are extended with zeros to 8. An empty Buffer is not extended, because it means NULL.
    if (!Buffer.empty() && Buffer.size() < static_cast<std::size_t>(Field->DataSize())) {
        TBytes Padded(Buffer);
        Padded.resize(static_cast<std::size_t>(Field->DataSize()));
        SetFieldData(Field, static_cast<const void*>(Padded.data()));
        return;
    }
    SetFieldData(Field, Buffer.empty() ? nullptr : static_cast<const void*>(Buffer.data()));
}

void TOrvanDataset::SetFieldData(TField* Field, const void* Buffer) {
    const TDataSetState St = State();
    if (St != dsEdit && St != dsInsert && St != dsSetKey && St != dsCalcFields && St != dsFilter &&
        St != dsNewValue && St != dsInternalCalc)
        DatabaseError(SNotEditing, this);
    TRecordBuffer Rec = GetActiveRecBuf();
    if (!Rec)
        DatabaseError(SNotEditing, this);
    if (Field->FieldNo() <= 0) {
        std::uint8_t* Slot = Rec + FRecordSize + Field->Offset();
        Slot[0] = Buffer ? 1 : 0;
        if (Buffer)
            std::memcpy(Slot + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
        else
            std::memset(Slot + 1, 0, static_cast<std::size_t>(Field->DataSize()));
    } else {
        // While calculated fields are computed only these may be written; a change to a column
        // would alter the row itself.
        if (St == dsCalcFields)
            DatabaseError(SNotEditing, this);
        // Search and filter buffers do not hold the row being edited, so a read-only field may be
        // set there.
        if (Field->ReadOnly() && St != dsSetKey && St != dsFilter)
            DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()}, this);
        // Runs before a byte is changed, so a value refused by an exception leaves the record as
        // it was.
        Field->Validate(Buffer);
        TOrvanSQL& S = *OrvanSQL();
        const int Column = Field->FieldNo() - 1;
        if (const TOrvanFieldDef* Def = ColumnOf(Field)) {
            if (Buffer) {
                FieldToRecBuf(*Def, Rec + Def->Offset(), Buffer);
                S.PutNullIndicator(Rec + FNullsBufferOfs, Column, false);
            } else {
                // NULL is recorded in the indicator alone; the old bytes stay in the slot, so the
                // indicator must be tested before a slot is read.
                S.PutNullIndicator(Rec + FNullsBufferOfs, Column, true);
            }
        }
    }
    // Values set while calculating, filtering or taking new values are not edits by the user, so
    // no change is announced for them.
    if (St != dsCalcFields && St != dsFilter && St != dsNewValue)
        DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

// --- bookmarks ----------------------------------------------------------------------------------------------

void TOrvanDataset::WriteBookmark(TRecordBuffer Buffer, int Row, TBookmarkFlag Flag) const {
    // Bytes 0 to 3 hold the row counted from 0, or -1 for none, byte 4 the flag and the rest the
    // tag, low byte first: tag 0x010203 is stored as 03 02 01. The readers below rely on these
    // positions.
    std::uint8_t* Block = Buffer + FBookmarkOfs;
    const auto R = static_cast<std::int32_t>(Row);
    std::memcpy(Block, &R, 4);
    Block[4] = static_cast<std::uint8_t>(Flag);
    Block[5] = static_cast<std::uint8_t>(FBookmarkTag);
    Block[6] = static_cast<std::uint8_t>(FBookmarkTag >> 8);
    Block[7] = static_cast<std::uint8_t>(FBookmarkTag >> 16);
}

bool TOrvanDataset::OwnBookmark(const std::uint8_t* Bookmark) const {
    const std::uint32_t Tag = Bookmark[5] | (static_cast<std::uint32_t>(Bookmark[6]) << 8) |
                              (static_cast<std::uint32_t>(Bookmark[7]) << 16);
    return Tag == FBookmarkTag;
}

int TOrvanDataset::BookmarkRow(TRecordBuffer Buffer) const {
    std::int32_t Row;
    std::memcpy(&Row, Buffer + FBookmarkOfs, 4);
    return Row;
}

void TOrvanDataset::GetBookmarkData(TRecordBuffer Buffer, std::uint8_t* Data) const {
    std::memcpy(Data, Buffer + FBookmarkOfs, BookmarkBlockSize);
}

void TOrvanDataset::SetBookmarkData(TRecordBuffer Buffer, const std::uint8_t* Data) {
    // The block is copied whole, tag included, so a bookmark handed back by its own dataset passes
    // OwnBookmark.
    std::memcpy(Buffer + FBookmarkOfs, Data, BookmarkBlockSize);
}

TBookmarkFlag TOrvanDataset::GetBookmarkFlag(TRecordBuffer Buffer) const {
    return static_cast<TBookmarkFlag>(Buffer[FBookmarkOfs + 4]);
}

void TOrvanDataset::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
    Buffer[FBookmarkOfs + 4] = static_cast<std::uint8_t>(Value);
}

void TOrvanDataset::InternalGotoBookmark(const std::uint8_t* Bookmark) {
    // Another dataset's bookmark names a row of another result: going there would show a wrong row.
    if (!OwnBookmark(Bookmark))
        DatabaseError(SBookmarkNotFound, this);
    std::int32_t Row;
    std::memcpy(&Row, Bookmark, 4);
    TOrvanSQL& S = *OrvanSQL();
    // GetRecord compares this row number to decide whether a forward-only cursor can still be
    // asked for a prior row.
    FStandRow = Row;
    // If the move succeeds but Curr finds the statement at one of the ends, the move is tried once
    // more; the outcome of the second try is not reported.
    if (S.MoveTo(Row) && !S.Curr() && (S.Bof() || S.Eof()))
        if (S.MoveTo(Row))
            (void)S.Curr();
}

void TOrvanDataset::InternalSetToRecord(TRecordBuffer Buffer) {
    // A new record has no row of the result yet: the statement stays where the record goes in.
    if (BookmarkRow(Buffer) < 0)
        return;
    InternalGotoBookmark(Buffer + FBookmarkOfs);
}

int TOrvanDataset::CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) {
    // Two empty bookmarks are equal, an empty one ranks after a filled one, and 2 stands for not
    // comparable, as there is no cursor. Otherwise the row numbers decide: rows 4 and 9 give -1.
    if (Bookmark1.empty() && Bookmark2.empty())
        return 0;
    if (Bookmark1.empty())
        return 1;
    if (Bookmark2.empty())
        return -1;
    if (!IsCursorOpen())
        return 2;
    if (Bookmark1.size() < 4 || Bookmark2.size() < 4)
        return TDataSet::CompareBookmarks(Bookmark1, Bookmark2);
    std::int32_t R1, R2;
    std::memcpy(&R1, Bookmark1.data(), 4);
    std::memcpy(&R2, Bookmark2.data(), 4);
    return R1 < R2 ? -1 : R1 > R2 ? 1 : 0;
}

bool TOrvanDataset::BookmarkValid(const TBookmark& Bookmark) {
    if (!IsCursorOpen())
        return false;
    CursorPosChanged();
    if (Bookmark.size() != static_cast<std::size_t>(BookmarkBlockSize) || !OwnBookmark(Bookmark.data()))
        return false;
    std::int32_t Row;
    std::memcpy(&Row, Bookmark.data(), 4);
    if (Row < 0)
        return false;
    const int Count = GetRecordCount();
    // With 10 rows, row 9 is valid and row 10 is not. A count of zero or below refuses nothing.
    return Count <= 0 || Row < Count;
}

// --- navigation and record numbers ----------------------------------------------------------------------

void TOrvanDataset::InternalFirst() {
    Check(OrvanSQL()->MoveToFirst());
    FIsLast = false;
    // The statement stands before row 0, so gmPrior on a forward-only cursor is answered with
    // grBOF at once.
    FStandRow = -1;
}

void TOrvanDataset::InternalLast() {
    Check(OrvanSQL()->MoveToLast());
    FIsLast = true;
    // A value above any row number, so that gmPrior after the last row passes the test in
    // GetRecord and really moves back.
    FStandRow = 0x7fffffff;
}

bool TOrvanDataset::IsSequenced() const {
    // A filter hides rows, so row numbers no longer match positions: counting is then left to the
    // framework and SetRecNoValue moves nowhere.
    return !HasRecordFilter();
}

int TOrvanDataset::GetRecordCount() const {
    CheckActive();
    if (IsSequenced())
        return FOrvanSQL ? FOrvanSQL->RowCount() : 0;
    return TDataSet::GetRecordCount();
}

int TOrvanDataset::GetRecNo() const {
    CheckActive();
    // A handler that computes calculated fields gets the number of the row being computed, not of
    // the active one.
    TRecordBuffer Buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (!Buffer)
        return -1;
    const int Row = BookmarkRow(Buffer);
    // Rows count from 0 and record numbers from 1: row 0 is record 1, and a new record answers -1.
    return Row == -1 ? -1 : Row + 1;
}

void TOrvanDataset::SetRecNoValue(int Value) {
    CheckBrowseMode();
    // A record number outside the result names no record: nothing moves (the statement would stop
    // at either end and show a record that was not asked for).
    if (!IsSequenced() || Value == RecNo() || Value < 1 || Value > GetRecordCount())
        return;
    // The scroll events start only after all refusals, so a request that moves nothing fires none.
    DoBeforeScroll();
    CursorPosChanged();
    // Record 5 is row 4. Resync then fills the buffers around the new position.
    if (OrvanSQL()->MoveTo(Value - 1)) {
        Resync(TResyncMode{rmCenter});
        DoAfterScroll();
    }
}

bool TOrvanDataset::GetCanModify() const {
    // A result reached through Resume cannot be edited; the next ordinary open clears FIsResumed.
    return TDataSet::GetCanModify() && !FReadOnly && !FIsResumed;
}

void TOrvanDataset::InternalHandleException() {
    OrvanApplicationHandleException(this);
}

int TOrvanDataset::Translate(const char* Src, char* Dest, bool ToOem) {
    const int Result = TDataSet::Translate(Src, Dest, ToOem);
    // The framework's result decides: at zero or below the session's character translation is not
    // called.
    if (Result > 0)
        if (TOrvanSession* S = GetSession())
            S->TranslateChar(Src, Dest, static_cast<int>(std::strlen(Src)), ToOem);
    return Result;
}

TDataSource* TOrvanDataset::GetDataSource() const {
    return FDataLink->DataSource();
}

void TOrvanDataset::SetDataSource(TDataSource* Value) {
    // The master chain that starts at Value must not come back to this dataset.
    int Guard = 0;
    // Each step goes from a source to its dataset and on to that dataset's own master. The limit
    // of 1000 ends the walk when the chain runs in a circle that does not contain this dataset.
    for (TDataSource* Source = Value; Source && Guard < 1000; ++Guard) {
        TDataSet* Master = Source->DataSet();
        if (Master == this)
            DatabaseError(SCircularDataLink, this);
        Source = Master ? Master->GetDataSource() : nullptr;
    }
    FDataLink->SetDataSource(Value);
}

// --- multi-result procedures --------------------------------------------------------------------------------

void TOrvanDataset::Resume() {
    // Tested before CheckActive, so a completed procedure gets its own message even when the
    // dataset is closed.
    if (!GetStillInProc())
        DatabaseError(_SOrvanStoredProcCompleted, this);
    CheckActive();
    Check(OrvanSQL()->Resume());
    // A next result may have other columns, so the dataset is closed and opened to rebuild fields
    // and buffers. FResumeMode keeps the statement, its cursor and the session flag out of that,
    // and it is reset on failure as well.
    if (GetStillInProc()) {
        FIsResumed = true;
        FResumeMode = true;
        try {
            Close();
            Open();
        } catch (...) {
            FResumeMode = false;
            throw;
        }
        FResumeMode = false;
    } else {
        // The procedure ended with this step and there is no further result, so cursor,
        // preparation and the flags behind them are given up.
        Disconnect();
    }
}

} // namespace orvan

namespace orvan {

void OrvanUtf8SlotToWideField(const TOrvanFieldDef& Def, const std::uint8_t* Slot, void* FieldBuf) {
    const int Units = OrvanWideFieldChars(Def);
    const auto* Text = reinterpret_cast<const char*>(Slot);
    // The text ends at the first zero byte or at the end of the slot, so a slot filled to its last
    // byte is not read beyond it.
    const std::size_t Bytes = Def.Size() > 0 ? strnlen(Text, static_cast<std::size_t>(Def.Size())) : 0;
    const UnicodeString Wide = Utf8ToUtf16(std::string_view(Text, Bytes));
    // For a field of 10 units, a text of 12 is cut to 10, or to 9 if the tenth unit is the first
    // half of a pair.
    std::size_t Count = std::min(Wide.size(), static_cast<std::size_t>(Units));
    // Never half of a surrogate pair.
    if (Count > 0 && Count < Wide.size() && Wide[Count - 1] >= 0xD800 && Wide[Count - 1] <= 0xDBFF)
        --Count;
    auto* Out = static_cast<char16_t*>(FieldBuf);
    std::memcpy(Out, Wide.data(), Count * sizeof(char16_t));
    // The terminator follows the text, so FieldBuf needs room for one unit more than
    // OrvanWideFieldChars gives.
    Out[Count] = u'\0';
}

void OrvanWideFieldToUtf8Slot(const TOrvanFieldDef& Def, std::uint8_t* Slot, const void* FieldBuf) {
    // Without a single byte there is no room even for the terminator.
    if (Def.Size() < 1)
        return;
    const auto* In = static_cast<const char16_t*>(FieldBuf);
    std::size_t Units = 0;
    const std::size_t MaxUnits = static_cast<std::size_t>(OrvanWideFieldChars(Def));
    // The field's text may fill its full length without a terminator; the limit is tested before
    // the unit is read.
    while (Units < MaxUnits && In[Units] != u'\0')
        ++Units;
    const String Text = Utf16ToUtf8(std::u16string_view(In, Units));
    std::size_t Count = std::min(Text.size(), static_cast<std::size_t>(Def.Size() - 1));
    // Text[Count] is the first byte left out; if it continues a character, the cut moves back to
    // that character's start. In a slot of 4, "abé" (61 62 C3 A9) is first cut to 3 bytes, then to
    // 2, and "ab" is stored.
    if (Count < Text.size())
        while (Count > 0 && (static_cast<unsigned char>(Text[Count]) & 0xC0) == 0x80)
            --Count;
    std::memcpy(Slot, Text.data(), Count);
    Slot[Count] = 0;
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// What every dataset of the layer publishes; the driver's datasets add their session, text and
// parameters.
const TClassInfo* const OrvanDatasetRegistered =
    TPublish<TOrvanDataset, TDataSet>()
        .Property("OnUpdateRecord", &TOrvanDataset::OnUpdateRecord, &TOrvanDataset::SetOnUpdateRecord)
        .Property("Params", &TOrvanDataset::Params)
        .Register();
} // namespace

} // namespace orvan
