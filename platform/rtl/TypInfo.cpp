// The class registry behind TPublish, RegisterClass and FindClass; enumeration names; handler tables.
#include "platform/rtl/TypInfo.h"

#include <mutex>
#include <unordered_map>

#include "platform/rtl/Format.h"

namespace orvan {

// --- enumerations -----------------------------------------------------------------------------------

TEnumType::TEnumType(const char* TypeName, const char* Names) : FName(TypeName) {
    // The macro hands the enumerators over as written: "a, b,c" (possibly qualified: "E::a").
    String Item;
    // Turns the text gathered so far into one enumerator name. Only what follows the last "::" is
    // kept, and a blank piece adds nothing, so "a, E::b," gives "a" and "b". A name's place in
    // FNames is the ordinal it answers for, so the enumerators must count up from 0 without gaps.
    auto Flush = [&] {
        String Name = Trim(Item);
        const std::size_t Colon = Name.rfind("::");
        if (Colon != String::npos) Name.erase(0, Colon + 2);
        if (!Name.empty()) FNames.push_back(Name);
        Item.clear();
    };
    for (const char* P = Names; *P; ++P) {
        if (*P == ',')
            Flush();
        else
            Item += *P;
    }
    // The last enumerator has no comma after it, so it is still waiting in Item here.
    Flush();
}

String TEnumType::ValueName(int Ordinal) const {
    // The sign is checked before the cast, which would turn -1 into a huge index.
    if (Ordinal < 0 || Ordinal >= Count()) return String();
    return FNames[static_cast<std::size_t>(Ordinal)];
}

int TEnumType::Ordinal(std::string_view ValueName) const {
    for (std::size_t I = 0; I < FNames.size(); ++I)
        if (SameText(FNames[I], String(ValueName))) return static_cast<int>(I);
    return -1;
}

// --- handler tables ---------------------------------------------------------------------------------

detail::THandlerEntryBase::~THandlerEntryBase() = default;

// Keys are upper-cased here and in every lookup, so names match whatever their case, and a second
// Put under a name replaces the first. A std::type_info lasts until the program ends, so its
// address is kept without owning it.
void TEventHandlers::Put(const String& Name, const std::type_info& Type,
                         std::shared_ptr<const detail::THandlerEntryBase> Entry) {
    FEntries[UpperCase(Name)] = TSlot{&Type, std::move(Entry)};
}

std::shared_ptr<const detail::THandlerEntryBase> TEventHandlers::Get(const String& Name,
                                                                     const std::type_info& Type) const {
    const auto It = FEntries.find(UpperCase(Name));
    // An entry stored under another type is answered like a missing one. The type_info objects are
    // compared rather than their addresses, because one type may have several of them across
    // shared libraries.
    if (It == FEntries.end() || *It->second.Type != Type) return nullptr;
    return It->second.Entry;
}

bool TEventHandlers::Contains(const String& Name) const {
    return FEntries.count(UpperCase(Name)) != 0;
}

void TEventHandlers::Remove(const String& Name) {
    FEntries.erase(UpperCase(Name));
}

// --- properties -------------------------------------------------------------------------------------

TPropInfo::~TPropInfo() = default;

TPersistent* TPropInfo::Object(const TPersistent&) const {
    return nullptr;
}

bool TPropInfo::SetReference(TPersistent&, TComponent*) const {
    return false;
}

// --- the registry -----------------------------------------------------------------------------------

namespace {

struct TRegistry {
    std::mutex Lock; // registrations run in static initialisers of several libraries
    // Owns the infos; ByName only points at them. A rehash moves the unique_ptr and not the info,
    // so pointers handed out stay valid.
    std::unordered_map<std::type_index, std::unique_ptr<TClassInfo>> ByType;
    std::unordered_map<String, const TClassInfo*> ByName; // key: upper case
};

// Built on first use, so a static initialiser may register a class before this file's own statics
// are set up.
TRegistry& Registry() {
    static TRegistry R;
    return R;
}

} // namespace

TClassInfo::TClassInfo(String Name, const std::type_info& Type, const std::type_info* ParentType,
                       TFactory Factory, TInstanceTest IsInstance, bool IsComponent)
    : FName(std::move(Name)), FType(&Type), FParentType(ParentType), FFactory(Factory),
      FIsInstance(IsInstance), FIsComponent(IsComponent) {}

TClassInfo::~TClassInfo() = default;

// The parent is looked up at each call, so a class may be registered before its parent. An
// unregistered parent gives null and ends the chain. The lookup takes the registry lock, which is
// not recursive, so this must not be called with that lock held.
const TClassInfo* TClassInfo::Parent() const {
    return FParentType ? ClassInfoOf(*FParentType) : nullptr;
}

// A class counts as inheriting from itself. Comparing pointers is enough because the registry
// keeps one info per type.
bool TClassInfo::InheritsFrom(const TClassInfo* Other) const {
    for (const TClassInfo* C = this; C; C = C->Parent())
        if (C == Other) return true;
    return false;
}

TComponent* TClassInfo::Create(TComponent* Owner) const {
    if (!FFactory) throw EClassNotFound(Format("Class %s cannot be created", {FName}));
    return FFactory(Owner);
}

// Inherited properties come first, and a redeclared one takes over the inherited place: a parent
// with A, B and a class with B, C give A, the class's own B, then C.
std::vector<const TPropInfo*> TClassInfo::Properties() const {
    std::vector<const TPropInfo*> Result;
    if (const TClassInfo* P = Parent()) Result = P->Properties();
    for (const auto& Own : FOwn) {
        bool Replaced = false;
        for (auto& Inherited : Result)
            if (SameText(Inherited->Name(), Own->Name())) {
                Inherited = Own.get();
                Replaced = true;
            }
        if (!Replaced) Result.push_back(Own.get());
    }
    return Result;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view Name) const {
    for (const TClassInfo* C = this; C; C = C->Parent())
        for (const auto& Own : C->FOwn)
            if (SameText(Own->Name(), String(Name))) return Own.get();
    return nullptr;
}

void TClassInfo::AddProperty(std::unique_ptr<TPropInfo> Prop) {
    FOwn.push_back(std::move(Prop));
}

// The first registration of a type wins: a later Info is destroyed and the existing one is
// answered, so callers must go on with the returned pointer.
const TClassInfo* RegisterClassInfo(std::unique_ptr<TClassInfo> Info) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    const std::type_index Key(Info->Type());
    const auto It = R.ByType.find(Key);
    if (It != R.ByType.end()) return It->second.get();
    const TClassInfo* Registered = Info.get();
    // emplace keeps an existing entry, so a second type with the same name is found by type only.
    R.ByName.emplace(UpperCase(Info->Name()), Registered);
    R.ByType.emplace(Key, std::move(Info));
    return Registered;
}

const TClassInfo* GetClass(std::string_view Name) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    const auto It = R.ByName.find(UpperCase(String(Name)));
    return It == R.ByName.end() ? nullptr : It->second;
}

const TClassInfo& FindClass(std::string_view Name) {
    const TClassInfo* Info = GetClass(Name);
    if (!Info) throw EClassNotFound(Format("Class %s not found", {String(Name)}));
    return *Info;
}

const TClassInfo* ClassInfoOf(const std::type_info& Type) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    const auto It = R.ByType.find(std::type_index(Type));
    return It == R.ByType.end() ? nullptr : It->second.get();
}

// The order follows the hash table and is not specified.
std::vector<const TClassInfo*> RegisteredClasses() {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    std::vector<const TClassInfo*> Result;
    for (const auto& [Key, Info] : R.ByType)
        Result.push_back(Info.get());
    return Result;
}

const TClassInfo* ClassInfoOf(const TObject& Object) {
    if (const TClassInfo* Exact = ClassInfoOf(typeid(Object))) return Exact;
    // A class derived from registered ones without registering itself streams as the most derived
    // registered class it is an instance of.
    std::vector<const TClassInfo*> Candidates;
    {
        TRegistry& R = Registry();
        std::lock_guard<std::mutex> Guard(R.Lock);
        // Candidates are only collected under the lock. InheritsFrom locks the registry again
        // through Parent, so comparing them here would deadlock.
        for (const auto& [Key, Info] : R.ByType)
            if (Info->IsInstance(&Object)) Candidates.push_back(Info.get());
    }
    const TClassInfo* Best = nullptr;
    // With TBase and its child TDerived as candidates, TDerived wins in either order: it replaces
    // TBase, but TBase does not replace it. No candidates leaves null.
    for (const TClassInfo* C : Candidates)
        if (!Best || C->InheritsFrom(Best)) Best = C;
    return Best;
}

} // namespace orvan
