// Components: ownership and destruction order, the notification protocol that clears non-owning links,
// names, streaming state (csLoading, Loaded) and Assign's failure message.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"

using namespace orvan;

namespace {

// Points at the lines of the LogScope in force. It is null outside one, and Log then drops its
// text, so components may be destroyed without a scope.
std::vector<String>* GLog = nullptr;

void Log(const String& S) {
    if (GLog) GLog->push_back(S);
}

class TLogged : public TComponent {
public:
    explicit TLogged(TComponent* AOwner, const String& AName) : TComponent(AOwner) { SetName(AName); }
    // Runs before the TComponent destructor, so the name is still there to log, and an owner logs
    // itself before its children are deleted.
    ~TLogged() override { Log("destroy " + Name()); }
};

// Holds a plain pointer to another component, as a statement holds its session.
class TLinker : public TComponent {
public:
    using TComponent::TComponent;
    TComponent* Link = nullptr;
    // Leaves the old target before registering with the new one. Without the first step the old
    // target would go on notifying this linker of its removal. Null is allowed on either side: it
    // means no link.
    void SetLink(TComponent* Value) {
        if (Link) Link->RemoveFreeNotification(this);
        Link = Value;
        if (Link) Link->FreeNotification(this);
    }
    std::vector<std::pair<TComponent*, TOperation>> Seen;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        Seen.emplace_back(AComponent, Operation);
        // Notifications about other components arrive here too, so the link is cleared only when
        // the component being removed is the one it points at.
        if (Operation == opRemove && AComponent == Link) Link = nullptr;
    }
};

class TLoadAware : public TComponent {
public:
    using TComponent::TComponent;
    // Starts as true so that the test's EXPECT_FALSE also fails when Loaded never ran.
    bool StateInLoaded = true;
    int LoadedCalls = 0;

protected:
    void Loaded() override {
        TComponent::Loaded();
        ++LoadedCalls;
        // Read after the inherited call, because that call is what clears csLoading. Read before
        // it, the flag would still be set.
        StateInLoaded = ComponentState().Contains(csLoading);
        Log("loaded " + Name());
    }
};

struct LogScope {
    std::vector<String> Lines;
    // Scopes don't nest: the destructor sets the pointer to null, not back to an earlier scope.
    LogScope() { GLog = &Lines; }
    ~LogScope() { GLog = nullptr; }
};

} // namespace

TEST(Component, OwnerDeletesChildrenLastFirst) {
    LogScope L;
    {
        auto Form = std::make_unique<TLogged>(nullptr, "Form1");
        new TLogged(Form.get(), "A");
        auto* B = new TLogged(Form.get(), "B");
        new TLogged(B, "B1");
        ASSERT_EQ(Form->ComponentCount(), 2);
        EXPECT_EQ(Form->Components(1), B);
        EXPECT_EQ(B->ComponentIndex(), 1);
        // Lookup by name ignores case: "b" finds "B".
        EXPECT_EQ(Form->FindComponent("b"), B);
        EXPECT_THROW(Form->Components(2), EListError);
    }
    // Each destructor logs first and then deletes its children from the last to the first. Form1
    // logs and deletes B, B logs and deletes B1, and only then comes A's turn.
    EXPECT_EQ(L.Lines, (std::vector<String>{"destroy Form1", "destroy B", "destroy B1", "destroy A"}));
}

TEST(Component, DeletingAChildTakesItOutOfItsOwner) {
    TComponent Owner(nullptr);
    auto* A = new TComponent(&Owner);
    auto* B = new TComponent(&Owner);
    delete A;
    ASSERT_EQ(Owner.ComponentCount(), 1);
    EXPECT_EQ(Owner.Components(0), B);
    EXPECT_EQ(B->Owner(), &Owner);
}

TEST(Component, FreeNotificationClearsALinkAcrossOwners) {
    TComponent FormA(nullptr), FormB(nullptr);
    auto* Target = new TComponent(&FormA);
    auto* Linker = new TLinker(&FormB);
    Linker->SetLink(Target);
    // The flag shows on the component that was asked to notify, not on the one that listens.
    EXPECT_TRUE(Target->ComponentState().Contains(csFreeNotification));
    // The two forms have different owners, so only the registration made by SetLink can carry this
    // removal to the linker.
    delete Target;
    EXPECT_EQ(Linker->Link, nullptr);
    ASSERT_FALSE(Linker->Seen.empty());
    // Target is already deleted here. Only its address is compared, and it is never dereferenced.
    EXPECT_EQ(Linker->Seen.back(), std::make_pair(static_cast<TComponent*>(Target), opRemove));
}

TEST(Component, FreeNotificationIsMutual) {
    auto Target = std::make_unique<TLinker>(nullptr);
    auto Linker = std::make_unique<TLinker>(nullptr);
    Linker->SetLink(Target.get());
    Linker.reset(); // the linker goes first: the target must forget it, or it would notify a dead object
    Target.reset();
    SUCCEED(); // under AddressSanitizer a missed removal shows as a use after free here
}

TEST(Component, RemovingAFreeNotificationStopsIt) {
    TLinker Linker(nullptr);
    auto* Target = new TComponent(nullptr);
    Linker.SetLink(Target);
    // Setting null takes the registration back, so the deletion below reaches no one and Seen
    // stays empty.
    Linker.SetLink(nullptr);
    delete Target;
    EXPECT_TRUE(Linker.Seen.empty());
}

TEST(Component, SiblingsHearOfEachOthersInsertionAndRemoval) {
    TComponent Form(nullptr);
    auto* Linker = new TLinker(&Form);
    auto* Sibling = new TComponent(&Form);
    Linker->SetLink(Sibling); // same owner: the owner's notification is enough
    delete Sibling;
    EXPECT_EQ(Linker->Link, nullptr);
    ASSERT_GE(Linker->Seen.size(), 2u);
    // The linker was inserted first, so it hears its sibling arrive and later leave. Only the last
    // two entries are checked, and earlier ones are allowed.
    EXPECT_EQ(Linker->Seen[Linker->Seen.size() - 2].second, opInsert);
    EXPECT_EQ(Linker->Seen.back().second, opRemove);
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
    TComponent Form(nullptr);
    auto* A = new TComponent(&Form);
    A->SetName("Query1");
    auto* B = new TComponent(&Form);
    try {
        B->SetName("QUERY1");
        FAIL() << "no exception";
    } catch (const EComponentError& E) {
        EXPECT_STREQ(E.what(), "A component named QUERY1 already exists");
    }
    // A refused name changes nothing: B keeps the empty name it had. Unnamed components don't
    // clash with one another.
    EXPECT_EQ(B->Name(), "");
    try {
        B->SetName("1st");
        FAIL() << "no exception";
    } catch (const EComponentError& E) {
        EXPECT_STREQ(E.what(), "Component name \"1st\" is not a valid identifier");
    }
    A->SetName("query1"); // renaming oneself in another case is fine
    B->SetName("Query2");
    EXPECT_EQ(Form.FindComponent("QUERY2"), B);
    // Adopting a component whose name is taken fails, and leaves it where it was.
    TComponent Other(nullptr);
    auto* C = new TComponent(&Other);
    C->SetName("Query2");
    // Form already has B under the name Query2. The clash has to be found before C leaves Other,
    // or a failed insertion would leave C without an owner.
    EXPECT_THROW(Form.InsertComponent(C), EComponentError);
    EXPECT_EQ(C->Owner(), &Other);
    EXPECT_EQ(Other.ComponentCount(), 1);
}

TEST(Component, LoadingStateAndLoadedChildrenFirst) {
    LogScope L;
    TLoadAware Form(nullptr);
    Form.SetName("Form");
    auto* Child = new TLoadAware(&Form);
    Child->SetName("Child");
    // Marks the whole tree: the test finds csLoading on the form and csReading on its child.
    // EndLoading clears these marks and calls Loaded, children before their owner, so a form's
    // Loaded can rely on children that are ready.
    Form.BeginLoading();
    EXPECT_TRUE(Form.ComponentState().Contains(csLoading));
    EXPECT_TRUE(Child->ComponentState().Contains(csReading));
    Form.EndLoading();
    EXPECT_EQ(L.Lines, (std::vector<String>{"loaded Child", "loaded Form"}));
    EXPECT_FALSE(Form.StateInLoaded); // the base Loaded has cleared csLoading before the override runs on
    EXPECT_FALSE(Form.ComponentState().Contains(csLoading));
    EXPECT_FALSE(Child->ComponentState().Contains(csReading));
    Form.EndLoading(); // not loading any more: Loaded is not called again
    EXPECT_EQ(Form.LoadedCalls, 1);
}

TEST(Component, DesigningReachesChildrenAndLaterInsertions) {
    TComponent Form(nullptr);
    auto* A = new TComponent(&Form);
    Form.SetDesigning(true);
    EXPECT_TRUE(A->ComponentState().Contains(csDesigning));
    // A component inserted later takes the design state over from its owner.
    auto* B = new TComponent(&Form);
    EXPECT_TRUE(B->ComponentState().Contains(csDesigning));
    // The second argument limits the change to the form itself, so A keeps the flag it got from
    // the first call.
    Form.SetDesigning(false, false);
    EXPECT_FALSE(Form.ComponentState().Contains(csDesigning));
    EXPECT_TRUE(A->ComponentState().Contains(csDesigning));
}

TEST(Component, DestroyingMarksTheTree) {
    TComponent Form(nullptr);
    auto* A = new TComponent(&Form);
    // Only sets the state and deletes nothing, which is why A can still be asked for its state
    // afterwards.
    Form.Destroying();
    EXPECT_TRUE(Form.ComponentState().Contains(csDestroying));
    EXPECT_TRUE(A->ComponentState().Contains(csDestroying));
}

TEST(Persistent, AssignBetweenUnrelatedClassesNamesBoth) {
    TComponent A(nullptr), B(nullptr);
    try {
        // TComponent has no copying of its own, so Assign ends in the error that names both
        // classes. Here the names are equal, so the text doesn't show which of them is the source.
        A.Assign(&B);
        FAIL() << "no exception";
    } catch (const EConvertError& E) {
        EXPECT_STREQ(E.what(), "Cannot assign a TComponent to a TComponent");
    }
    // The name is that of the actual class, without its namespace, though TLinker does nothing to
    // provide it.
    EXPECT_EQ(TLinker(nullptr).ClassName(), "TLinker");
}
