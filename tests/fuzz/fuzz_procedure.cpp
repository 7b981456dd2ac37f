// libFuzzer target: procedure bodies. The input becomes the body of a stored procedure that is
// created and called (its result sets read through a cursor), and is also run as a batch
// (BEGIN ... END sent as it is).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/EngineHarness.h"

// The target links the engine itself, not one of its library files: it answers as the newest.
int asaengine::abi::LibraryGeneration() { return 17; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto& engine = fuzzharness::Engine::Instance();
    asaengine::SQLCA* ca = engine.Ca();
    std::string body(reinterpret_cast<const char*>(data), size);
    body = body.substr(0, body.find('\0'));
    fuzzharness::RunStatement(ca, "CREATE OR REPLACE PROCEDURE fz_proc(IN a INTEGER DEFAULT 1) BEGIN " + body + "\nEND",
                              false);
    if (ca->sqlcode >= 0) {
        fuzzharness::RunStatement(ca, "CALL fz_proc(2)", true);
        fuzzharness::RunStatement(ca, "CALL fz_proc()", false);
    }
    engine.AfterInput();
    fuzzharness::RunStatement(ca, "BEGIN " + body + "\nEND", false);
    engine.AfterInput();
    return 0;
}
