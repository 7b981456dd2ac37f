// TAsaSession: library loading and initialisation, handles, connecting in the three server modes,
// disconnecting, transactions and the translation of the SQLCA's state into the session's last error.
#include "asa/AsaSession.h"

#include <cstring>
#include <vector>

#include "asa/AsaCallbacks.h"
#include "asa/AsaTypeInfo.h"
#include "core/OrvanStrUtil.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Threads.h"

namespace orvan {

namespace {

// The version references of the module-information record point at these for old libraries.
const std::int16_t SqlppVersion4 = 4;
// minfo stores the address of this constant and not a copy, so it has to live as long as the
// program does, just like SqlppVersion4.
const std::int16_t SqlppVersion6 = 6;

// Passed to RaiseLastError so that failures of the session surface as EAsaException.
constexpr EOrvanExceptionClass AsaError = EOrvanExceptionClass::Of<EAsaException>();

// 8-bit text for the library, in the system code page, in a buffer the library may read as char*.
struct TAnsiArg {
    // The conversion is done once, here, and the bytes belong to this object from then on.
    explicit TAnsiArg(const String& Text) : Bytes(Utf8ToAnsi(Text)) {}
    // The pointer is valid only while this object lives, so callers keep the object in a named
    // local across the library call instead of using a temporary.
    char* get() { return Bytes.data(); }
    AnsiString Bytes;
};

// Restores the process's current directory when the connect step ends, however it ends.
struct TCurrentDirGuard {
    String Saved;
    // Stays false until the directory has really been changed, so a connect that never left its
    // directory restores nothing.
    bool Active = false;
    ~TCurrentDirGuard() {
        if (Active) SetCurrentDir(Saved);
    }
};

} // namespace

TAsaSession::TAsaSession(TComponent* AOwner) : TOrvanSession(AOwner) {
    // Points sqlcaptr at the session's own SQLCA before anything can use it: Check,
    // FetchMessageText and the transaction calls all go through that pointer.
    InternalSetHandle(nullptr);
    // TAsaSQL keeps the numbers it takes from this pool as std::int16_t, whose largest value is
    // the 32767 given here.
    FStatementPool = std::make_unique<TAsaStatementPool>(this, 32767);
    // The same name is the published default of LibraryFile at the end of this unit, and the two
    // must stay equal.
    SetLibraryFile("dblib7.dll");
}

// The order matters: shut down first, then remove callback bindings that are still this session's,
// then free the pool. The test against this leaves a binding alone when it belongs to another
// session.
TAsaSession::~TAsaSession() {
    // The shutdown needs this class's steps (disconnect, finalise the library) while they still exist.
    Destroying();
    // A binding must never outlive its session, whatever path the shutdown took.
    for (int Index : {DB_CALLBACK_DEBUG_MESSAGE, DB_CALLBACK_CONN_DROPPED, DB_CALLBACK_MESSAGE,
                      DB_CALLBACK_START, DB_CALLBACK_FINISH, DB_CALLBACK_WAIT})
        if (AsaBoundSession(&sqlca, Index) == this) AsaUnbindCallback(&sqlca, Index);
    // InternalCloseDatabase calls Clear on the pool, so the pool has to exist until the shutdown
    // above is over.
    FStatementPool.reset();
}

bool TAsaSession::IsReading() const {
    return ComponentState().Contains(csReading);
}
// At design time InternalOpenDatabase registers no callbacks, and InternalCloseDatabase therefore
// has none to remove.
bool TAsaSession::IsDesigning() const {
    return ComponentState().Contains(csDesigning);
}
bool TAsaSession::IsDestroying() const {
    return ComponentState().Contains(csDestroying);
}

// --- library ---------------------------------------------------------------------------------------

void TAsaSession::InternalLoadLibraryProcs() {
    HMODULE H = LibraryHandle();
    AsaResolveProc(H, "db_init", db_init);
    // The trailing true marks an entry point that a library may lack. InternalInitLibrary relies
    // on this: it tests db_version_check for null and then assumes generation 4.
    AsaResolveProc(H, "db_version_check", db_version_check, true);
    AsaResolveProc(H, "db_fini", db_fini);
    AsaResolveProc(H, "db_start_engine", db_start_engine);
    AsaResolveProc(H, "db_start_database", db_start_database);
    AsaResolveProc(H, "db_stop_database", db_stop_database);
    AsaResolveProc(H, "db_register_a_callback", db_register_a_callback);
    AsaResolveProc(H, "db_string_connect", db_string_connect);
    AsaResolveProc(H, "db_stop_engine", db_stop_engine);
    AsaResolveProc(H, "sqlerror_message", sqlerror_message);
    AsaResolveProc(H, "db_string_disconnect", db_string_disconnect);
    AsaResolveProc(H, "db_cancel_request", db_cancel_request);
    AsaResolveProc(H, "db_is_working", db_is_working);
    AsaResolveProc(H, "db_backup", db_backup);
    AsaResolveProc(H, "db_delete_file", db_delete_file);
    AsaResolveProc(H, "db_connection_info", db_connection_info);
    AsaResolveProc(H, "db_get_property", db_get_property, true);
    AsaResolveProc(H, "db_locate_servers", db_locate_servers, true);
    AsaResolveProc(H, "sql_needs_quotes", sql_needs_quotes);
    AsaResolveProc(H, "db_string_ping_server", db_string_ping_server, true);
    AsaResolveProc(H, "db_find_engine", db_find_engine);
    AsaResolveProc(H, "db_time_change", db_time_change, true);
    AsaResolveProc(H, "db_change_nchar_charset", db_change_nchar_charset, true);
    AsaResolveProc(H, "alloc_sqlda", alloc_sqlda);
    AsaResolveProc(H, "free_sqlda", free_sqlda);
    AsaResolveProc(H, "dbpp_commit", dbpp_commit);
    AsaResolveProc(H, "dbpp_rollback", dbpp_rollback);
    AsaResolveProc(H, "dbpp_getoption", dbpp_getoption);
    AsaResolveProc(H, "dbpp_setoption", dbpp_setoption);
}

// Finds the library's generation, which decides the call form of the dbpp_ functions and many
// branches in the session and its statements. Has to run after InternalLoadLibraryProcs, since it
// calls the resolved pointers.
void TAsaSession::InternalInitLibrary() {
    // Clears the version pointers a previously loaded library may have needed, because only
    // generations up to 6 set them again below.
    minfo = Tminfo{};
    // db_init reports failure with 0, not through sqlcode, so Check cannot be used here.
    if (db_init(&sqlca) == 0) RaiseLastError(AsaError, _ORVAN_ERR_LIB_INIT_FAILED, 0);
    if (!db_version_check) {
        sql_lib_version = 4;
    } else {
        // 5 is the result when the library has a version check but accepts none of the listed
        // generations.
        sql_lib_version = 5;
        // Goes from newest to oldest and stops at the first generation accepted, so the highest
        // one wins. A library that refuses 17, 16, 12, 11 and 10 but accepts 9 gives 9, even if it
        // would accept 8 as well. A new generation belongs in its descending place.
        for (std::uint8_t Generation : {17, 16, 12, 11, 10, 9, 8, 7, 6}) {
            if (db_version_check(&sqlca, Generation) != 0) {
                sql_lib_version = Generation;
                break;
            }
        }
    }
    if (sql_lib_version <= 5) {
        minfo.sqlpp_version_ptr = &SqlppVersion4;
        minfo.sqlpp_os_ptr = &SqlppVersion4;
    } else if (sql_lib_version == 6) {
        minfo.sqlpp_version_ptr = &SqlppVersion6;
        minfo.sqlpp_os_ptr = &SqlppVersion6;
    }
    // Writes the eye-catcher that InternalSetHandle looks for, so this SQLCA can be handed to
    // another session as its handle. The whole field is zeroed first because the text fills only 5
    // bytes of it.
    std::memset(sqlca.sqlcaid, 0, sizeof sqlca.sqlcaid);
    std::memcpy(sqlca.sqlcaid, "SQLCA", 5);
    sqlca.sqlcabc = SQLCA_SIZE;
}

void TAsaSession::InternalFiniLibrary() {
    // A library without db_fini has nothing to finalise; unloading it must not fail for that.
    if (db_fini && !AsaIsMissing(db_fini)) db_fini(&sqlca);
}

// --- handles --------------------------------------------------------------------------------------

void TAsaSession::InternalSetHandle(void* Value) {
    // A foreign SQLCA is only pointed to, not copied, so it must outlive its use here. Without the
    // "SQLCA" mark it is refused before sqlcaptr changes, and the session keeps the handle it had.
    if (Value) {
        if (std::memcmp(static_cast<const Tsqlca*>(Value)->sqlcaid, "SQLCA", 5) != 0)
            RaiseLastError(AsaError, _ORVAN_ERR_SESS_INVALID_HANDLE, 0);
        sqlcaptr = static_cast<Tsqlca*>(Value);
    } else {
        // A null value means going back to the session's own SQLCA, so sqlcaptr is not left null.
        sqlcaptr = &sqlca;
    }
}

// --- errors ------------------------------------------------------------------------------------------

String TAsaSession::FetchMessageText() {
    // Builds the message from the present state of the SQLCA, so it has to be called before
    // another library call overwrites that state.
    char Buffer[512] = {};
    sqlerror_message(sqlcaptr, Buffer, sizeof Buffer);
    // Guarantees a terminator for the strlen below, even when the message fills the whole buffer.
    Buffer[sizeof Buffer - 1] = 0;
    const int Len = static_cast<int>(std::strlen(Buffer));
#if defined(ORVAN_DRIVER_COPY)
    return TranslateText(String(Buffer, static_cast<std::size_t>(Len)), false);
#else
    // Translates in place, so the length measured before the call also serves for the conversion
    // to UTF-8.
    TranslateChar(Buffer, Buffer, Len, false);
    return AnsiToUtf8(std::string_view(Buffer, static_cast<std::size_t>(Len)));
#endif
}

// Turns the SQLCA's code into the last error. SQLE_NOERROR and SQLE_W122 return true with an empty
// text. Other positive codes are warnings: they are recorded and return false, but neither call
// OnError nor raise. Negative codes call OnError and raise if RaiseError is set. The first three
// parameters are not used.
bool TAsaSession::Check(void*, int, int, bool RaiseError) {
    // Copied at once, because OnError and Close below may run further library calls on the same
    // SQLCA. The rest of the method goes by this copy.
    const std::int32_t Code = sqlcaptr->sqlcode;
    const bool Success = Code == SQLE_NOERROR || Code == SQLE_W122;
    SetLastErrorCode(Code);
    SetLastError(String());
    if (Success) return true;
    // Masked before it is stored, so that OnError, LastError and the exception all get the text
    // without the password.
    const String Msg = MaskSecrets(FetchMessageText());
    // strnlen keeps the read inside the field when the SQLSTATE fills it with no terminator.
    const String State(sqlcaptr->sqlstate, strnlen(sqlcaptr->sqlstate, sizeof sqlcaptr->sqlstate));
    if (Code < 0) {
        SetLastError(Format("Error %d: %s (%s)", {Code, Msg, State}));
        // Runs before the exception, so a handler sees LastError already filled in even when the
        // caller asked for a raise.
        if (OnError()) OnError()(this);
        // These two codes mean the server side is gone, so the session closes itself to match.
        // Connected() keeps this from running when there is no open session to close.
        if ((Code == SQLE_NOT_CONNECTED || Code == SQLE_CONNECTION_TERMINATED) && Connected()) {
            Close();
            if (OnConnectionTerminated()) OnConnectionTerminated()(this);
            // Closing unprepared the statements, which may have recorded errors of their own.
            SetLastError(Format("Error %d: %s", {Code, Msg}));
            // Both text and code are put back, so that the caller and the exception below report
            // the lost connection and not some later failure during the close.
            SetLastErrorCode(Code);
        }
        if (RaiseError) RaiseLastError(AsaError, LastError(), Code);
    } else {
        SetLastError(Format("Warning: %s (%s)", {Msg, State}));
    }
    return false;
}

// Brings back an outcome saved earlier, after clean-up calls may have replaced it. The saved text
// was complete when it was stored, so nothing is read from the SQLCA and OnError is not called
// again. Only code 0 gives true; a saved warning gives false without raising.
bool TAsaSession::CheckPopError(bool RaiseError) {
    const int Code = SavedLastErrorCode();
    SetLastError(SavedLastError());
    SetLastErrorCode(Code);
    if (Code < 0 && RaiseError) RaiseLastError(AsaError, SavedLastError(), Code);
    return Code == 0;
}

// Works on a copy in two passes: first the values after the password keys, then the login password
// wherever else it appears. With "uid=dba;pwd=sql;eng=demo" the key is found at 8, the value
// covers 12 up to 15, and the result is "uid=dba;pwd=***;eng=demo".
String TAsaSession::MaskSecrets(const String& Text) const {
    String Result = Text;
    // Password parts of connection strings ("pwd=...", "password=..."), up to the next ';'.
    for (const char* Key : {"pwd=", "password="}) {
        std::size_t From = 0;
        const std::size_t KeyLen = std::strlen(Key);
        while (From < Result.size()) {
            // Lowered again on each round because the replacement shifts the text. Positions found
            // in Lower are applied to Result, so both must have the same length.
            const String Lower = LowerCase(Result);
            const std::size_t At = Lower.find(Key, From);
            if (At == String::npos) break;
            const std::size_t ValueStart = At + KeyLen;
            std::size_t ValueEnd = Result.find(';', ValueStart);
            if (ValueEnd == String::npos) ValueEnd = Result.size();
            // A quoted value (as the connection-string builders write one with a ';' inside) ends at
            // its closing quote; a doubled quote inside it stands for one quote character.
            std::size_t First = ValueStart;
            // Blanks before the value are skipped only to find an opening quote; the replacement
            // still starts at ValueStart and covers them.
            while (First < Result.size() && Result[First] == ' ')
                ++First;
            if (First < Result.size() &&
                (Result[First] == '"' || Result[First] == '\'' || Result[First] == '{')) {
                // In pwd="a;b";eng=x the quote opens at 4 and closes at 8, so the value ends at 9
                // and the inner ';' does not cut it short. Braces have no doubled form: the first
                // '}' ends the value. If the closing character is missing, everything to the end
                // of the text is masked.
                const char Close = Result[First] == '{' ? '}' : Result[First];
                std::size_t I = First + 1;
                while (I < Result.size()) {
                    if (Result[I] == Close) {
                        if (Close != '}' && I + 1 < Result.size() && Result[I + 1] == Close) {
                            I += 2;
                            continue;
                        }
                        ++I;
                        break;
                    }
                    ++I;
                }
                ValueEnd = I;
            }
            Result.replace(ValueStart, ValueEnd - ValueStart, "***");
            // Continues behind the three asterisks, so the same key is not found again.
            From = ValueStart + 3;
        }
    }
    // The login password itself, wherever the library may have echoed it. Very short passwords would
    // turn ordinary words into asterisks, so those are covered by the connection-string rule only.
    const String& Password = LoginPassword();
    // The length test also keeps out an empty password, which find would match at every position.
    if (Password.size() >= 3) {
        std::size_t At = 0;
        while ((At = Result.find(Password, At)) != String::npos) {
            Result.replace(At, Password.size(), "***");
            // Steps over the asterisks just written. Without this a password that itself consists
            // of asterisks would be found at the same place forever.
            At += 3;
        }
    }
    return Result;
}

// --- connecting -----------------------------------------------------------------------------------

void TAsaSession::StartDatabaseEngine(bool& Started) {
    String Params = FServerParams;
    OrvanConcateEmptyField(Params, ";", GetEngineParam());
    // Newer libraries start engine and database in one call, so the file and name go into the
    // engine's parameters. Older ones get the database through db_start_database further down.
    if (sql_lib_version > 5) {
        OrvanConcateEmptyField(Params, ";", GetDatabaseFileParam());
        OrvanConcateEmptyField(Params, ";", GetDatabaseNameParam());
    }
    TAnsiArg StartParams(Params);
    db_start_engine(&sqlca, StartParams.get());
    // True only if this call started the engine. An engine that was already running leaves it
    // false, so ConnectServer will not stop a server that others may be using.
    Started = sqlca.sqlcode == 0;
    // For generations above 5 the start has covered the database too, so the method ends here. If
    // the engine was already running, those parameters started nothing, and the database still has
    // to be started below.
    if (sqlca.sqlcode != SQLE_ENGINE_ALREADY_RUNNING && sql_lib_version > 5) {
        Check(nullptr, 0, 0, true);
        return;
    }
    if (sqlca.sqlcode != SQLE_ENGINE_ALREADY_RUNNING) Check(nullptr, 0, 0, true);
    TAnsiArg DatabaseParams(GetStartDatabaseParams());
    db_start_database(&sqlca, DatabaseParams.get());
    // These four outcomes are not raised here: the connect that follows in ConnectServer makes its
    // own check and decides. Any other negative code raises at once.
    const std::int32_t Code = sqlca.sqlcode;
    if (Code != SQLE_ALIAS_CLASH && Code != SQLE_DATABASE_NOT_FOUND && Code != SQLE_DATABASE_IN_USE &&
        Code != SQLE_ENGINE_NOT_RUNNING)
        Check(nullptr, 0, 0, true);
}

// The result is not checked, and the call overwrites the SQLCA. Callers must have secured the
// error they want to report: HandleInvalidLogonOfOldLibrary keeps a copy, and ConnectServer has
// already turned it into an exception.
void TAsaSession::StopStartedEngine() {
    TAnsiArg Engine(GetEngineParam());
    db_stop_engine(&sqlca, Engine.get());
}

void TAsaSession::HandleInvalidLogonOfOldLibrary() {
    // Old libraries leave the server they autostarted running after a refused login; stop it, but keep
    // the refusal as the outcome. The whole error state comes back, not only the code, so that the
    // message names the refusal's SQLSTATE rather than that of the stop.
    if (sql_lib_version <= 5 && sqlca.sqlcode == SQLE_INVALID_LOGON) {
        const Tsqlca Refusal = sqlca;
        StopStartedEngine();
        sqlca.sqlcode = SQLE_INVALID_LOGON;
        // The length and the text of the message parameters belong together, and FetchMessageText
        // builds its message from the restored SQLCA.
        sqlca.sqlerrml = Refusal.sqlerrml;
        std::memcpy(sqlca.sqlerrmc, Refusal.sqlerrmc, sizeof sqlca.sqlerrmc);
        std::memcpy(sqlca.sqlstate, Refusal.sqlstate, sizeof sqlca.sqlstate);
    }
}

void TAsaSession::ConnectClient() {
    TAnsiArg Params(GetConnectDatabaseParams());
    db_string_connect(&sqlca, Params.get());
    // Has to stand before Check, which raises on a refused login and would leave no chance to stop
    // the engine.
    HandleInvalidLogonOfOldLibrary();
    Check(nullptr, 0, 0, true);
}

// Starts engine and database, then connects. If any step raises, an engine started here is stopped
// again and the original exception goes on to the caller.
void TAsaSession::ConnectServer() {
    bool Started = false;
    try {
        StartDatabaseEngine(Started);
        TAnsiArg Params(GetConnectDatabaseParams());
        db_string_connect(&sqlca, Params.get());
        Check(nullptr, 0, 0, true);
    } catch (...) {
        if (Started) StopStartedEngine();
        throw;
    }
}

void TAsaSession::ConnectWorkgroup() {
    // Serialise connect-or-start with every process of the machine, so that two of them never both
    // find no server and both start one. A mutex that cannot be had (or a wait that times out) does
    // not stop the connect: it only loses the serialisation.
    std::unique_ptr<TNamedMutex> Mutex;
    // Stays false if creating the mutex or waiting for it fails, and the release below then does
    // nothing.
    bool Held = false;
    try {
        Mutex = std::make_unique<TNamedMutex>(AsaConnectionTimingMutexName);
        Held = Mutex->Acquire(AsaConnectionTimingTimeout);
    } catch (const Exception&) {
        Held = false;
    }
    // Declared after Mutex and therefore destroyed before it, so the release still finds a live
    // mutex, also when the connect raises. Held is a reference to the local flag.
    struct TReleaseMutex {
        TNamedMutex* M;
        bool& Held;
        ~TReleaseMutex() {
            if (M && Held) {
                // An exception leaving a destructor would end the program, so a failed release is
                // swallowed.
                try {
                    M->Release();
                } catch (const Exception&) {
                }
            }
        }
    } Release{Mutex.get(), Held};

    TAnsiArg Params(GetConnectDatabaseParams());
    // Tries a plain connect first; a server is started only when the code below says that the
    // server or database is not available.
    db_string_connect(&sqlca, Params.get());
    switch (sqlca.sqlcode) {
    case SQLE_ENGINE_NOT_RUNNING:
    case SQLE_ALIAS_CLASH:
    case SQLE_DATABASE_NOT_FOUND:
    case SQLE_UNABLE_TO_START_DATABASE:
    case SQLE_START_STOP_DATABASE_DENIED:
        // Runs with the mutex still held, so a second process waits until the server started here
        // can be found by its own connect.
        ConnectServer();
        break;
    default:
        HandleInvalidLogonOfOldLibrary();
        Check(nullptr, 0, 0, true);
        break;
    }
}

// Runs in stages: change to the library's directory, connect in the mode of FServerType, go back
// to the old directory, register the callbacks, then set up the connection. A failure in any stage
// undoes what the earlier ones did before it is raised.
void TAsaSession::InternalOpenDatabase(void*& Handle) {
    TCurrentDirGuard DirGuard;
    DirGuard.Saved = GetCurrentDir();
    if (!LibraryLocation().empty()) {
        if (!SetCurrentDir(LibraryLocation()))
            RaiseLastError(AsaError, String(_ORVAN_ERR_LIB_PATH_NOT_FOUND) + " (" + LibraryLocation() + ")",
                           0);
        // Set only after the change succeeded, because it is what makes the guard go back.
        DirGuard.Active = true;
    }

    const bool RunTime = !IsDesigning();
    // Decided once, so that registering and unregistering stay paired even if the handler is
    // assigned or removed during the connect.
    const bool WithDebug = RunTime && static_cast<bool>(FOnDebugMessage);
    // Registered ahead of the connect, unlike the other callbacks, so that messages sent while
    // connecting reach the handler too.
    if (WithDebug) RegisterCallback(DB_CALLBACK_DEBUG_MESSAGE, true);
    try {
        switch (FServerType) {
        case stClient:
            ConnectClient();
            break;
        case stServer:
            ConnectServer();
            break;
        case stWorkgroup:
            ConnectWorkgroup();
            break;
        }
    } catch (...) {
        if (WithDebug) RegisterCallback(DB_CALLBACK_DEBUG_MESSAGE, false);
        throw;
    }
    if (DirGuard.Active) {
        SetCurrentDir(DirGuard.Saved);
        // Tells the guard that its work is done, so it does not change the directory a second time
        // on leaving.
        DirGuard.Active = false;
    }

    if (RunTime) {
        // Only events with a handler are registered, and the handlers are looked at just here: one
        // assigned after the open takes no effect through this code until the next open.
        if (FOnServerStart) RegisterCallback(DB_CALLBACK_START, true);
        if (FOnServerFinish) RegisterCallback(DB_CALLBACK_FINISH, true);
        if (FOnServerWait) RegisterCallback(DB_CALLBACK_WAIT, true);
        if (FOnServerMessage) RegisterCallback(DB_CALLBACK_MESSAGE, true);
        if (FOnConnectionDropped) RegisterCallback(DB_CALLBACK_CONN_DROPPED, true);
    }

    // From here the connection exists; setting it up may still fail (options raise with
    // WantExceptions). Then the connection is closed again, so that a failed Open never leaves a
    // server connection behind that the session does not own any more.
    FSettingUp = true;
    try {
        if (sql_lib_version <= 5) {
            sql_eng_version = sql_lib_version;
        } else {
            String Version;
            int Major = 0;
            // The library's generation stands in for the engine's when the version cannot be read
            // or parsed. A version text of "9.0.2" gives 9. Values outside 1 to 255 are refused
            // because the field holds one byte, where 300 would turn into 44.
            sql_eng_version = sql_lib_version;
            if (GetConnectionInfo(ciEngineVersion, Version) &&
                TryStrToInt(OrvanExtractField(Version, '.', 1), Major) && Major > 0 && Major < 256)
                sql_eng_version = static_cast<std::uint8_t>(Major);
        }
        SetupConnection();
    } catch (...) {
        FSettingUp = false;
        // Also removes the callbacks registered above, including the one for debug messages.
        InternalCloseDatabase();
        throw;
    }
    FSettingUp = false;
    // The handle is the address of the session's own SQLCA, the form InternalSetHandle accepts.
    Handle = &sqlca;
}

void TAsaSession::SetupConnection() {
    // The utility database has no database file behind it, so the options below are not set for
    // it. The name is compared without regard to case.
    String DatabaseName;
    if (sql_lib_version > 5 && GetConnectionInfo(ciDatabaseName, DatabaseName) &&
        SameText(DatabaseName, "UTILITY_DB"))
        return;
    if (sql_lib_version >= 10) ActivateUnicode();
    // The setters are called with the values already stored, to bring them to the connection that
    // has just been made.
    SetTransIsolation(FTransIsolation);
    SetWantRowCounts(FWantRowCounts);
    SetAnsiUpdateConstraints("OFF");
}

// The pool is cleared and the commit made while the connection still exists; the callbacks go
// last, so events during the disconnect still arrive. No Check follows the library calls, so an
// error in one of them does not stop the remaining steps.
void TAsaSession::InternalCloseDatabase() {
    FStatementPool->Clear();
    if (CommitOnDisconnect()) AsaCallDbpp(dbpp_commit, sql_lib_version, &sqlca, &minfo, 0u);
    db_string_disconnect(&sqlca, nullptr);
    if (!IsDesigning()) UnregisterAllCallbacks();
}

// --- callbacks -----------------------------------------------------------------------------------------

TAsaCallback* TAsaSession::CallbackSlot(int Index) {
    // Maps a callback index to the member that remembers its registered procedure. A new kind of
    // callback needs a case here, an entry in UnregisterAllCallbacks and one in the destructor's
    // list.
    switch (Index) {
    case DB_CALLBACK_START:
        return &FStartProc;
    case DB_CALLBACK_FINISH:
        return &FFinishProc;
    case DB_CALLBACK_WAIT:
        return &FWaitProc;
    case DB_CALLBACK_MESSAGE:
        return &FServerMessageProc;
    case DB_CALLBACK_CONN_DROPPED:
        return &FConnDroppedProc;
    case DB_CALLBACK_DEBUG_MESSAGE:
        return &FDebugMessageProc;
    default:
        return nullptr;
    }
}

TAsaCallback TAsaSession::RegisteredCallback(int Index) const {
    // The cast only allows sharing CallbackSlot; nothing is modified. Null comes back both for an
    // unknown index and for a callback that is not registered.
    TAsaCallback* Slot = const_cast<TAsaSession*>(this)->CallbackSlot(Index);
    return Slot ? *Slot : nullptr;
}

void TAsaSession::RegisterCallback(int Index, bool Register) {
    // Index must be one that CallbackSlot knows, since the slot is written below without a test
    // for null.
    TAsaCallback* Slot = CallbackSlot(Index);
    if (Register) {
        // Bind before the library may call it.
        AsaBindCallback(&sqlca, Index, this);
        TAsaCallback Proc = AsaCallbackFor(Index);
        db_register_a_callback(&sqlca, Index, Proc);
        *Slot = Proc;
    } else {
        // The reverse of the order above: the library lets go of the procedure first, and only
        // then is the binding removed that a late call would still need.
        db_register_a_callback(&sqlca, Index, nullptr);
        AsaUnbindCallback(&sqlca, Index);
        *Slot = nullptr;
    }
}

void TAsaSession::UnregisterAllCallbacks() {
    // Covers all six kinds whether registered or not, so no record of the registered ones is
    // needed.
    static constexpr int Order[] = {DB_CALLBACK_DEBUG_MESSAGE, DB_CALLBACK_CONN_DROPPED, DB_CALLBACK_MESSAGE,
                                    DB_CALLBACK_START,         DB_CALLBACK_FINISH,       DB_CALLBACK_WAIT};
    // Every callback is withdrawn from the library before the first binding is removed in the
    // second loop.
    for (int Index : Order)
        db_register_a_callback(&sqlca, Index, nullptr);
    for (int Index : Order) {
        AsaUnbindCallback(&sqlca, Index);
        *CallbackSlot(Index) = nullptr;
    }
}

// --- transactions --------------------------------------------------------------------------------------

void TAsaSession::InternalCommit(bool RaiseError) {
    InternalNeedLibrary();
    // Goes through sqlcaptr, so with an adopted handle the commit applies to that handle's
    // connection. InternalCloseDatabase uses the session's own SQLCA instead.
    AsaCallDbpp(dbpp_commit, sql_lib_version, sqlcaptr, &minfo, 0u);
    // Here the caller decides about raising, whereas InternalRollback follows the WantExceptions
    // property.
    Check(nullptr, 0, 0, RaiseError);
}

void TAsaSession::InternalRollback() {
    InternalNeedLibrary();
    AsaCallDbpp(dbpp_rollback, sql_lib_version, sqlcaptr, &minfo, 0u);
    Check(nullptr, 0, 0, WantExceptions());
}

// --- published properties -----------------------------------------------------------------------------

namespace {
// LoginPassword is published but never stored: a form or data module file would keep it in the clear.
// The program gives it at run time (or the login dialog asks for it); a file that still has one is read.
const TClassInfo* const AsaSessionRegistered =
    TPublish<TAsaSession, TOrvanSession>()
        .Property("AutoCommit", &TOrvanSession::AutoCommit, &TOrvanSession::SetAutoCommit, true)
        .Property("ClientParams", &TAsaSession::ClientParams, &TAsaSession::SetClientParams)
        .Property("CommitOnDisconnect", &TOrvanSession::CommitOnDisconnect,
                  &TOrvanSession::SetCommitOnDisconnect, true)
        .Property("Connected", &TOrvanSession::Connected, &TOrvanSession::SetConnected, false)
        .Property("ConnectOnLoading", &TOrvanSession::ConnectOnLoading, &TOrvanSession::SetConnectOnLoading,
                  true)
        .Property("KeepConnection", &TOrvanSession::KeepConnection, &TOrvanSession::SetKeepConnection, true)
        .Property("LibraryFile", &TOrvanSession::LibraryFile, &TOrvanSession::SetLibraryFile, "dblib7.dll")
        .Property("LibraryPath", &TOrvanSession::LibraryPath, &TOrvanSession::SetLibraryPath)
        .Property("LoginDatabase", &TOrvanSession::LoginDatabase, &TOrvanSession::SetLoginDatabase)
        .Property("LoginEngineName", &TAsaSession::LoginEngineName, &TAsaSession::SetLoginEngineName)
        .Property("LoginPassword", &TOrvanSession::LoginPassword, &TOrvanSession::SetLoginPassword)
        .Stored(false)
        .Property("LoginUser", &TOrvanSession::LoginUser, &TOrvanSession::SetLoginUser)
        .Property("OEMConvert", &TOrvanSession::OEMConvert, &TOrvanSession::SetOEMConvert, false)
        .Property("ServerParams", &TAsaSession::ServerParams, &TAsaSession::SetServerParams)
        .Property("ServerType", &TAsaSession::ServerType, &TAsaSession::SetServerType, stClient)
        .Property("TransIsolation", &TAsaSession::TransIsolation, &TAsaSession::SetTransIsolation,
                  atUnchanged)
        .Property("TrimBlanks", &TAsaSession::TrimBlanks, &TAsaSession::SetTrimBlanks, false)
        .Property("WantExceptions", &TOrvanSession::WantExceptions, &TOrvanSession::SetWantExceptions, false)
        .Property("WantRowCounts", &TAsaSession::WantRowCounts, &TAsaSession::SetWantRowCounts, true)
        .Property("AfterConnect", &TOrvanSession::AfterConnect, &TOrvanSession::SetAfterConnect)
        .Property("BeforeConnect", &TOrvanSession::BeforeConnect, &TOrvanSession::SetBeforeConnect)
        .Property("AfterDisconnect", &TOrvanSession::AfterDisconnect, &TOrvanSession::SetAfterDisconnect)
        .Property("BeforeDisconnect", &TOrvanSession::BeforeDisconnect, &TOrvanSession::SetBeforeDisconnect)
        .Property("OnBackup", &TAsaSession::OnBackup, &TAsaSession::SetOnBackup)
        .Property("OnConnectionDropped", &TAsaSession::OnConnectionDropped,
                  &TAsaSession::SetOnConnectionDropped)
        .Property("OnConnectionTerminated", &TOrvanSession::OnConnectionTerminated,
                  &TOrvanSession::SetOnConnectionTerminated)
        .Property("OnDebugMessage", &TAsaSession::OnDebugMessage, &TAsaSession::SetOnDebugMessage)
        .Property("OnError", &TOrvanSession::OnError, &TOrvanSession::SetOnError)
        .Property("OnLocateServers", &TAsaSession::OnLocateServers, &TAsaSession::SetOnLocateServers)
        .Property("OnServerFinish", &TAsaSession::OnServerFinish, &TAsaSession::SetOnServerFinish)
        .Property("OnServerMessage", &TAsaSession::OnServerMessage, &TAsaSession::SetOnServerMessage)
        .Property("OnServerStart", &TAsaSession::OnServerStart, &TAsaSession::SetOnServerStart)
        .Property("OnServerWait", &TAsaSession::OnServerWait, &TAsaSession::SetOnServerWait)
        .Register();
} // namespace

} // namespace orvan
