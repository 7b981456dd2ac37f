// Field definitions and the making of fields from them.
#include "platform/db/FieldDefs.h"

#include "platform/db/DBConsts.h"
#include "platform/db/DataSet.h"

namespace orvan {

TFieldDef::TFieldDef(TFieldDefs* Owner, const String& Name, TFieldType DataType, int Size, bool Required,
                     int FieldNo)
    : FOwner(Owner), FName(Name), FDataType(DataType), FSize(Size), FFieldNo(FieldNo) {
    SetRequired(Required);
}

void TFieldDef::SetRequired(bool Value) {
    if (Value)
        FAttributes.Include(faRequired);
    else
        FAttributes.Exclude(faRequired);
}

// Found by identity, not by name, so definitions with equal names are told apart. The cost is
// linear, and -1 means that the owner does not hold this definition.
int TFieldDef::Index() const {
    for (int I = 0; I < FOwner->Count(); ++I)
        if (FOwner->Items(I) == this)
            return I;
    return -1;
}

TField* TFieldDef::CreateField(TComponent* Owner) const {
    TField* Field = CreateFieldOfType(FDataType, Owner);
    if (!Field)
        DatabaseErrorFmt(SUnknownFieldType, {FName}, FOwner->DataSet());
    try {
        // Written straight to the member, which passes by SetSize and its CheckSize.
        Field->FSize = FSize;
        if (FDataType == ftBCD || FDataType == ftFMTBcd) {
            if (auto* Bcd = dynamic_cast<TBCDField*>(Field))
                Bcd->SetPrecision(FPrecision);
        }
        if (auto* Float = dynamic_cast<TFloatField*>(Field); Float && FPrecision > 0)
            Float->SetPrecision(FPrecision);
        // The name has to be set before SetDataSet, which uses it to look for a duplicate in the
        // dataset.
        Field->SetFieldName(FName);
        Field->SetRequired(Required());
        Field->FReadOnly = FAttributes.Contains(faReadonly);
        Field->SetDataSet(FOwner->DataSet());
    } catch (...) {
        // The field's destructor also takes it out of the dataset if it had already been added.
        delete Field;
        throw;
    }
    return Field;
}

TFieldDef* TFieldDefs::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        DatabaseError(SFieldIndexError, FDataSet);
    return FItems[static_cast<std::size_t>(Index)].get();
}

TFieldDef* TFieldDefs::AddFieldDef() {
    // Count() is read before the element is added, so the first definition gets number 1. The name
    // is left empty and is not checked here, unlike in Add.
    FItems.push_back(std::make_unique<TFieldDef>(this, String(), ftUnknown, 0, false, Count() + 1));
    return FItems.back().get();
}

void TFieldDefs::Add(const String& Name, TFieldType DataType, int Size, bool Required) {
    if (Name.empty())
        DatabaseError(SFieldNameMissing, FDataSet);
    // IndexOf ignores case, so "Id" and "ID" count as the same name.
    if (IndexOf(Name) >= 0)
        DatabaseErrorFmt(SDuplicateFieldName, {Name}, FDataSet);
    FItems.push_back(std::make_unique<TFieldDef>(this, Name, DataType, Size, Required, Count() + 1));
}

void TFieldDefs::Clear() {
    // The list owns its definitions, so pointers obtained from Items or Find are invalid after
    // this.
    FItems.clear();
}

int TFieldDefs::IndexOf(const String& Name) const {
    for (std::size_t I = 0; I < FItems.size(); ++I)
        if (AnsiSameText(FItems[I]->Name(), Name))
            return static_cast<int>(I);
    return -1;
}

TFieldDef* TFieldDefs::Find(const String& Name) const {
    int I = IndexOf(Name);
    if (I < 0)
        DatabaseErrorFmt(SFieldNotFound, {Name}, FDataSet);
    return FItems[static_cast<std::size_t>(I)].get();
}

void TFieldDefs::Update() {
    // The flag is not set here: until SetUpdated(true) is called, each Update asks the dataset
    // again.
    if (!FUpdated && FDataSet)
        FDataSet->InitFieldDefs();
}

} // namespace orvan
