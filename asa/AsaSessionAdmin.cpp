// TAsaSession: the administrative operations that talk to the client library directly — starting and
// stopping a database on a running server, finding servers, library properties, the identifier
// check, and the online backup of the connected database, file by file and page by page.
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "asa/AsaSession.h"
#include "core/OrvanStrUtil.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Threads.h"

namespace orvan {

namespace {

constexpr EOrvanExceptionClass AsaError = EOrvanExceptionClass::Of<EAsaException>();

AnsiString ToAnsi(const char16_t* Text) {
    return Text ? Utf8ToAnsi(Utf16ToUtf8(Text)) : AnsiString();
}

// --- the locate callback -----------------------------------------------------------------------------
// db_locate_servers is called without a user value (older libraries have none to pass on), so the
// callback finds its session through the SQLCA it receives. The binding lives exactly as long as one
// LocateServers call; an exception of the handler is kept and raised again once the library has
// returned, because it must not unwind through the library's C frames.

struct TLocateCall {
    TAsaSession* Session;
    std::exception_ptr Error;
};

std::mutex& LocateLock() {
    static std::mutex Lock;
    return Lock;
}
std::map<const Tsqlca*, TLocateCall*>& LocateCalls() {
    static std::map<const Tsqlca*, TLocateCall*> Calls;
    return Calls;
}

class TLocateBinding {
public:
    TLocateBinding(const Tsqlca* Sqlca, TAsaSession* Session) : FSqlca(Sqlca), FCall{Session, nullptr} {
        std::lock_guard<std::mutex> Guard(LocateLock());
        LocateCalls()[FSqlca] = &FCall;
    }
    ~TLocateBinding() {
        std::lock_guard<std::mutex> Guard(LocateLock());
        LocateCalls().erase(FSqlca);
    }
    TLocateBinding(const TLocateBinding&) = delete;
    TLocateBinding& operator=(const TLocateBinding&) = delete;
    std::exception_ptr Error() const { return FCall.Error; }

private:
    const Tsqlca* FSqlca;
    TLocateCall FCall;
};

extern "C" int AsaLocateCallback(Tsqlca* Sqlca, Tsqlserveraddress* Address, void* /*User*/) {
    TLocateCall* Call = nullptr;
    {
        std::lock_guard<std::mutex> Guard(LocateLock());
        auto It = LocateCalls().find(Sqlca);
        if (It != LocateCalls().end()) Call = It->second;
    }
    if (!Call) return 0; // no LocateServers of ours is waiting for this SQLCA
    try {
        return Call->Session->DoLocateServer(Address);
    } catch (...) {
        Call->Error = std::current_exception();
        return 0;
    }
}

// --- backup helpers ----------------------------------------------------------------------------------

// The file name the library left in the SQLCA's message area, blanks trimmed. The area holds at most
// 70 characters and need not be terminated when it is full.
String MessageAreaName(const Tsqlca& Ca) {
    std::size_t Length = strnlen(Ca.sqlerrmc, sizeof Ca.sqlerrmc);
    if (Ca.sqlerrml > 0 && static_cast<std::size_t>(Ca.sqlerrml) < Length)
        Length = static_cast<std::size_t>(Ca.sqlerrml);
    return Trim(AnsiToUtf8(std::string_view(Ca.sqlerrmc, Length)));
}

// The name part of a file name the library gave, for placing it into the backup directory. Only the
// last component is ever used, so the library's directories never reach the destination; a name
// without a usable last component (empty, "." or "..") names no file there.
bool DestinationName(const String& Path, const String& LibraryName, String& Destination) {
    const String Name = ExtractFileName(LibraryName);
    if (Name.empty() || Name == "." || Name == "..") return false;
    Destination = Path + Name;
    return true;
}

// Calls db_backup's close for a file (operation 4) when it goes out of scope, also after a failure
// or an exception of the step.
class TBackupFileCloser {
public:
    TBackupFileCloser(TAsaSession& Session, int Index) : FSession(Session), FIndex(Index) {}
    ~TBackupFileCloser() {
        try {
            FSession.db_backup(FSession.sqlcaptr, DB_BACKUP_CLOSE_FILE, FIndex, 0, nullptr);
        } catch (...) {
        }
    }
    TBackupFileCloser(const TBackupFileCloser&) = delete;
    TBackupFileCloser& operator=(const TBackupFileCloser&) = delete;

private:
    TAsaSession& FSession;
    int FIndex;
};

// Frees the transfer SQLDA and ends the backup (operation 5), whatever happened in between.
class TBackupEnder {
public:
    explicit TBackupEnder(TAsaSession& Session) : FSession(Session) {}
    ~TBackupEnder() {
        try {
            if (FSqlda) FSession.free_sqlda(FSqlda);
        } catch (...) {
        }
        try {
            FSession.db_backup(FSession.sqlcaptr, DB_BACKUP_END, 0, 0, nullptr);
        } catch (...) {
        }
    }
    TBackupEnder(const TBackupEnder&) = delete;
    TBackupEnder& operator=(const TBackupEnder&) = delete;
    void SetSqlda(Tsqlda* Value) { FSqlda = Value; }

private:
    TAsaSession& FSession;
    Tsqlda* FSqlda = nullptr;
};

bool WritesLocalCopy(TBackupType Type) {
    return Type != btRenameLog && Type != btRestartLog;
}
bool CopiesDatabaseFiles(TBackupType Type) {
    return Type == btFull || Type == btFullRenameLog || Type == btFullRenameLocalLog ||
           Type == btFullRestartLog;
}

} // namespace

// --- databases on a running server ---------------------------------------------------------------------

bool TAsaSession::StartDatabase(const char16_t* UtilityConnParams) {
    return StartStopDatabase(true, UtilityConnParams);
}

bool TAsaSession::StopDatabase(const char16_t* UtilityConnParams) {
    return StartStopDatabase(false, UtilityConnParams);
}

bool TAsaSession::StartStopDatabase(bool Start, const char16_t* UtilityConnParams) {
    if (Connected()) RaiseLastError(AsaError, _ORVAN_ERR_SESS_CONNECTED, 0);
    InternalNeedLibrary();
    const Tdb_string_proc Proc = Start ? db_start_database : db_stop_database;
    AnsiString Params = Utf8ToAnsi(Start ? GetStartRemoteParams() : GetStopRemoteParams());
    AnsiString Utility = ToAnsi(UtilityConnParams);
    if (!Trim(Utility).empty()) {
        // A connection of its own to a running database of the server (typically its utility
        // database), which carries the request and ends with it.
        db_string_connect(sqlcaptr, Utility.data());
        if (sqlcaptr->sqlcode < 0) return Check(nullptr, 0, 0, WantExceptions());
        bool Result = false;
        try {
            AnsiString Copy = Params;
            Proc(sqlcaptr, Copy.data());
            Result = Check(nullptr, 0, 0, WantExceptions());
        } catch (...) {
            db_string_disconnect(sqlcaptr, Utility.data());
            throw;
        }
        db_string_disconnect(sqlcaptr, Utility.data());
        return Result;
    }
    AnsiString Copy = Params;
    Proc(sqlcaptr, Copy.data());
    if (sqlcaptr->sqlcode == SQLE_ENGINE_NOT_RUNNING) {
        // The library found no server for the request by itself: a connection to the engine (whose
        // ClientParams may start it) makes it reachable. It stays open, so that a server started by it
        // does not stop again with it.
        AnsiString Engine = Utf8ToAnsi(GetConnectEngineParams());
        db_string_connect(sqlcaptr, Engine.data());
        Copy = Params;
        Proc(sqlcaptr, Copy.data());
    }
    return Check(nullptr, 0, 0, WantExceptions());
}

// --- servers and properties ------------------------------------------------------------------------------

bool TAsaSession::LocateServers() {
    InternalNeedLibrary();
    if (!db_locate_servers || !FOnLocateServers) return false;
    std::exception_ptr Error;
    {
        TLocateBinding Binding(sqlcaptr, this);
        db_locate_servers(sqlcaptr, &AsaLocateCallback, nullptr);
        Error = Binding.Error();
    }
    if (Error) std::rethrow_exception(Error);
    return Check(nullptr, 0, 0, WantExceptions());
}

int TAsaSession::DoLocateServer(const Tsqlserveraddress* Address) {
    if (IsDestroying() || !FOnLocateServers) return 0;
    if (!Address) return 1; // nothing to report for this call; the library goes on
    const String Name = Address->name ? AnsiToUtf8(Address->name) : String();
    const String Where = Address->address ? AnsiToUtf8(Address->address) : String();
    bool AbortLocate = false;
    FOnLocateServers(this, Name, Where, static_cast<int>(Address->port_num), AbortLocate);
    return AbortLocate ? 0 : 1;
}

bool TAsaSession::GetProperty(TAsaPropertyType PropType, String& Value) {
    InternalNeedLibrary();
    if (!db_get_property) return false;
    constexpr int Size = 30;
    char Buffer[Size + 1] = {}; // the library may fill all 30 bytes without a terminator
    db_get_property(sqlcaptr, PropType == ptServerAddress ? 0 : 1, Buffer, Size);
    const bool Result = Check(nullptr, 0, 0, WantExceptions());
    if (Result) Value = AnsiToUtf8(std::string_view(Buffer, strnlen(Buffer, Size)));
    return Result;
}

bool TAsaSession::NeedQuotes(const char16_t* Identifier) {
    InternalNeedLibrary();
    AnsiString Text = ToAnsi(Identifier);
    sql_needs_quotes(sqlcaptr, Text.data());
    (void)Check(nullptr, 0, 0, WantExceptions());
    return LastErrorCode() == SQLE_WARNING;
}

// --- backup ------------------------------------------------------------------------------------------------

bool TAsaSession::BackupFailure(const char* Msg) {
    if (WantExceptions()) RaiseLastError(EOrvanExceptionClass(), Msg, 0);
    SetLastErrorCode(0);
    SetLastError(Msg);
    return false;
}

bool TAsaSession::Backup(const String& AFilePath, TBackupType ABackupType) {
    InternalNeedLibrary();
    // The path names a directory and nothing else: it is only ever put before a file name.
    String Path = OrvanReplaceChar("\\", "/", AFilePath);
    if (!Path.empty() && Path.back() != '/') Path += '/';

    db_backup(sqlcaptr, DB_BACKUP_START, 0, 0, nullptr);
    if (!Check(nullptr, 0, 0, WantExceptions())) return false;
    TBackupEnder Ender(*this);
    const int PageSize = sqlcaptr->sqlerrd[2];
    // The transfer buffer is described by a 16-bit length: a page and its byte count must fit it.
    if (PageSize <= 0 || PageSize > 0xFFFF - 2)
        return BackupFailure(Format(_ORVANASA_ERR_BACKUP_PAGESIZE, {PageSize}).c_str());

    std::vector<unsigned char> Buffer(static_cast<std::size_t>(PageSize) + 2);
    Tsqlda* Sqlda = alloc_sqlda(1);
    if (!Sqlda) throw EOutOfMemory("Out of memory");
    Ender.SetSqlda(Sqlda);
    Sqlda->sqld = 1;
    Sqlda->sqlvar[0].sqltype = DT_BINARY;
    Sqlda->sqlvar[0].sqllen = static_cast<std::uint16_t>(PageSize + 2);
    Sqlda->sqlvar[0].sqldata = Buffer.data();

    if (!CopiesDatabaseFiles(ABackupType))
        return BackupFile(AsaBackupLogFile, ABackupType, Path, Sqlda, Buffer.data(), PageSize);

    bool Copied = false;
    for (int Index = 0; Index <= AsaBackupLastDatabaseFile; ++Index) {
        if (!BackupFile(Index, ABackupType, Path, Sqlda, Buffer.data(), PageSize)) break;
        Copied = true;
    }
    if (Copied) {
        // Their outcome stays in LastError; the answer is about the database files.
        (void)BackupFile(AsaBackupFileMinus1, ABackupType, Path, Sqlda, Buffer.data(), PageSize);
        (void)BackupFile(AsaBackupLogFile, ABackupType, Path, Sqlda, Buffer.data(), PageSize);
    }
    return Copied;
}

bool TAsaSession::BackupFile(int Index, TBackupType ABackupType, const String& Path, Tsqlda* Sqlda,
                             unsigned char* Buffer, int PageSize) {
    TBackupFileCloser Closer(*this, Index);
    db_backup(sqlcaptr, DB_BACKUP_OPEN_FILE, Index, 0, nullptr);
    if (!Check(nullptr, 0, 0, WantExceptions())) return false;
    const int Pages = sqlcaptr->sqlerrd[2] > 0 ? sqlcaptr->sqlerrd[2] : 0;
    String Destination;
    if (!DestinationName(Path, MessageAreaName(*sqlcaptr), Destination))
        return BackupFailure(_ORVANASA_ERR_BACKUP_WRITE);

    std::unique_ptr<TFileStream> File;
    if (WritesLocalCopy(ABackupType)) {
        try {
            File = std::make_unique<TFileStream>(Destination, fmCreate | fmShareExclusive);
        } catch (const EStreamError&) {
            // A destination that cannot be made is the same failure for the caller as one that
            // cannot be written: the medium does not take the backup.
            return BackupFailure(_ORVANASA_ERR_BACKUP_WRITE);
        }
    }

    const int ReadCode =
        Index == AsaBackupLogFile && ABackupType != btFull ? DB_BACKUP_READ_RENAME_LOG : DB_BACKUP_READ_PAGE;
    String LibraryName; // what the library names after the last read (the renamed log)
    for (int Page = 0; Page < Pages; ++Page) {
        for (;;) {
            db_backup(sqlcaptr, ReadCode, Index, static_cast<std::uint32_t>(Page), Sqlda);
            if (sqlcaptr->sqlcode != SQLE_BACKUP_CANNOT_RENAME_LOG_YET) break;
            Sleep(AsaBackupRetryDelay);
        }
        if (!Check(nullptr, 0, 0, WantExceptions())) return false;
        LibraryName = MessageAreaName(*sqlcaptr);
        std::uint16_t Count = 0;
        std::memcpy(&Count, Buffer, sizeof Count);
        // A count beyond the page would read past the transfer buffer: the page is not usable.
        if (Count > PageSize) return BackupFailure(_ORVANASA_ERR_BACKUP_WRITE);
        if (File) {
            try {
                File->WriteBuffer(Buffer + 2, Count);
            } catch (const EStreamError&) {
                return BackupFailure(_ORVANASA_ERR_BACKUP_WRITE);
            }
        }
        if (FOnBackup) {
            bool AbortBackup = false;
            FOnBackup(this, Destination, Page + 1, Pages, AbortBackup);
            if (AbortBackup) return BackupFailure(_ORVANASA_ERR_BACKUP_ABORTED);
        }
    }
    File.reset();

    if (Index != AsaBackupLogFile) return true;
    switch (ABackupType) {
    case btFullRestartLog:
    case btRestartLog: {
        AnsiString OldLog = Utf8ToAnsi(LibraryName);
        db_delete_file(sqlcaptr, OldLog.data());
        return Check(nullptr, 0, 0, WantExceptions());
    }
    case btFullRenameLocalLog:
    case btRenameLocalLog: {
        String Renamed;
        if (!DestinationName(Path, LibraryName, Renamed) || !RenameFile(Destination, Renamed))
            return BackupFailure(_ORVANASA_ERR_BACKUP_RENAMELOG);
        return true;
    }
    default:
        return true;
    }
}

} // namespace orvan
