// Index definitions and the search of an index for a list of fields.
#include "platform/db/IndexDefs.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"

namespace orvan {

namespace {
// Cuts at each ';', trims the pieces and drops blank ones: "Name; ;City;" gives "Name" and "City",
// and an empty string gives an empty list. The order is kept, because GetIndexForFields compares
// position by position.
std::vector<String> SplitFields(const String& Fields) {
    std::vector<String> Result;
    std::size_t Pos = 0;
    // Pos may equal the size after a trailing ';', where substr still yields an empty piece. The
    // last piece moves Pos to size + 1, which ends the loop.
    while (Pos <= Fields.size()) {
        std::size_t End = Fields.find(';', Pos);
        if (End == String::npos)
            End = Fields.size();
        String Name = Trim(std::string_view(Fields).substr(Pos, End - Pos));
        if (!Name.empty())
            Result.push_back(Name);
        Pos = End + 1;
    }
    return Result;
}
} // namespace

TIndexDef::TIndexDef(TIndexDefs* Owner, const String& Name, const String& Fields, TIndexOptions Options)
    : FOwner(Owner), FName(Name), FFields(Fields), FOptions(Options) {}

// FOwner is left alone, so a copy stays with the list that created it.
void TIndexDef::Assign(const TPersistent* Source) {
    if (const auto* D = dynamic_cast<const TIndexDef*>(Source)) {
        FName = D->FName;
        FFields = D->FFields;
        FOptions = D->FOptions;
        FDescFields = D->FDescFields;
        FCaseInsFields = D->FCaseInsFields;
        FExpression = D->FExpression;
        FSource = D->FSource;
        FGroupingLevel = D->FGroupingLevel;
        return;
    }
    TPersistent::Assign(Source);
}

TIndexDef* TIndexDefs::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)].get();
}

// Skips the duplicate check of Add, since the definition starts unnamed and the caller fills it
// in. The list keeps ownership. Growing the list moves only the unique_ptrs, so the returned
// pointer holds until the definitions are cleared.
TIndexDef* TIndexDefs::AddIndexDef() {
    FItems.push_back(std::make_unique<TIndexDef>(this, String(), String(), TIndexOptions{}));
    return FItems.back().get();
}

TIndexDef* TIndexDefs::Add(const String& Name, const String& Fields, TIndexOptions Options) {
    // Unnamed definitions are exempt, so several of them can stand in one list.
    if (!Name.empty() && IndexOf(Name) >= 0)
        DatabaseErrorFmt(SDuplicateIndexName, {Name}, FDataSet);
    FItems.push_back(std::make_unique<TIndexDef>(this, Name, Fields, Options));
    return FItems.back().get();
}

int TIndexDefs::IndexOf(const String& Name) const {
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (AnsiSameText(FItems[I]->Name(), Name))
            return static_cast<int>(I);
    return -1;
}

TIndexDef* TIndexDefs::Find(const String& Name) const {
    int I = IndexOf(Name);
    if (I < 0)
        DatabaseErrorFmt(SIndexNotFound, {Name}, FDataSet);
    return FItems[static_cast<std::size_t>(I)].get();
}

TIndexDef* TIndexDefs::GetIndexForFields(const String& Fields, bool CaseInsensitive) const {
    std::vector<String> Want = SplitFields(Fields);
    if (Want.empty())
        return nullptr;
    // The first match in list order wins. Wanting "City;Name" accepts an index on "city;name;Zip",
    // but not one on "Name;City" or on "City" alone.
    for (const auto& Def : FItems) {
        if (Def->Options().Contains(ixExpression))
            continue;
        // The test works one way only: a search without CaseInsensitive also accepts an index
        // marked ixCaseInsensitive.
        if (CaseInsensitive && !Def->Options().Contains(ixCaseInsensitive))
            continue;
        std::vector<String> Have = SplitFields(Def->Fields());
        // This also keeps Have[I] in range in the comparison below.
        if (Have.size() < Want.size())
            continue;
        bool Match = true;
        for (std::size_t I = 0; I < Want.size() && Match; ++I)
            Match = AnsiSameText(Have[I], Want[I]);
        if (Match)
            return Def.get();
    }
    return nullptr;
}

TIndexDef* TIndexDefs::FindIndexForFields(const String& Fields) const {
    TIndexDef* Def = GetIndexForFields(Fields, false);
    if (!Def)
        DatabaseErrorFmt(SIndexNotFound, {Fields}, FDataSet);
    return Def;
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
    // Clear would destroy the very definitions about to be copied.
    if (&Source == this)
        return;
    Clear();
    for (int I = 0; I < Source.Count(); ++I)
        AddIndexDef()->Assign(Source.Items(I));
}

void TIndexDefs::Update() {
    if (FUpdated)
        return;
    if (FUpdater)
        FUpdater(*this);
    // Set after the updater has run, so one that throws leaves the flag false and the next Update
    // tries again.
    FUpdated = true;
}

} // namespace orvan
