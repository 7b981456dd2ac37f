// OrvanBasDS, index definitions (see OrvanIndexDefs.h).
#include "dataset/OrvanIndexDefs.h"

#include <algorithm>

#include "platform/db/DataSet.h"

namespace orvan {

TOrvanIndexDef::TOrvanIndexDef(TOrvanIndexDefs* Owner, const String& Name, bool Descending)
    : FOwner(Owner), FName(Name), FDescending(Descending) {
    if (FOwner)
        FOwner->FItems.push_back(this);
}

TOrvanIndexDef::~TOrvanIndexDef() {
    if (!FOwner)
        return;
    auto& Items = FOwner->FItems;
    auto It = std::find(Items.begin(), Items.end(), this);
    if (It != Items.end()) {
        const auto Index = It - Items.begin();
        Items.erase(It);
        if (Index < static_cast<std::ptrdiff_t>(FOwner->FFields.size()))
            FOwner->FFields.erase(FOwner->FFields.begin() + Index);
    }
}

TOrvanIndexDefs::~TOrvanIndexDefs() {
    Clear();
}

TOrvanIndexDef* TOrvanIndexDefs::Add(const String& Name, bool Descending) {
    // The field first: an unknown name raises before any entry exists, so Items and Fields stay parallel.
    TField* Field = FDataSet ? FDataSet->FieldByName(Name) : nullptr;
    auto Def = std::make_unique<TOrvanIndexDef>(this, Name, Descending);
    if (FDataSet)
        FFields.push_back(Field);
    FOwned.push_back(std::move(Def));
    return FOwned.back().get();
}

void TOrvanIndexDefs::Clear() {
    FFields.clear();
    // Each entry leaves FItems in its destructor.
    for (auto& Def : FOwned)
        Def->FOwner = nullptr;
    FOwned.clear();
    FItems.clear();
}

TOrvanIndexDef* TOrvanIndexDefs::GetItem(int Index) const {
    return Index >= 0 && Index < GetCount() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
}

} // namespace orvan
