// dbxorvan, driver and connection: the library's driver object, the connection object that owns a
// TAsaSession, the parser of the host's connection parameters, the error lists every object keeps and
// the trace records a connection sends to the host's callback.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asa/AsaSession.h"
#include "dbx/DbxParams.h"
#include "platform/dbexpress/DbxInterfaces.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TSQLCommandORVAN;
class TSQLMetaDataORVAN;

// The messages an object collects until the host reads them; every message is followed by a line break.
class TDbxErrorList {
public:
    void Add(const String& Msg) { FItems.push_back(Msg); }
    // Replaces the messages by the text of another list (kept as one entry without its last break).
    void Assign(const String& Text);
    void Clear() { FItems.clear(); }
    bool Empty() const { return FItems.empty(); }
    String Text() const;
    // The text's length (at most what a 16-bit length can say); 0 when empty.
    void GetLength(std::int16_t* Length) const;
    // Copies as many bytes as GetLength reports plus a terminator into Buffer, then empties the list.
    void CopyAndClear(char* Buffer);

private:
    std::vector<String> FItems;
};

// The driver handed out by the entry point: remembers the vendor (client) library's name.
class TSQLDriverORVAN final : public TDbxInterfaced<ISQLDriver> {
public:
    explicit TSQLDriverORVAN(const String& VendorLib) : FVendorLib(VendorLib) {}
    const String& VendorLib() const { return FVendorLib; }

    SQLResult getSQLConnection(ISQLConnection** Connection) override;
    SQLResult SetOption(TSQLDriverOption Option, std::intptr_t Value) override;
    SQLResult GetOption(TSQLDriverOption Option, void* Value, std::int16_t MaxLength,
                        std::int16_t* Length) override;

protected:
    const TGUID& InterfaceID() const override { return IID_ISQLDriver; }

private:
    String FVendorLib;
};

// One connection: owns its session, parser and error list. The commands and metadata objects made
// from it keep a plain pointer to it; the connection knows them and, when it goes first, detaches
// them, so that they answer with an error instead of reaching a connection that is gone. Used from
// one thread at a time.
class TSQLConnectionORVAN final : public TDbxInterfaced<ISQLConnection> {
public:
    explicit TSQLConnectionORVAN(TSQLDriverORVAN* Driver);
    ~TSQLConnectionORVAN() override;

    SQLResult connect(const char* ServerName, const char* UserName, const char* Password) override;
    SQLResult disconnect() override;
    SQLResult getSQLCommand(ISQLCommand** Command) override;
    SQLResult getSQLMetaData(ISQLMetaData** MetaData) override;
    SQLResult SetOption(TSQLConnectionOption Option, std::intptr_t Value) override;
    SQLResult GetOption(TSQLConnectionOption Option, void* Value, std::int16_t MaxLength,
                        std::int16_t* Length) override;
    SQLResult beginTransaction(std::uint32_t TransactionId) override;
    SQLResult commit(std::uint32_t TransactionId) override;
    SQLResult rollback(std::uint32_t TransactionId) override;
    SQLResult getErrorMessage(char* Buffer) override;
    SQLResult getErrorMessageLen(std::int16_t* Length) override;

    // --- for the driver's other objects ---
    TAsaSession& Session() { return *FSession; }
    // Sends Msg to the host's callback (cut to 1023 characters and a terminator); nothing without one.
    void TraceMessage(const String& Msg);
    void AddCommand(TSQLCommandORVAN* Command) { FCommands.push_back(Command); }
    void RemoveCommand(TSQLCommandORVAN* Command);
    void AddMetaData(TSQLMetaDataORVAN* MetaData) { FMetaDatas.push_back(MetaData); }
    void RemoveMetaData(TSQLMetaDataORVAN* MetaData);

protected:
    const TGUID& InterfaceID() const override { return IID_ISQLConnection; }

private:
    // Runs a session operation, turning the library's exceptions into 256 with the message listed.
    template <class F> SQLResult Guarded(F&& Step);
    // Every command's cursors stop reading the row buffers (the session closes their statements).
    void InvalidateCursors();

    // The vendor library name of the driver that made this connection, taken when it was made (the
    // driver may be released first); FHasDriver tells whether there was one.
    bool FHasDriver = false;
    String FVendorLib;
    TSQLConnectionParamsParser FParser;
    std::unique_ptr<TAsaSession> FSession;
    std::int32_t FBlobSize = 0;
    TSQLCallbackEvent FCallback = nullptr;
    std::int32_t FCallbackInfo = 0;
    TSQLTraceDesc FTraceDesc{};
    String FQualifiedName;
    TDbxErrorList FErrors;
    std::vector<TSQLCommandORVAN*> FCommands;   // not owned
    std::vector<TSQLMetaDataORVAN*> FMetaDatas; // not owned
};

// Masks what follows IDENTIFIED BY and the password parts of connection strings in a statement text
// before it goes into a trace record.
String DbxMaskStatementSecrets(const String& Text);

} // namespace orvan
