// TCollection: an owned, ordered list of TCollectionItem objects of one item class, as components
// keep lists of small persistent things (columns, parameters, ...). Streamed as "Prop = < item ... end >".
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TCollection;

// One item; it belongs to its collection, which frees it. Its published properties are registered with
// TPublish like a component's.
class ORVAN_API TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* Collection) : FCollection(Collection) {}
    ~TCollectionItem() override = default;
    TCollection* Collection() const { return FCollection; }
    // Position in the collection, -1 without one.
    int Index() const;
    String GetNamePath() const override;

protected:
    TPersistent* GetOwner() const override;

private:
    friend class TCollection;
    TCollection* FCollection;
};

// Owns its items (freed last first with the collection, or by Delete/Clear). New items come from the
// factory the owner gives, so that the reader can add items of the right class.
class ORVAN_API TCollection : public TPersistent {
public:
    using TItemFactory = std::function<std::unique_ptr<TCollectionItem>(TCollection& Collection)>;
    TCollection(TPersistent* Owner, TItemFactory Factory);
    ~TCollection() override;
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // EListError "List index out of bounds (%d)" outside 0..Count-1.
    TCollectionItem* Items(int Index) const;
    TCollectionItem* Add();
    void Delete(int Index);
    void Clear();
    // From another collection: clears this one, then adds one item per source item, each assigned
    // from its counterpart.
    void Assign(const TPersistent* Source) override;
    String GetNamePath() const override;
    // The collection is the property PropName of its owner (for the name path).
    void SetPropName(const String& Value) { FPropName = Value; }

protected:
    TPersistent* GetOwner() const override { return FOwner; }

private:
    friend class TCollectionItem;
    TPersistent* FOwner;
    TItemFactory FFactory;
    String FPropName;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
};

// A collection of items of class Item (constructed from the collection pointer).
template <class Item> class TOwnedCollection : public TCollection {
public:
    explicit TOwnedCollection(TPersistent* Owner)
        : TCollection(Owner, [](TCollection& C) -> std::unique_ptr<TCollectionItem> {
              return std::make_unique<Item>(&C);
          }) {}
    Item* Items(int Index) const { return static_cast<Item*>(TCollection::Items(Index)); }
    Item* Add() { return static_cast<Item*>(TCollection::Add()); }
};

} // namespace orvan
