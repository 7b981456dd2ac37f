// libFuzzer target: connection strings and server start lines as the engine reads them, and the
// masking of the secrets they carry. Besides not failing, a parsed password never survives the
// masking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/server/ConnectionString.h"
#include "engine/server/Secrets.h"

using namespace asaengine::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ConnectionString cs;
    std::string error;
    if (cs.Parse(text, error) == 0) {
        const std::string masked = cs.Masked();
        const std::string all = MaskSecrets(text);
        // A password of some length that stands nowhere else in the text stays hidden.
        if (auto pwd = cs.Get(ConnParam::Password); pwd && pwd->size() >= 12 &&
                                                    pwd->find_first_of("*;= '\"{}") == std::string::npos &&
                                                    text.find(*pwd) == text.rfind(*pwd)) {
            if (masked.find(*pwd) != std::string::npos) std::abort();
            if (all.find(*pwd) != std::string::npos) std::abort();
        }
        (void)cs.Flag(ConnParam::AutoStop, true);
        if (auto start = cs.Get(ConnParam::StartLine)) {
            StartLine line;
            (void)ParseStartLine(*start, line, error);
        }
    }
    StartLine line;
    (void)ParseStartLine(text, line, error);
    (void)MaskSecrets(error);
    return 0;
}
