// Parsing of connection strings and start lines.
#include "engine/server/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/server/Secrets.h"
#include "engine/sql/Tokenizer.h"

namespace asaengine::server {
namespace {

// Turns two kinds of text into fields: a "key=value;..." connection string and the command line of
// a server. ConnectionString::Parse walks its text once, resolves keys through LookupConnParam and
// the spelling table, and fills Values along with a masked copy for display. Get, GetOr and Flag
// answer from Values, so Parse has to run before them. ParseStartLine works on its own: SplitWords
// cuts the line into words and a loop over them fills a StartLine. Both parsers return 0, or -95
// with a message in error.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

struct KeyName {
    const char* name;
    ConnParam param;
};

// Every spelling the library accepts. Keys of the client library that this engine has no use for
// (communication links, pooling, ...) are accepted and ignored so that strings written for a
// networked server still connect.
const KeyName kKeys[] = {
    {"UID", ConnParam::UserID}, {"USERID", ConnParam::UserID},
    {"PWD", ConnParam::Password}, {"PASSWORD", ConnParam::Password},
    {"ENG", ConnParam::ServerName}, {"ENGINENAME", ConnParam::ServerName}, {"SERVERNAME", ConnParam::ServerName},
    {"SERVER", ConnParam::ServerName},
    {"DBN", ConnParam::DatabaseName}, {"DATABASENAME", ConnParam::DatabaseName},
    {"DBF", ConnParam::DatabaseFile}, {"DATABASEFILE", ConnParam::DatabaseFile},
    {"START", ConnParam::StartLine}, {"STARTLINE", ConnParam::StartLine},
    {"CON", ConnParam::ConnectionName}, {"CONNECTIONNAME", ConnParam::ConnectionName},
    {"ASTART", ConnParam::AutoStart}, {"AUTOSTART", ConnParam::AutoStart},
    {"ASTOP", ConnParam::AutoStop}, {"AUTOSTOP", ConnParam::AutoStop},
    {"LOG", ConnParam::LogFile}, {"LOGFILE", ConnParam::LogFile},
    {"DBG", ConnParam::Debug}, {"DEBUG", ConnParam::Debug},
    {"DBS", ConnParam::DatabaseSwitches}, {"DATABASESWITCHES", ConnParam::DatabaseSwitches},
    {"UNC", ConnParam::Unconditional}, {"UNCONDITIONAL", ConnParam::Unconditional},
    {"CS", ConnParam::CharSet}, {"CHARSET", ConnParam::CharSet},
    {"LINKS", ConnParam::CommLinks}, {"COMMLINKS", ConnParam::CommLinks},
    {"APP", ConnParam::AppInfo}, {"APPINFO", ConnParam::AppInfo},
    {"INT", ConnParam::Other}, {"INTEGRATED", ConnParam::Other}, {"CPOOL", ConnParam::Other},
    {"CONNECTIONPOOL", ConnParam::Other}, {"CBSIZE", ConnParam::Other}, {"COMMBUFFERSIZE", ConnParam::Other},
    {"DSN", ConnParam::Other}, {"DATASOURCENAME", ConnParam::Other}, {"ENC", ConnParam::Other},
    {"ENCRYPTION", ConnParam::Other}, {"IDLE", ConnParam::Other}, {"IDLETIMEOUT", ConnParam::Other},
    {"LANG", ConnParam::Other}, {"LANGUAGE", ConnParam::Other}, {"LTO", ConnParam::Other},
    {"LIVENESSTIMEOUT", ConnParam::Other}, {"HOST", ConnParam::Other}, {"FORCE", ConnParam::Other},
    {"FORCESTART", ConnParam::Other}, {"PBUF", ConnParam::Other}, {"PREFETCHBUFFER", ConnParam::Other},
    {"PROWS", ConnParam::Other}, {"PREFETCHROWS", ConnParam::Other}, {"DMRF", ConnParam::Other},
    {"DISABLEMULTIROWFETCH", ConnParam::Other}, {"LCLOSE", ConnParam::Other}, {"LAZYCLOSE", ConnParam::Other},
    {"DBKEY", ConnParam::Other}, {"DATABASEKEY", ConnParam::Other}, {"NODETYPE", ConnParam::Other},
    {"SERVERPORT", ConnParam::Other}, {"PORT", ConnParam::Other},
};

} // namespace

std::optional<ConnParam> LookupConnParam(std::string_view key) {
    // Blanks around the key and its letter case do not matter, but blanks inside it do: " uid "
    // finds UID, while "User ID" matches no entry.
    const std::string u = sql::UpperCase(Trim(key));
    for (const auto& k : kKeys)
        if (u == k.name) return k.param;
    // Unknown is not the same as ConnParam::Other: Parse rejects a key without an entry, but
    // accepts an Other key and drops its value.
    return std::nullopt;
}

int ConnectionString::Parse(std::string_view text, std::string& error) {
    // Both results start afresh, so an object can be parsed into again. A failure partway leaves
    // the pairs read before it in Values, so callers must go by the return code.
    Values.clear();
    MaskedText.clear();
    std::size_t i = 0;
    const std::size_t n = text.size();
    // Set when the segment just read had a secret key. In "PWD=ab;cd" the second segment "cd" has
    // no '=', and the error then shows *** in its place.
    bool after_secret = false;
    while (i < n) {
        // Key up to '='; empty segments (";;") are allowed.
        while (i < n && (text[i] == ';' || std::isspace(static_cast<unsigned char>(text[i])))) ++i;
        if (i >= n) break;
        const std::size_t key_start = i;
        while (i < n && text[i] != '=' && text[i] != ';') ++i;
        std::string_view key = Trim(text.substr(key_start, i - key_start));
        if (i >= n || text[i] != '=') {
            error = "Invalid or missing keyword near '" + (after_secret ? std::string("***") : MaskSecrets(key)) + "'";
            return -95;
        }
        auto param = LookupConnParam(key);
        if (key.empty() || !param) {
            // What follows a secret without a key may be the rest of it (a value with a ';').
            error = "Invalid or missing keyword near '" + (after_secret ? std::string("***") : MaskSecrets(key)) + "'";
            return -95;
        }
        ++i; // '='
        while (i < n && text[i] != ';' && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::string value;
        if (i < n && (text[i] == '\'' || text[i] == '"' || text[i] == '{')) {
            // A quote closes with itself, a brace with '}'. Braces have no escape, so a value in
            // them can hold both kinds of quote but no '}'.
            const char close = text[i] == '{' ? '}' : text[i];
            ++i;
            bool closed = false;
            while (i < n) {
                if (text[i] == close) {
                    // A doubled quote inside a quoted value stands for one quote character.
                    if (close != '}' && i + 1 < n && text[i + 1] == close) {
                        // For 'it''s' the middle pair adds one quote and i steps over both
                        // characters, giving it's.
                        value.push_back(close);
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value.push_back(text[i++]);
            }
            // The scan ran to the end of the text, so value now holds everything after the opening
            // quote; the message names the key alone.
            if (!closed) {
                error = "Unterminated quoted value of '" + std::string(key) + "'";
                return -95;
            }
            while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            // Only blanks may stand between the closing quote and ';' or the end: 'a'b is refused,
            // not joined.
            if (i < n && text[i] != ';') {
                error = "Bad value near '" + std::string(key) + "'";
                return -95;
            }
        } else {
            // An unquoted value runs to the next ';' whatever it contains, '=' and later quotes
            // included. START=x -n "a;b" therefore breaks after a, and the leftover b" fails as a
            // segment without '='; such a start line has to be quoted or braced as a whole.
            const std::size_t v = i;
            while (i < n && text[i] != ';') ++i;
            value = std::string(Trim(text.substr(v, i - v)));
        }
        const bool secret = IsSecretKey(key);
        after_secret = secret;
        if (!MaskedText.empty()) MaskedText += ';';
        // Server switches in START= and DBS= may carry passwords and keys as well.
        MaskedText += std::string(key) + '=' + (secret ? std::string("***") : MaskSecrets(value));
        // The value is moved away here, so the masked text must be built first. A repeated
        // parameter replaces the earlier one, even under another spelling: "UID=a;USERID=b" leaves
        // b. Other keys reach MaskedText but not Values, so Empty() can be true after a successful
        // parse.
        if (*param != ConnParam::Other) Values[*param] = std::move(value);
    }
    return 0;
}

std::optional<std::string> ConnectionString::Get(ConnParam p) const {
    auto it = Values.find(p);
    // Absent and empty differ: "UID=" stores an empty string, which is returned as a value.
    if (it == Values.end()) return std::nullopt;
    return it->second;
}

std::string ConnectionString::GetOr(ConnParam p, std::string_view fallback) const {
    auto it = Values.find(p);
    return it == Values.end() ? std::string(fallback) : it->second;
}

bool ConnectionString::Flag(ConnParam p, bool fallback) const {
    auto v = Get(p);
    if (!v) return fallback;
    const std::string u = sql::UpperCase(*v);
    if (u == "YES" || u == "ON" || u == "TRUE" || u == "1") return true;
    if (u == "NO" || u == "OFF" || u == "FALSE" || u == "0") return false;
    // A value in neither list, the empty string included, is treated as if the key were absent.
    return fallback;
}

namespace {

// Splits a command line into words; quotes group words with blanks.
bool SplitWords(std::string_view text, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i >= text.size()) break;
        // Quoted and bare pieces that touch form one word: a"b c"d gives ab cd.
        std::string w;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
            if (text[i] == '"' || text[i] == '\'') {
                const char q = text[i++];
                const std::size_t end = text.find(q, i);
                // There is no escape inside quotes; the next quote of the same kind ends the
                // group.
                if (end == std::string_view::npos) return false;
                w.append(text.substr(i, end - i));
                i = end + 1;
            } else {
                w.push_back(text[i++]);
            }
        }
        words.push_back(std::move(w));
    }
    return true;
}

bool IsDatabaseFile(std::string_view w) {
    // Needs at least one character before the extension, so ".db" alone does not count; letter
    // case is ignored.
    return w.size() > 3 && sql::UpperCase(w.substr(w.size() - 3)) == ".DB";
}

} // namespace

// Fields of out are set as their switches are met and are not reset first, so pass a fresh
// StartLine: the meaning of -n depends on DatabaseFile starting empty. After -95, fields set
// before the fault keep their values.
int ParseStartLine(std::string_view text, StartLine& out, std::string& error) {
    std::vector<std::string> words;
    if (!SplitWords(text, words)) {
        error = "Unterminated quote in start line";
        return -95;
    }
    // Switches of a server command line that take a value; -n before the first file names the server,
    // after it the database.
    static const char* kWithValue[] = {"-x", "-c", "-ti", "-tl", "-gn", "-o", "-ot", "-ch", "-cl", "-ga", "-gp",
                                       "-m", "-ek", "-dh", "-sb", "-gd", "-gk", "-gl", "-pc", "-ec", "-xs"};
    std::size_t i = 0;
    // In "dbeng17 -n srv" the first word is skipped; a line that opens with a switch or "a.db" has
    // no program name and is read from word 0.
    if (!words.empty() && words[0].front() != '-' && !IsDatabaseFile(words[0])) i = 1; // program name
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "-n") {
            // For "-n srv a.db -n d" the first -n finds DatabaseFile empty and sets ServerName to
            // srv; the second finds it filled and sets DatabaseName to d.
            if (i + 1 >= words.size()) {
                error = "Missing name after -n";
                return -95;
            }
            (out.DatabaseFile.empty() ? out.ServerName : out.DatabaseName) = words[++i];
        } else if (w == "-su") {
            if (i + 1 >= words.size()) {
                error = "Missing password after -su";
                return -95;
            }
            out.UtilityPassword = words[++i];
            // Tells an empty password given with -su from no -su at all.
            out.HasUtilityPassword = true;
        } else if (w == "-sf") {
            // Secured features, comma-separated: local_io (LOAD TABLE, UNLOAD to files), all, none.
            if (i + 1 >= words.size()) {
                error = "Missing feature list after -sf";
                return -95;
            }
            std::string list = sql::UpperCase(words[++i]);
            // For "LOCAL_IO,NONE" (13 characters) the first item ends at comma 8 and at becomes 9;
            // the second ends at 13 and at becomes 14, which stops the loop.
            for (std::size_t at = 0; at <= list.size();) {
                std::size_t comma = list.find(',', at);
                if (comma == std::string::npos) comma = list.size();
                const std::string f = list.substr(at, comma - at);
                if (f == "LOCAL_IO" || f == "LOCALIO" || f == "ALL") out.SecureLocalIo = true;
                // Items apply from left to right, so a later none undoes an earlier local_io, and
                // the reverse.
                if (f == "NONE") out.SecureLocalIo = false;
                at = comma + 1;
            }
        } else if (!w.empty() && w.front() == '-') {
            const bool takes = std::any_of(std::begin(kWithValue), std::end(kWithValue),
                                           [&](const char* s) { return sql::UpperCase(w) == sql::UpperCase(s); });
            // Without this skip, the tcpip of "-x tcpip" would be taken for the database file. A
            // switch not in the table is passed over alone.
            if (takes) ++i;
        } else if (out.DatabaseFile.empty()) {
            // The first file wins; later bare words are ignored.
            out.DatabaseFile = w;
        }
    }
    return 0;
}

} // namespace asaengine::server
