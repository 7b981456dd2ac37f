// dbxorvan, driver and connection: the entry point, the driver, the connection with its options,
// transactions and trace records, the parameter parser and the error lists.
#include "dbx/DbxConnection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "dbx/DbxCommand.h"
#include "dbx/DbxMetaData.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Format.h"

namespace orvan {

// --- error lists ----------------------------------------------------------------------------------

void TDbxErrorList::Assign(const String& Text) {
    // Replaces the whole list with at most one entry. One trailing line break is cut because Text
    // adds it again: "Login failed\r\n" (14 characters) is stored as 12 and reads back as 14. An
    // empty text, or one that is only "\r\n", leaves the list empty.
    FItems.clear();
    String T = Text;
    if (T.size() >= 2 && T.compare(T.size() - 2, 2, "\r\n") == 0) T.resize(T.size() - 2);
    if (!T.empty()) FItems.push_back(T);
}

// Every entry ends with "\r\n", the last one too, so each adds two characters to the length the
// host is told.
String TDbxErrorList::Text() const {
    String Result;
    for (const String& S : FItems)
        Result += S + "\r\n";
    return Result;
}

void TDbxErrorList::GetLength(std::int16_t* Length) const {
    if (!Length) return;
    // The length travels in 16 signed bits; without the cap a longer text would wrap to a negative
    // number. The terminator is not counted, so the host must provide one byte more than this.
    const std::size_t N = std::min<std::size_t>(Text().size(), 32767);
    *Length = static_cast<std::int16_t>(N);
}

void TDbxErrorList::CopyAndClear(char* Buffer) {
    if (Buffer) {
        const String T = Text();
        // Never more than the length the host was told, so a buffer sized from it is enough.
        const std::size_t N = std::min<std::size_t>(T.size(), 32767);
        std::memcpy(Buffer, T.data(), N);
        Buffer[N] = 0;
    }
    // The list is emptied even when Buffer is null, so a message can be fetched once and its
    // length has to be asked for beforehand.
    FItems.clear();
}

// --- trace secrets ---------------------------------------------------------------------------------

String DbxMaskStatementSecrets(const String& Text) {
    String Result = Text;
    // Searches run on a lower-case copy while the edits go to Result, so both must have the same
    // length for a position in one to hold in the other. The copy is taken anew on each round
    // because a replacement shifts everything behind it.
    const auto Lower = [&] { return LowerCase(Result); };
    // IDENTIFIED BY <password>: the word (or quoted text) after it.
    std::size_t From = 0;
    for (;;) {
        const String L = Lower();
        const std::size_t At = L.find("identified", From);
        if (At == String::npos) break;
        std::size_t P = At + 10;
        while (P < L.size() && std::isspace(static_cast<unsigned char>(L[P])))
            ++P;
        // At the end of the text compare sees an empty piece and differs from "by", so no read
        // goes past the end. A mismatch resumes the search behind the word just found, which keeps
        // the loop advancing.
        if (L.compare(P, 2, "by") != 0 || P + 2 >= L.size() ||
            !std::isspace(static_cast<unsigned char>(L[P + 2]))) {
            From = At + 10;
            continue;
        }
        P += 2;
        while (P < Result.size() && std::isspace(static_cast<unsigned char>(Result[P])))
            ++P;
        std::size_t End = P;
        if (End < Result.size() && (Result[End] == '\'' || Result[End] == '"')) {
            const char Q = Result[End++];
            while (End < Result.size()) {
                if (Result[End] == Q) {
                    // A doubled quote stands for a quote inside the text and does not end it: in
                    // 'a''b' the scan runs to the last quote. A quoted text that is never closed
                    // is taken up to the end of the statement.
                    if (End + 1 < Result.size() && Result[End + 1] == Q) {
                        End += 2;
                        continue;
                    }
                    ++End;
                    break;
                }
                ++End;
            }
        } else {
            while (End < Result.size() && !std::isspace(static_cast<unsigned char>(Result[End])) &&
                   Result[End] != ';' && Result[End] != ',')
                ++End;
        }
        // The range includes the surrounding quotes, so "identified by 'a''b'" becomes "identified
        // by ***". The search then goes on three characters further, the length of the mask; a
        // start beyond the end simply finds nothing.
        if (End > P) Result.replace(P, End - P, "***");
        From = P + 3;
    }
    // Connection-string passwords ("pwd=", "password=") up to the next ';'.
    for (const char* Key : {"pwd=", "password="}) {
        std::size_t Start = 0;
        for (;;) {
            const String L = Lower();
            const std::size_t At = L.find(Key, Start);
            if (At == String::npos) break;
            const std::size_t V = At + std::strlen(Key);
            // Without a ';' the value runs to the end of the text. For example
            // "uid=x;pwd=abc;eng=y" becomes "uid=x;pwd=***;eng=y".
            std::size_t End = Result.find(';', V);
            if (End == String::npos) End = Result.size();
            // A quoted string that ends the value keeps its closing quote out of the mask.
            while (End > V && (Result[End - 1] == '\'' || Result[End - 1] == '"'))
                --End;
            if (End > V) Result.replace(V, End - V, "***");
            Start = V + 3;
        }
    }
    return Result;
}

// --- driver ---------------------------------------------------------------------------------------

SQLResult TSQLDriverORVAN::getSQLConnection(ISQLConnection** Connection) {
    if (!Connection) return DBXERR_NOTSUPPORTED;
    *Connection = nullptr;
    auto* C = new TSQLConnectionORVAN(this);
    // The reference taken here goes out with the pointer and belongs to the host.
    C->AddRef();
    *Connection = C;
    return DBXERR_NONE;
}

SQLResult TSQLDriverORVAN::SetOption(TSQLDriverOption Option, std::intptr_t) {
    // The restriction option is accepted, but its value is not used.
    return Option == eDrvRestrict ? DBXERR_NONE : DBXERR_NOTSUPPORTED;
}

SQLResult TSQLDriverORVAN::GetOption(TSQLDriverOption, void*, std::int16_t, std::int16_t*) {
    return DBXERR_NOTSUPPORTED;
}

// --- connection -----------------------------------------------------------------------------------

TSQLConnectionORVAN::TSQLConnectionORVAN(TSQLDriverORVAN* Driver)
    : FHasDriver(Driver != nullptr), FVendorLib(Driver ? Driver->VendorLib() : String()),
      FSession(std::make_unique<TAsaSession>(nullptr)) {
    FSession->SetAutoCommit(true);
    FSession->SetTransIsolation(atUnchanged);
    // Guarded recognises a failure only when it is thrown: a session call that merely returned
    // false would be reported to the host as success.
    FSession->SetWantExceptions(true);
}

TSQLConnectionORVAN::~TSQLConnectionORVAN() {
    // Commands and metadata objects that outlive the connection are told first: their statements
    // leave the session while it still exists, and they answer with errors from now on.
    for (TSQLCommandORVAN* C : std::vector<TSQLCommandORVAN*>(FCommands))
        C->ConnectionGone();
    // Both loops walk a copy of the list, so a RemoveCommand or RemoveMetaData call made during
    // ConnectionGone cannot invalidate the iteration.
    for (TSQLMetaDataORVAN* M : std::vector<TSQLMetaDataORVAN*>(FMetaDatas))
        M->ConnectionGone();
    FCommands.clear();
    FMetaDatas.clear();
    // An exception leaving a destructor would end the host process, so a failure while the session
    // is torn down is dropped.
    try {
        FSession.reset();
    } catch (...) {
    }
}

void TSQLConnectionORVAN::RemoveCommand(TSQLCommandORVAN* Command) {
    FCommands.erase(std::remove(FCommands.begin(), FCommands.end(), Command), FCommands.end());
}

void TSQLConnectionORVAN::RemoveMetaData(TSQLMetaDataORVAN* MetaData) {
    FMetaDatas.erase(std::remove(FMetaDatas.begin(), FMetaDatas.end(), MetaData), FMetaDatas.end());
}

// Raises the generation of each registered command. A cursor keeps the generation it was opened
// with, so one opened at 4 fails RowIsCurrent once the command stands at 5 and no longer touches
// row buffers that may be gone.
void TSQLConnectionORVAN::InvalidateCursors() {
    for (TSQLCommandORVAN* C : FCommands)
        C->InvalidateCursors();
}

void TSQLConnectionORVAN::TraceMessage(const String& Msg) {
    if (!FCallback) return;
    // The record is a member used again for each message. Clearing it removes the rest of a longer
    // earlier text and also supplies the terminator behind the copied characters.
    std::memset(&FTraceDesc, 0, sizeof FTraceDesc);
    // The text area ends with its terminator, so at most 1023 characters of the message fit.
    const std::size_t N = std::min(Msg.size(), sizeof FTraceDesc.pszTrace - 1);
    std::memcpy(FTraceDesc.pszTrace, Msg.data(), N);
    FTraceDesc.ClientData = FCallbackInfo;
    (void)FCallback(cbTRACE, &FTraceDesc);
}

template <class F> SQLResult TSQLConnectionORVAN::Guarded(F&& Step) {
    // Every failure becomes 256 with its message: no exception may cross the interface into a host,
    // which has no way to catch it.
    try {
        Step();
        return DBXERR_NONE;
    } catch (const Exception& E) {
        // The message stays in FErrors until the host collects it with getErrorMessage; the result
        // code alone carries no text.
        FErrors.Add(E.Message());
        return DBXERR_SQLERROR;
    } catch (const std::exception& E) {
        FErrors.Add(E.what());
        return DBXERR_SQLERROR;
    }
}

SQLResult TSQLConnectionORVAN::connect(const char* ServerName, const char* UserName, const char* Password) {
    TraceMessage("ORVAN - Connect");
    const String Server = ServerName ? ServerName : "";
    return Guarded([&] {
        TAsaSession& S = *FSession;
        // The settings from here on are put back to fixed defaults before the server text is read,
        // so a second connect does not inherit options from an earlier one. Auto-commit and the
        // isolation level are not touched and keep what SetOption gave them, while trimming set
        // through eConnTrimChar is overwritten.
        S.SetClientParams("");
        S.SetCommitOnDisconnect(true);
        if (FHasDriver) {
            // The file-name part and the directory part (up to and including the last separator).
            const String Name = FVendorLib;
            // "/opt/asa/libx.so" has its last separator at 8 and gives the file "libx.so" and the
            // path "/opt/asa/". A name without a separator leaves the path empty.
            const std::size_t Sep = Name.find_last_of("/\\");
            S.SetLibraryFile(Sep == String::npos ? Name : Name.substr(Sep + 1));
            S.SetLibraryPath(Sep == String::npos ? String() : Name.substr(0, Sep + 1));
        }
        S.SetLoginEngineName("");
        S.SetLoginDatabase("");
        S.SetOEMConvert(false);
        S.SetServerParams("");
        S.SetServerType(stClient);
        S.SetTrimBlanks(false);
        S.SetWantRowCounts(false);
        S.SetAnsiCodePage(GetACP());
        S.SetOemCodePage(GetOEMCP());
        // An '=' marks the server text as a parameter list. A plain name such as "demo" serves as
        // both engine and database name.
        if (Server.find('=') == String::npos) {
            S.SetClientParams("");
            S.SetLoginEngineName(Server);
            S.SetLoginDatabase(Server);
        } else {
            // The text must be set before the getters below are asked. Each getter is handed the
            // session's present value, the default set above, as its fallback.
            FParser.SetParamText(Server);
            S.SetCommitOnDisconnect(FParser.GetCommitOnDisconnect(S.CommitOnDisconnect()));
            S.SetOEMConvert(FParser.GetOEMConvert(S.OEMConvert()));
            S.SetServerType(FParser.GetServerType(S.ServerType()));
            S.SetTrimBlanks(FParser.GetTrimBlanks(S.TrimBlanks()));
            S.SetWantRowCounts(FParser.GetWantRowCounts(S.WantRowCounts()));
            S.SetAnsiCodePage(FParser.GetAnsiCodePage(S.AnsiCodePage()));
            S.SetOemCodePage(FParser.GetOemCodePage(S.OemCodePage()));
            // A conversion that cannot be made is refused here, before any text depends on it.
            for (const unsigned Page : {S.AnsiCodePage(), S.OemCodePage()})
                if (S.OEMConvert() && !IsCodePageSupported(Page))
                    throw EOrvanException(Format("Unsupported code page %d", {static_cast<int>(Page)}), 0);
            // stServer is turned into stWorkgroup first, so both end in the branch that passes the
            // remaining parameters to the server; with the other types they go to the client.
            if (S.ServerType() == stServer) S.SetServerType(stWorkgroup);
            if (S.ServerType() == stWorkgroup)
                S.SetServerParams(FParser.GetOtherParams(""));
            else
                S.SetClientParams(FParser.GetOtherParams(""));
        }
        S.SetLoginUser(UserName ? UserName : "");
        S.SetLoginPassword(Password ? Password : "");
        // Opening comes last because the library, code pages, parameters and login must be in
        // place by then. A failure here is thrown and reaches the host as 256 through Guarded.
        S.Open();
    });
}

SQLResult TSQLConnectionORVAN::disconnect() {
    TraceMessage("ORVAN - Disconnect");
    // Closing unprepares every statement of the session: the cursors' rows go with them.
    InvalidateCursors();
    return Guarded([&] { FSession->Close(); });
}

SQLResult TSQLConnectionORVAN::getSQLCommand(ISQLCommand** Command) {
    if (!Command) return DBXERR_NOTSUPPORTED;
    *Command = nullptr;
    // The new command receives the connection's blob size as it stands at this moment.
    auto* C = new TSQLCommandORVAN(this);
    C->AddRef();
    (void)C->SetOption(eCommBlobSize, FBlobSize);
    *Command = C;
    return DBXERR_NONE;
}

SQLResult TSQLConnectionORVAN::getSQLMetaData(ISQLMetaData** MetaData) {
    if (!MetaData) return DBXERR_NOTSUPPORTED;
    *MetaData = nullptr;
    auto* M = new TSQLMetaDataORVAN(this);
    M->AddRef();
    *MetaData = M;
    return DBXERR_NONE;
}

SQLResult TSQLConnectionORVAN::SetOption(TSQLConnectionOption Option, std::intptr_t Value) {
    switch (Option) {
    case eConnAutoCommit:
        FSession->SetAutoCommit(Value != 0);
        return DBXERR_NONE;
    case eConnBlobSize:
        // Only stored here: commands that already exist keep their size, and getSQLCommand hands
        // the new one to those it creates later.
        FBlobSize = static_cast<std::int32_t>(Value);
        return DBXERR_NONE;
    case eConnTxnIsoLevel:
        return Guarded([&] {
            // GetOption maps the levels back with the same numbers, so the two switches must be
            // changed together. A value other than 0, 1 or 2 selects atUnchanged, which reads back
            // as 3.
            switch (Value) {
            case 0:
                FSession->SetTransIsolation(atReadCommitted);
                break;
            case 1:
                FSession->SetTransIsolation(atReapeatableRead);
                break;
            case 2:
                FSession->SetTransIsolation(atReadUncommitted);
                break;
            default:
                FSession->SetTransIsolation(atUnchanged);
                break;
            }
        });
    case eConnCallBack:
        // The option value carries the address of the host's function. Zero switches tracing off,
        // since TraceMessage returns at once without a callback.
        FCallback = reinterpret_cast<TSQLCallbackEvent>(Value);
        return DBXERR_NONE;
    case eConnCallBackInfo:
        // Kept as 32 bits and returned to the host in the ClientData of each trace record.
        FCallbackInfo = static_cast<std::int32_t>(Value);
        return DBXERR_NONE;
    case eConnTrimChar:
        FSession->SetTrimBlanks(Value != 0);
        return DBXERR_NONE;
    case eConnQualifiedName: {
        const char* Text = reinterpret_cast<const char*>(Value);
        // The text is copied, so the host's buffer need not outlive the call; a null pointer
        // clears the name.
        FQualifiedName = Text ? Text : "";
        return DBXERR_NONE;
    }
    case eConnCatalogName:
    case eConnSchemaName:
    case eConnObjectName:
        // These names are accepted so that the host sees no error, but they are not kept:
        // GetOption answers catalog and schema with an empty text and the object name with the
        // qualified name.
        return DBXERR_NONE;
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

namespace {

// A zero-terminated text into a host buffer of MaxLength bytes; answers the characters written.
std::int16_t PutText(void* Value, std::int16_t MaxLength, const String& Text) {
    if (!Value || MaxLength <= 0) return 0;
    // One byte is reserved for the terminator: with MaxLength 8, "customers" is cut to the 7
    // characters "custome" and a zero. As N stays below MaxLength, the cast of the result cannot
    // overflow.
    const std::size_t N = std::min<std::size_t>(Text.size(), static_cast<std::size_t>(MaxLength) - 1);
    std::memcpy(Value, Text.data(), N);
    static_cast<char*>(Value)[N] = 0;
    return static_cast<std::int16_t>(N);
}

} // namespace

SQLResult TSQLConnectionORVAN::GetOption(TSQLConnectionOption Option, void* Value, std::int16_t MaxLength,
                                         std::int16_t* Length) {
    if (!Value) return DBXERR_NOTSUPPORTED;
    switch (Option) {
    case eConnAutoCommit:
        // The byte reports AutoCommit itself: 1 when on.
        *static_cast<std::uint8_t*>(Value) = FSession->AutoCommit() ? 1 : 0;
        return DBXERR_NONE;
    case eConnBlockingMode:
        *static_cast<std::uint8_t*>(Value) = 0;
        return DBXERR_NONE;
    case eConnBlobSize:
        // The numeric options write four bytes without looking at MaxLength, so the host must
        // provide at least that much. memcpy makes no demand on the alignment of its buffer.
        std::memcpy(Value, &FBlobSize, 4);
        return DBXERR_NONE;
    case eConnTxnIsoLevel: {
        // 3 stands for each isolation level the switch does not name, atUnchanged among them.
        std::int32_t Level = 3;
        switch (FSession->TransIsolation()) {
        case atReadUncommitted:
            Level = 2;
            break;
        case atReadCommitted:
            Level = 0;
            break;
        case atReapeatableRead:
            Level = 1;
            break;
        default:
            break;
        }
        std::memcpy(Value, &Level, 4);
        return DBXERR_NONE;
    }
    case eConnNativeHandle: {
        // The handle is the address of the session's communication area; the 32 bits the option
        // holds are its low half on this platform.
        const auto Handle = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(FSession->Handle()));
        std::memcpy(Value, &Handle, 4);
        if (Length) *Length = 4;
        return DBXERR_NONE;
    }
    case eConnServerVersion:
        // Asking the library for its version may throw, hence Guarded. In that case neither Value
        // nor Length has been written.
        return Guarded([&] {
            const std::int16_t N = PutText(Value, MaxLength, FSession->GetLibraryVersion());
            if (Length) *Length = N;
        });
    case eConnQualifiedName:
    case eConnObjectName:
    case eConnQuotedObjectName: {
        // The quoted form gets the same text as the other two; no quotes are added here.
        const std::int16_t N = PutText(Value, MaxLength, FQualifiedName);
        if (Length) *Length = N;
        return DBXERR_NONE;
    }
    case eConnCatalogName:
    case eConnSchemaName:
        // Writes just the terminator, and nothing at all when MaxLength is not positive.
        PutText(Value, MaxLength, "");
        if (Length) *Length = 0;
        return DBXERR_NONE;
    default:
        return DBXERR_NOTSUPPORTED;
    }
}

SQLResult TSQLConnectionORVAN::beginTransaction(std::uint32_t) {
    TraceMessage("ORVAN - StartTransaction");
    // The transaction number the host passes is ignored here and in commit and rollback: all three
    // act on the session itself.
    return Guarded([&] { FSession->StartTransaction(); });
}

SQLResult TSQLConnectionORVAN::commit(std::uint32_t) {
    TraceMessage("ORVAN - Commit");
    return Guarded([&] { FSession->Commit(); });
}

SQLResult TSQLConnectionORVAN::rollback(std::uint32_t) {
    TraceMessage("ORVAN - Rollback");
    return Guarded([&] { FSession->Rollback(); });
}

SQLResult TSQLConnectionORVAN::getErrorMessage(char* Buffer) {
    FErrors.CopyAndClear(Buffer);
    return DBXERR_NONE;
}

// To be called before getErrorMessage, which empties the list; asking for the length leaves the
// messages in place.
SQLResult TSQLConnectionORVAN::getErrorMessageLen(std::int16_t* Length) {
    TraceMessage("ORVAN - Error");
    FErrors.GetLength(Length);
    return DBXERR_NONE;
}

} // namespace orvan

// --- the entry point -------------------------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) orvan::SQLResult
getSQLDriverORVAN(const char* VendorLib, const char* /*ResourceFile*/, orvan::ISQLDriver** Driver) {
    if (!Driver) return orvan::DBXERR_NOTSUPPORTED;
    // The driver keeps the library name, each connection it makes takes it over, and connect
    // splits it into file and directory. A null name becomes an empty text.
    auto* D = new orvan::TSQLDriverORVAN(VendorLib ? VendorLib : "");
    // As with the connection, this reference is the one the host receives and has to release.
    D->AddRef();
    *Driver = D;
    return orvan::DBXERR_NONE;
}
