// TAsaSession: the SQL Anywhere session. It loads the client library, resolves its entry points and
// detects its generation, connects as a client, by starting a server or through a shared workgroup
// server, turns the library's error state into messages and exceptions and relays its callbacks to events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "asa/AsaApi.h"
#include "asa/AsaSessionAdmin.h"
#include "asa/AsaStatementPool.h"
#include "core/OrvanSession.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

// The SQL Anywhere exception; adds nothing to EOrvanException.
class ORVAN_API EAsaException : public EOrvanException {
public:
    using EOrvanException::EOrvanException;
};

enum TAsaServerType : std::uint8_t { stClient, stServer, stWorkgroup };
enum TAsaTransIsolation : std::uint8_t {
    atUnchanged,
    atReadUncommitted,
    atReadCommitted,
    atReapeatableRead,
    atSerializable
};
enum TServerMessageType : std::uint8_t { smtUnknown, smtInfo, smtWarning, smtAction, smtStatus };
enum TAsaConnectionInfo : std::uint8_t { ciEngineVersion, ciEngineName, ciDatabaseName };

using TServerWaitEvent = std::function<void(TObject* Sender, bool& AbortRequest)>;
using TServerMessageEvent =
    std::function<void(TObject* Sender, TServerMessageType MessageType, int MessageCode, const String& Msg)>;
using TDebugMessageEvent = std::function<void(TObject* Sender, const String& Msg)>;
using TLocateServersEvent =
    std::function<void(TObject* Sender, const String& ServerName, const String& ServerAddress, int ServerPort,
                       bool& AbortLocate)>;
using TBackupEvent = std::function<void(TObject* Sender, const String& BackupFile, int CurrPage,
                                        int NumOfPages, bool& AbortBackup)>;

// The name of the mutex that serialises the connect-or-start sequence of workgroup sessions of all
// processes on the machine.
inline constexpr const char* AsaConnectionTimingMutexName = "ASA_CONNECTION_TIMING_MUTEX";
inline constexpr unsigned AsaConnectionTimingTimeout = 10000; // ms

// The session owns its SQLCA, module-information record and statement pool. Like every session it is
// used from one thread at a time; the library's callbacks reach it on the thread that made the request.
// Callbacks are bound per session through the address of its SQLCA, from registration at connect to
// unregistration at disconnect, so two sessions of one process never see each other's callbacks.
class ORVAN_API TAsaSession : public TOrvanSession {
public:
    explicit TAsaSession(TComponent* AOwner);
    ~TAsaSession() override;

    // --- the library's structures and entry points (fields named as the library names them) ---
    Tsqlca sqlca{};
    Tsqlca* sqlcaptr = nullptr; // the area every call uses: &sqlca, or a foreign one attached by Handle
    Tminfo minfo{};
    std::uint8_t sql_lib_version = 0; // generation of the loaded library, 4 to 17
    std::uint8_t sql_eng_version = 0; // major version of the connected server

    Tdb_init db_init = nullptr;
    Tdb_version_check db_version_check = nullptr; // optional
    Tdb_fini db_fini = nullptr;
    Tdb_start_engine db_start_engine = nullptr;
    Tdb_start_database db_start_database = nullptr;
    Tdb_stop_database db_stop_database = nullptr;
    Tdb_register_a_callback db_register_a_callback = nullptr;
    Tdb_string_connect db_string_connect = nullptr;
    Tdb_stop_engine db_stop_engine = nullptr;
    Tsqlerror_message sqlerror_message = nullptr;
    Tdb_string_disconnect db_string_disconnect = nullptr;
    Tdb_cancel_request db_cancel_request = nullptr;
    Tdb_is_working db_is_working = nullptr;
    Tdb_backup db_backup = nullptr;
    Tdb_delete_file db_delete_file = nullptr;
    Tdb_connection_info db_connection_info = nullptr;
    Tdb_get_property db_get_property = nullptr;     // optional
    Tdb_locate_servers db_locate_servers = nullptr; // optional
    Tsql_needs_quotes sql_needs_quotes = nullptr;
    Tdb_string_ping_server db_string_ping_server = nullptr; // optional
    Tdb_find_engine db_find_engine = nullptr;
    Tdb_time_change db_time_change = nullptr;                   // optional
    Tdb_change_nchar_charset db_change_nchar_charset = nullptr; // optional
    Talloc_sqlda alloc_sqlda = nullptr;
    Tfree_sqlda free_sqlda = nullptr;
    Tdbpp_commit dbpp_commit = nullptr;
    Tdbpp_rollback dbpp_rollback = nullptr;
    Tdbpp_getoption dbpp_getoption = nullptr;
    Tdbpp_setoption dbpp_setoption = nullptr;

    TAsaStatementPool* StatementPool() const { return FStatementPool.get(); }

    // --- connection strings ---
    String GetEngineParam() const;
    String GetDatabaseFileParam() const;
    String GetDatabaseNameParam() const;
    String GetStartDatabaseParams() const;
    String GetStartRemoteParams() const;
    String GetStopRemoteParams() const;
    String GetConnectEngineParams() const;
    String GetConnectDatabaseParams() const;

    // --- errors ---
    bool Check(void* Reserved, int Reserved1, int Reserved2, bool RaiseError) override;
    bool CheckPopError(bool RaiseError) override;

    // --- connection information, options, server operations ---
    // Value is empty unless the library answered; the answer is Check without raising.
    [[nodiscard]] bool GetConnectionInfo(TAsaConnectionInfo ConnInfo, String& Value);
    [[nodiscard]] bool GetOption(const String& Option, String& Value);
    bool SetOption(const String& Option, const String& Value);
    void ActivateUnicode();
    bool TimeChange();
    String GetLibraryVersion() override;
    bool Ping(const char16_t* Params) override;
    bool Stop() override;
    bool IsWorking();

    // --- servers, databases, backup (AsaSessionAdmin.cpp) ---
    // Start or stop the database of LoginDatabase on a running server while the session is not
    // connected (raise _ORVAN_ERR_SESS_CONNECTED when it is); with UtilityConnParams through a
    // connection of their own that ends afterwards.
    bool StartDatabase(const char16_t* UtilityConnParams);
    bool StopDatabase(const char16_t* UtilityConnParams);
    // Fires OnLocateServers once per server the library finds; false without a handler or without
    // the library's db_locate_servers.
    bool LocateServers();
    // Value is left as it was unless the library answered.
    [[nodiscard]] bool GetProperty(TAsaPropertyType PropType, String& Value);
    [[nodiscard]] bool NeedQuotes(const char16_t* Identifier);
    // Online backup of the connected database into the directory AFilePath, page by page. Answers
    // whether a database file was copied (the log's outcome stays in LastError); for the log-only
    // types whether the log step succeeded.
    bool Backup(const String& AFilePath, TBackupType ABackupType);

    // --- published properties ---
    const String& ClientParams() const { return FClientParams; }
    void SetClientParams(const String& Value) { FClientParams = Value; }
    const String& ServerParams() const { return FServerParams; }
    void SetServerParams(const String& Value);
    const String& LoginEngineName() const { return FLoginEngineName; }
    void SetLoginEngineName(const String& Value) { FLoginEngineName = Value; }
    TAsaServerType ServerType() const { return FServerType; }
    void SetServerType(TAsaServerType Value);
    TAsaTransIsolation TransIsolation() const { return FTransIsolation; }
    void SetTransIsolation(TAsaTransIsolation Value);
    bool TrimBlanks() const { return FTrimBlanks; }
    void SetTrimBlanks(bool Value) { FTrimBlanks = Value; }
    bool WantRowCounts() const { return FWantRowCounts; }
    void SetWantRowCounts(bool Value);
    // Sets the server option ansi_update_constraints to Value when connected and different; never raises
    // for a refusal of the server (WantExceptions is off for the duration).
    void SetAnsiUpdateConstraints(const String& Value);

    // --- events ---
    const TBackupEvent& OnBackup() const { return FOnBackup; }
    void SetOnBackup(TBackupEvent Value) { FOnBackup = std::move(Value); }
    const TNotifyEvent& OnServerStart() const { return FOnServerStart; }
    void SetOnServerStart(TNotifyEvent Value) { FOnServerStart = std::move(Value); }
    const TNotifyEvent& OnServerFinish() const { return FOnServerFinish; }
    void SetOnServerFinish(TNotifyEvent Value) { FOnServerFinish = std::move(Value); }
    const TServerWaitEvent& OnServerWait() const { return FOnServerWait; }
    void SetOnServerWait(TServerWaitEvent Value) { FOnServerWait = std::move(Value); }
    const TServerMessageEvent& OnServerMessage() const { return FOnServerMessage; }
    void SetOnServerMessage(TServerMessageEvent Value) { FOnServerMessage = std::move(Value); }
    const TNotifyEvent& OnConnectionDropped() const { return FOnConnectionDropped; }
    void SetOnConnectionDropped(TNotifyEvent Value) { FOnConnectionDropped = std::move(Value); }
    const TDebugMessageEvent& OnDebugMessage() const { return FOnDebugMessage; }
    void SetOnDebugMessage(TDebugMessageEvent Value) { FOnDebugMessage = std::move(Value); }
    const TLocateServersEvent& OnLocateServers() const { return FOnLocateServers; }
    void SetOnLocateServers(TLocateServersEvent Value) { FOnLocateServers = std::move(Value); }

    // The callback the library currently holds for Index (0, 1, 2, 7, 8, 9) for this session; nullptr when
    // none is registered.
    TAsaCallback RegisteredCallback(int Index) const;

    // Handlers of the library's callbacks, reached through the SQLCA-to-session binding.
    void DoServerStart();
    void DoServerFinish();
    void DoServerWait(Tsqlca* Sqlca);
    void DoServerMessage(int MessageType, std::int32_t MessageCode, std::uint16_t Length, const char* Text);
    void DoConnectionDropped();
    void DoDebugMessage(const char* Text);
    // One server found by LocateServers; answers 1 to go on, 0 to stop.
    int DoLocateServer(const Tsqlserveraddress* Address);

protected:
    void InternalLoadLibraryProcs() override;
    void InternalInitLibrary() override;
    void InternalFiniLibrary() override;
    void InternalOpenDatabase(void*& Handle) override;
    void InternalCloseDatabase() override;
    void InternalSetHandle(void* Value) override;
    void InternalCommit(bool RaiseError) override;
    void InternalRollback() override;

    void StartDatabaseEngine(bool& Started);

private:
    // StartDatabase and StopDatabase differ only in the entry point and the parameters they send.
    bool StartStopDatabase(bool Start, const char16_t* UtilityConnParams);
    // Backup's per-file step; answers whether file Index was copied.
    bool BackupFile(int Index, TBackupType ABackupType, const String& Path, Tsqlda* Sqlda,
                    unsigned char* Buffer, int PageSize);
    // The backup's own failure: recorded with code 0, raised as EOrvanException with WantExceptions.
    bool BackupFailure(const char* Msg);

    // Connects in the mode of ServerType; raises on failure.
    void ConnectClient();
    void ConnectServer();
    void ConnectWorkgroup();
    void StopStartedEngine();
    void HandleInvalidLogonOfOldLibrary();
    // Registers the callback of Index for this session (binding it first) or, with Register false,
    // clears it with the library and releases the binding.
    void RegisterCallback(int Index, bool Register);
    void UnregisterAllCallbacks();
    void SetupConnection();
    bool IsReading() const;
    bool IsDesigning() const;
    bool IsDestroying() const;
    // Connected, or connected already while InternalOpenDatabase sets the connection up.
    bool IsConnectedForSetup() const { return Connected() || FSettingUp; }
    // The message text of the SQLCA's code, from the library.
    String FetchMessageText();
    // Text with the login password and every password part of a connection string masked, for
    // everything the session hands on (errors, server and debug messages).
    String MaskSecrets(const String& Text) const;

    std::unique_ptr<TAsaStatementPool> FStatementPool;
    String FLoginEngineName;
    String FServerParams;
    TAsaServerType FServerType = stClient;
    String FClientParams;
    TAsaTransIsolation FTransIsolation = atUnchanged;
    bool FTrimBlanks = false;
    bool FWantRowCounts = true;
    TBackupEvent FOnBackup;
    TNotifyEvent FOnServerStart;
    TNotifyEvent FOnServerFinish;
    TServerWaitEvent FOnServerWait;
    TServerMessageEvent FOnServerMessage;
    TNotifyEvent FOnConnectionDropped;
    TDebugMessageEvent FOnDebugMessage;
    TLocateServersEvent FOnLocateServers;
    // The callbacks registered with the library for this session; nullptr when not registered.
    TAsaCallback FStartProc = nullptr;
    TAsaCallback FFinishProc = nullptr;
    TAsaCallback FWaitProc = nullptr;
    TAsaCallback FServerMessageProc = nullptr;
    TAsaCallback FConnDroppedProc = nullptr;
    TAsaCallback FDebugMessageProc = nullptr;
    TAsaCallback* CallbackSlot(int Index);
    bool FSettingUp = false;
};

} // namespace orvan
