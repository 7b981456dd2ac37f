// Field definitions: what a dataset's cursor offers (name, type, size, field number), from which the
// dynamic fields are made and against which persistent fields are bound at open.
#pragma once

#include <memory>
#include <vector>

#include "platform/db/DBCommon.h"

namespace orvan {

class TFieldDefs;

enum TFieldAttribute : std::uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;

class ORVAN_API TFieldDef : public TPersistent {
public:
    TFieldDef(TFieldDefs* Owner, const String& Name, TFieldType DataType, int Size, bool Required, int FieldNo);

    const String& Name() const { return FName; }
    void SetName(const String& Value) { FName = Value; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType Value) { FDataType = Value; }
    int Size() const { return FSize; }
    void SetSize(int Value) { FSize = Value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value) { FPrecision = Value; }
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int Value) { FFieldNo = Value; }
    TFieldAttributes Attributes() const { return FAttributes; }
    void SetAttributes(TFieldAttributes Value) { FAttributes = Value; }
    bool Required() const { return FAttributes.Contains(faRequired); }
    void SetRequired(bool Value);
    int Index() const;
    // A field of the definition's class, named, typed and sized after it, added to DataSet's fields.
    TField* CreateField(TComponent* Owner) const;

private:
    TFieldDefs* FOwner;
    String FName;
    TFieldType FDataType;
    int FSize;
    int FPrecision = 0;
    int FFieldNo;
    TFieldAttributes FAttributes;
};

class ORVAN_API TFieldDefs {
public:
    explicit TFieldDefs(TDataSet* ADataSet) : FDataSet(ADataSet) {}
    TDataSet* DataSet() const { return FDataSet; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TFieldDef* Items(int Index) const;
    TFieldDef* operator[](int Index) const { return Items(Index); }
    // Field numbers count from 1 in order of addition.
    TFieldDef* AddFieldDef();
    void Add(const String& Name, TFieldType DataType, int Size = 0, bool Required = false);
    void Clear();
    int IndexOf(const String& Name) const;
    TFieldDef* Find(const String& Name) const; // "Field '%s' not found" when missing
    // Asks the dataset for its definitions unless they are up to date.
    void Update();
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }

private:
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
    bool FUpdated = false;
};

} // namespace orvan
