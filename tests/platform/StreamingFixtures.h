// Components of the streaming tests: a widget with a published property of every kind (and two
// defined ones), a collection item, a panel that nests the components it owns, a descendant class
// with a property of its own, and a component whose Loaded fails on request. Each keeps a record of
// what the reader did to it, and a count of live widgets shows what a failed read leaves behind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DataModule.h"
#include "platform/rtl/Filer.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

enum TColor : std::uint8_t { clRed, clGreen, clBlue };
using TColors = TSet<TColor>;
template <> struct TEnumNames<TColor> { ORVAN_ENUM_VALUES(TColor, clRed, clGreen, clBlue) };

} // namespace orvan

namespace streamtest {

using namespace orvan;

using TCountEvent = std::function<void(TObject* Sender, int& Count)>;

// Names of the components whose Loaded ran, in order (cleared by each test).
std::vector<String>& LoadedLog();

class TWidgetItem : public TCollectionItem {
public:
    explicit TWidgetItem(TCollection* Collection) : TCollectionItem(Collection) {}
    const String& Label() const { return FLabel; }
    void SetLabel(const String& Value) { FLabel = Value; }
    int Weight() const { return FWeight; }
    void SetWeight(int Value) { FWeight = Value; }

private:
    String FLabel;
    int FWeight = 1;
};

// An owned persistent with published properties of its own ("Font.Size = 12").
class TWidgetFont : public TPersistent {
public:
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    const String& Face() const { return FFace; }
    void SetFace(const String& Value) { FFace = Value; }
    bool Bold() const { return FBold; }
    void SetBold(bool Value) { FBold = Value; }

private:
    int FSize = 10;
    String FFace;
    bool FBold = false;
};

// An owned persistent that stores itself as a binary block "Data" (a count, then length-prefixed
// texts, little-endian), written when it has entries or differs from the ancestor's: the pattern of a
// dataset's stored parameter list.
class TParamBlock : public TPersistent {
public:
    std::vector<String> Entries;
    void DefineProperties(TFiler& Filer) override;
    void ReadBinaryData(TStream& Stream);
    void WriteBinaryData(TStream& Stream) const;
};

class TWidget : public TComponent {
public:
    explicit TWidget(TComponent* AOwner);
    ~TWidget() override;
    static int Live; // widgets in existence

    int Count() const { return FCount; }
    void SetCount(int Value) { FCount = Value; }
    std::uint8_t Small() const { return FSmall; }
    void SetSmall(std::uint8_t Value) { FSmall = Value; }
    std::int64_t Big() const { return FBig; }
    void SetBig(std::int64_t Value) { FBig = Value; }
    std::uint64_t Huge() const { return FHuge; }
    void SetHuge(std::uint64_t Value) { FHuge = Value; }
    double Ratio() const { return FRatio; }
    void SetRatio(double Value) { FRatio = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& Value);
    const UnicodeString& Wide() const { return FWide; }
    void SetWide(const UnicodeString& Value) { FWide = Value; }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TColors Colors() const { return FColors; }
    void SetColors(TColors Value) { FColors = Value; }
    TWidget* Buddy() const { return FBuddy; }
    void SetBuddy(TWidget* Value);
    TComponent* Partner() const { return FPartner; }
    void SetPartner(TComponent* Value);
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }
    const TCountEvent& OnCount() const { return FOnCount; }
    void SetOnCount(TCountEvent Value) { FOnCount = std::move(Value); }
    TStrings* Lines() const { return FLines.get(); }
    TOwnedCollection<TWidgetItem>& Items() { return FItems; }
    TWidgetFont* Font() const { return FFont.get(); }
    TParamBlock* Params() const { return FParams.get(); }
    // Defined properties: "Blob" (binary) and "Extra" (a list of integers).
    TBytes& Blob() { return FBlob; }
    std::vector<std::int64_t>& Extra() { return FExtra; }
    void DefineProperties(TFiler& Filer) override;
    // A widget may sit in a panel (its parent); the module is no parent of its own.
    TComponent* GetParentComponent() const override { return FPanel; }
    void SetParentComponent(TComponent* Value) override;

    // What the reader did.
    int LoadedCalls = 0;
    bool ReadingWhileSet = false; // csReading while Caption was set
    bool LoadingInLoaded = false; // csLoading when Loaded began
    bool ReadingInLoaded = true;  // csReading when Loaded began
    String BuddyInLoaded;         // the link was already resolved when Loaded ran

protected:
    void Loaded() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    int FCount = 7;
    std::uint8_t FSmall = 0;
    std::int64_t FBig = 0;
    std::uint64_t FHuge = 0;
    double FRatio = 0.5;
    bool FEnabled = true;
    String FCaption;
    UnicodeString FWide;
    TColor FColor = clGreen;
    TColors FColors{clRed};
    TWidget* FBuddy = nullptr;
    TComponent* FPartner = nullptr;
    TComponent* FPanel = nullptr;
    TNotifyEvent FOnChange;
    TCountEvent FOnCount;
    std::unique_ptr<TStringList> FLines;
    TOwnedCollection<TWidgetItem> FItems;
    std::unique_ptr<TWidgetFont> FFont = std::make_unique<TWidgetFont>();
    std::unique_ptr<TParamBlock> FParams = std::make_unique<TParamBlock>();
    TBytes FBlob;
    std::vector<std::int64_t> FExtra;
};

// A descendant with a property of its own and another default for Count.
class TGadget : public TWidget {
public:
    explicit TGadget(TComponent* AOwner) : TWidget(AOwner) { SetCount(9); }
    const String& Model() const { return FModel; }
    void SetModel(const String& Value) {
        FModel = Value;
        ModelSetInReadState = InReadState;
    }
    // Wraps the reading of its own properties.
    void ReadState(TReader& Reader) override {
        ++ReadStateCalls;
        InReadState = true;
        TWidget::ReadState(Reader);
        InReadState = false;
    }
    int ReadStateCalls = 0;
    bool ModelSetInReadState = false;

private:
    bool InReadState = false;
    String FModel;
};

// Derived from a registered class without registering itself.
class TUnregisteredGadget : public TGadget {
public:
    using TGadget::TGadget;
};

// A container: the widgets whose parent it is are written nested inside it, as controls in a panel.
class TPanelBox : public TComponent {
public:
    explicit TPanelBox(TComponent* AOwner) : TComponent(AOwner) {}
    void GetChildren(const std::function<void(TComponent* Child)>& Proc, TComponent* Root) override;

protected:
    void Loaded() override;
};

// Its Loaded raises when Fail is set.
class TFragile : public TComponent {
public:
    explicit TFragile(TComponent* AOwner) : TComponent(AOwner) { ++Live; }
    ~TFragile() override { --Live; }
    static int Live;
    bool Fail() const { return FFail; }
    void SetFail(bool Value) { FFail = Value; }

protected:
    void Loaded() override;

private:
    bool FFail = false;
};

} // namespace streamtest
