// Scans of the bundled engine through its embedded-SQL entry points alone, as a program written
// against the client library would read: a read-only cursor, rows fetched in blocks of 25 straight
// into a block of host variables with dbpp_fetch_array, and absolute moves with dbpp_fetch.
// The variables take the types the components bind (DATE as SQLDATETIME), so the engine converts
// what TAsaSQL would make it convert.
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchScan.h"
#include "EngineClient.h"
#include "EngineCopy.h"

namespace orvan::bench {
namespace {

using namespace engine;

constexpr int kColumns = 5;
constexpr int kNameSlot = 31; // VARCHAR(30) as a zero-terminated string
constexpr const char* kCursor = "BENCH";

// One row of host variables; the block is an array of them.
struct TRowSlots {
    std::int32_t Id;
    std::int64_t Big;
    double Amount;
    char Name[kNameSlot];
    SQLDATETIME Day;
    std::int16_t Ind[kColumns];
};

// A block of Width rows described to the library in one SQLDA: row r, column c is variable r*5+c.
class TBlock {
public:
    TBlock(const TEngineApi& Api, int Width) : FApi(Api), FRows(static_cast<std::size_t>(Width)) {
        FDa = Api.alloc_sqlda(static_cast<std::uint32_t>(Width * kColumns));
        if (!FDa) throw std::runtime_error("alloc_sqlda failed");
        FDa->sqld = static_cast<std::int16_t>(Width * kColumns);
        for (int r = 0; r < Width; ++r) {
            TRowSlots& Row = FRows[static_cast<std::size_t>(r)];
            Bind(r, 0, DT_INT, sizeof Row.Id, &Row.Id);
            Bind(r, 1, DT_BIGINT, sizeof Row.Big, &Row.Big);
            Bind(r, 2, DT_DOUBLE, sizeof Row.Amount, &Row.Amount);
            Bind(r, 3, DT_STRING, sizeof Row.Name, Row.Name);
            Bind(r, 4, DT_TIMESTAMP_STRUCT, sizeof Row.Day, &Row.Day);
        }
    }
    ~TBlock() { FApi.free_sqlda(FDa); }
    TBlock(const TBlock&) = delete;
    TBlock& operator=(const TBlock&) = delete;

    SQLDA* Da() const { return FDa; }
    const TRowSlots& Row(int r) const { return FRows[static_cast<std::size_t>(r)]; }

private:
    void Bind(int r, int c, std::int16_t Type, std::size_t Len, void* Data) {
        SQLVAR& V = FDa->sqlvar[r * kColumns + c];
        V.sqltype = Type;
        V.sqllen = static_cast<std::uint16_t>(Len);
        V.sqldata = Data;
        V.sqlind = &FRows[static_cast<std::size_t>(r)].Ind[c];
    }

    const TEngineApi& FApi;
    std::vector<TRowSlots> FRows;
    SQLDA* FDa = nullptr;
};

void AddRow(const TRowSlots& Row, TScanResult& Out) {
    for (const std::int16_t Ind : Row.Ind)
        if (Ind != 0)
            throw std::runtime_error("a value came NULL or cut (indicator " + std::to_string(Ind) + ")");
    Out.Digest.AddRow(Row.Id, Row.Big, Row.Amount,
                      TRowDigest::HashText(std::string_view(Row.Name, strnlen(Row.Name, sizeof Row.Name))),
                      DateKey(Row.Day.year, Row.Day.month + 1, Row.Day.day));
    ++Out.Rows;
}

// The query prepared once and opened as a read-only cursor; closed and dropped at the end.
class TReadCursor {
public:
    TReadCursor(TEngineConnection& Conn, std::uint32_t Options) : FConn(Conn) {
        const TEngineApi& A = Conn.Api();
        A.dbpp_prepare_describe(Conn.Ca(), nullptr, nullptr, &FNumber, kForwardSQL, nullptr, nullptr, 0, 0,
                                0);
        Conn.Check("prepare");
        A.dbpp_declare(Conn.Ca(), kCursor, nullptr, nullptr, &FNumber, Options);
        Conn.Check("declare");
        A.dbpp_open(Conn.Ca(), kCursor, nullptr, nullptr, &FNumber, nullptr, 0, 0, Options);
        Conn.Check("open");
        RowCount = Conn.Ca()->sqlerrd[2];
    }
    ~TReadCursor() {
        FConn.Api().dbpp_close(FConn.Ca(), kCursor);
        FConn.Api().dbpp_dropstmt(FConn.Ca(), nullptr, nullptr, &FNumber);
    }
    TReadCursor(const TReadCursor&) = delete;
    TReadCursor& operator=(const TReadCursor&) = delete;

    std::int32_t RowCount = 0; // as opening answered it: exact with row_counts ON, else an estimate

private:
    TEngineConnection& FConn;
    std::int16_t FNumber = 0;
};

TScanResult BlockScan(const std::string& Path, int Width, bool RowCounts) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    Conn.Execute(std::string("SET TEMPORARY OPTION row_counts = '") + (RowCounts ? "ON" : "OFF") + "'");
    TBlock Block(Conn.Api(), Width);
    TReadCursor Cursor(Conn, CUR_READONLY);
    TScanResult Out;
    for (;;) {
        Conn.Api().dbpp_fetch_array(Conn.Ca(), kCursor, CUR_RELATIVE, 1, Block.Da(), 0, 0,
                                    static_cast<std::uint16_t>(Width));
        if (Conn.Code() == SQLE_NOTFOUND) break;
        Conn.Check("fetch");
        const int Rows = Conn.Ca()->sqlerrd[2];
        if (Rows < 1 || Rows > Width)
            throw std::runtime_error("fetch delivered " + std::to_string(Rows) + " rows");
        for (int r = 0; r < Rows; ++r)
            AddRow(Block.Row(r), Out);
    }
    if (RowCounts && Cursor.RowCount != Out.Rows)
        throw std::runtime_error("row_counts ON answered " + std::to_string(Cursor.RowCount) +
                                 " rows, the scan read " + std::to_string(Out.Rows));
    return Out;
}

// One absolute fetch of one row per move (positions from 0, the library's from 1).
TScanResult AbsoluteScan(const std::string& Path, std::span<const std::int64_t> Positions) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    TBlock Block(Conn.Api(), 1);
    TReadCursor Cursor(Conn, CUR_READONLY);
    TScanResult Out;
    TMoveClock Clock(Positions.size());
    for (const std::int64_t Pos : Positions) {
        Clock.Start();
        Conn.Api().dbpp_fetch(Conn.Ca(), kCursor, CUR_ABSOLUTE, static_cast<std::int32_t>(Pos + 1),
                              Block.Da(), 0, 0);
        if (Conn.Code() == SQLE_NOTFOUND)
            throw std::runtime_error("no row at position " + std::to_string(Pos));
        Conn.Check("fetch");
        AddRow(Block.Row(0), Out);
        Clock.Stop(Pos);
    }
    Clock.Fold(Out);
    return Out;
}

// Prepare, open and the first row of the aggregate, after the login (which the clock leaves out).
// The engine describes the query from its text and runs it once, at open.
TScanResult AggregateScan(const std::string& Path, bool RowCounts) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    Conn.Execute(std::string("SET TEMPORARY OPTION row_counts = '") + (RowCounts ? "ON" : "OFF") + "'");
    TBlock Block(Conn.Api(), 1);
    const TEngineApi& A = Conn.Api();
    std::int16_t Number = 0;
    TScanResult Out;
    const auto Start = std::chrono::steady_clock::now();
    A.dbpp_prepare_describe(Conn.Ca(), nullptr, nullptr, &Number, kAggregateSQL, nullptr, nullptr, 0, 0, 0);
    Conn.Check("prepare");
    A.dbpp_declare(Conn.Ca(), kCursor, nullptr, nullptr, &Number, CUR_READONLY);
    Conn.Check("declare");
    A.dbpp_open(Conn.Ca(), kCursor, nullptr, nullptr, &Number, nullptr, 0, 0, CUR_READONLY);
    Conn.Check("open");
    A.dbpp_fetch(Conn.Ca(), kCursor, CUR_RELATIVE, 1, Block.Da(), 0, 0);
    Conn.Check("fetch");
    Out.TimedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    const TRowSlots& Row = Block.Row(0);
    // MAX(LENGTH(name)) arrives in the name's slot as its text; MIN(day) as a date.
    Out.Digest.AddRow(Row.Id, Row.Big, Row.Amount,
                      TRowDigest::HashText(std::string_view(Row.Name, strnlen(Row.Name, sizeof Row.Name))),
                      DateKey(Row.Day.year, Row.Day.month + 1, Row.Day.day));
    Out.Rows = 1;
    A.dbpp_close(Conn.Ca(), kCursor);
    A.dbpp_dropstmt(Conn.Ca(), nullptr, nullptr, &Number);
    return Out;
}

double Since(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

TScanResult ConnectScan(const std::string& Path) {
    const std::string Connection = EnsureEngineCopy(Path).ConnectionString;
    (void)LoadEngine(ORVAN_BENCH_LIB_DIR); // the library's load is no part of a connect
    TScanResult Out;
    const auto Start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnects; ++i) {
        TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, Connection);
        ++Out.Rows;
    }
    Out.TimedSeconds = Since(Start);
    return Out;
}

// A statement prepared once and dropped at the end.
class TPrepared {
public:
    TPrepared(TEngineConnection& Conn, const std::string& Sql) : FConn(Conn) {
        Conn.Api().dbpp_prepare_describe(Conn.Ca(), nullptr, nullptr, &Number, Sql.c_str(), nullptr, nullptr, 0, 0, 0);
        Conn.Check("prepare");
    }
    ~TPrepared() { FConn.Api().dbpp_dropstmt(FConn.Ca(), nullptr, nullptr, &Number); }
    TPrepared(const TPrepared&) = delete;
    TPrepared& operator=(const TPrepared&) = delete;
    std::int16_t Number = 0;

private:
    TEngineConnection& FConn;
};

// kInserts rows from host variables, autocommit off (one COMMIT at the end), into a table made
// and dropped outside the clock.
TScanResult InsertScan(const std::string& Path) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    const TEngineApi& A = Conn.Api();
    Conn.Execute("CREATE TABLE bench_insert (id INTEGER PRIMARY KEY, big BIGINT NOT NULL, "
                 "amount DOUBLE NOT NULL, name VARCHAR(30) NOT NULL, day DATE NOT NULL)");
    A.dbpp_commit(Conn.Ca(), 0);
    Conn.Check("commit");
    std::int32_t Id = 0;
    std::int64_t Big = 0;
    double Amount = 0;
    char Name[kNameSlot] = {};
    char Day[11] = {};
    std::int16_t Ind[kColumns] = {};
    SQLDA* In = A.alloc_sqlda(kColumns);
    if (!In) throw std::runtime_error("alloc_sqlda failed");
    In->sqld = kColumns;
    auto Bind = [&](int c, std::int16_t Type, std::size_t Len, void* Data) {
        In->sqlvar[c].sqltype = Type;
        In->sqlvar[c].sqllen = static_cast<std::uint16_t>(Len);
        In->sqlvar[c].sqldata = Data;
        In->sqlvar[c].sqlind = &Ind[c];
    };
    Bind(0, DT_INT, sizeof Id, &Id);
    Bind(1, DT_BIGINT, sizeof Big, &Big);
    Bind(2, DT_DOUBLE, sizeof Amount, &Amount);
    Bind(3, DT_STRING, sizeof Name, Name);
    Bind(4, DT_STRING, sizeof Day, Day);
    TScanResult Out;
    {
        const auto Start = std::chrono::steady_clock::now();
        TPrepared Ins(Conn, "INSERT INTO bench_insert (id, big, amount, name, day) VALUES (?, ?, ?, ?, ?)");
        for (std::int64_t i = 0; i < kInserts; ++i) {
            const TBenchRow R = BenchRowAt(i);
            Id = R.Id;
            Big = R.Big;
            Amount = R.Amount;
            std::memcpy(Name, R.Name.c_str(), R.Name.size() + 1);
            std::memcpy(Day, R.DayText().c_str(), sizeof Day);
            A.dbpp_execute_into(Conn.Ca(), nullptr, nullptr, &Ins.Number, In, nullptr);
            Conn.Check("insert");
        }
        A.dbpp_commit(Conn.Ca(), 0);
        Conn.Check("commit");
        Out.TimedSeconds = Since(Start);
    }
    A.free_sqlda(In);
    {
        TBlock Block(A, 1);
        TPrepared Count(Conn, "SELECT count(*), 0, 0, '', '2000-01-01' FROM bench_insert");
        A.dbpp_declare(Conn.Ca(), kCursor, nullptr, nullptr, &Count.Number, CUR_READONLY);
        A.dbpp_open(Conn.Ca(), kCursor, nullptr, nullptr, &Count.Number, nullptr, 0, 0, CUR_READONLY);
        A.dbpp_fetch(Conn.Ca(), kCursor, CUR_RELATIVE, 1, Block.Da(), 0, 0);
        Conn.Check("count");
        Out.Rows = Block.Row(0).Id;
        A.dbpp_close(Conn.Ca(), kCursor);
    }
    Conn.Execute("DROP TABLE bench_insert");
    A.dbpp_commit(Conn.Ca(), 0);
    return Out;
}

// kKeyReads opens of a read-only cursor over one row chosen by a host variable, its row fetched.
TScanResult KeyScan(const std::string& Path) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    const TEngineApi& A = Conn.Api();
    const std::vector<std::int64_t> Keys = StatementPositions(BenchRows(), kKeyReads);
    TBlock Block(A, 1);
    std::int32_t Key = 0;
    std::int16_t KeyInd = 0;
    SQLDA* In = A.alloc_sqlda(1);
    if (!In) throw std::runtime_error("alloc_sqlda failed");
    In->sqld = 1;
    In->sqlvar[0].sqltype = DT_INT;
    In->sqlvar[0].sqllen = sizeof Key;
    In->sqlvar[0].sqldata = &Key;
    In->sqlvar[0].sqlind = &KeyInd;
    TScanResult Out;
    {
        const auto Start = std::chrono::steady_clock::now();
        TPrepared Sel(Conn, std::string(kForwardSQL) + " WHERE id = ?");
        A.dbpp_declare(Conn.Ca(), kCursor, nullptr, nullptr, &Sel.Number, CUR_READONLY);
        Conn.Check("declare");
        for (const std::int64_t Pos : Keys) {
            Key = static_cast<std::int32_t>(Pos + 1);
            A.dbpp_open(Conn.Ca(), kCursor, nullptr, nullptr, &Sel.Number, In, 0, 0, CUR_READONLY);
            Conn.Check("open");
            A.dbpp_fetch(Conn.Ca(), kCursor, CUR_RELATIVE, 1, Block.Da(), 0, 0);
            if (Conn.Code() == SQLE_NOTFOUND) throw std::runtime_error("no row with key " + std::to_string(Key));
            Conn.Check("fetch");
            AddRow(Block.Row(0), Out);
            A.dbpp_close(Conn.Ca(), kCursor);
        }
        Out.TimedSeconds = Since(Start);
    }
    A.free_sqlda(In);
    return Out;
}

// kOpens opens of the whole-table query (declared once), the first row fetched each time.
TScanResult OpenFirstScan(const std::string& Path) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    const TEngineApi& A = Conn.Api();
    TBlock Block(A, 1);
    TScanResult Out;
    const auto Start = std::chrono::steady_clock::now();
    TPrepared Sel(Conn, kForwardSQL);
    A.dbpp_declare(Conn.Ca(), kCursor, nullptr, nullptr, &Sel.Number, CUR_READONLY);
    Conn.Check("declare");
    for (int i = 0; i < kOpens; ++i) {
        A.dbpp_open(Conn.Ca(), kCursor, nullptr, nullptr, &Sel.Number, nullptr, 0, 0, CUR_READONLY);
        Conn.Check("open");
        A.dbpp_fetch(Conn.Ca(), kCursor, CUR_RELATIVE, 1, Block.Da(), 0, 0);
        Conn.Check("fetch");
        AddRow(Block.Row(0), Out);
        A.dbpp_close(Conn.Ca(), kCursor);
    }
    Out.TimedSeconds = Since(Start);
    return Out;
}

// A scrollable read-only cursor: its last row (absolute -1), then the row before (relative -1).
TScanResult LastPrevScan(const std::string& Path) {
    TEngineConnection Conn(ORVAN_BENCH_LIB_DIR, EnsureEngineCopy(Path).ConnectionString);
    const TEngineApi& A = Conn.Api();
    TBlock Block(A, 1);
    TScanResult Out;
    const auto Start = std::chrono::steady_clock::now();
    TReadCursor Cursor(Conn, CUR_READONLY);
    A.dbpp_fetch(Conn.Ca(), kCursor, CUR_ABSOLUTE, -1, Block.Da(), 0, 0);
    Conn.Check("fetch last");
    AddRow(Block.Row(0), Out);
    A.dbpp_fetch(Conn.Ca(), kCursor, CUR_RELATIVE, -1, Block.Da(), 0, 0);
    Conn.Check("fetch prior");
    AddRow(Block.Row(0), Out);
    Out.TimedSeconds = Since(Start);
    return Out;
}

} // namespace

void RegisterEngineScans(TScanRegistry& Registry) {
    Registry.AddAggregate("engine prepare + open + first row, row_counts OFF",
                          [](const std::string& Path) { return AggregateScan(Path, false); });
    Registry.AddAggregate("engine prepare + open + first row, row_counts ON",
                          [](const std::string& Path) { return AggregateScan(Path, true); });
    // Every engine and component scan reads the engine's copy of the file; it is made before the runs.
    Registry.AddPreparation([](const std::string& Path) { (void)EnsureEngineCopy(Path); });
    Registry.AddForward("engine dbpp_fetch_array, 25 rows, read-only, row_counts OFF",
                        [](const std::string& Path) { return BlockScan(Path, 25, false); });
    Registry.AddForward("engine dbpp_fetch_array, 25 rows, read-only, row_counts ON",
                        [](const std::string& Path) { return BlockScan(Path, 25, true); });
    Registry.AddRandom("engine dbpp_fetch absolute, read-only cursor", AbsoluteScan);
    RegisterStatementGroups(Registry, "engine", ConnectScan, InsertScan, KeyScan, OpenFirstScan, LastPrevScan);
}

} // namespace orvan::bench
