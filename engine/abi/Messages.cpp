// Messages of the SQLCODEs (the table is types/Codes.cpp) as the client library reports them through
// sqlerror_message; %1 is replaced by the SQLCA's argument.
#include "engine/abi/Messages.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace asaengine {

std::string MessageText(std::int32_t code, std::string_view argument) {
    std::string_view text = LookupCode(code).text;
    // An argument of several parameters separates them with 0xFF: %1 is the first, %2 the second,
    // %3 the third.
    std::string_view parts[3] = {argument, {}, {}};
    for (std::size_t k = 0; k + 1 < std::size(parts); ++k) {
        const auto sep = parts[k].find('\xff');
        if (sep == std::string_view::npos) break;
        parts[k + 1] = parts[k].substr(sep + 1);
        parts[k] = parts[k].substr(0, sep);
    }
    parts[2] = parts[2].substr(0, parts[2].find('\xff'));
    std::string out;
    out.reserve(text.size() + argument.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
            out.append(parts[text[i + 1] - '1']);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void SetCode(SQLCA* ca, std::int32_t code, std::string_view argument) {
    if (ca == nullptr) return;
    ca->sqlcode = code;
    const CodeInfo& info = LookupCode(code);
    std::memcpy(ca->sqlstate, info.sqlstate, 5);
    ca->sqlstate[5] = '\0';
    const std::size_t n = std::min(argument.size(), sizeof ca->sqlerrmc);
    std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
    if (n > 0) std::memcpy(ca->sqlerrmc, argument.data(), n);
    ca->sqlerrml = static_cast<std::int16_t>(n);
}

void ClearCode(SQLCA* ca) {
    if (ca == nullptr) return;
    SetCode(ca, 0);
    for (auto& d : ca->sqlerrd) d = 0;
    std::memset(ca->sqlwarn, 0, sizeof ca->sqlwarn);
}

std::string CodeArgument(const SQLCA* ca) {
    if (ca == nullptr) return {};
    std::size_t n = static_cast<std::size_t>(std::clamp<int>(ca->sqlerrml, 0, sizeof ca->sqlerrmc));
    return std::string(ca->sqlerrmc, n);
}

} // namespace asaengine
