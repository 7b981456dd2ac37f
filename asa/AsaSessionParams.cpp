// TAsaSession: the connection strings built from the session's properties, and the option setters
// that take effect on a live connection.
#include "asa/AsaSession.h"

#include "core/OrvanStrUtil.h"
#include "platform/rtl/FileNames.h"

namespace orvan {

namespace {

bool HasNonBlank(const String& Value) {
    return !Trim(Value).empty();
}

// "key=value". A value that could end the part or open a quoted value (a ';' inside, a quote or
// brace at its start) is quoted, with inner quotes doubled, so that a user name, password or file
// name can never add parameters of its own to the connection string. Other values go in as entered.
String Part(const char* Key, const String& Value) {
    const String Stripped = TrimLeft(Value);
    const bool NeedsQuotes =
        Value.find(';') != String::npos ||
        (!Stripped.empty() && (Stripped[0] == '"' || Stripped[0] == '\'' || Stripped[0] == '{'));
    if (!NeedsQuotes) return String(Key) + "=" + Value;
    String Quoted = "\"";
    for (char C : Value) {
        if (C == '"') Quoted += '"';
        Quoted += C;
    }
    Quoted += '"';
    return String(Key) + "=" + Quoted;
}

} // namespace

String TAsaSession::GetEngineParam() const {
    if (HasNonBlank(FLoginEngineName)) return Part("eng", FLoginEngineName);
    const String Prefix = OrvanExtractFilePrefix(LoginDatabase());
    return Prefix.empty() ? String() : Part("eng", Prefix);
}

String TAsaSession::GetDatabaseFileParam() const {
    return HasNonBlank(LoginDatabase()) ? Part("dbf", LoginDatabase()) : String();
}

String TAsaSession::GetDatabaseNameParam() const {
    const String Prefix = OrvanExtractFilePrefix(LoginDatabase());
    return HasNonBlank(Prefix) ? Part("dbn", Prefix) : String();
}

String TAsaSession::GetStartDatabaseParams() const {
    String Result = GetEngineParam();
    OrvanConcateEmptyField(Result, ";", GetDatabaseFileParam());
    OrvanConcateEmptyField(Result, ";", GetDatabaseNameParam());
    return Result;
}

String TAsaSession::GetStartRemoteParams() const {
    String Result = GetEngineParam();
    OrvanConcateEmptyField(Result, ";", FClientParams);
    OrvanConcateEmptyField(Result, ";", GetDatabaseFileParam());
    OrvanConcateEmptyField(Result, ";", GetDatabaseNameParam());
    return Result;
}

String TAsaSession::GetStopRemoteParams() const {
    String Result = GetEngineParam();
    OrvanConcateEmptyField(Result, ";", FClientParams);
    const String FileName = ExtractFileName(LoginDatabase());
    if (HasNonBlank(FileName)) OrvanConcateEmptyField(Result, ";", Part("dbf", FileName));
    OrvanConcateEmptyField(Result, ";", GetDatabaseNameParam());
    return Result;
}

String TAsaSession::GetConnectEngineParams() const {
    String Result = GetEngineParam();
    OrvanConcateEmptyField(Result, ";", FClientParams);
    return Result;
}

String TAsaSession::GetConnectDatabaseParams() const {
    String Result = GetEngineParam();
    OrvanConcateEmptyField(Result, ";", FClientParams);
    OrvanConcateEmptyField(Result, ";", GetDatabaseNameParam());
    if (HasNonBlank(LoginUser())) OrvanConcateEmptyField(Result, ";", Part("uid", LoginUser()));
    if (HasNonBlank(LoginPassword())) OrvanConcateEmptyField(Result, ";", Part("pwd", LoginPassword()));
    return Result;
}

// --- option setters ----------------------------------------------------------------------------------

void TAsaSession::SetServerType(TAsaServerType Value) {
    if (Value == FServerType) return;
    if (!IsReading()) Close();
    FServerType = Value;
}

void TAsaSession::SetServerParams(const String& Value) {
    if (Value != FServerParams) FServerParams = Value;
}

void TAsaSession::SetTransIsolation(TAsaTransIsolation Value) {
    if (!IsReading() && IsConnectedForSetup() && Value != atUnchanged) {
        static const char* const Levels[] = {"", "0", "1", "2", "3"};
        (void)SetOption("isolation_level", Levels[Value]);
    }
    FTransIsolation = Value;
}

void TAsaSession::SetWantRowCounts(bool Value) {
    if (!IsReading() && IsConnectedForSetup()) {
        const String Wanted = Value ? "ON" : "OFF";
        String Current;
        if (GetOption("row_counts", Current) && !SameText(Current, Wanted))
            (void)SetOption("row_counts", Wanted);
    }
    FWantRowCounts = Value;
}

void TAsaSession::SetAnsiUpdateConstraints(const String& Value) {
    if (IsReading() || !IsConnectedForSetup()) return;
    // This option is a convenience of the components; a server that refuses it must not fail the connect.
    const bool Saved = WantExceptions();
    SetWantExceptions(false);
    try {
        String Current;
        if (GetOption("ansi_update_constraints", Current) && !SameText(Current, Value))
            (void)SetOption("ansi_update_constraints", Value);
    } catch (...) {
        SetWantExceptions(Saved);
        throw;
    }
    SetWantExceptions(Saved);
}

} // namespace orvan
