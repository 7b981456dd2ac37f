// The application object: exception hook and module registry.
#include "platform/rtl/Application.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

#include "platform/rtl/Format.h"
#include "platform/rtl/Threads.h"

namespace orvan {

namespace {
// Constant-initialised pointer to an object built during static initialisation of this unit.
TApplication GApplication;
} // namespace

// Holds the process's application object, which passes caught exceptions to one handler and keeps
// a list of modules it does not own. The application is the registry's notifier: Add registers it
// with each new component, and the component's destruction comes back through Notification, which
// drops the entry. Entries therefore need no explicit removal before they are destroyed.
TApplication* const Application = &GApplication;

TComponent* TModuleRegistry::Items(int Index) const {
    if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
    return FItems[static_cast<std::size_t>(Index)];
}

int TModuleRegistry::IndexOf(const TComponent* AComponent) const {
    const auto It = std::find(FItems.begin(), FItems.end(), AComponent);
    return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
}

void TModuleRegistry::Add(TComponent* AComponent) {
    // Null and repeated components are ignored, so an entry is unique and one erase is enough to
    // forget it.
    if (!AComponent || IndexOf(AComponent) >= 0) return;
    FItems.push_back(AComponent);
    if (FNotifier) AComponent->FreeNotification(FNotifier);
}

void TModuleRegistry::Remove(TComponent* AComponent) {
    const auto It = std::find(FItems.begin(), FItems.end(), AComponent);
    if (It == FItems.end()) return;
    FItems.erase(It);
    // Undoes the registration made in Add, so the component no longer reports to the application.
    if (FNotifier && AComponent) AComponent->RemoveFreeNotification(FNotifier);
}

TApplication::TApplication() : TComponent(nullptr) {
    FModules.FNotifier = this;
}

TApplication::~TApplication() {
    // Registered modules outlive the registry only in programs that leak them; forget them quietly.
    while (!FModules.FItems.empty())
        FModules.Remove(FModules.FItems.back());
}

void TApplication::HandleException(TObject* Sender) {
    const std::exception_ptr Current = std::current_exception();
    if (!Current || !FOnException) return;
    try {
        // Rethrowing is the way to sort an exception_ptr by type. The clauses run from the most
        // specific type to the most general, so EAbort has to stay ahead of Exception.
        std::rethrow_exception(Current);
    } catch (const EAbort&) {
        // Silent by definition.
    } catch (const Exception& E) {
        FOnException(Sender, E);
    } catch (const std::exception& E) {
        FOnException(Sender, Exception(E.what()));
    } catch (...) {
        FOnException(Sender, Exception("Unknown exception"));
    }
}

void TApplication::AddModule(TComponent* AComponent) {
    FModules.Add(AComponent);
}
void TApplication::RemoveModule(TComponent* AComponent) {
    FModules.Remove(AComponent);
}

void TApplication::ProcessMessages() {
    // Calls from worker threads return at once, since synchronised calls are to be run by the main
    // thread.
    if (IsMainThread()) CheckSynchronize(0);
}

String TApplication::ExeName() const {
    char Buf[PATH_MAX + 1];
    const ssize_t N = ::readlink("/proc/self/exe", Buf, PATH_MAX);
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives an empty name.
    return N > 0 ? String(Buf, static_cast<std::size_t>(N)) : String();
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
        // Erases directly instead of calling Remove, which would call back into a component that
        // is already being destroyed. A component that was never registered is simply not found.
        const auto It = std::find(FModules.FItems.begin(), FModules.FItems.end(), AComponent);
        if (It != FModules.FItems.end()) FModules.FItems.erase(It);
    }
}

} // namespace orvan
