// The forward scan through the driver library, as a host reads: libdbexporvan.so loaded by file
// name, a connection with host-style parameters, one command, and its cursor moved with next while
// every column is read with its getter (getLong, getDouble, getString, getDate). The driver's host
// types have no 64-bit integer (BIGINT columns are 32-bit integers there, and a value beyond 32 bits
// is refused), so the query hands the big column over in three 21-bit parts the scan joins again;
// as text it would cost the server a conversion per row that no other scan pays.
#include <cstring>
#include <stdexcept>
#include <string>

#include "BenchData.h"
#include "BenchScan.h"
#include "EngineCopy.h"
#include "platform/dbexpress/DbxLoader.h"

namespace orvan::bench {
namespace {

constexpr const char* kDriverSQL =
    "SELECT id, big / 4398046511104, (big / 2097152) % 2097152, big % 2097152, amount, name, day "
    "FROM bench_rows";

template <class I> std::string ErrorOf(I& Obj) {
    std::int16_t Len = 0;
    Obj.getErrorMessageLen(&Len);
    std::string Text(static_cast<std::size_t>(Len) + 1, '\0');
    Obj.getErrorMessage(Text.data());
    Text.resize(std::strlen(Text.c_str()));
    return Text;
}

TScanResult DriverForwardScan(const std::string& Path) {
    const TEngineCopy& Copy = EnsureEngineCopy(Path);
    TDbxDriverLibrary Library(std::string(ORVAN_BENCH_LIB_DIR) + "/libdbexporvan.so", "getSQLDriverORVAN");
    TScanResult Out;
    {
        TDbxRef<ISQLDriver> Driver;
        TDbxRef<ISQLConnection> Conn;
        if (Library.GetDriver(std::string(ORVAN_BENCH_LIB_DIR) + "/dblib17.dll", "", Driver.Put()) !=
                DBXERR_NONE ||
            Driver->getSQLConnection(Conn.Put()) != DBXERR_NONE)
            throw std::runtime_error("the driver handed out no connection");
        const std::string Params = "dbf=" + Copy.File;
        if (Conn->connect(Params.c_str(), Copy.User.c_str(), Copy.Password.c_str()) != DBXERR_NONE)
            throw std::runtime_error("connect: " + ErrorOf(*Conn));
        TDbxRef<ISQLCommand> Cmd;
        TDbxRef<ISQLCursor> Cursor;
        Conn->getSQLCommand(Cmd.Put());
        if (Cmd->executeImmediate(kDriverSQL, Cursor.Put()) != DBXERR_NONE || !Cursor)
            throw std::runtime_error("open: " + ErrorOf(*Cmd));
        std::uint32_t NameLen = 0;
        Cursor->getColumnLength(6, &NameLen);
        std::string Name(NameLen + 1, '\0');
        SQLResult R;
        while ((R = Cursor->next()) == DBXERR_NONE) {
            std::int32_t Id = 0, High = 0, Middle = 0, Low = 0, Day = 0;
            double Amount = 0;
            LongBool B[7] = {};
            if (Cursor->getLong(1, &Id, &B[0]) != DBXERR_NONE ||
                Cursor->getLong(2, &High, &B[1]) != DBXERR_NONE ||
                Cursor->getLong(3, &Middle, &B[2]) != DBXERR_NONE ||
                Cursor->getLong(4, &Low, &B[3]) != DBXERR_NONE ||
                Cursor->getDouble(5, &Amount, &B[4]) != DBXERR_NONE ||
                Cursor->getString(6, Name.data(), &B[5]) != DBXERR_NONE ||
                Cursor->getDate(7, &Day, &B[6]) != DBXERR_NONE)
                throw std::runtime_error("a getter failed: " + ErrorOf(*Cursor));
            for (const LongBool Blank : B)
                if (Blank) throw std::runtime_error("a value came NULL");
            // big = High * 2^42 + Middle * 2^21 + Low, the parts truncated toward zero as the server divides.
            const std::int64_t Big = static_cast<std::int64_t>(
                static_cast<std::uint64_t>(static_cast<std::int64_t>(High)) * (std::uint64_t{1} << 42) +
                static_cast<std::uint64_t>(static_cast<std::int64_t>(Middle)) * (std::uint64_t{1} << 21) +
                static_cast<std::uint64_t>(static_cast<std::int64_t>(Low)));
            Out.Digest.AddRow(Id, Big, Amount,
                              TRowDigest::HashText(std::string_view(Name.data(), std::strlen(Name.data()))),
                              DateKeyFromSerial(static_cast<double>(Day) - 693594));
            ++Out.Rows;
        }
        if (R != DBXERR_EOF) throw std::runtime_error("next: " + ErrorOf(*Cursor));
        Cursor.Reset();
        Cmd.Reset();
        Conn->disconnect();
    }
    return Out;
}

} // namespace

void RegisterDriverScans(TScanRegistry& Registry) {
    Registry.AddForward("driver library cursor next + every getter (libdbexporvan)", DriverForwardScan);
}

} // namespace orvan::bench
