// Published properties: what a class streams, registered once per class with TPublish and inherited
// by the classes derived from it; the registry behind RegisterClass/FindClass; enumeration names; and
// the event-handler tables through which streamed events are bound by name.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Set.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TReader;
class TWriter;

// --- enumerations -----------------------------------------------------------------------------------

// The value names of one enumeration, in ordinal order. Names compare without regard to case when read.
class ORVAN_API TEnumType {
public:
    // Names: the value names separated by commas, as the ORVAN_ENUM_NAMES macro hands them over.
    TEnumType(const char* TypeName, const char* Names);
    const String& Name() const { return FName; }
    int Count() const { return static_cast<int>(FNames.size()); }
    // Empty outside 0..Count-1.
    String ValueName(int Ordinal) const;
    // -1 for a name that is not one of the values.
    int Ordinal(std::string_view ValueName) const;

private:
    String FName;
    std::vector<String> FNames;
};

// Specialised by ORVAN_ENUM_NAMES for every enumeration a published property (or set) uses.
template <class E> struct TEnumNames;

namespace detail {
template <class E, std::size_t N> constexpr bool EnumOrdinalsFollowOn(const E (&Values)[N]) {
    for (std::size_t I = 0; I < N; ++I)
        if (static_cast<std::size_t>(Values[I]) != I) return false;
    return true;
}
} // namespace detail

// ORVAN_ENUM_NAMES(TAsaServerType, stClient, stServer, stWorkgroup) inside namespace orvan: the value
// names are the enumerators' own spellings, checked by the compiler to be the enumeration's values
// 0, 1, 2, ... in order. In a header, where several files share the names, write the specialisation
// out with the members macro:
//   template <> struct TEnumNames<TAsaServerType> {
//       ORVAN_ENUM_VALUES(TAsaServerType, stClient, stServer, stWorkgroup)
//   };
#define ORVAN_ENUM_VALUES(E, ...)                                                                            \
    static constexpr E Values[] = {__VA_ARGS__};                                                             \
    static_assert(::orvan::detail::EnumOrdinalsFollowOn(Values),                                             \
                  "the names of " #E " must list every value in ordinal order");                             \
    static const ::orvan::TEnumType& Type() {                                                                \
        static const ::orvan::TEnumType Info(#E, #__VA_ARGS__);                                              \
        return Info;                                                                                         \
    }
#define ORVAN_ENUM_NAMES(E, ...)                                                                             \
    template <> struct TEnumNames<E> { ORVAN_ENUM_VALUES(E, __VA_ARGS__) }

// --- event handlers ---------------------------------------------------------------------------------

namespace detail {
struct ORVAN_API THandlerEntryBase {
    virtual ~THandlerEntryBase();
    String Name;
};
template <class Ev> struct THandlerEntry final : THandlerEntryBase { Ev Handler; };
// The callable an event holds when it was bound through a handler table: it calls the handler and
// still knows the handler's name, so that the writer can store the event as that name.
template <class Ev> struct TBoundHandler {
    std::shared_ptr<const THandlerEntry<Ev>> Entry;
    template <class... A> decltype(auto) operator()(A&&... Args) const {
        return Entry->Handler(std::forward<A>(Args)...);
    }
};
template <class T> struct IsStdFunction : std::false_type {};
template <class S> struct IsStdFunction<std::function<S>> : std::true_type {};
} // namespace detail

// The handlers a root component (a data module, a form) offers to the events of the components read
// into it, by name. An event streamed as "OnError = SessionError" is bound to the handler registered
// as "SessionError" with exactly the event's type. Owned by the root; used from its thread.
class ORVAN_API TEventHandlers {
public:
    // Registers (or replaces) the handler Name for events of type Ev (a std::function type).
    template <class Ev> void Add(const String& Name, Ev Handler) {
        static_assert(detail::IsStdFunction<Ev>::value, "event types are std::function types");
        auto Entry = std::make_shared<detail::THandlerEntry<Ev>>();
        Entry->Name = Name;
        Entry->Handler = std::move(Handler);
        Put(Name, typeid(Ev), std::move(Entry));
    }
    // The event value bound to handler Name, or an empty event when there is none of that type.
    template <class Ev> Ev Find(const String& Name) const {
        const auto Entry = std::dynamic_pointer_cast<const detail::THandlerEntry<Ev>>(Get(Name, typeid(Ev)));
        if (!Entry) return Ev();
        return Ev(detail::TBoundHandler<Ev>{Entry});
    }
    // Whether a handler of that name is registered, of whatever type.
    bool Contains(const String& Name) const;
    void Remove(const String& Name);
    int Count() const { return static_cast<int>(FEntries.size()); }

    // The handler name an event value was bound to through a table, or empty (an event set in code).
    template <class Ev> static String HandlerName(const Ev& Event) {
        const auto* Bound = Event.template target<detail::TBoundHandler<Ev>>();
        return Bound && Bound->Entry ? Bound->Entry->Name : String();
    }

private:
    void Put(const String& Name, const std::type_info& Type,
             std::shared_ptr<const detail::THandlerEntryBase> Entry);
    std::shared_ptr<const detail::THandlerEntryBase> Get(const String& Name,
                                                         const std::type_info& Type) const;
    struct TSlot {
        const std::type_info* Type;
        std::shared_ptr<const detail::THandlerEntryBase> Entry;
    };
    std::map<String, TSlot> FEntries; // key: the name in upper case
};

// --- property information -----------------------------------------------------------------------------

enum TTypeKind : std::uint8_t {
    tkInteger,     // integers up to 32 bits
    tkInt64,       // 64-bit integers
    tkFloat,       // float, double
    tkBoolean,     // bool: True / False
    tkEnumeration, // by value name
    tkSet,         // [name, name]
    tkString,      // String (UTF-8)
    tkWString,     // UnicodeString, streamed as UTF-8 text
    tkComponent,   // a link to another component, streamed by name and resolved after loading
    tkClass,       // an owned TPersistent (nested properties "Prop.Sub"; a TCollection as <item ... end>)
    tkMethod       // an event, streamed as the name of a handler of the root's handler table
};

// One published property of a class. Made by TPublish; the reader and writer use it through these
// operations only, so that the component's own accessors stay what they are (no cost outside streaming).
class ORVAN_API TPropInfo {
public:
    TPropInfo(String Name, TTypeKind Kind, String TypeName)
        : FName(std::move(Name)), FTypeName(std::move(TypeName)), FKind(Kind) {}
    virtual ~TPropInfo();
    TPropInfo(const TPropInfo&) = delete;
    TPropInfo& operator=(const TPropInfo&) = delete;

    const String& Name() const { return FName; }
    TTypeKind Kind() const { return FKind; }
    // The value type's name: "Boolean", "Integer", "String", "TAsaServerType", "TOrvanSession", ...
    const String& TypeName() const { return FTypeName; }
    bool HasDefault() const { return FHasDefault; }

    // The stored condition: Stored(false) or a predicate of the instance; true unless one was given.
    bool IsStored(const TPersistent& Instance) const { return !FStored || FStored(Instance); }
    // The value equals the declared default. Without one: strings, links, events and lists are at their
    // default when empty; numbers, Booleans, enumerations and sets never are (always written).
    virtual bool IsDefault(const TPersistent& Instance) const = 0;
    // The values of two instances of the class are the same (for links and events: by name).
    virtual bool SameValue(const TPersistent& A, const TPersistent& B, TWriter& Writer) const = 0;
    // Writes the value (the writer has written "Name = ").
    virtual void WriteValue(TWriter& Writer, const TPersistent& Instance) const = 0;
    // Reads the value from the reader's current property value into Instance.
    virtual void ReadValue(TReader& Reader, TPersistent& Instance) const = 0;
    // tkClass: the owned object; others: nullptr.
    virtual TPersistent* Object(const TPersistent& Instance) const;
    // tkComponent: sets the link to Target; false when Target is not of the property's class.
    virtual bool SetReference(TPersistent& Instance, TComponent* Target) const;

    void SetStored(std::function<bool(const TPersistent&)> Pred) { FStored = std::move(Pred); }

protected:
    bool FHasDefault = false;

private:
    String FName;
    String FTypeName;
    TTypeKind FKind;
    std::function<bool(const TPersistent&)> FStored;
};

// A registered class: its name, its parent class, its own published properties and, for component
// classes that can be made, the factory the reader creates them with.
class ORVAN_API TClassInfo {
public:
    using TFactory = TComponent* (*)(TComponent* Owner);
    using TInstanceTest = bool (*)(const TObject* Object);

    TClassInfo(String Name, const std::type_info& Type, const std::type_info* ParentType, TFactory Factory,
               TInstanceTest IsInstance, bool IsComponent);
    ~TClassInfo();
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const String& Name() const { return FName; }
    const std::type_info& Type() const { return *FType; }
    // The registered parent class, or nullptr (a root class, or a parent not registered).
    const TClassInfo* Parent() const;
    // Whether Other is this class or one of its registered ancestors.
    bool InheritsFrom(const TClassInfo* Other) const;
    bool IsComponent() const { return FIsComponent; }
    bool CanCreate() const { return FFactory != nullptr; }
    // A new component of the class owned by Owner; EClassNotFound for a class that cannot be made.
    TComponent* Create(TComponent* Owner) const;
    bool IsInstance(const TObject* Object) const { return FIsInstance(Object); }

    // Every published property, the parent's first (a property redeclared here replaces the parent's).
    std::vector<const TPropInfo*> Properties() const;
    // By name, without regard to case; nullptr when the class and its parents have none.
    const TPropInfo* FindProperty(std::string_view Name) const;
    // The properties this class itself declares.
    const std::vector<std::unique_ptr<TPropInfo>>& OwnProperties() const { return FOwn; }
    void AddProperty(std::unique_ptr<TPropInfo> Prop);
    TPropInfo* LastProperty() { return FOwn.empty() ? nullptr : FOwn.back().get(); }

private:
    String FName;
    const std::type_info* FType;
    const std::type_info* FParentType;
    TFactory FFactory;
    TInstanceTest FIsInstance;
    bool FIsComponent;
    std::vector<std::unique_ptr<TPropInfo>> FOwn;
};

// Registers Info (the first registration of a type wins; later ones are dropped) and answers the
// registered one.
ORVAN_API const TClassInfo* RegisterClassInfo(std::unique_ptr<TClassInfo> Info);
// The registered class of that name (without regard to case), or nullptr.
ORVAN_API const TClassInfo* GetClass(std::string_view Name);
// As GetClass; EClassNotFound "Class %s not found" when none is registered.
ORVAN_API const TClassInfo& FindClass(std::string_view Name);
// The registered class of exactly this type, or nullptr.
ORVAN_API const TClassInfo* ClassInfoOf(const std::type_info& Type);
// The most derived registered class the object is an instance of, or nullptr.
ORVAN_API const TClassInfo* ClassInfoOf(const TObject& Object);
// Every registered class, in no particular order (tools and checks walk them).
ORVAN_API std::vector<const TClassInfo*> RegisteredClasses();

// --- the typed properties behind TPublish ---------------------------------------------------------------

namespace detail {

template <class T> struct IsTSet : std::false_type {};
template <class E> struct IsTSet<TSet<E>> : std::true_type { using Enum = E; };

template <class D> constexpr TTypeKind ValueKind() {
    if constexpr (std::is_same_v<D, bool>)
        return tkBoolean;
    else if constexpr (std::is_integral_v<D>)
        return sizeof(D) > 4 ? tkInt64 : tkInteger;
    else if constexpr (std::is_floating_point_v<D>)
        return tkFloat;
    else if constexpr (std::is_enum_v<D>)
        return tkEnumeration;
    else if constexpr (IsTSet<D>::value)
        return tkSet;
    else if constexpr (std::is_same_v<D, String>)
        return tkString;
    else if constexpr (std::is_same_v<D, UnicodeString>)
        return tkWString;
    else
        static_assert(sizeof(D) == 0, "no published property kind for this value type");
}

// The writer's and reader's primitives the typed properties use (Filer.cpp).
ORVAN_API void WriteOrdinal(TWriter& Writer, std::int64_t Value);
ORVAN_API void WriteUnsignedOrdinal(TWriter& Writer, std::uint64_t Value);
ORVAN_API void WriteFloatValue(TWriter& Writer, double Value);
ORVAN_API void WriteBooleanValue(TWriter& Writer, bool Value);
ORVAN_API void WriteIdentValue(TWriter& Writer, const String& Value);
ORVAN_API void WriteStringValue(TWriter& Writer, const String& Value);
ORVAN_API void WriteSetValue(TWriter& Writer, const std::vector<String>& Names);
ORVAN_API std::int64_t ReadOrdinal(TReader& Reader, std::int64_t Min, std::int64_t Max);
ORVAN_API std::uint64_t ReadUnsignedOrdinal(TReader& Reader, std::uint64_t Max);
ORVAN_API double ReadFloatValue(TReader& Reader);
ORVAN_API bool ReadBooleanValue(TReader& Reader);
ORVAN_API int ReadEnumValue(TReader& Reader, const TEnumType& Type);
ORVAN_API std::vector<int> ReadSetValue(TReader& Reader, const TEnumType& Type);
ORVAN_API String ReadStringValue(TReader& Reader);
ORVAN_API String ReferenceName(TWriter& Writer, const TComponent* Target, bool OfAncestor);
ORVAN_API void WriteReference(TWriter& Writer, const TComponent* Target);
ORVAN_API void ReadReference(TReader& Reader, TPersistent& Instance, const TPropInfo& Prop);
ORVAN_API String ReadHandlerName(TReader& Reader);
ORVAN_API const TEventHandlers* ReaderHandlers(TReader& Reader);
[[noreturn]] ORVAN_API void RaiseHandlerError(TReader& Reader, const String& Handler, const TPropInfo& Prop);

// A value property: getter and setter over a value type D.
template <class T, class D> class TValueProp final : public TPropInfo {
public:
    TValueProp(String Name, String TypeName, std::function<D(const T&)> Get, std::function<void(T&, D)> Set)
        : TPropInfo(std::move(Name), ValueKind<D>(), std::move(TypeName)), FGet(std::move(Get)),
          FSet(std::move(Set)) {}

    void SetDefault(D Value) {
        FDefault = std::move(Value);
        FHasDefault = true;
    }
    bool IsDefault(const TPersistent& Instance) const override {
        const D Value = FGet(static_cast<const T&>(Instance));
        if (FDefault) return Value == *FDefault;
        if constexpr (std::is_same_v<D, String> || std::is_same_v<D, UnicodeString>)
            return Value.empty();
        else
            return false;
    }
    bool SameValue(const TPersistent& A, const TPersistent& B, TWriter&) const override {
        return FGet(static_cast<const T&>(A)) == FGet(static_cast<const T&>(B));
    }
    void WriteValue(TWriter& Writer, const TPersistent& Instance) const override {
        const D Value = FGet(static_cast<const T&>(Instance));
        if constexpr (std::is_same_v<D, bool>)
            WriteBooleanValue(Writer, Value);
        else if constexpr (std::is_integral_v<D> && std::is_unsigned_v<D> && sizeof(D) == 8)
            WriteUnsignedOrdinal(Writer, Value);
        else if constexpr (std::is_integral_v<D>)
            WriteOrdinal(Writer, static_cast<std::int64_t>(Value));
        else if constexpr (std::is_floating_point_v<D>)
            WriteFloatValue(Writer, static_cast<double>(Value));
        else if constexpr (std::is_enum_v<D>)
            WriteIdentValue(Writer, TEnumNames<D>::Type().ValueName(static_cast<int>(Value)));
        else if constexpr (IsTSet<D>::value) {
            using E = typename IsTSet<D>::Enum;
            std::vector<String> Names;
            const TEnumType& Type = TEnumNames<E>::Type();
            for (int I = 0; I < Type.Count(); ++I)
                if (Value.Contains(static_cast<E>(I))) Names.push_back(Type.ValueName(I));
            WriteSetValue(Writer, Names);
        } else if constexpr (std::is_same_v<D, String>)
            WriteStringValue(Writer, Value);
        else
            WriteStringValue(Writer, Utf16ToUtf8(Value));
    }
    void ReadValue(TReader& Reader, TPersistent& Instance) const override {
        FSet(static_cast<T&>(Instance), Read(Reader));
    }

private:
    static D Read(TReader& Reader) {
        if constexpr (std::is_same_v<D, bool>)
            return ReadBooleanValue(Reader);
        else if constexpr (std::is_integral_v<D> && std::is_unsigned_v<D> && sizeof(D) == 8)
            return static_cast<D>(ReadUnsignedOrdinal(Reader, std::numeric_limits<D>::max()));
        else if constexpr (std::is_integral_v<D>)
            return static_cast<D>(ReadOrdinal(Reader,
                                              static_cast<std::int64_t>(std::numeric_limits<D>::min()),
                                              static_cast<std::int64_t>(std::numeric_limits<D>::max())));
        else if constexpr (std::is_floating_point_v<D>)
            return static_cast<D>(ReadFloatValue(Reader));
        else if constexpr (std::is_enum_v<D>)
            return static_cast<D>(ReadEnumValue(Reader, TEnumNames<D>::Type()));
        else if constexpr (IsTSet<D>::value) {
            using E = typename IsTSet<D>::Enum;
            D Result;
            for (int Ordinal : ReadSetValue(Reader, TEnumNames<E>::Type()))
                Result.Include(static_cast<E>(Ordinal));
            return Result;
        } else if constexpr (std::is_same_v<D, String>)
            return ReadStringValue(Reader);
        else
            return Utf8ToUtf16(ReadStringValue(Reader));
    }

    std::function<D(const T&)> FGet;
    std::function<void(T&, D)> FSet;
    std::optional<D> FDefault;
};

// A link to a component of class C, streamed by name.
template <class T, class C> class TReferenceProp final : public TPropInfo {
public:
    TReferenceProp(String Name, std::function<C*(const T&)> Get, std::function<void(T&, C*)> Set)
        : TPropInfo(std::move(Name), tkComponent, ClassNameOf(typeid(C))), FGet(std::move(Get)),
          FSet(std::move(Set)) {}
    bool IsDefault(const TPersistent& Instance) const override {
        return FGet(static_cast<const T&>(Instance)) == nullptr;
    }
    bool SameValue(const TPersistent& A, const TPersistent& B, TWriter& Writer) const override {
        return ReferenceName(Writer, FGet(static_cast<const T&>(A)), false) ==
               ReferenceName(Writer, FGet(static_cast<const T&>(B)), true);
    }
    void WriteValue(TWriter& Writer, const TPersistent& Instance) const override {
        WriteReference(Writer, FGet(static_cast<const T&>(Instance)));
    }
    void ReadValue(TReader& Reader, TPersistent& Instance) const override {
        ReadReference(Reader, Instance, *this);
    }
    bool SetReference(TPersistent& Instance, TComponent* Target) const override {
        C* Typed = dynamic_cast<C*>(Target);
        if (Target && !Typed) return false;
        FSet(static_cast<T&>(Instance), Typed);
        return true;
    }

private:
    std::function<C*(const T&)> FGet;
    std::function<void(T&, C*)> FSet;
};

// An event of type Ev (a std::function type), streamed as the name of the handler it is bound to.
template <class T, class Ev> class TEventProp final : public TPropInfo {
public:
    TEventProp(String Name, std::function<Ev(const T&)> Get, std::function<void(T&, Ev)> Set)
        : TPropInfo(std::move(Name), tkMethod, "event"), FGet(std::move(Get)), FSet(std::move(Set)) {}
    bool IsDefault(const TPersistent& Instance) const override { return Handler(Instance).empty(); }
    bool SameValue(const TPersistent& A, const TPersistent& B, TWriter&) const override {
        return Handler(A) == Handler(B);
    }
    void WriteValue(TWriter& Writer, const TPersistent& Instance) const override {
        WriteIdentValue(Writer, Handler(Instance));
    }
    void ReadValue(TReader& Reader, TPersistent& Instance) const override {
        const String Name = ReadHandlerName(Reader);
        const TEventHandlers* Handlers = ReaderHandlers(Reader);
        Ev Event = Handlers ? Handlers->template Find<Ev>(Name) : Ev();
        if (!Event) RaiseHandlerError(Reader, Name, *this);
        FSet(static_cast<T&>(Instance), std::move(Event));
    }

private:
    String Handler(const TPersistent& Instance) const {
        return TEventHandlers::HandlerName(FGet(static_cast<const T&>(Instance)));
    }
    std::function<Ev(const T&)> FGet; // a copy: some getters answer the event by value
    std::function<void(T&, Ev)> FSet;
};

// An owned persistent object whose own properties are streamed under "Name.".
template <class T, class O> class TObjectProp final : public TPropInfo {
public:
    TObjectProp(String Name, std::function<O*(const T&)> Get)
        : TPropInfo(std::move(Name), tkClass, ClassNameOf(typeid(O))), FGet(std::move(Get)) {}
    bool IsDefault(const TPersistent&) const override { return false; }
    bool SameValue(const TPersistent&, const TPersistent&, TWriter&) const override { return false; }
    void WriteValue(TWriter&, const TPersistent&) const override {}
    void ReadValue(TReader&, TPersistent&) const override {}
    TPersistent* Object(const TPersistent& Instance) const override {
        return FGet(static_cast<const T&>(Instance));
    }

private:
    std::function<O*(const T&)> FGet;
};

template <class R> using Bare = std::remove_cv_t<std::remove_reference_t<R>>;

} // namespace detail

// --- TPublish: registering a class and its published properties ---------------------------------------

// Registers class T (derived from Base, or a root class with Base = void) with its published
// properties, once, in a static initialiser of the class's own source file:
//
//   const bool Registered = TPublish<TAsaSQL, TOrvanSQL>()
//       .Property("CursorType", &TAsaSQL::CursorType, &TAsaSQL::SetCursorType, actDefault)
//       .Property("Session", &TOrvanSQL::GetSessionObject, &TOrvanSQL::SetSession)
//       .Property("AfterOpen", &TOrvanSQL::AfterOpen, &TOrvanSQL::SetAfterOpen)
//       .Register();
//
// The kind follows the getter's type: bool, integers, floating point, enumerations (named with
// ORVAN_ENUM_NAMES), TSet<E>, String, UnicodeString; a pointer to a component class (a link, resolved
// by name after loading); a std::function type (an event); and, with a getter alone, a pointer or
// reference to an owned TPersistent (nested properties, a TCollection or a string list). The fourth
// argument is the default: the value is written only when it differs. Stored(...) after a property
// gives its stored condition. Descendants inherit the properties; registering a name again replaces
// the inherited property (another default, another condition).
template <class T, class Base = void> class TPublish {
    static_assert(std::is_base_of_v<TPersistent, T>, "published properties belong to TPersistent classes");
    static_assert(std::is_void_v<Base> || std::is_base_of_v<Base, T>, "Base must be a base class of T");

public:
    explicit TPublish(String ClassName = ClassNameOf(typeid(T))) {
        TClassInfo::TFactory Factory = nullptr;
        if constexpr (std::is_base_of_v<TComponent, T> && !std::is_abstract_v<T> &&
                      std::is_constructible_v<T, TComponent*>)
            Factory = [](TComponent* Owner) -> TComponent* { return new T(Owner); };
        const std::type_info* ParentType = nullptr;
        if constexpr (!std::is_void_v<Base>) ParentType = &typeid(Base);
        FInfo = std::make_unique<TClassInfo>(
            std::move(ClassName), typeid(T), ParentType, Factory,
            [](const TObject* Object) { return dynamic_cast<const T*>(Object) != nullptr; },
            std::is_base_of_v<TComponent, T>);
    }

    // A value, link or event property with getter and setter (a getter that is not const is called on
    // the instance being written all the same: some classes make their link getters so).
    template <class C, class R, class S, class P>
    TPublish& Property(const char* Name, R (C::*Get)() const, void (S::*Set)(P)) {
        static_assert(std::is_base_of_v<C, T>, "accessors of T or of a base of T");
        return Accessors<R>(
            Name, [Get](const T& I) -> R { return (I.*Get)(); }, Set);
    }
    template <class C, class R, class S, class P>
    TPublish& Property(const char* Name, R (C::*Get)(), void (S::*Set)(P)) {
        static_assert(std::is_base_of_v<C, T>, "accessors of T or of a base of T");
        return Accessors<R>(
            Name, [Get](const T& I) -> R { return (const_cast<T&>(I).*Get)(); }, Set);
    }
    // A value property with its default.
    template <class G, class S, class P, class V>
    TPublish& Property(const char* Name, G Get, void (S::*Set)(P), V Default) {
        Property(Name, Get, Set);
        SetLastDefault(Get, std::move(Default));
        return *this;
    }
    // An owned persistent object, reached through a getter that answers a pointer or a reference.
    template <class C, class R> TPublish& Property(const char* Name, R (C::*Get)() const) {
        return ObjectProperty<C, R>(Name, [Get](const T& I) { return &Deref((I.*Get)()); });
    }
    template <class C, class R> TPublish& Property(const char* Name, R (C::*Get)()) {
        return ObjectProperty<C, R>(Name, [Get](const T& I) { return &Deref((const_cast<T&>(I).*Get)()); });
    }

    // The stored condition of the property declared last.
    TPublish& Stored(bool Value) {
        FInfo->LastProperty()->SetStored([Value](const TPersistent&) { return Value; });
        return *this;
    }
    template <class C> TPublish& Stored(bool (C::*Pred)() const) {
        static_assert(std::is_base_of_v<C, T>);
        FInfo->LastProperty()->SetStored(
            [Pred](const TPersistent& I) { return (static_cast<const T&>(I).*Pred)(); });
        return *this;
    }

    // Registers the class; answers the registered information.
    const TClassInfo* Register() { return RegisterClassInfo(std::move(FInfo)); }

private:
    template <class R, class G, class S, class P>
    TPublish& Accessors(const char* Name, G Get, void (S::*Set)(P)) {
        static_assert(std::is_base_of_v<S, T>, "accessors of T or of a base of T");
        using D = detail::Bare<R>;
        if constexpr (std::is_pointer_v<D>) {
            using Target = std::remove_cv_t<std::remove_pointer_t<D>>;
            static_assert(std::is_base_of_v<TComponent, Target>, "a pointer property links to a component");
            FInfo->AddProperty(std::make_unique<detail::TReferenceProp<T, Target>>(
                Name, [Get](const T& I) -> Target* { return const_cast<Target*>(Get(I)); },
                [Set](T& I, Target* V) { (I.*Set)(V); }));
        } else if constexpr (detail::IsStdFunction<D>::value) {
            FInfo->AddProperty(std::make_unique<detail::TEventProp<T, D>>(
                Name, [Get](const T& I) -> D { return Get(I); },
                [Set](T& I, D V) { (I.*Set)(std::move(V)); }));
        } else {
            FInfo->AddProperty(std::make_unique<detail::TValueProp<T, D>>(
                Name, TypeNameOf<D>(), [Get](const T& I) -> D { return Get(I); },
                [Set](T& I, D V) { (I.*Set)(std::move(V)); }));
        }
        return *this;
    }
    template <class C, class R, class V> void SetLastDefault(R (C::*)() const, V Default) {
        SetDefaultOf<R>(std::move(Default));
    }
    template <class C, class R, class V> void SetLastDefault(R (C::*)(), V Default) {
        SetDefaultOf<R>(std::move(Default));
    }
    template <class R, class V> void SetDefaultOf(V Default) {
        using D = detail::Bare<R>;
        static_assert(!std::is_pointer_v<D> && !detail::IsStdFunction<D>::value,
                      "links and events have no default but none");
        static_assert(std::is_convertible_v<V, D>, "the default must be a value of the property's type");
        static_cast<detail::TValueProp<T, D>*>(FInfo->LastProperty())->SetDefault(D(std::move(Default)));
    }

    template <class X> static X& Deref(X& Object) { return Object; }
    template <class X> static X& Deref(X* Object) { return *Object; }

    template <class C, class R, class G> TPublish& ObjectProperty(const char* Name, G Getter) {
        static_assert(std::is_base_of_v<C, T>, "accessors of T or of a base of T");
        using O = std::remove_cv_t<std::remove_pointer_t<detail::Bare<R>>>;
        static_assert(std::is_base_of_v<TPersistent, O> && !std::is_base_of_v<TComponent, O>,
                      "a property with a getter alone is an owned persistent object");
        FInfo->AddProperty(std::make_unique<detail::TObjectProp<T, O>>(
            Name, [Getter](const T& I) -> O* { return const_cast<O*>(Getter(I)); }));
        return *this;
    }

    template <class D> static String TypeNameOf() {
        if constexpr (std::is_same_v<D, bool>)
            return "Boolean";
        else if constexpr (std::is_integral_v<D>)
            return sizeof(D) > 4 ? "Int64" : "Integer";
        else if constexpr (std::is_floating_point_v<D>)
            return "Double";
        else if constexpr (std::is_enum_v<D>)
            return TEnumNames<D>::Type().Name();
        else if constexpr (detail::IsTSet<D>::value)
            return "set of " + TEnumNames<typename detail::IsTSet<D>::Enum>::Type().Name();
        else
            return "String";
    }

    std::unique_ptr<TClassInfo> FInfo;
};

// Registers a class that adds no published properties, so that FindClass knows it.
template <class T, class Base = void> const TClassInfo* RegisterClass() {
    return TPublish<T, Base>().Register();
}

} // namespace orvan
