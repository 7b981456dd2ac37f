// Data sources and data links: the delivery of data events to data-aware controls and the window
// each link keeps over the dataset's record buffers.
#include "platform/db/DataSource.h"

#include <algorithm>

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

// The handlers are dropped first so that detaching the dataset calls no user code on a
// half-destroyed source. The dataset goes before the links: its removal turns the state to
// dsInactive, and the links hear that while they are still connected.
TDataSource::~TDataSource() {
    Destroying();
    FOnStateChange = nullptr;
    FOnDataChange = nullptr;
    // An exception that leaves a destructor ends the program, so a failure here is swallowed and
    // the links are still released below.
    try {
        SetDataSet(nullptr);
    } catch (...) {
    }
    // SetDataSource(nullptr) comes back through RemoveDataLink, which takes the link out of
    // FDataLinks; that is what ends the loop.
    while (!FDataLinks.empty())
        FDataLinks.back()->SetDataSource(nullptr);
}

bool TDataSource::IsLinkedTo(const TDataSet* ADataSet) const {
    return ADataSet && ADataSet->IsLinkedTo(this);
}

void TDataSource::SetDataSet(TDataSet* Value) {
    if (Value == FDataSet)
        return;
    // Tested before anything changes, so a refused dataset leaves the old connection whole. Null
    // is not linked to anything, so disconnecting passes.
    if (IsLinkedTo(Value))
        DatabaseError(SCircularDataLink, this);
    if (FDataSet) {
        RemoveFreeNotification(FDataSet);
        FDataSet->RemoveDataSource(this);
    }
    FDataSet = Value;
    if (Value) {
        FreeNotification(Value);
        Value->AddDataSource(this);
    }
    // The new dataset may already be open, so its state is fetched here instead of waiting for its
    // next event.
    UpdateState();
}

void TDataSource::SetEnabled(bool Value) {
    if (FEnabled == Value)
        return;
    FEnabled = Value;
    UpdateState();
}

void TDataSource::Edit() {
    if (FAutoEdit && FState == dsBrowse && FDataSet)
        FDataSet->Edit();
}

// To the links a disabled source looks the same as a closed dataset: both give dsInactive.
void TDataSource::UpdateState() {
    if (FEnabled && FDataSet)
        SetState(FDataSet->State());
    else
        SetState(dsInactive);
}

void TDataSource::SetState(TDataSetState Value) {
    if (FState == Value)
        return;
    TDataSetState Prior = FState;
    // Stored before the links are told, because they read State() back in their own UpdateState.
    FState = Value;
    NotifyDataLinks(deUpdateState, 0);
    if (!ComponentState().Contains(csDestroying)) {
        if (FOnStateChange)
            FOnStateChange(this);
        // Leaving dsInactive means that data has appeared; the null field stands for the whole
        // record.
        if (Prior == dsInactive && FOnDataChange)
            FOnDataChange(this, nullptr);
    }
}

// Links with a window of several records (grids) hear an event before single-record controls.
void TDataSource::NotifyDataLinks(TDataEvent Event, std::intptr_t Info) {
    // Handlers may add or remove links while the event runs, so the loops walk a copy. Each link
    // is looked up in the live list again before it is touched, and links added meanwhile do not
    // get this event.
    std::vector<TDataLink*> Links = FDataLinks;
    auto Alive = [this](TDataLink* Link) {
        return std::find(FDataLinks.begin(), FDataLinks.end(), Link) != FDataLinks.end();
    };
    for (TDataLink* Link : Links)
        if (Alive(Link) && Link->FBufferCount > 1)
            Link->DataEvent(Event, Info);
    for (TDataLink* Link : Links)
        if (Alive(Link) && Link->FBufferCount <= 1)
            Link->DataEvent(Event, Info);
}

void TDataSource::DataEvent(TDataEvent Event, std::intptr_t Info) {
    // The state goes through UpdateState so that FEnabled counts; the links hear about it only if
    // FState really changes.
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (FState == dsInactive)
        return;
    // Links come before the handlers, so for deUpdateRecord each link's UpdateData has run by the
    // time FOnUpdateData is called.
    NotifyDataLinks(Event, Info);
    switch (Event) {
    case deFieldChange:
        if (FOnDataChange)
            FOnDataChange(this, reinterpret_cast<TField*>(Info));
        break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
        if (FOnDataChange)
            FOnDataChange(this, nullptr);
        break;
    case deUpdateRecord:
        if (FOnUpdateData)
            FOnUpdateData(this);
        break;
    default:
        break;
    }
}

void TDataSource::AddDataLink(TDataLink* Link) {
    FDataLinks.push_back(Link);
    Link->FDataSource = this;
    // Done before the link is activated, because activation fits its window to the dataset's
    // buffer count.
    if (FDataSet)
        FDataSet->UpdateBufferCount();
    Link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* Link) {
    FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), Link), FDataLinks.end());
    // Cleared before UpdateState, so that the link finds no source and turns inactive and not
    // editing.
    Link->FDataSource = nullptr;
    Link->UpdateState();
    if (FDataSet && FDataSet->Active())
        FDataSet->UpdateBufferCount();
}

void TDataSource::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FDataSet)
        SetDataSet(nullptr);
}

// --- TDataLink -----------------------------------------------------------------------------------

TDataLink::TDataLink() = default;

TDataLink::~TDataLink() {
    // The link turns inactive on the way out, but overrides of ActiveChanged and EditingChanged in
    // descendants are no longer reached from here.
    if (FDataSource)
        FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* Value) {
    if (Value == FDataSource)
        return;
    // A source whose dataset is being destroyed is ignored without an error, and the link keeps
    // its present source.
    if (Value && Value->DataSet() && Value->DataSet()->ComponentState().Contains(csDestroying))
        return;
    if (FDataSource)
        FDataSource->RemoveDataLink(this);
    if (Value)
        Value->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const {
    return FDataSource ? FDataSource->DataSet() : nullptr;
}

void TDataLink::SetReadOnly(bool Value) {
    if (FReadOnly == Value)
        return;
    FReadOnly = Value;
    UpdateState();
}

void TDataLink::SetBufferCount(int Value) {
    if (Value < 1)
        Value = 1;
    if (FBufferCount == Value)
        return;
    FBufferCount = Value;
    if (FActive) {
        // Fitted twice: first to the buffers as they are, then again because UpdateBufferCount may
        // have changed their number.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

// Translates from the dataset's buffer index to the window's: active buffer 7 with FFirstRecord 5
// gives 2. In dsSetKey the window is a single row, so the answer is 0.
int TDataLink::ActiveRecord() const {
    if (!FActive)
        return 0;
    if (FDataSource->State() == dsSetKey)
        return 0;
    return DataSet()->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(int Value) {
    if (FActive && FDataSource->State() != dsSetKey)
        DataSet()->FActiveRecord = Value + FFirstRecord;
}

int TDataLink::RecordCount() const {
    if (!FActive)
        return 0;
    if (FDataSource->State() == dsSetKey)
        return 1;
    // With 12 records buffered, FFirstRecord 5 and a window of 10, 7 rows hold data.
    int Count = DataSet()->FRecordCount - FFirstRecord;
    return std::max(0, std::min(Count, FBufferCount));
}

bool TDataLink::Edit() {
    if (!FReadOnly && FDataSource)
        FDataSource->Edit();
    // FEditing follows the state event that the dataset's change sends to this link, so it is read
    // only after the request.
    return FEditing;
}

void TDataLink::UpdateRecord() {
    // While this is set, DataEvent holds back RecordChanged, so writing one value does not make
    // the control reload itself halfway. It has to be reset on an exception too, or the link would
    // stay deaf to changes.
    FUpdating = true;
    try {
        UpdateData();
    } catch (...) {
        FUpdating = false;
        throw;
    }
    FUpdating = false;
}

// Keeps the window over the dataset's buffers: it holds the active record and, where the dataset
// has the records, is full.
void TDataLink::UpdateRange() {
    TDataSet* DS = DataSet();
    // Min and Max bound FFirstRecord so that the active record stays visible. With a window of 5,
    // active record 7 and 10 buffers they are 3 and 5, so a window at 0 moves to 3. If only 8
    // records are loaded, a window at 5 is pulled back to 3.
    int Min = DS->FActiveRecord - FBufferCount + 1;
    if (Min < 0)
        Min = 0;
    int Max = DS->FBufferCount - FBufferCount;
    if (Max < 0)
        Max = 0;
    if (Max > DS->FActiveRecord)
        Max = DS->FActiveRecord;
    if (FFirstRecord < Min)
        FFirstRecord = Min;
    if (FFirstRecord > Max)
        FFirstRecord = Max;
    // Records beyond the end of the window that the window could show: pull it back.
    if (FFirstRecord != 0 && DS->FRecordCount - FFirstRecord < FBufferCount)
        FFirstRecord = std::max(Min, std::max(0, DS->FRecordCount - FBufferCount));
}

void TDataLink::SetActive(bool Value) {
    if (FActive == Value)
        return;
    FActive = Value;
    // The window is settled before ActiveChanged, so that an override can already use ActiveRecord
    // and RecordCount.
    if (Value)
        UpdateRange();
    else
        FFirstRecord = 0;
    ActiveChanged();
}

void TDataLink::SetEditing(bool Value) {
    if (FEditing == Value)
        return;
    FEditing = Value;
    EditingChanged();
}

void TDataLink::UpdateState() {
    // Activity is set before editing, so EditingChanged finds FActive up to date.
    SetActive(FDataSource && FDataSource->State() != dsInactive);
    SetEditing(FDataSource && IsEditMode(FDataSource->State()) && !FReadOnly);
}

void TDataLink::DataEvent(TDataEvent Event, std::intptr_t Info) {
    if (Event == deUpdateState) {
        UpdateState();
        return;
    }
    if (!FActive)
        return;
    switch (Event) {
    case deFieldChange:
    case deRecordChange:
        if (!FUpdating)
            RecordChanged(reinterpret_cast<TField*>(Info));
        break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
        int Count = 0;
        if (FDataSource->State() != dsSetKey) {
            int First = FFirstRecord + static_cast<int>(Info);
            UpdateRange();
            Count = First - FFirstRecord;
        } else {
            // RecordCount is 1 and ActiveRecord 0 in dsSetKey, so the window starts at the first
            // buffer.
            FFirstRecord = 0;
        }
        if (Event == deDataSetChange)
            DataSetChanged();
        else if (Event == deDataSetScroll)
            DataSetScrolled(Count);
        else
            LayoutChanged();
        break;
    }
    case deUpdateRecord:
        UpdateRecord();
        break;
    case deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case deFocusControl:
        FocusControl(reinterpret_cast<TField**>(Info));
        break;
    default:
        OtherEvent(Event, Info);
        break;
    }
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// The initializer runs during static initialization and exists for its side effect, the
// registration. The defaults given for AutoEdit and Enabled match the members' initial values.
const bool DataSourceRegistered = [] {
    TPublish<TDataSource, TComponent>()
        .Property("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit, true)
        .Property("DataSet", &TDataSource::DataSet, &TDataSource::SetDataSet)
        .Property("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled, true)
        .Property("OnStateChange", &TDataSource::OnStateChange, &TDataSource::SetOnStateChange)
        .Property("OnDataChange", &TDataSource::OnDataChange, &TDataSource::SetOnDataChange)
        .Property("OnUpdateData", &TDataSource::OnUpdateData, &TDataSource::SetOnUpdateData)
        .Register();
    return true;
}();
} // namespace

} // namespace orvan
