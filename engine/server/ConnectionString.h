// Connection strings: "key=value;..." with case-insensitive keys in their long and short forms,
// values optionally quoted ('...', "..." or {...}). Parsing never fails silently: a malformed text
// answers SQLCODE -95 with the place it went wrong.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace asaengine::server {

// Canonical parameter names (the long forms); each accepted spelling maps to one of these.
enum class ConnParam : std::uint8_t {
    UserID, Password, ServerName, DatabaseName, DatabaseFile, StartLine, ConnectionName, AutoStart, AutoStop,
    LogFile, Debug, DatabaseSwitches, Unconditional, CharSet, CommLinks, AppInfo, Other
};

class ConnectionString {
public:
    // 0, or -95 with a description of the fault in `error` (never containing a value).
    int Parse(std::string_view text, std::string& error);

    std::optional<std::string> Get(ConnParam p) const;
    std::string GetOr(ConnParam p, std::string_view fallback) const;
    bool Has(ConnParam p) const { return Values.count(p) != 0; }
    // Yes/No style values ("YES", "ON", "TRUE", "1"); `fallback` when the key is absent.
    bool Flag(ConnParam p, bool fallback) const;
    bool Empty() const { return Values.empty(); }

    // The text as a person may see it: every password replaced by asterisks.
    std::string Masked() const { return MaskedText; }

private:
    std::map<ConnParam, std::string> Values;
    std::string MaskedText;
};

// The parameter a key names, or nullopt for a key this library does not know.
std::optional<ConnParam> LookupConnParam(std::string_view key);

// Splits a start line ("dbeng17 -n name -x tcpip file.db -n dbname") into the server name and the
// first database file with its name. Unknown switches with a value are skipped; answers -95 on a bad line.
struct StartLine {
    std::string ServerName;
    std::string DatabaseFile;
    std::string DatabaseName;
    std::string UtilityPassword; // -su
    bool HasUtilityPassword = false;
    bool SecureLocalIo = false; // -sf local_io (or all): no statement reads or writes the machine's files
};
int ParseStartLine(std::string_view text, StartLine& out, std::string& error);

} // namespace asaengine::server
