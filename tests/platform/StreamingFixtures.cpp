// The streaming tests' components and their registration (see StreamingFixtures.h).
#include "tests/platform/StreamingFixtures.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

namespace streamtest {

// A static inside the function is created on first use, so the log is ready whichever file calls
// it first. It is never emptied here; a test that compares it has to clear it first.
std::vector<String>& LoadedLog() {
    static std::vector<String> Log;
    return Log;
}

int TWidget::Live = 0;
int TFragile::Live = 0;

// The collection is given this widget as its owner, which lets an item's path lead back to the
// widget, as in W.Items[0].
TWidget::TWidget(TComponent* AOwner)
    : TComponent(AOwner), FLines(std::make_unique<TStringList>()), FItems(this) {
    ++Live;
}

TWidget::~TWidget() {
    --Live;
}

void TWidget::SetCaption(const String& Value) {
    FCaption = Value;
    // Sampled after each assignment, so the flag tells about the latest one only: a later
    // SetCaption from a test overwrites what the reader left.
    ReadingWhileSet = ComponentState().Contains(csReading);
}

// FreeNotification asks Value to report its destruction, on which Notification clears the pointer.
// Without it the link would dangle once the other widget is freed. A null Value just drops the
// link.
void TWidget::SetBuddy(TWidget* Value) {
    FBuddy = Value;
    if (Value) FreeNotification(Value);
}

void TWidget::SetPartner(TComponent* Value) {
    FPartner = Value;
    if (Value) FreeNotification(Value);
}

void TWidget::SetParentComponent(TComponent* Value) {
    // The cast gives null for a parent that is not a panel, such as the data module, so such a
    // widget counts as having no parent.
    FPanel = dynamic_cast<TPanelBox*>(Value);
    if (FPanel) FreeNotification(FPanel);
}

void TWidget::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    // The tests are independent and not an else chain, because one component can be buddy and
    // partner at once and both links must then be cleared.
    if (Operation == opRemove) {
        if (AComponent == FBuddy) FBuddy = nullptr;
        if (AComponent == FPartner) FPartner = nullptr;
        if (AComponent == FPanel) FPanel = nullptr;
    }
}

void TWidget::DefineProperties(TFiler& Filer) {
    TComponent::DefineProperties(Filer);
    // Null when there is no ancestor or it is not a TWidget. In that case the data is written
    // whenever it is not empty.
    const auto* Ancestor = dynamic_cast<const TWidget*>(Filer.Ancestor());
    // With an ancestor, the block is written when it differs, even if it is empty: an ancestor
    // with {1} and a widget with nothing must store an empty block, or reading would leave the
    // inherited {1} in place.
    Filer.DefineBinaryProperty(
        "Blob",
        [this](TStream& S) {
            // Sizing the buffer to the stream replaces the old contents, and an empty block leaves
            // it empty without a read.
            FBlob.assign(static_cast<std::size_t>(S.Size()), 0);
            if (!FBlob.empty()) S.ReadBuffer(FBlob.data(), static_cast<std::int64_t>(FBlob.size()));
        },
        [this](TStream& S) {
            if (!FBlob.empty()) S.WriteBuffer(FBlob.data(), static_cast<std::int64_t>(FBlob.size()));
        },
        Ancestor ? Ancestor->FBlob != FBlob : !FBlob.empty());
    Filer.DefineProperty(
        "Extra",
        [this](TReader& R) {
            // The list replaces earlier values instead of adding to them. An element of the wrong
            // type raises from ReadInteger, and the values read before it stay in FExtra.
            FExtra.clear();
            R.ReadListBegin();
            while (!R.EndOfList())
                FExtra.push_back(R.ReadInteger());
            R.ReadListEnd();
        },
        [this](TWriter& W) {
            W.WriteListBegin();
            for (std::int64_t V : FExtra)
                W.WriteInteger(V);
            W.WriteListEnd();
        },
        Ancestor ? Ancestor->FExtra != FExtra : !FExtra.empty());
}

void TParamBlock::DefineProperties(TFiler& Filer) {
    TPersistent::DefineProperties(Filer);
    const auto* Ancestor = dynamic_cast<const TParamBlock*>(Filer.Ancestor());
    // The same rule as for the widget's blob: compare with the ancestor if there is one, otherwise
    // write only when there are entries.
    Filer.DefineBinaryProperty(
        "Data", [this](TStream& S) { ReadBinaryData(S); }, [this](TStream& S) { WriteBinaryData(S); },
        Ancestor ? Ancestor->Entries != Entries : !Entries.empty());
}

void TParamBlock::ReadBinaryData(TStream& Stream) {
    std::int32_t Count = 0;
    Stream.ReadBuffer(&Count, 4);
    // Each entry takes at least its four length bytes, so a count larger than the stream cannot be
    // right. This turns away a negative or huge count before the loop starts.
    if (Count < 0 || Count > Stream.Size()) throw EReadError("Invalid parameter block");
    // Entries are gathered here and moved into place at the end, so a block that fails halfway
    // leaves the old ones untouched.
    std::vector<String> Read;
    for (std::int32_t I = 0; I < Count; ++I) {
        std::int32_t Length = 0;
        Stream.ReadBuffer(&Length, 4);
        // Checked against the bytes still left before the string is allocated. A block with the
        // one entry "ab" has 4 + 4 + 2 = 10 bytes; after its length the position is 8, so 2 is
        // accepted and 3 is refused.
        if (Length < 0 || Length > Stream.Size() - Stream.Position())
            throw EReadError("Invalid parameter block");
        String Text(static_cast<std::size_t>(Length), '\0');
        if (Length > 0) Stream.ReadBuffer(Text.data(), Length);
        Read.push_back(Text);
    }
    Entries = std::move(Read);
}

// Must mirror ReadBinaryData field by field: a 4-byte count, then a 4-byte length and the bytes
// for each entry, with no terminator. An empty list still writes its count of 0.
void TParamBlock::WriteBinaryData(TStream& Stream) const {
    const auto Count = static_cast<std::int32_t>(Entries.size());
    Stream.WriteBuffer(&Count, 4);
    for (const String& E : Entries) {
        const auto Length = static_cast<std::int32_t>(E.size());
        Stream.WriteBuffer(&Length, 4);
        Stream.WriteBuffer(E.data(), Length);
    }
}

// The state is recorded before the inherited Loaded is called, so the flags show how things stood
// on entry, whatever that call changes.
void TWidget::Loaded() {
    LoadingInLoaded = ComponentState().Contains(csLoading);
    ReadingInLoaded = ComponentState().Contains(csReading);
    // The name is copied rather than the pointer kept, so a test can still check it after the
    // buddy is gone.
    BuddyInLoaded = FBuddy ? FBuddy->Name() : String();
    TComponent::Loaded();
    ++LoadedCalls;
    LoadedLog().push_back(Name());
}

void TPanelBox::GetChildren(const std::function<void(TComponent* Child)>& Proc, TComponent* Root) {
    // Walks the components of Root, since the panel is the parent of its widgets but need not own
    // them. With a null Root nothing is reported.
    for (int I = 0; Root && I < Root->ComponentCount(); ++I)
        if (Root->Components(I)->GetParentComponent() == this) Proc(Root->Components(I));
}

void TPanelBox::Loaded() {
    TComponent::Loaded();
    LoadedLog().push_back(Name());
}

void TFragile::Loaded() {
    TComponent::Loaded();
    // Logged before the throw, so the component that fails appears in the log as the last entry.
    LoadedLog().push_back(Name());
    if (FFail) throw EInvalidOperation("the fragile component refuses to load");
}

namespace {
// The lambda runs during static initialization, which has the classes registered before any test
// reads a text. The constant exists only to make it run.
const bool Registered = [] {
    TPublish<TWidgetItem>()
        .Property("Label", &TWidgetItem::Label, &TWidgetItem::SetLabel)
        .Property("Weight", &TWidgetItem::Weight, &TWidgetItem::SetWeight, 1)
        .Register();
    // The last argument is the property's default and has to equal the value a new object starts
    // with, as 10 does for FSize. Change the two together.
    TPublish<TWidgetFont>()
        .Property("Size", &TWidgetFont::Size, &TWidgetFont::SetSize, 10)
        .Property("Face", &TWidgetFont::Face, &TWidgetFont::SetFace)
        .Property("Bold", &TWidgetFont::Bold, &TWidgetFont::SetBold, false)
        .Register();
    // Lines, Items, Font and Params have a getter only: the reader fills the object the widget
    // already owns and never replaces it. Blob and Extra are absent because DefineProperties
    // handles them.
    TPublish<TWidget, TComponent>()
        .Property("Count", &TWidget::Count, &TWidget::SetCount, 7)
        .Property("Small", &TWidget::Small, &TWidget::SetSmall)
        .Property("Big", &TWidget::Big, &TWidget::SetBig, 0)
        .Property("Huge", &TWidget::Huge, &TWidget::SetHuge, 0u)
        .Property("Ratio", &TWidget::Ratio, &TWidget::SetRatio, 0.5)
        .Property("Enabled", &TWidget::Enabled, &TWidget::SetEnabled, true)
        .Property("Caption", &TWidget::Caption, &TWidget::SetCaption)
        .Property("Wide", &TWidget::Wide, &TWidget::SetWide)
        .Property("Color", &TWidget::Color, &TWidget::SetColor, clGreen)
        .Property("Colors", &TWidget::Colors, &TWidget::SetColors, TColors{clRed})
        .Property("Buddy", &TWidget::Buddy, &TWidget::SetBuddy)
        .Property("Partner", &TWidget::Partner, &TWidget::SetPartner)
        .Property("OnChange", &TWidget::OnChange, &TWidget::SetOnChange)
        .Property("OnCount", &TWidget::OnCount, &TWidget::SetOnCount)
        .Property("Lines", &TWidget::Lines)
        .Property("Items", &TWidget::Items)
        .Property("Font", &TWidget::Font)
        .Property("Params", &TWidget::Params)
        .Register();
    // Count is published again with the default 9, matching the SetCount(9) in the gadget's
    // constructor; the inherited default of 7 would not fit.
    TPublish<TGadget, TWidget>()
        .Property("Count", &TWidget::Count, &TWidget::SetCount, 9)
        .Property("Model", &TGadget::Model, &TGadget::SetModel)
        .Register();
    RegisterClass<TPanelBox, TComponent>();
    TPublish<TFragile, TComponent>().Property("Fail", &TFragile::Fail, &TFragile::SetFail, false).Register();
    return true;
}();
} // namespace

} // namespace streamtest
