// TAsaSession: connection information, database options and the server operations every session
// offers (ping, cancel the request in progress, the server's version).
#include "asa/AsaSession.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtl/CodePages.h"

namespace orvan {

namespace {

// A one-variable SQLDA from the library over a caller-owned buffer; freed with the library's own
// free_sqlda whatever happens.
class TOneVarSqlda {
public:
    TOneVarSqlda(TAsaSession& Session, std::int16_t Type, std::uint16_t Length, char* Data)
        : FSession(Session), FSqlda(Session.alloc_sqlda(1)) {
        if (!FSqlda) throw EOutOfMemory("Out of memory");
        FSqlda->sqld = 1;
        Tsqlvar& Var = FSqlda->sqlvar[0];
        Var.sqltype = Type;
        Var.sqllen = Length;
        Var.sqldata = Data;
        Var.sqlind = nullptr;
    }
    ~TOneVarSqlda() { FSession.free_sqlda(FSqlda); }
    TOneVarSqlda(const TOneVarSqlda&) = delete;
    TOneVarSqlda& operator=(const TOneVarSqlda&) = delete;
    Tsqlda* get() const { return FSqlda; }

private:
    TAsaSession& FSession;
    Tsqlda* FSqlda;
};

String BufferText(const char* Buffer, std::size_t Size) {
    return AnsiToUtf8(std::string_view(Buffer, strnlen(Buffer, Size)));
}

} // namespace

bool TAsaSession::GetConnectionInfo(TAsaConnectionInfo ConnInfo, String& Value) {
    Value.clear();
    InternalNeedLibrary();
    constexpr std::size_t Size = 32767;
    std::vector<char> Buffer(Size + 1, 0); // one byte more: the text stays terminated whatever comes
    TOneVarSqlda Sqlda(*this, DT_STRING, static_cast<std::uint16_t>(Size), Buffer.data());
    static const std::int16_t Codes[] = {DB_INFO_ENGINE_VERSION, DB_INFO_ENGINE_NAME, DB_INFO_DATABASE_NAME};
    if (db_connection_info(sqlcaptr, Codes[ConnInfo], Sqlda.get()) == 1)
        Value = BufferText(Buffer.data(), Size);
    return Check(nullptr, 0, 0, false);
}

bool TAsaSession::GetOption(const String& Option, String& Value) {
    Value.clear();
    InternalNeedLibrary();
    char Buffer[32] = {}; // 30 characters, the terminator, and a guard byte
    TOneVarSqlda Sqlda(*this, DT_STRING, 30, Buffer);
    AnsiString Name = Utf8ToAnsi(Option);
    AsaCallDbpp(dbpp_getoption, sql_lib_version, sqlcaptr, &minfo, 0, nullptr, Name.data(), Sqlda.get());
    const bool Result = Check(nullptr, 0, 0, WantExceptions());
    if (Result) Value = BufferText(Buffer, 30);
    return Result;
}

bool TAsaSession::SetOption(const String& Option, const String& Value) {
    InternalNeedLibrary();
    AnsiString Name = Utf8ToAnsi(Option);
    AnsiString Data = Utf8ToAnsi(Value);
    if (Data.size() >= 0xFFFF)
        Data.resize(0xFFFE); // sqllen is 16-bit; an option value is never near that long
    TOneVarSqlda Sqlda(*this, DT_STRING, static_cast<std::uint16_t>(Data.size() + 1), Data.data());
    AsaCallDbpp(dbpp_setoption, sql_lib_version, sqlcaptr, &minfo, 1, nullptr, Name.data(), Sqlda.get());
    return Check(nullptr, 0, 0, WantExceptions());
}

void TAsaSession::ActivateUnicode() {
    InternalNeedLibrary();
    if (db_change_nchar_charset) {
        db_change_nchar_charset(sqlcaptr, "UTF-8");
        (void)Check(nullptr, 0, 0, WantExceptions());
    }
}

bool TAsaSession::TimeChange() {
    InternalNeedLibrary();
    if (!db_time_change) return false;
    db_time_change(sqlcaptr);
    return Check(nullptr, 0, 0, WantExceptions());
}

String TAsaSession::GetLibraryVersion() {
    String Value;
    if (!GetConnectionInfo(ciEngineVersion, Value)) Value.clear();
    return Value;
}

bool TAsaSession::IsWorking() {
    InternalNeedLibrary();
    return db_is_working(sqlcaptr) == 1;
}

bool TAsaSession::Stop() {
    if (!IsWorking()) return true;
    // Stop is how another thread ends the request in progress (an alert listener's blocked call, a
    // long query). That request writes the SQLCA and, when it returns, the session's last error on its
    // own thread, so neither is read or written here: the library either accepted the cancel or the
    // request ended meanwhile. The answer says which: true when the library took the cancel (the
    // request then ends with SQLCODE -299, reported on its own thread), false when no request was
    // left to cancel. An idle session has nothing to stop and answers true.
    return db_cancel_request(sqlcaptr) != 0;
}

bool TAsaSession::Ping(const char16_t* Params) {
    InternalNeedLibrary();
    const String Text = Params ? Utf16ToUtf8(Params) : String();
    if (db_string_ping_server) {
        AnsiString Arg = Utf8ToAnsi(Text);
        db_string_ping_server(sqlcaptr, Arg.data(), 0);
    } else {
        // Without the ping entry point only a server name can be looked for: the engine part of the
        // parameters, or the whole text when it has none.
        String Name = Text;
        const String Lower = LowerCase(Text);
        const std::size_t At = Lower.find("eng=");
        if (At != String::npos) {
            const std::size_t Start = At + 4;
            const std::size_t End = Text.find(';', Start);
            Name = Text.substr(Start, End == String::npos ? String::npos : End - Start);
        }
        AnsiString Arg = Utf8ToAnsi(Name);
        db_find_engine(sqlcaptr, Arg.data());
    }
    return Check(nullptr, 0, 0, WantExceptions());
}

} // namespace orvan
