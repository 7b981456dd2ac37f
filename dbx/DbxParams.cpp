// dbxorvan, connection parameters: tokens, keys and the values the connection takes from them.
#include "dbx/DbxParams.h"

namespace orvan {

// --- parameter parser -----------------------------------------------------------------------------

void TSQLConnectionParamsParser::SetParamText(const String& Text) {
    FParamText = Text;
    // Parsing is put off until a getter asks through Find. Without this reset, Find would search
    // the emptied list and the getters would fall back to their defaults.
    FParsed = false;
    FEntries.clear();
}

// Skips separators in front of a token and leaves Pos on the one behind it. The text ;;a=1;b="x;y"
// gives a=1 and then b="x;y", quotes included. A group ends at the first matching closing
// character, and one left open runs to the end of the text.
String TSQLConnectionParamsParser::NextToken(std::size_t& Pos) const {
    String Token;
    bool Started = false;
    const String& T = FParamText;
    while (Pos < T.size()) {
        const char C = T[Pos];
        // Pos stays on the zero character, so later calls return empty too.
        if (C == 0) break;
        if (C == FSeparator) {
            if (Started) break;
            while (Pos < T.size() && T[Pos] == FSeparator)
                ++Pos;
            continue;
        }
        char Close = 0;
        if (C == '"' || C == '\'' || C == '`')
            Close = C;
        else if (C == '(')
            Close = ')';
        else if (C == '{')
            Close = '}';
        Started = true;
        Token += C;
        ++Pos;
        if (Close) {
            while (Pos < T.size() && T[Pos] != 0) {
                Token += T[Pos];
                if (T[Pos++] == Close) break;
            }
        }
    }
    return Token;
}

void TSQLConnectionParamsParser::ParseParams() {
    if (FParsed) return;
    FEntries.clear();
    String Others;
    std::size_t Pos = 0;
    for (;;) {
        const String Raw = NextToken(Pos);
        if (Raw.empty()) {
            if (Pos >= FParamText.size() || FParamText[Pos] == 0) break;
            continue;
        }
        const String Token = Trim(Raw);
        // Only the first '=' splits: x=a=b gives key x and value a=b.
        const std::size_t Eq = Token.find('=');
        if (Eq == String::npos) continue;
        const String Key = LowerCase(Trim(Token.substr(0, Eq)));
        const String Value = Trim(Token.substr(Eq + 1));
        TEntryKind Kind = ekOther;
        if (Key == "commitondisconnect")
            Kind = ekCommitOnDisconnect;
        else if (Key == "oemconvert")
            Kind = ekOEMConvert;
        else if (Key == "servertype")
            Kind = ekServerType;
        else if (Key == "trimblanks")
            Kind = ekTrimBlanks;
        else if (Key == "wantrowcounts")
            Kind = ekWantRowCounts;
        else if (Key == "ansicodepage")
            Kind = ekAnsiCodePage;
        else if (Key == "oemcodepage")
            Kind = ekOemCodePage;
        if (Kind == ekOther) {
            if (!Others.empty()) Others += FSeparator;
            // The whole token is kept, not the lowered key, so UID=a;OEMConvert=on;DBN=b leaves
            // UID=a;DBN=b.
            Others += Token;
        } else {
            FEntries.emplace_back(Kind, Value);
        }
    }
    FEntries.emplace_back(ekOther, Others);
    // Set last, so that an exception during parsing leaves the next call to start afresh.
    FParsed = true;
}

// The pointer leads into FEntries and is valid until SetParamText clears them. With
// TrimBlanks=on;TrimBlanks=off the first value, on, is found.
const String* TSQLConnectionParamsParser::Find(TEntryKind Kind) {
    ParseParams();
    for (const auto& [K, V] : FEntries)
        if (K == Kind) return &V;
    return nullptr;
}

// Default counts only for an absent key; a present value other than true, on or 1 reads as false.
bool TSQLConnectionParamsParser::GetBoolean(TEntryKind Kind, bool Default) {
    const String* V = Find(Kind);
    if (!V) return Default;
    const String L = LowerCase(*V);
    return L == "true" || L == "on" || L == "1";
}

unsigned TSQLConnectionParamsParser::GetNumber(TEntryKind Kind, unsigned Default) {
    const String* V = Find(Kind);
    if (!V) return Default;
    int N = 0;
    // N is looked at only after a successful conversion; zero and negative numbers give Default as
    // well.
    return TryStrToInt(*V, N) && N > 0 ? static_cast<unsigned>(N) : Default;
}

bool TSQLConnectionParamsParser::GetCommitOnDisconnect(bool Default) {
    return GetBoolean(ekCommitOnDisconnect, Default);
}
bool TSQLConnectionParamsParser::GetOEMConvert(bool Default) {
    return GetBoolean(ekOEMConvert, Default);
}
bool TSQLConnectionParamsParser::GetTrimBlanks(bool Default) {
    return GetBoolean(ekTrimBlanks, Default);
}
bool TSQLConnectionParamsParser::GetWantRowCounts(bool Default) {
    return GetBoolean(ekWantRowCounts, Default);
}
unsigned TSQLConnectionParamsParser::GetAnsiCodePage(unsigned Default) {
    return GetNumber(ekAnsiCodePage, Default);
}
unsigned TSQLConnectionParamsParser::GetOemCodePage(unsigned Default) {
    return GetNumber(ekOemCodePage, Default);
}

// Default stands for an absent key only. The values workgroup, stworkgroup and 2 all give
// stWorkgroup in any letter case, and an unrecognised value gives stClient.
TAsaServerType TSQLConnectionParamsParser::GetServerType(TAsaServerType Default) {
    const String* V = Find(ekServerType);
    if (!V) return Default;
    const String L = LowerCase(*V);
    if (L == "stserver" || L == "server" || L == "1") return stServer;
    if (L == "stworkgroup" || L == "workgroup" || L == "2") return stWorkgroup;
    return stClient;
}

// Returns a copy, so the result outlasts a later SetParamText.
String TSQLConnectionParamsParser::GetOtherParams(const String& Default) {
    const String* V = Find(ekOther);
    return V ? *V : Default;
}

} // namespace orvan
