// libFuzzer target: SQL text through the client interface of the engine. The first byte chooses
// how the rest is sent (executed at once, or prepared and opened as a cursor); statements are run
// one after another on one connection, each input's transaction rolled back after it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/EngineHarness.h"

// The target links the engine itself, not one of its library files: it answers as the newest.
int asaengine::abi::LibraryGeneration() { return 17; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    auto& engine = fuzzharness::Engine::Instance();
    asaengine::SQLCA* ca = engine.Ca();
    // Text up to a NUL: what a C caller can pass.
    std::string sql(reinterpret_cast<const char*>(data + 1), size - 1);
    sql = sql.substr(0, sql.find('\0'));
    fuzzharness::RunStatement(ca, sql, (data[0] & 1) != 0);
    engine.AfterInput();
    return 0;
}
