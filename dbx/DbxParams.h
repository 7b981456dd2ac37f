// dbxorvan, connection parameters: the parser of the parameter list a host passes as the server name.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "asa/AsaSession.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// Reads the host's connection parameters: "key=value" tokens separated by ';' with quoted and
// bracketed groups kept whole; the driver's own keys are kept apart, every other token is passed on.
class TSQLConnectionParamsParser {
public:
    enum TEntryKind : std::uint8_t {
        ekOther = 1,
        ekCommitOnDisconnect,
        ekOEMConvert,
        ekServerType,
        ekTrimBlanks,
        ekWantRowCounts,
        ekAnsiCodePage,
        ekOemCodePage
    };

    void SetParamText(const String& Text);
    void ParseParams();
    bool GetCommitOnDisconnect(bool Default);
    bool GetOEMConvert(bool Default);
    bool GetTrimBlanks(bool Default);
    bool GetWantRowCounts(bool Default);
    TAsaServerType GetServerType(TAsaServerType Default);
    String GetOtherParams(const String& Default);
    // The code page numbers of the OEM conversion; Default when the key is absent or not a number.
    unsigned GetAnsiCodePage(unsigned Default);
    unsigned GetOemCodePage(unsigned Default);

private:
    // The first entry of Kind, or nullptr.
    const String* Find(TEntryKind Kind);
    bool GetBoolean(TEntryKind Kind, bool Default);
    unsigned GetNumber(TEntryKind Kind, unsigned Default);
    // The next token from FPos on; empty at the end of the text.
    String NextToken(std::size_t& Pos) const;

    String FParamText;
    bool FParsed = false;
    std::vector<std::pair<TEntryKind, String>> FEntries;
    char FSeparator = ';';
};

} // namespace orvan
