// The application object: the exception hook and the module registry.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/rtl/Application.h"
#include "platform/rtl/Exceptions.h"

using namespace orvan;

namespace {
// Restores the process's application object after each test.
struct TApplicationScope {
    // The handlers set in these tests capture locals by reference, and the application object
    // outlives them. Clearing the hook in a destructor also covers a test that a failed ASSERT
    // leaves early.
    ~TApplicationScope() { Application->SetOnException(nullptr); }
};
} // namespace

TEST(Application, HandleExceptionHandsTheCurrentExceptionToTheHandler) {
    TApplicationScope Scope;
    TComponent Sender(nullptr);
    std::vector<std::pair<TObject*, String>> Seen;
    Application->SetOnException([&](TObject* S, const Exception& E) { Seen.emplace_back(S, E.Message()); });
    try {
        throw EConvertError("bad value");
    } catch (...) {
        // HandleException is given only the sender. It takes the exception from the catch block
        // that is running, so it has to be called inside one.
        Application->HandleException(&Sender);
    }
    try {
        throw std::runtime_error("from the library");
    } catch (...) {
        Application->HandleException(nullptr);
    }
    try {
        // An int has no message to pass on, so the handler receives an Exception with a fixed text
        // instead.
        throw 42;
    } catch (...) {
        Application->HandleException(nullptr);
    }
    try {
        Abort();
    } catch (...) {
        Application->HandleException(nullptr); // silent
    }
    Application->HandleException(nullptr); // outside a handler: nothing to hand over
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0], std::make_pair(static_cast<TObject*>(&Sender), String("bad value")));
    EXPECT_EQ(Seen[1].second, "from the library");
    EXPECT_EQ(Seen[2].second, "Unknown exception");
}

TEST(Application, WithoutAHandlerTheExceptionIsSwallowed) {
    TApplicationScope Scope;
    Application->SetOnException(nullptr);
    EXPECT_NO_THROW({
        try {
            throw Exception("x");
        } catch (...) {
            Application->HandleException(nullptr);
        }
    });
}

TEST(Application, RegisteredModulesLeaveTheRegistryWhenDestroyed) {
    auto* Form = new TComponent(nullptr);
    TComponent DataModule(nullptr);
    TModuleRegistry& R = Application->Modules();
    // The registry belongs to the whole process and may already hold modules, so counts and
    // positions are taken relative to this one.
    const int Before = R.Count();
    Application->AddModule(Form);
    R.Add(&DataModule);
    R.Add(&DataModule); // once only
    ASSERT_EQ(R.Count(), Before + 2);
    EXPECT_EQ(R.Items(Before), Form);
    EXPECT_EQ(R.IndexOf(&DataModule), Before + 1);
    // Deletion alone unregisters the component. The entry behind it moves down, so DataModule goes
    // from position Before + 1 to Before.
    delete Form;
    ASSERT_EQ(R.Count(), Before + 1);
    EXPECT_EQ(R.Items(Before), &DataModule);
    R.Remove(&DataModule);
    EXPECT_EQ(R.Count(), Before);
    // Positions run from 0 to Count() - 1, so Count() itself is the first one refused.
    EXPECT_THROW(R.Items(R.Count()), EListError);
    EXPECT_FALSE(Application->ExeName().empty());
}
