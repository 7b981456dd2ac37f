// Administrative entry points: online backup (db_backup, db_delete_file), pinging and locating
// servers, and the identifier check sql_needs_quotes. The work is done in the server layer.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/abi/Api.h"
#include "engine/abi/Call.h"
#include "engine/catalog/Catalog.h"
#include "engine/server/Backup.h"
#include "engine/server/Connect.h"
#include "engine/server/Identifiers.h"
#include "engine/server/Locate.h"

namespace asaengine::abi {
namespace {

std::string Text(const char* s) {
    return s ? std::string(s) : std::string();
}

// The backup in progress of each SQLCA (one at a time per SQLCA, as the operations carry no handle).
std::mutex gBackupsLock;
// Never destroyed: the program may end with a backup open.
std::map<const SQLCA*, std::shared_ptr<server::Backup>>& gBackups = *new std::map<const SQLCA*, std::shared_ptr<server::Backup>>;

std::shared_ptr<server::Backup> BackupOf(const SQLCA* ca) {
    std::lock_guard g(gBackupsLock);
    auto it = gBackups.find(ca);
    return it == gBackups.end() ? nullptr : it->second;
}

enum : int { kBegin = 1, kOpenFile = 2, kReadPage = 3, kCloseFile = 4, kEnd = 5, kReadRenameLog = 6 };

} // namespace

void DbBackup(SQLCA* ca, int op, int file, std::uint32_t page, SQLDA* da) {
    Guard(ca, [&] {
        Call call(ca);
        if (op == kBegin) {
            cursor::Session* s = call.Session();
            if (!s) return;
            server::Connection& conn = *s->Conn;
            if (conn.IsUtility()) return call.Done(SQLE_INVALID_STATEMENT);
            // A backup hands out every row of the database: DBA authority only.
            if (!catalog::IsDba(conn.Db(), conn.UserId())) return call.Done(SQLE_PERMISSION_DENIED, "backup");
            auto b = std::make_shared<server::Backup>();
            std::string arg;
            if (const int rc = b->Begin(conn.GetDatabase().File, arg); rc != 0) return call.Done(rc, arg);
            {
                std::lock_guard g(gBackupsLock);
                gBackups[ca] = b;
            }
            ca->sqlerrd[2] = b->PageSize();
            return;
        }
        auto b = BackupOf(ca);
        if (op == kEnd) {
            std::lock_guard g(gBackupsLock);
            gBackups.erase(ca);
            return;
        }
        if (!b) return call.Done(SQLE_INVALID_STATEMENT);
        switch (op) {
        case kOpenFile: {
            std::int32_t pages = 0;
            std::string name;
            const int rc = b->OpenFile(file, pages, name);
            ca->sqlerrd[2] = pages;
            return call.Done(rc, name);
        }
        case kReadPage:
        case kReadRenameLog: {
            // The transfer buffer: a 16-bit byte count, then the page's bytes.
            if (!da || da->sqln < 1 || !da->sqlvar[0].sqldata ||
                (da->sqlvar[0].sqltype & TypeMask) != DT_BINARY || da->sqlvar[0].sqllen < 2)
                return call.Done(-758);
            SQLVAR& v = da->sqlvar[0];
            auto* out = static_cast<unsigned char*>(v.sqldata);
            std::size_t n = 0;
            std::string name, arg;
            cursor::Session* own = call.GetClient().Current();
            auto release = [own] {
                if (own && own->Conn->ReleaseReads) own->Conn->ReleaseReads();
            };
            const int rc =
                b->ReadPage(file, page, op == kReadRenameLog, out + 2, v.sqllen - 2u, n, name, arg, release);
            if (rc != 0) return call.Done(rc, arg);
            const auto count = static_cast<std::uint16_t>(n);
            std::memcpy(out, &count, sizeof count);
            if (v.sqlind) *v.sqlind = 0;
            return call.Done(0, name);
        }
        case kCloseFile:
            return call.Done(b->CloseFile(file));
        default:
            return call.Done(SQLE_INVALID_STATEMENT);
        }
    });
}

void DeleteFile(SQLCA* ca, const char* file) {
    Guard(ca, [&] {
        Call call(ca);
        if (!file || !*file) return call.Done(SQLE_INVALID_STATEMENT);
        std::string arg;
        call.Done(server::DeleteOldLog(file, arg), arg);
    });
}

std::uint32_t PingServer(SQLCA* ca, const char* parameters, std::uint32_t connect_to_db) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        server::ConnectionString cs;
        std::string arg;
        if (const int rc = cs.Parse(Text(parameters), arg); rc != 0) return call.Done(rc, arg);
        // A ping never starts anything: the server (named, or the one a database file's name
        // gives, or the default one) must be running already.
        server::Registry& reg = server::Registry::Instance();
        const std::string file = cs.GetOr(server::ConnParam::DatabaseFile, "");
        std::string name = cs.GetOr(server::ConnParam::ServerName, "");
        auto srv = reg.FindServer(name);
        if (!srv && name.empty() && !file.empty()) srv = reg.FindServer(server::FileBaseName(file));
        if (!srv) return call.Done(SQLE_ENGINE_NOT_RUNNING);
        if (connect_to_db) {
            // With connect_to_db the database must run and take the login: a real connection is
            // made and closed again.
            if (!reg.FindDatabase(*srv, cs.GetOr(server::ConnParam::DatabaseName, ""), file))
                return call.Done(SQLE_DATABASE_NOT_FOUND);
            std::unique_ptr<server::Connection> conn;
            if (const int rc = server::Connect(cs, &call.GetClient().Request, conn, arg); rc != 0)
                return call.Done(rc, arg);
            conn->Close();
        }
        ok = 1;
    });
    return ok;
}

namespace {

// The server address record of the locate callback; dbname exists from generation 12.
struct ServerAddress {
    std::uint32_t port_type;
    std::uint32_t port_num;
    char* name;
    char* address;
    char* dbname;
};

} // namespace

std::uint32_t LocateServers(SQLCA* ca, LocateCallback callback, void* user) {
    std::uint32_t ok = 0;
    Guard(ca, [&] {
        Call call(ca);
        if (!callback) return call.Done(SQLE_INVALID_STATEMENT);
        for (const server::LocatedServer& s : server::LocateServers()) {
            std::string name = s.Name, address = s.Address;
            std::string dbname = s.Databases.empty() ? std::string() : s.Databases.front();
            // No network port: the servers run inside their client processes and are reached
            // through their database files.
            ServerAddress a{0, 0, name.data(), address.data(),
                            LibraryGeneration() >= 12 ? dbname.data() : nullptr};
            if (callback(ca, &a, user) == 0) break;
        }
        ok = 1;
    });
    return ok;
}

std::uint32_t NeedsQuotes(SQLCA* ca, const char* identifier) {
    if (!ca) return 0;
    ClearCode(ca);
    if (!identifier) {
        SetCode(ca, SQLE_INVALID_STATEMENT);
        return 0;
    }
    if (!server::IdentifierNeedsQuotes(identifier)) return 0;
    SetCode(ca, SQLE_WARNING);
    return 1;
}

} // namespace asaengine::abi
