// Connection parameters turned into servers, databases and logins.
#include "engine/server/Connect.h"

#include <algorithm>
#include <cctype>

#include "engine/server/Registry.h"

namespace asaengine::server {
namespace {

// Blank text is neither form and gives false. ParseParameters asks only about text that contains
// '=', so there the leading '-' alone decides.
bool LooksLikeStartLine(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && (text[i] == '-' || text.find('=') == std::string_view::npos);
}

// What the parameters say about server and database, with START= read and ENG/DBF/DBN on top.
struct Target {
    std::string Server;
    std::string File;
    std::string Name;
    // Starts as what START= said; ParseParameters later merges the password and local I/O setting
    // of leading switches into it.
    StartLine Line;
};

// START= has to be parsed first because its values are the fallbacks below: "ENG=a" beside a
// START= line with "-n b" gives server a. A start line that fails to parse ends the call with
// Server, File and Name unset.
int ReadTarget(const ConnectionString& cs, Target& t, std::string& arg) {
    if (auto start = cs.Get(ConnParam::StartLine))
        if (const int rc = ParseStartLine(*start, t.Line, arg); rc != 0) return rc;
    t.Server = cs.GetOr(ConnParam::ServerName, t.Line.ServerName);
    t.File = cs.GetOr(ConnParam::DatabaseFile, t.Line.DatabaseFile);
    t.Name = cs.GetOr(ConnParam::DatabaseName, t.Line.DatabaseName);
    return 0;
}

// Fills both cs and t: callers read names from t, but flags such as AutoStop and Unconditional
// from cs.
int ParseParameters(std::string_view text, ConnectionString& cs, Target& t, std::string& arg) {
    std::string line;
    std::string params;
    // Without any '=' the whole text is one start line, semicolons included. Empty text also comes
    // here and leaves the target empty.
    if (text.find('=') == std::string_view::npos) {
        line = std::string(text);
    } else if (LooksLikeStartLine(text)) {
        // Server switches written ahead of the parameters ("-su pw;ENG=x;DBF=f.db"): the parts
        // that begin with a switch form the start line, the rest are parameters.
        std::size_t i = 0;
        // The bound is inclusive, so text ending in ';' gives one last empty part, which is
        // dropped. For "-su pw;ENG=x", i goes 0, 7, 13 and the loop ends at size 12.
        while (i <= text.size()) {
            const std::size_t end = std::min(text.find(';', i), text.size());
            std::string_view part = text.substr(i, end - i);
            std::size_t b = 0;
            while (b < part.size() && std::isspace(static_cast<unsigned char>(part[b]))) ++b;
            // The added space keeps two switch parts from running together; the ';' restores the
            // separator that the split removed.
            if (b < part.size() && part[b] == '-') line += std::string(part) + " ";
            else if (b < part.size()) params += std::string(part) + ";";
            i = end + 1;
        }
    } else {
        params = std::string(text);
    }
    if (const int rc = cs.Parse(params, arg); rc != 0) return rc;
    if (const int rc = ReadTarget(cs, t, arg); rc != 0) return rc;
    if (!line.empty()) {
        // Parsed apart from t.Line so that switches only fill gaps: "-n a;ENG=b" still means
        // server b.
        StartLine extra;
        if (const int rc = ParseStartLine(line, extra, arg); rc != 0) return rc;
        if (t.Server.empty()) t.Server = extra.ServerName;
        if (t.File.empty()) t.File = extra.DatabaseFile;
        if (t.Name.empty()) t.Name = extra.DatabaseName;
        // Unlike the names, a password among the switches replaces the one from START=. Without
        // one, the START= password stays.
        if (extra.HasUtilityPassword) {
            t.Line.UtilityPassword = extra.UtilityPassword;
            t.Line.HasUtilityPassword = true;
        }
        t.Line.SecureLocalIo = t.Line.SecureLocalIo || extra.SecureLocalIo;
    }
    return 0;
}

} // namespace

// Works in order: find or start the server, find or start the database, log in. `out` is assigned
// only on full success, so a failure leaves the caller's pointer as it was.
int Connect(const ConnectionString& cs, RequestState* request, std::unique_ptr<Connection>& out, std::string& arg) {
    Target t;
    if (const int rc = ReadTarget(cs, t, arg); rc != 0) return rc;
    Registry& reg = Registry::Instance();
    const bool autostart = cs.Flag(ConnParam::AutoStart, true);
    const bool autostop = cs.Flag(ConnParam::AutoStop, true);
    // Without ENG a database file names its server by its base name, as a personal server does.
    std::string server_name = t.Server;
    auto server = reg.FindServer(server_name);
    if (!server && server_name.empty() && !t.File.empty()) {
        server_name = FileBaseName(t.File);
        server = reg.FindServer(server_name);
    }
    bool started_server = false;
    if (!server) {
        if (t.File.empty() || !autostart) return -100;
        StartRequest req;
        req.ServerName = server_name;
        req.DatabaseFile = t.File;
        req.DatabaseName = t.Name;
        req.AutoStop = autostop;
        req.UtilityPassword = t.Line.UtilityPassword;
        req.HasUtilityPassword = t.Line.HasUtilityPassword;
        req.SecureLocalIo = t.Line.SecureLocalIo;
        const int rc = reg.StartServer(req, arg);
        // -96 means a server of that name is already running, for instance started by another
        // thread since the lookup above; it is used as found.
        if (rc != 0 && rc != -96) return rc;
        server = reg.FindServer(req.ServerName.empty() ? FileBaseName(t.File) : req.ServerName);
        if (!server) return -100;
        // False after -96, so a failed login does not stop a server that someone else started.
        started_server = rc == 0;
    }
    auto database = reg.FindDatabase(*server, t.Name, t.File);
    bool started_db = false;
    if (!database) {
        if (t.File.empty() || !autostart) return -83;
        // Uses the found server's own name, as server_name can still be empty when the first
        // lookup succeeded without one.
        const int rc = reg.StartDatabase(server->Name, t.File, t.Name, autostop, arg);
        if (rc != 0) return rc;
        started_db = true;
        database = reg.FindDatabase(*server, t.Name, t.File);
        if (!database) return -83;
    }
    auto conn = std::make_unique<Connection>(server, database, request);
    const std::string user = cs.GetOr(ConnParam::UserID, "");
    const std::string password = cs.GetOr(ConnParam::Password, "");
    int rc = user.empty() ? -103 : conn->Open(user, password, arg);
    if (rc != 0) {
        // Destroying the connection closes its SQLite handle before the server or database is
        // stopped. Open fails only before it joins the registry, so Close makes no Leave call here
        // and the stops below must be explicit.
        conn.reset();
        // What this attempt started it also takes down again.
        if (started_server) reg.StopServer(server->Name, false);
        else if (started_db) reg.StopDatabase(server->Name, database->Name, {}, false);
        return rc;
    }
    conn->Name = cs.GetOr(ConnParam::ConnectionName, "");
    // A log file that cannot be opened does not fail the connect; the connection just runs without
    // one.
    if (auto log = cs.Get(ConnParam::LogFile); log && !log->empty()) conn->SetLogFile(*log);
    out = std::move(conn);
    return 0;
}

// AutoStop defaults to off here but to on in Connect. A server already running is reported as -96,
// not accepted as Connect does.
int StartEngine(std::string_view parameters, std::string& arg) {
    ConnectionString cs;
    Target t;
    if (const int rc = ParseParameters(parameters, cs, t, arg); rc != 0) return rc;
    StartRequest req;
    req.ServerName = t.Server;
    req.DatabaseFile = t.File;
    req.DatabaseName = t.Name;
    req.AutoStop = cs.Flag(ConnParam::AutoStop, false);
    req.UtilityPassword = t.Line.UtilityPassword;
    req.HasUtilityPassword = t.Line.HasUtilityPassword;
    req.SecureLocalIo = t.Line.SecureLocalIo;
    return Registry::Instance().StartServer(req, arg);
}

int StopEngine(std::string_view parameters, std::string& arg) {
    ConnectionString cs;
    Target t;
    if (const int rc = ParseParameters(parameters, cs, t, arg); rc != 0) return rc;
    std::string name = t.Server;
    // The same fallback as in Connect, so a server started under its file's base name can be
    // stopped by giving DBF alone.
    if (name.empty() && !t.File.empty()) name = FileBaseName(t.File);
    return Registry::Instance().StopServer(name, cs.Flag(ConnParam::Unconditional, false));
}

int StartDatabase(std::string_view parameters, std::string& arg) {
    ConnectionString cs;
    Target t;
    if (const int rc = ParseParameters(parameters, cs, t, arg); rc != 0) return rc;
    if (t.File.empty()) return -82;
    Registry& reg = Registry::Instance();
    // The server must already run: none is started here, and its name is not derived from the
    // file.
    if (!reg.FindServer(t.Server)) return -100;
    return reg.StartDatabase(t.Server, t.File, t.Name, cs.Flag(ConnParam::AutoStop, false), arg);
}

int StopDatabase(std::string_view parameters, std::string& arg) {
    ConnectionString cs;
    Target t;
    if (const int rc = ParseParameters(parameters, cs, t, arg); rc != 0) return rc;
    // Name comes before file here, the reverse of Registry::StartDatabase; both are strings, so
    // the compiler would not notice a swap.
    return Registry::Instance().StopDatabase(t.Server, t.Name, t.File, cs.Flag(ConnParam::Unconditional, false));
}

} // namespace asaengine::server
