// Index definitions: named orderings over ';'-separated field lists, as a dataset describes the
// indexes it can use for ordering and key searches.
#pragma once

#include <memory>
#include <vector>

#include "platform/db/DBCommon.h"

namespace orvan {

enum TIndexOption : std::uint8_t {
    ixPrimary,
    ixUnique,
    ixDescending,
    ixCaseInsensitive,
    ixExpression,
    ixNonMaintained
};
using TIndexOptions = TSet<TIndexOption>;

class TIndexDefs;

class ORVAN_API TIndexDef : public TPersistent {
public:
    TIndexDef(TIndexDefs* Owner, const String& Name, const String& Fields, TIndexOptions Options);

    const String& Name() const { return FName; }
    void SetName(const String& Value) { FName = Value; }
    const String& Fields() const { return FFields; }
    void SetFields(const String& Value) { FFields = Value; }
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions Value) { FOptions = Value; }
    const String& DescFields() const { return FDescFields; }
    void SetDescFields(const String& Value) { FDescFields = Value; }
    const String& CaseInsFields() const { return FCaseInsFields; }
    void SetCaseInsFields(const String& Value) { FCaseInsFields = Value; }
    const String& Expression() const { return FExpression; }
    void SetExpression(const String& Value) { FExpression = Value; }
    const String& Source() const { return FSource; }
    void SetSource(const String& Value) { FSource = Value; }
    int GroupingLevel() const { return FGroupingLevel; }
    void SetGroupingLevel(int Value) { FGroupingLevel = Value; }
    void Assign(const TPersistent* Source) override;

private:
    TIndexDefs* FOwner;
    String FName;
    String FFields;
    TIndexOptions FOptions;
    String FDescFields;
    String FCaseInsFields;
    String FExpression;
    String FSource;
    int FGroupingLevel = 0;
};

// Owns its definitions. Update asks the dataset (through the updater given) to rebuild the list.
class ORVAN_API TIndexDefs {
public:
    explicit TIndexDefs(TDataSet* ADataSet = nullptr) : FDataSet(ADataSet) {}
    TDataSet* DataSet() const { return FDataSet; }
    int Count() const { return static_cast<int>(FItems.size()); }
    TIndexDef* Items(int Index) const; // "List index out of bounds (%d)"
    TIndexDef* operator[](int Index) const { return Items(Index); }
    TIndexDef* AddIndexDef();
    // "Duplicate index name '%s'" for a name already defined.
    TIndexDef* Add(const String& Name, const String& Fields, TIndexOptions Options);
    void Clear() { FItems.clear(); }
    int IndexOf(const String& Name) const;
    TIndexDef* Find(const String& Name) const; // "Index '%s' not found"
    // The index whose leading fields are Fields (compared case-insensitively, ';'-separated; with
    // CaseInsensitive only an index marked so); nullptr / "Index '%s' not found" when none.
    TIndexDef* GetIndexForFields(const String& Fields, bool CaseInsensitive) const;
    TIndexDef* FindIndexForFields(const String& Fields) const;
    void Assign(const TIndexDefs& Source);
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool Value) { FUpdated = Value; }
    void SetUpdater(std::function<void(TIndexDefs&)> Updater) { FUpdater = std::move(Updater); }
    void Update();

private:
    TDataSet* FDataSet;
    std::vector<std::unique_ptr<TIndexDef>> FItems;
    bool FUpdated = false;
    std::function<void(TIndexDefs&)> FUpdater;
};

} // namespace orvan
