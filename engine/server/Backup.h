// Online backup of one database, as db_backup hands it out: a consistent image of the database file
// taken when the backup begins, cut into pages, and the transaction log (file -2), whose rename-read
// folds the log into the database and starts a new one.
//
// The engine's transaction log is the database's write-ahead log ("<file>-wal"): it holds the changes
// committed since the last checkpoint. Its backup copy is named "<base>.log" (never "<file>-wal", so
// that a restored database file is never rolled forward by a copied log: the database image alone is
// the complete database of the backup's moment). Renaming the log means a TRUNCATE checkpoint: the
// log is folded into the database file and starts empty; the old log's content stays next to the
// database as "YYMMDDnn.log" (the name the SQLCA then carries), which db_delete_file may remove.
// The log cannot be renamed while another connection holds an uncommitted transaction (it holds the
// database's write lock) or reads an older snapshot: that read answers -242 and can be repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace asaengine::server {

class Backup {
public:
    Backup() = default;
    ~Backup();
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Takes the consistent image of `database_file` and the copy of its log. 0 or a SQLCODE with arg.
    int Begin(const std::string& database_file, std::string& arg);
    // The page size the backup hands out (the database's page size, at most 32768).
    std::int32_t PageSize() const { return FPageSize; }

    // File 0 is the database, -2 the transaction log; the others do not exist (100).
    // pages: the file's page count; name: the file's name for the SQLCA's message area.
    int OpenFile(int file, std::int32_t& pages, std::string& name);
    // Reads page `page` of the open file into out (at most `capacity` bytes), its size in n.
    // `rename` (operation 6 on the log): after the last page the log is renamed, and `name` receives
    // the name of the old log; -242 while that cannot be done yet (nothing is delivered then).
    // `release_reads` (may be empty) runs first: the backing-up connection's own open cursors give
    // up their read snapshots, which would otherwise hold the log in place for ever.
    int ReadPage(int file, std::uint32_t page, bool rename, unsigned char* out, std::size_t capacity,
                 std::size_t& n, std::string& name, std::string& arg,
                 const std::function<void()>& release_reads = {});
    int CloseFile(int file);

private:
    int RenameLog(std::string& name, std::string& arg);

    std::string FDatabaseFile;
    std::string FDir;   // private directory of the image and the log copy
    std::string FImage; // the database image
    std::string FLog;   // the log copy
    std::int32_t FPageSize = 0;
    std::uint64_t FImageSize = 0;
    std::uint64_t FLogSize = 0;
    int FOpen = 1; // the open file (0 or -2); 1 when none
    std::ifstream FIn;
    bool FRenamed = false;
    std::string FOldLog; // the old log's name once renamed
};

// The name a file has in the SQLCA's 70-byte message area: the full path when it fits, else the
// file name alone (the components use only the name part).
std::string MessageAreaName(const std::string& path);

// db_delete_file: removes an old log that a backup of this process renamed (by its full path or its
// file name). Any other file is refused (-121): a client names the file, so only the engine's own old
// logs may go. 0 or a SQLCODE with arg.
int DeleteOldLog(std::string_view file, std::string& arg);

} // namespace asaengine::server
