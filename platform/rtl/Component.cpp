// TObject, TPersistent and TComponent: class names from the dynamic type, Assign's double dispatch,
// and the component tree with its notification protocol.
#include "platform/rtl/Component.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace orvan {

String TObject::ClassName() const {
    return ClassNameOf(typeid(*this));
}

String ClassNameOf(const std::type_info& Type) {
    const char* Mangled = Type.name();
    int Status = 0;
    std::unique_ptr<char, void (*)(void*)> Demangled(abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status),
                                                     std::free);
    String Name = (Status == 0 && Demangled) ? String(Demangled.get()) : String(Mangled);
    // The class's own name: drop namespaces, keep template arguments.
    const std::size_t Tpl = Name.find('<');
    const std::size_t Colon = Name.rfind("::", Tpl);
    if (Colon != String::npos) Name.erase(0, Colon + 2);
    return Name;
}

// --- TPersistent ----------------------------------------------------------------------------------------

void TPersistent::Assign(const TPersistent* Source) {
    if (Source != nullptr) {
        Source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) const {
    Dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* Source) const {
    const String SourceName = Source ? Source->ClassName() : String("nil");
    throw EConvertError(Format("Cannot assign a %s to a %s", {SourceName, ClassName()}));
}

String TPersistent::GetNamePath() const {
    const TPersistent* Owner = GetOwner();
    const String OwnerPath = Owner ? Owner->GetNamePath() : String();
    return OwnerPath;
}

// --- TComponent ---------------------------------------------------------------------------------------

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Tell every partner that asked to hear of our end; each removes us from its own list in turn.
    while (!FFreeNotifies.empty()) {
        TComponent* Partner = FFreeNotifies.back();
        FFreeNotifies.pop_back();
        Partner->RemoveNotification(this);
        Partner->Notification(this, opRemove);
    }
    // Owned components go last first; each one's destructor takes itself out of our list.
    while (!FComponents.empty()) {
        TComponent* Child = FComponents.back();
        delete Child;
        // A child that removed itself from its owner during its destructor is gone from the list; make
        // sure a misbehaving one cannot make this loop spin.
        if (!FComponents.empty() && FComponents.back() == Child) FComponents.pop_back();
    }
    if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FComponents[static_cast<std::size_t>(Index)];
}

int TComponent::ComponentIndex() const {
    if (!FOwner) return -1;
    const auto& L = FOwner->FComponents;
    const auto It = std::find(L.begin(), L.end(), this);
    return It == L.end() ? -1 : static_cast<int>(It - L.begin());
}

TComponent* TComponent::FindComponent(const String& AName) const {
    if (AName.empty()) return nullptr;
    for (TComponent* C : FComponents)
        if (SameText(C->FName, AName)) return C;
    return nullptr;
}

void TComponent::ValidateRename(TComponent* AComponent, const String& CurName, const String& NewName) const {
    if (NewName.empty() || SameText(CurName, NewName)) return;
    TComponent* Existing = FindComponent(NewName);
    if (Existing && Existing != AComponent)
        throw EComponentError(Format("A component named %s already exists", {NewName}));
}

void TComponent::SetName(const String& NewName) {
    if (FName == NewName) return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError(Format("Component name \"%s\" is not a valid identifier", {NewName}));
    if (FOwner) FOwner->ValidateRename(this, FName, NewName);
    FName = NewName;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner == this) return;
    // Validate before leaving the old owner: a refused component must stay owned, or nobody frees it.
    ValidateRename(AComponent, String(), AComponent->FName);
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this) return;
    Notification(AComponent, opRemove);
    const auto It = std::find(FComponents.begin(), FComponents.end(), AComponent);
    if (It != FComponents.end()) FComponents.erase(It);
    AComponent->FOwner = nullptr;
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
    // Pass it on to the owned components, last first: any of them may hold a link to AComponent. The list
    // may shrink while it is walked (a notified component may free another).
    for (std::size_t I = FComponents.size(); I > 0; --I) {
        if (I - 1 >= FComponents.size()) continue;
        TComponent* C = FComponents[I - 1];
        C->Notification(AComponent, Operation);
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    // Partners within one owner need no entry: the owner's notification reaches all of its components.
    if (FOwner && AComponent->FOwner == FOwner) return;
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
        FFreeNotifies.push_back(AComponent);
        AComponent->FreeNotification(this);
    }
    FComponentState.Include(csFreeNotification);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
    const auto It = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
    if (It != FFreeNotifies.end()) FFreeNotifies.erase(It);
    if (FFreeNotifies.empty()) FComponentState.Exclude(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    RemoveNotification(AComponent);
    AComponent->RemoveNotification(this);
}

void TComponent::Destroying() {
    if (FComponentState.Contains(csDestroying)) return;
    FComponentState.Include(csDestroying);
    for (TComponent* C : FComponents)
        C->Destroying();
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
    SetComponentState(csDesigning, Value);
    if (SetChildren)
        for (TComponent* C : FComponents)
            C->SetDesigning(Value, true);
}

void TComponent::BeginLoading() {
    FComponentState.Include(csLoading).Include(csReading);
    for (TComponent* C : FComponents)
        C->BeginLoading();
}

void TComponent::EndLoading() {
    // Owned components first, as the reader fixes up a form's children before the form itself. A copy,
    // because Loaded handlers may create or free components.
    const std::vector<TComponent*> Children = FComponents;
    for (TComponent* C : Children)
        if (std::find(FComponents.begin(), FComponents.end(), C) != FComponents.end()) C->EndLoading();
    if (!FComponentState.Contains(csLoading) && !FComponentState.Contains(csReading)) return;
    FComponentState.Exclude(csReading);
    Loaded();
}

void TComponent::Loaded() {
    FComponentState.Exclude(csLoading);
}

void TComponent::SetComponentState(TComponentStateItem Item, bool On) {
    if (On) {
        FComponentState.Include(Item);
    } else {
        FComponentState.Exclude(Item);
    }
}

String TComponent::GetNamePath() const {
    return FName;
}

} // namespace orvan
