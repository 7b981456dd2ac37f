// Entry points: argument checks, the client and request bracketing, and the forwarding to the
// server and cursor layers. Nothing here knows SQLite.
#include "engine/abi/Api.h"

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "engine/abi/Call.h"
#include "engine/abi/Clients.h"
#include "engine/abi/Messages.h"
#include "engine/alerts/Alerts.h"
#include "engine/cursor/DescribeQuery.h"
#include "engine/proc/SystemProcedures.h"
#include "engine/server/Connect.h"
#include "engine/server/Connection.h"
#include "engine/server/Locate.h"
#include "engine/server/Registry.h"
#include "engine/sql/Translate.h"
#include "engine/types/HostTypes.h"

namespace asaengine::abi {
namespace {

using server::kEngineVersion;

// A null C string becomes an empty one, because building a std::string from a null pointer is
// undefined; the parsers and lookups below therefore receive a real string in either case.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Writes into the first variable of the caller's SQLDA, and only when at least one is allocated
// (sqln). The view borrows the text's bytes, so the text must outlive the StoreValue call.
void StoreText(SQLDA* da, std::string_view text) {
    if (!da || da->sqln < 1) return;
    types::ValueView v;
    v.kind = types::ValueKind::Text;
    v.p = text.data();
    v.n = text.size();
    types::StoreValue(v, types::DeclaredType{}, da->sqlvar[0]);
}

} // namespace

int DbInit(SQLCA* ca) {
    if (!ca) return 0;
    // A SQLCA initialised again starts afresh: whatever an earlier life of this memory left
    // connected is disconnected (and rolled back) first.
    Clients::Instance().Erase(ca);
    std::memset(ca, 0, sizeof *ca);
    // Exactly eight bytes are copied, so the eye-catcher fills its field without the literal's
    // terminating zero.
    std::memcpy(ca->sqlcaid, "SQLCA   ", 8);
    ca->sqlcabc = static_cast<std::int32_t>(sizeof(SQLCA));
    SetCode(ca, 0);
    // Creates the fresh table entry now, so lookups that refuse to create one, such as those in
    // CancelRequest and IsWorking, already find this SQLCA.
    Clients::Instance().Get(ca);
    return 1;
}

// Answers 1 even for a SQLCA with no entry, since Erase then simply returns; otherwise its
// connections are closed along with the entry.
int DbFini(SQLCA* ca) {
    if (!ca) return 0;
    Clients::Instance().Erase(ca);
    return 1;
}

// A caller may be as old as the library or older, not newer: with library generation 12, a caller
// of 9 gets 1 and a caller of 16 gets 0.
int VersionCheck(std::uint16_t generation) { return generation <= LibraryGeneration() ? 1 : 0; }

std::uint32_t StringConnect(SQLCA* ca, const char* parameters) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        server::ConnectionString cs;
        std::string arg;
        int rc = cs.Parse(Text(parameters), arg);
        // The debug trail shows what was asked for, with the password masked.
        call.GetClient().Request.Debug("Attempting to connect using: " + (rc == 0 ? cs.Masked() : std::string("<unparsable>")));
        std::unique_ptr<server::Connection> conn;
        // A parse failure skips the connect but keeps its rc and arg, so both kinds of failure
        // leave through the one branch below.
        if (rc == 0) rc = server::Connect(cs, &call.GetClient().Request, conn, arg);
        if (rc != 0) {
            call.GetClient().Request.Debug("Connection error: " + MessageText(rc, arg));
            call.Done(rc, arg);
            return;
        }
        conn->Debug("Connected to server \"" + conn->GetServer().Name + "\" and database \"" +
                    conn->GetDatabase().Name + "\"");
        proc::RegisterSystemProcedures();
        cursor::RegisterDescribeQuery();
        alerts::Attach(*conn); // the alert procedures of the database, and their cleanup at close
        // Handed over last: if a step above throws, conn still owns the connection and no
        // half-prepared session is listed. Add appends, which makes this the current connection.
        call.GetClient().Add(std::make_unique<cursor::Session>(std::move(conn)));
        ok = 1;
    });
    return ok;
}

std::uint32_t StringDisconnect(SQLCA* ca, const char* parameters) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        Client& client = call.GetClient();
        server::ConnectionString cs;
        std::string arg;
        if (const int rc = cs.Parse(Text(parameters), arg); rc != 0) return call.Done(rc, arg);
        cursor::Session* target = client.Current();
        if (auto name = cs.Get(server::ConnParam::ConnectionName); name && !name->empty()) {
            // A given name never falls back to the current connection; if nothing matches, the
            // call ends as not connected. The loop runs to the end, so among equal names the
            // newest wins.
            target = nullptr;
            for (auto& s : client.Sessions)
                if (server::SameName(s->Conn->Name, *name)) target = s.get();
        }
        if (!target) return call.Done(SQLE_NOT_CONNECTED);
        target->Conn->Debug("Disconnecting");
        // Destroys the session, so target must not be used afterwards. It was not obtained through
        // call.Session(), so the Call holds no UseLock on it and will not touch it when it
        // finishes.
        client.Remove(target);
        ok = 1;
    });
    return ok;
}

std::uint32_t StartEngine(SQLCA* ca, const char* parameters) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        std::string arg;
        const int rc = server::StartEngine(Text(parameters), arg);
        call.Done(rc, arg);
        // Only rc 0 counts as success; any other code, positive or negative, returns 0 with the
        // code in the SQLCA.
        ok = rc == 0;
    });
    return ok;
}

std::uint32_t StopEngine(SQLCA* ca, const char* parameters) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        std::string arg;
        const int rc = server::StopEngine(Text(parameters), arg);
        call.Done(rc, arg);
        ok = rc == 0;
    });
    return ok;
}

std::uint32_t StartDatabase(SQLCA* ca, const char* parameters) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        std::string arg;
        const int rc = server::StartDatabase(Text(parameters), arg);
        call.Done(rc, arg);
        ok = rc == 0;
    });
    return ok;
}

// Needs no connection: Session() is not called, so this request holds no connection's UseLock
// while the stop runs.
std::uint32_t StopDatabase(SQLCA* ca, const char* parameters) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        std::string arg;
        const int rc = server::StopDatabase(Text(parameters), arg);
        call.Done(rc, arg);
        ok = rc == 0;
    });
    return ok;
}

// Runs without a Call, so it neither begins a request nor creates a client entry for a SQLCA that
// has none.
std::uint16_t FindEngine(SQLCA* ca, const char* name) {
    std::uint16_t flags = 0;
    Guard(ca, [&] {
        ClearCode(ca);
        auto& reg = server::Registry::Instance();
        auto srv = reg.FindServer(Text(name));
        if (!srv) return SetCode(ca, SQLE_ENGINE_NOT_RUNNING);
        // A personal server that runs several databases and connections; whether it runs none,
        // and whether this SQLCA is connected to it (with uncommitted changes).
        enum : std::uint16_t { Engine = 0x01, MultiDbName = 0x04, ActiveConnection = 0x10, Dirty = 0x20,
                               MultiConnect = 0x40, NoDatabases = 0x80 };
        // The base value is 0x45; one connection from this SQLCA with uncommitted changes makes it
        // 0x75, and a server without databases gives 0xC5.
        flags = Engine | MultiDbName | MultiConnect;
        if (!reg.FindDatabase(*srv, {}, {})) flags |= NoDatabases;
        if (auto client = Clients::Instance().Get(ca, false))
            for (auto& s : client->Sessions)
                if (&s->Conn->GetServer() == srv.get()) {
                    flags |= ActiveConnection;
                    if (s->Conn->InTransaction()) flags |= Dirty;
                }
    });
    return flags;
}

// Meant to be called while another thread is inside a request on the same SQLCA, so it leaves the
// SQLCA untouched. The shared pointer keeps the client alive even if its entry is erased
// meanwhile.
int CancelRequest(SQLCA* ca) {
    if (!ca) return 0;
    auto client = Clients::Instance().Get(ca, false);
    if (!client || !client->Request.Working.load()) return 0;
    // Set before the interrupt, so that a request it stops finds the cancel already flagged.
    client->Request.Cancel.store(true);
    std::lock_guard g(client->DbLock);
    for (auto& s : client->Sessions)
        s->Conn->InterruptForCancel();
    return 1;
}

std::uint16_t IsWorking(SQLCA* ca) {
    if (!ca) return 0;
    auto client = Clients::Instance().Get(ca, false);
    return client && client->Request.Working.load() ? 1 : 0;
}

char* ErrorMessage(SQLCA* ca, char* buffer, int max) {
    if (!ca || !buffer || max <= 0) return nullptr;
    const std::string text = ca->sqlcode == 0 ? std::string() : MessageText(ca->sqlcode, CodeArgument(ca));
    // One byte is kept for the terminator: with max 10, a 25-byte message is cut to 9 bytes.
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

void RegisterCallback(SQLCA* ca, int index, Callback callback) {
    if (!ca || index < 0 || index >= 16) return;
    // Creates the entry if needed, so callbacks can be registered before connecting; they last
    // until DbInit or DbFini erases it.
    Clients::Instance().Get(ca)->Request.Callbacks[static_cast<std::size_t>(index)] = callback;
}

std::uint16_t ConnectionInfo(SQLCA* ca, std::int16_t what, SQLDA* da) {
    std::uint16_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        cursor::Session* s = call.Session();
        // Session() has already recorded why there is no usable connection, so returning 0 is
        // enough.
        if (!s) return;
        switch (what) {
        case 1: StoreText(da, kEngineVersion); break;
        case 2: StoreText(da, s->Conn->GetServer().Name); break;
        case 3: StoreText(da, s->Conn->IsUtility() ? std::string("utility_db") : s->Conn->GetDatabase().Name); break;
        default: return call.Done(-130);
        }
        ok = 1;
    });
    return ok;
}

std::uint32_t GetProperty(SQLCA* ca, int property, char* buffer, int size) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        ClearCode(ca);
        if (!buffer || size <= 0) return SetCode(ca, -130);
        std::string text;
        if (property == 0) text = server::LocalAddress(); // as db_locate_servers lists this process
        else if (property == 1) text = std::to_string(LibraryGeneration()) + ".0.0.1000";
        else return SetCode(ca, -130);
        // For generation 12 the version text is "12.0.0.1000", 11 characters; a size of 8 stores
        // "12.0.0." and the terminator.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        ok = 1;
    });
    return ok;
}

std::uint32_t TimeChange(SQLCA* ca) {
    // Times come from the system clock at each use; nothing is cached that a change could stale.
    if (!ca) return 0;
    ClearCode(ca);
    return 1;
}

// Accepts the two spellings of the one supported character set and changes no state; anything
// else, a null pointer included, is refused with -201.
std::uint32_t ChangeNcharCharset(SQLCA* ca, const char* charset) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        const std::string cs = Text(charset);
        // National character data is UTF-8 throughout this engine.
        if (!server::SameName(cs, "UTF-8") && !server::SameName(cs, "UTF8")) return call.Done(-201, "nchar_charset");
        ok = 1;
    });
    return ok;
}

} // namespace asaengine::abi
