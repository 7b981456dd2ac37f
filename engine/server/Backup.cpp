// Online backups: the image is made with SQLite's backup API inside one read transaction, so it is
// the database as committed when the backup began, whatever other connections write meanwhile.
#include "engine/catalog/Catalog.h"
#include "engine/server/Backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace asaengine::server {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kMaxPage = 32768; // a page and its 16-bit byte count must fit the transfer buffer

// Old logs renamed by backups of this process: the only files db_delete_file removes.
std::mutex gOldLogsLock;
std::set<std::string>& gOldLogs = *new std::set<std::string>; // never destroyed: used up to the end of the program

struct Db {
    sqlite3* p = nullptr;
    ~Db() { sqlite3_close_v2(p); }
};

int Fail(sqlite3* db, std::string& arg, const std::string& what) {
    arg = what + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
    return -82;
}

// Copies the whole of `from` into `to` (created exclusively). False on any failure.
bool CopyFile(const std::string& from, const std::string& to, std::uint64_t& size) {
    size = 0;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = true;
    if (in >= 0) { // no log yet: an empty copy
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t r = ::read(in, buf.data(), buf.size());
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ok = r == 0;
                break;
            }
            for (ssize_t done = 0; done < r;) {
                const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(r - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    ok = false;
                    break;
                }
                done += w;
            }
            if (!ok) break;
            size += static_cast<std::uint64_t>(r);
        }
        ::close(in);
    }
    return ::close(out) == 0 && ok;
}

std::int32_t Pages(std::uint64_t size, std::int32_t page) {
    return static_cast<std::int32_t>((size + static_cast<std::uint64_t>(page) - 1) /
                                     static_cast<std::uint64_t>(page));
}

} // namespace

std::string MessageAreaName(const std::string& path) {
    if (path.size() <= 70) return path;
    return fs::path(path).filename().string().substr(0, 70);
}

Backup::~Backup() {
    FIn.close();
    if (!FDir.empty()) {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }
}

int Backup::Begin(const std::string& database_file, std::string& arg) {
    FDatabaseFile = database_file;
    std::string tmpl = (fs::temp_directory_path() / "orvan-backup-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        arg = "no directory for the backup image";
        return -82;
    }
    FDir = tmpl;
    FImage = FDir + "/image.db";
    FLog = FDir + "/log";

    Db src, dst;
    if (sqlite3_open_v2(database_file.c_str(), &src.p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return Fail(src.p, arg, database_file);
    catalog::NoQuotedStrings(src.p);
    sqlite3_busy_timeout(src.p, 5000);
    // One read transaction fixes the moment of the backup: the log copy and the image are both of it.
    if (sqlite3_exec(src.p, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return Fail(src.p, arg, database_file);
    int page = 4096;
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(src.p, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            page = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    FPageSize = std::clamp(page, 512, static_cast<int>(kMaxPage));
    if (!CopyFile(database_file + "-wal", FLog, FLogSize)) {
        arg = "cannot copy the transaction log";
        return -82;
    }
    if (sqlite3_open_v2(FImage.c_str(), &dst.p,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return Fail(dst.p, arg, "backup image");
    catalog::NoQuotedStrings(dst.p);
    sqlite3_backup* b = sqlite3_backup_init(dst.p, "main", src.p, "main");
    if (!b) return Fail(dst.p, arg, "backup image");
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return Fail(dst.p, arg, "backup image");
    sqlite3_exec(src.p, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(dst.p);
    dst.p = nullptr;
    std::error_code ec;
    FImageSize = fs::file_size(FImage, ec);
    if (ec) {
        arg = "backup image";
        return -82;
    }
    return 0;
}

int Backup::OpenFile(int file, std::int32_t& pages, std::string& name) {
    pages = 0;
    if (file != 0 && file != -2) return 100;
    FIn.close();
    FIn.clear();
    FIn.open(file == 0 ? FImage : FLog, std::ios::binary);
    if (!FIn) return -82;
    FOpen = file;
    if (file == 0) {
        pages = Pages(FImageSize, FPageSize);
        name = MessageAreaName(FDatabaseFile);
    } else {
        // At least one page, so that a rename-read always happens, also of an empty log.
        pages = std::max<std::int32_t>(1, Pages(FLogSize, FPageSize));
        const fs::path db(FDatabaseFile);
        name = MessageAreaName((db.parent_path() / (db.stem().string() + ".log")).string());
    }
    return 0;
}

int Backup::ReadPage(int file, std::uint32_t page, bool rename, unsigned char* out, std::size_t capacity,
                     std::size_t& n, std::string& name, std::string& arg,
                     const std::function<void()>& release_reads) {
    n = 0;
    if (file != FOpen || !FIn.is_open()) return -130;
    const std::uint64_t size = file == 0 ? FImageSize : FLogSize;
    const std::int32_t count =
        file == 0 ? Pages(size, FPageSize) : std::max<std::int32_t>(1, Pages(size, FPageSize));
    if (page >= static_cast<std::uint32_t>(count)) return 100;
    const std::uint64_t at = static_cast<std::uint64_t>(page) * static_cast<std::uint64_t>(FPageSize);
    const std::size_t want =
        at >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(FPageSize, size - at));
    if (want > capacity) return -758;
    // The rename comes first: a page is handed out only once it can be, so a retry after -242
    // asks for the same page again.
    if (rename && file == -2 && page + 1 == static_cast<std::uint32_t>(count)) {
        if (release_reads && !FRenamed) release_reads();
        if (const int rc = RenameLog(name, arg); rc != 0) return rc;
    }
    if (want > 0) {
        FIn.clear();
        FIn.seekg(static_cast<std::streamoff>(at));
        FIn.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(want));
        if (static_cast<std::size_t>(FIn.gcount()) != want) {
            arg = "backup image";
            return -82;
        }
    }
    n = want;
    return 0;
}

int Backup::RenameLog(std::string& name, std::string& arg) {
    if (FRenamed) {
        name = MessageAreaName(FOldLog);
        return 0;
    }
    Db db;
    if (sqlite3_open_v2(FDatabaseFile.c_str(), &db.p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        return Fail(db.p, arg, FDatabaseFile);
    catalog::NoQuotedStrings(db.p);
    // No busy handler: a writer with an uncommitted transaction (or a reader of an older snapshot)
    // makes the checkpoint answer BUSY at once, and the client asks again a second later.
    // A connection takes up the log only once it has read the database: before that a checkpoint
    // would do nothing and answer success.
    if (sqlite3_exec(db.p, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fail(db.p, arg, FDatabaseFile);
    const int rc = sqlite3_wal_checkpoint_v2(db.p, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return -242;
    if (rc != SQLITE_OK) return Fail(db.p, arg, FDatabaseFile);
    // The old log's content stays beside the database under the day's next free name.
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(day, sizeof day, "%y%m%d", &tm);
    const fs::path dir = fs::path(FDatabaseFile).parent_path();
    for (int i = 0; i < 100; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "%s%02d.log", day, i);
        const std::string path = (dir / file).string();
        std::uint64_t copied = 0;
        std::error_code ec;
        if (fs::exists(path, ec)) continue;
        if (!CopyFile(FLog, path, copied)) {
            if (errno == EEXIST) continue;
            arg = path;
            return -82;
        }
        FRenamed = true;
        FOldLog = path;
        {
            std::lock_guard g(gOldLogsLock);
            gOldLogs.insert(path);
        }
        name = MessageAreaName(path);
        return 0;
    }
    arg = "no free name for the old transaction log";
    return -82;
}

int Backup::CloseFile(int file) {
    if (file != FOpen) return -130;
    FIn.close();
    FOpen = 1;
    return 0;
}

int DeleteOldLog(std::string_view file, std::string& arg) {
    std::string f(file);
    std::replace(f.begin(), f.end(), '\\', '/');
    arg = f;
    std::lock_guard g(gOldLogsLock);
    auto match = gOldLogs.end();
    for (auto it = gOldLogs.begin(); it != gOldLogs.end(); ++it) {
        const bool same = *it == f || (f.find('/') == std::string::npos && fs::path(*it).filename() == f);
        if (!same) continue;
        if (match != gOldLogs.end()) return -121; // a bare name that fits two old logs names neither
        match = it;
    }
    if (match == gOldLogs.end()) return -121;
    std::error_code ec;
    if (!fs::remove(*match, ec) && ec) return -82;
    gOldLogs.erase(match);
    return 0;
}

} // namespace asaengine::server
