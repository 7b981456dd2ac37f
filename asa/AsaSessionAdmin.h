// The vocabulary of TAsaSession's administrative operations (AsaSessionAdmin.cpp): backup types,
// the library properties a session can ask for, and the backup's own messages.
#pragma once

#include <cstdint>

namespace orvan {

// What Backup copies and what it does with the transaction log afterwards.
enum TBackupType : std::uint8_t {
    btFull,               // database files and a copy of the log
    btFullRenameLog,      // database files and the log, which the server then renames and starts anew
    btRenameLog,          // only the log rename, no local copy
    btFullRenameLocalLog, // as btFullRenameLog; the local copy takes the old log's new name
    btRenameLocalLog,     // the log only, renamed; the local copy takes the old log's new name
    btFullRestartLog,     // as btFullRenameLog; the old log is deleted afterwards
    btRestartLog          // the log rename only, no local copy; the old log is deleted afterwards
};

enum TAsaPropertyType : std::uint8_t { ptServerAddress, ptDbLibVersion };

// Resource strings of the backup.
inline constexpr const char _ORVANASA_ERR_BACKUP_WRITE[] = "Not able to backup to the selected media.";
inline constexpr const char _ORVANASA_ERR_BACKUP_ABORTED[] = "User aborted backup operation.";
inline constexpr const char _ORVANASA_ERR_BACKUP_RENAMELOG[] = "Unable to rename local transaction log.";
// A library that answers a page size no transfer buffer can describe (the SQLDA's length is 16-bit).
inline constexpr const char _ORVANASA_ERR_BACKUP_PAGESIZE[] = "Invalid backup page size %d";

// Database files of a backup are numbered 0 to 12; -1 and -2 follow, -2 being the transaction log.
inline constexpr int AsaBackupLastDatabaseFile = 12;
inline constexpr int AsaBackupFileMinus1 = -1;
inline constexpr int AsaBackupLogFile = -2;

// Wait between two page reads that the server refused with SQLCODE -242 (transactions still open).
inline constexpr unsigned AsaBackupRetryDelay = 1000; // ms

} // namespace orvan
