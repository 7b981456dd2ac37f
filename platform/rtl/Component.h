// The platform's object model: TObject (class names), TPersistent (Assign), and TComponent with its
// ownership tree, names, state flags and the notification protocol that clears non-owning links.
#pragma once

#include <cstdint>
#include <functional>
#include <typeinfo>
#include <vector>

#include "platform/rtl/Export.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TEventHandlers;
class TFiler;
class TReader;
class TWriter;

class ORVAN_API TObject {
public:
    TObject() = default;
    virtual ~TObject() = default;
    // The class's own name without namespace ("TStringList"), derived from the dynamic type.
    virtual String ClassName() const;
    // True when this object is of class T or derived from it.
    template <class T> bool InheritsFrom() const { return dynamic_cast<const T*>(this) != nullptr; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The name TObject::ClassName answers for objects of the type: the class's own name without namespace.
ORVAN_API String ClassNameOf(const std::type_info& Type);

// Objects that can copy themselves from others of compatible class.
class ORVAN_API TPersistent : public TObject {
public:
    // Copies Source into this object: the base asks Source->AssignTo(this); when no class knows how,
    // raises EConvertError "Cannot assign a <Source class> to a <this class>" (Source null: "nil").
    virtual void Assign(const TPersistent* Source);
    // Name of the object as the designer shows it: the owner's path, a dot and the name, where known.
    virtual String GetNamePath() const;

    // Declares the properties this object streams besides its published ones (Filer.h): each
    // DefineProperty/DefineBinaryProperty call names one, with its read and write procedures and
    // whether there is anything to write (compared with Filer.Ancestor() when there is one). The base
    // declares none; overrides call the base first.
    virtual void DefineProperties(TFiler& Filer) { (void)Filer; }

protected:
    virtual void AssignTo(TPersistent* Dest) const;
    virtual TPersistent* GetOwner() const { return nullptr; }
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

enum TComponentStateItem : std::uint8_t {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csFreeNotification,
    csInline,
    csDesignInstance
};
using TComponentState = TSet<TComponentStateItem>;

enum TOperation : std::uint8_t { opInsert, opRemove };

// A component owns the components it was created with as owner and deletes them, last first, when it
// is destroyed. Other links between components are plain pointers; a component that keeps one calls
// FreeNotification on the target and clears the pointer in Notification(target, opRemove).
// Components are used from one thread at a time (normally the main thread) and are not copyable.
class ORVAN_API TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    // EListError "List index out of bounds (%d)" outside 0..ComponentCount-1.
    TComponent* Components(int Index) const;
    // Position in the owner's list, -1 without owner.
    int ComponentIndex() const;
    // Owned component by name (case-insensitive), nullptr when none.
    TComponent* FindComponent(const String& AName) const;

    const String& Name() const { return FName; }
    // An empty name or a valid identifier unique among the owner's components (case-insensitive);
    // otherwise EComponentError "Component name \"%s\" is not a valid identifier" or
    // "A component named %s already exists".
    virtual void SetName(const String& NewName);
    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t Value) { FTag = Value; }
    TComponentState ComponentState() const { return FComponentState; }

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Asks to be told (Notification opRemove) when AComponent is destroyed; mutual, so that AComponent
    // is told as well when this one goes first.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Marks the beginning of destruction (csDestroying) and tells the owned components. Destructors of
    // derived classes that must act while their own members still exist call it first; it is idempotent.
    virtual void Destroying();

    // Design-time flag for this component and, with SetChildren, every owned one (the designer's and
    // the tests' way to put a component into design mode).
    void SetDesigning(bool Value, bool SetChildren = true);
    // Streaming brackets, as the form reader drives them: BeginLoading sets csLoading and csReading on
    // this component and its owned ones; EndLoading clears csReading and calls Loaded on each of them
    // (owned components first), which clears csLoading.
    void BeginLoading();
    void EndLoading();

    String GetNamePath() const override;

    // Streaming (Filer.h). ReadState reads this component's properties and nested components from the
    // reader's current object (the base: Reader.ReadData(this)); WriteState writes them (the base:
    // Writer.WriteData(this)). GetChildren hands the writer the components to write nested inside
    // this one when Root is written; the base hands none (a data module hands its owned components).
    virtual void ReadState(TReader& Reader);
    virtual void WriteState(TWriter& Writer);
    virtual void GetChildren(const std::function<void(TComponent* Child)>& Proc, TComponent* Root);
    // The component this one is nested in when its root is streamed (a control's parent); the reader
    // sets it to the enclosing component of the text, the root for the root's own children. The base
    // keeps none.
    virtual TComponent* GetParentComponent() const { return nullptr; }
    virtual void SetParentComponent(TComponent* Value) { (void)Value; }
    // The handlers (TypInfo.h) that streamed events of the components read into this root are bound
    // to by name; a root that offers some (a data module) answers its table, the base none.
    virtual TEventHandlers* EventHandlers() { return nullptr; }

protected:
    // Called on the owner (and by it on every owned component) when a component is inserted or removed,
    // and on free-notification partners when one of them is destroyed.
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // After loading from a stream; the base clears csLoading. Overrides call the base first.
    virtual void Loaded();
    TPersistent* GetOwner() const override { return FOwner; }
    void SetComponentState(TComponentStateItem Item, bool On);

private:
    // The reader sets the loading states and calls Loaded once per component it read.
    friend class TReader;
    void ValidateRename(TComponent* AComponent, const String& CurName, const String& NewName) const;
    void RemoveNotification(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    String FName;
    std::intptr_t FTag = 0;
    TComponentState FComponentState;
    std::vector<TComponent*> FComponents;   // owned
    std::vector<TComponent*> FFreeNotifies; // not owned; each partner lists us too
};

} // namespace orvan
