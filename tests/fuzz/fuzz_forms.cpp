// libFuzzer target: the component reader over arbitrary text, into a data module with the streaming
// tests' components (every property kind, nested objects, links, events, binary blocks). A text either
// loads, and then writes and reads back to the same text, or fails with the reader's error and leaves
// the module empty and no component alive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "tests/platform/StreamingFixtures.h"

using namespace orvan;
using namespace streamtest;

namespace {

void AddHandlers(TDataModule& Module) {
    Module.EventHandlers()->Add<TNotifyEvent>("Changed", [](TObject*) {});
    Module.EventHandlers()->Add<TCountEvent>("Counted", [](TObject*, int&) {});
}

bool Empty(const TDataModule& Module) {
    return Module.ComponentCount() == 0 && !Module.ComponentState().Contains(csLoading) &&
           !Module.ComponentState().Contains(csReading);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const int widgets = TWidget::Live;
    const int fragiles = TFragile::Live;
    {
        TDataModule module(nullptr);
        AddHandlers(module);
        bool loaded = false;
        try {
            TextToComponent(text, &module);
            loaded = true;
        } catch (const EFilerError&) {
            if (!Empty(module)) __builtin_trap();
        } catch (const Exception&) {
            // A component's own Loaded refused (TFragile): the read is undone all the same.
            if (!Empty(module)) __builtin_trap();
        }
        if (loaded) {
            std::string once;
            try {
                once = ComponentToText(&module);
            } catch (const EWriteError&) {
                return 0; // a link the text made to a component it left unnamed
            }
            TDataModule again(nullptr);
            AddHandlers(again);
            TextToComponent(once, &again);
            if (ComponentToText(&again) != once) __builtin_trap();
        }
    }
    if (TWidget::Live != widgets || TFragile::Live != fragiles) __builtin_trap();
    return 0;
}
