// OrvanBasDS, index definitions: the ordering a dataset's query promises through its ORDER BY
// clause, as a list of (name, descending) entries with the dataset's field for each.
#pragma once

#include <memory>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TDataSet;
class TField;
class TOrvanIndexDefs;

// One ORDER BY entry. Made through its owner's Add (or with an owner, which then holds it); a
// definition destroyed on its own leaves its owner's list.
class ORVAN_API TOrvanIndexDef : public TObject {
public:
    TOrvanIndexDef(TOrvanIndexDefs* Owner, const String& Name, bool Descending);
    ~TOrvanIndexDef() override;
    TOrvanIndexDef(const TOrvanIndexDef&) = delete;
    TOrvanIndexDef& operator=(const TOrvanIndexDef&) = delete;

    const String& Name() const { return FName; }
    bool Descending() const { return FDescending; }

private:
    friend class TOrvanIndexDefs;
    TOrvanIndexDefs* FOwner;
    String FName;
    bool FDescending;
};

// The entries in ORDER BY order and, parallel to them, the dataset's fields of those names. Owns the
// entries; the fields belong to the dataset. Used from the dataset's thread.
class ORVAN_API TOrvanIndexDefs : public TObject {
public:
    explicit TOrvanIndexDefs(TDataSet* DataSet) : FDataSet(DataSet) {}
    ~TOrvanIndexDefs() override;
    TOrvanIndexDefs(const TOrvanIndexDefs&) = delete;
    TOrvanIndexDefs& operator=(const TOrvanIndexDefs&) = delete;

    // A new entry; with a dataset, its field of that name joins Fields (the dataset raises
    // "Field '%s' not found" when there is none, and then no entry is added).
    TOrvanIndexDef* Add(const String& Name, bool Descending);
    void Clear();
    int GetCount() const { return static_cast<int>(FItems.size()); }
    int Count() const { return GetCount(); }
    TOrvanIndexDef* GetItem(int Index) const;
    TOrvanIndexDef* Items(int Index) const { return GetItem(Index); }
    const std::vector<TField*>& Fields() const { return FFields; }
    TDataSet* DataSet() const { return FDataSet; }

private:
    friend class TOrvanIndexDef;
    TDataSet* FDataSet;
    std::vector<TOrvanIndexDef*> FItems; // owned: freed by Clear and the destructor
    std::vector<TField*> FFields;
    std::vector<std::unique_ptr<TOrvanIndexDef>> FOwned;
};

} // namespace orvan
