// TCollection and TCollectionItem: ownership, positions, name paths and assignment.
#include "platform/rtl/Collection.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace orvan {

// Keeps an ordered list that owns its items, and lets each item work out its place in that list.
// Add obtains an item from the factory and stores it in FItems as a unique_ptr; Delete, Clear and
// the destructor free it, so the raw pointers from Items and Add carry no ownership. An item
// stores no position but searches FItems for itself, which keeps indexes and name paths right
// after a deletion.
int TCollectionItem::Index() const {
    if (!FCollection) return -1;
    const auto& L = FCollection->FItems;
    const auto It = std::find_if(L.begin(), L.end(), [this](const auto& P) { return P.get() == this; });
    return It == L.end() ? -1 : static_cast<int>(It - L.begin());
}

TPersistent* TCollectionItem::GetOwner() const {
    return FCollection;
}

String TCollectionItem::GetNamePath() const {
    if (!FCollection) return ClassName();
    return Format("%s[%d]", {FCollection->GetNamePath(), Index()});
}

TCollection::TCollection(TPersistent* Owner, TItemFactory Factory)
    : FOwner(Owner), FFactory(std::move(Factory)) {}

TCollection::~TCollection() {
    Clear();
}

TCollectionItem* TCollection::Items(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)].get();
}

TCollectionItem* TCollection::Add() {
    std::unique_ptr<TCollectionItem> Item = FFactory(*this);
    Item->FCollection = this;
    FItems.push_back(std::move(Item));
    return FItems.back().get();
}

void TCollection::Delete(int Index) {
    if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
    FItems.erase(FItems.begin() + Index);
}

void TCollection::Clear() {
    // Popping from the back frees the items last first, an order that clearing the vector in one
    // call would not guarantee.
    while (!FItems.empty())
        FItems.pop_back();
}

void TCollection::Assign(const TPersistent* Source) {
    const auto* Other = dynamic_cast<const TCollection*>(Source);
    if (!Other) {
        TPersistent::Assign(Source);
        return;
    }
    // Self-assignment must stop here, because Clear would free the very items that are about to be
    // copied.
    if (Other == this) return;
    Clear();
    for (const auto& Item : Other->FItems)
        Add()->Assign(Item.get());
}

String TCollection::GetNamePath() const {
    const String OwnerPath = FOwner ? FOwner->GetNamePath() : String();
    // With either part missing the class name stands in for the path.
    if (OwnerPath.empty() || FPropName.empty()) return ClassName();
    return OwnerPath + "." + FPropName;
}

} // namespace orvan
