// TDataModule: the non-visual root component that holds sessions, statements and datasets, saved
// and loaded as a whole with its components nested inside it and its event handlers bound by name.
#pragma once

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/TypInfo.h"

namespace orvan {

// Owns the components made with it as owner (the framework's ownership) and the handler table its
// components' streamed events are bound through. Registers itself with the application's module
// registry for its lifetime, so that links of other modules ("Module1.Session1") find it. Used from
// the main thread.
class ORVAN_API TDataModule : public TComponent {
public:
    explicit TDataModule(TComponent* AOwner);
    ~TDataModule() override;

    TEventHandlers* EventHandlers() override { return &FHandlers; }
    // The components it owns that are not nested in another one (no parent but the module), in order:
    // they are written nested inside it.
    void GetChildren(const std::function<void(TComponent* Child)>& Proc, TComponent* Root) override;

private:
    TEventHandlers FHandlers;
};

} // namespace orvan
