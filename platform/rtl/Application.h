// The application object: the installable application-wide exception handler and the registry of
// forms and data modules that catalog helpers walk.
#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

using TExceptionEvent = std::function<void(TObject* Sender, const Exception& E)>;

// The registry of top-level modules (forms and data modules). Entries are not owned; a registered
// component that is destroyed leaves the registry by itself.
class ORVAN_API TModuleRegistry {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // EListError "List index out of bounds (%d)" outside 0..Count-1.
    TComponent* Items(int Index) const;
    int IndexOf(const TComponent* AComponent) const;
    // Adding a registered component again does nothing.
    void Add(TComponent* AComponent);
    void Remove(TComponent* AComponent);

private:
    friend class TApplication;
    std::vector<TComponent*> FItems;
    TComponent* FNotifier = nullptr; // the application, told when a registered component is destroyed
};

// One per process, reached through Application. Used from the main thread.
class ORVAN_API TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    const TExceptionEvent& OnException() const { return FOnException; }
    void SetOnException(TExceptionEvent Value) { FOnException = std::move(Value); }

    // Call inside a catch block: hands the exception being handled (std::current_exception) to
    // OnException. EAbort is swallowed silently; other std::exceptions are handed over as an Exception
    // with their what() text, anything else as "Unknown exception". Without a handler, or outside a
    // catch block, nothing happens.
    void HandleException(TObject* Sender);

    TModuleRegistry& Modules() { return FModules; }
    const TModuleRegistry& Modules() const { return FModules; }
    // Shorthands for Modules().Add/Remove: also arrange for removal when the component is destroyed.
    void AddModule(TComponent* AComponent);
    void RemoveModule(TComponent* AComponent);

    // Serves pending synchronised calls of worker threads (CheckSynchronize).
    void ProcessMessages();
    // Full name of the running program.
    String ExeName() const;
    const String& Title() const { return FTitle; }
    void SetTitle(const String& Value) { FTitle = Value; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TExceptionEvent FOnException;
    TModuleRegistry FModules;
    String FTitle;
};

// The process's application object.
extern ORVAN_API TApplication* const Application;

} // namespace orvan
