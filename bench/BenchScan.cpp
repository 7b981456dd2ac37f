// The scan registry and the one place that lists every source of scans.
#include "BenchScan.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#if ORVAN_BENCH_HAVE_ASA
#include <memory>

#include "BenchData.h"
#include "EngineCopy.h"
#include "asa/OrvanAsa.h"
#include "asa/OrvanAsaDS.h"
#include "platform/rtl/DateTime.h"
#endif

namespace orvan::bench {

#if ORVAN_BENCH_HAVE_ASA
namespace {

// --- the component scans (TAsaSQL over the bundled engine) ----------------------------------------
// They read the engine's copy of the benchmark file (EngineCopy.h), prepared before the runs.

// RowCounts: the session's row_counts (the components ask for exact counts unless told otherwise).
std::unique_ptr<TAsaSession> ConnectTo(const TEngineCopy& Copy, bool RowCounts = true) {
    auto Session = std::make_unique<TAsaSession>(nullptr);
    Session->SetWantRowCounts(RowCounts);
    Session->SetLibraryPath(ORVAN_BENCH_LIB_DIR);
    Session->SetLibraryFile("dblib17.dll");
    Session->SetLoginDatabase(Copy.File);
    Session->SetLoginUser(Copy.User);
    Session->SetLoginPassword(Copy.Password);
    Session->SetServerType(stServer);
    Session->SetWantExceptions(true);
    Session->Open();
    return Session;
}

// Reads every column of the current row into the digest.
void AddCurrentRow(TAsaSQL& SQL, TScanResult& Out) {
    static const Variant Id(0), Big(1), Amount(2), Name(3), Day(4);
    const TDateTime DayValue = SQL.GetFieldValue(Day).AsDateTime();
    const Variant NameValue = SQL.GetFieldValue(Name);
    Out.Digest.AddRow(SQL.GetFieldValue(Id).AsInteger(), SQL.GetFieldValue(Big).AsInt64(),
                      SQL.GetFieldValue(Amount).AsDouble(), TRowDigest::HashText(NameValue.AsString()),
                      DateKeyFromSerial(DayValue));
}

// The same through the typed reads (no Variant); a NULL would leave the value at 0, and the digest
// would not match the file.
void AddCurrentRowTyped(TAsaSQL& SQL, TScanResult& Out, String& Name) {
    std::int32_t Id = 0;
    std::int64_t Big = 0;
    double Amount = 0;
    TDateTime Day = 0;
    Name.clear();
    SQL.ReadInt32(0, Id);
    SQL.ReadInt64(1, Big);
    SQL.ReadDouble(2, Amount);
    SQL.ReadText(3, Name);
    SQL.ReadDateTime(4, Day);
    Out.Digest.AddRow(Id, Big, Amount, TRowDigest::HashText(Name), DateKeyFromSerial(Day));
}

TScanResult AsaTypedScan(const std::string& Path, int Block, TAsaCursorType CursorType, bool RowCounts) {
    auto Session = ConnectTo(EnsureEngineCopy(Path), RowCounts);
    TAsaSQL SQL(nullptr);
    SQL.SetSession(Session.get());
    SQL.SetMaxFetchCount(Block);
    SQL.SetCursorType(CursorType);
    TScanResult Out;
    String Name;
    for (bool Have = SQL.OpenRead(kForwardSQL, {}); Have; Have = SQL.Next()) {
        AddCurrentRowTyped(SQL, Out, Name);
        ++Out.Rows;
    }
    if (SQL.LastErrorCode() < 0) throw std::runtime_error(SQL.LastError());
    SQL.SetSession(nullptr);
    return Out;
}

// OpenRead, then Next to the end, reading every column with GetFieldValue.
TScanResult AsaForwardScan(const std::string& Path, int Block, TAsaCursorType CursorType, bool RowCounts = true) {
    auto Session = ConnectTo(EnsureEngineCopy(Path), RowCounts);
    TAsaSQL SQL(nullptr);
    SQL.SetSession(Session.get());
    SQL.SetMaxFetchCount(Block);
    SQL.SetCursorType(CursorType);
    TScanResult Out;
    for (bool Have = SQL.OpenRead(kForwardSQL, {}); Have; Have = SQL.Next()) {
        AddCurrentRow(SQL, Out);
        ++Out.Rows;
    }
    if (SQL.LastErrorCode() < 0) throw std::runtime_error(SQL.LastError());
    SQL.SetSession(nullptr);
    return Out;
}

// A default (dynamic scroll) read-only cursor; each move is MoveTo, which puts the server cursor on
// the row without reading, then Curr, which fetches a block from there (Block rows).
TScanResult AsaRandomScan(const std::string& Path, std::span<const std::int64_t> Positions, int Block) {
    auto Session = ConnectTo(EnsureEngineCopy(Path));
    TAsaSQL SQL(nullptr);
    SQL.SetSession(Session.get());
    SQL.SetMaxFetchCount(Block);
    SQL.SetWantExceptions(true);
    TScanResult Out;
    TMoveClock Clock(Positions.size());
    if (!SQL.OpenRead(kForwardSQL, {})) throw std::runtime_error("the query answered no rows");
    for (const std::int64_t Pos : Positions) {
        Clock.Start();
        if (!SQL.MoveTo(static_cast<int>(Pos)) || !SQL.Curr())
            throw std::runtime_error("no row at position " + std::to_string(Pos));
        AddCurrentRow(SQL, Out);
        Clock.Stop(Pos);
        ++Out.Rows;
    }
    Clock.Fold(Out);
    SQL.SetSession(nullptr);
    return Out;
}

// TAsaDataset: Open, then Next to Eof with a window of one record, every field read with its typed
// As... read (Typed) or with AsVariant.
TScanResult DatasetForwardScan(const std::string& Path, int Block, TAsaCursorType CursorType, bool Typed,
                               bool RowCounts = true) {
    auto Session = ConnectTo(EnsureEngineCopy(Path), RowCounts);
    TAsaDataset DS;
    DS.SetSession(Session.get());
    DS.SetCursorType(CursorType);
    DS.AsaSQL().SetMaxFetchCount(Block);
    DS.SQL().SetText(kForwardSQL);
    DS.Open();
    TField* Id = DS.Fields().Fields(0);
    TField* Big = DS.Fields().Fields(1);
    TField* Amount = DS.Fields().Fields(2);
    TField* Name = DS.Fields().Fields(3);
    TField* Day = DS.Fields().Fields(4);
    TScanResult Out;
    // No First(): a forward-only cursor that has read its first row cannot go back to it.
    for (; !DS.Eof(); DS.Next()) {
        if (Typed) {
            Out.Digest.AddRow(Id->AsInteger(), Big->AsLargeInt(), Amount->AsFloat(),
                              TRowDigest::HashText(Name->AsString()), DateKeyFromSerial(Day->AsDateTime()));
        } else {
            Out.Digest.AddRow(Id->AsVariant().AsInteger(), Big->AsVariant().AsInt64(), Amount->AsVariant().AsDouble(),
                              TRowDigest::HashText(Name->AsVariant().AsString()),
                              DateKeyFromSerial(Day->AsVariant().AsDateTime()));
        }
        ++Out.Rows;
    }
    DS.Close();
    return Out;
}

// TAsaDataset on a default read-only cursor with exact row counts (so that it is sequenced): each move
// sets RecNo to the position's record, which moves the statement there and reads that row's block.
TScanResult DatasetRandomScan(const std::string& Path, std::span<const std::int64_t> Positions, int Block) {
    auto Session = ConnectTo(EnsureEngineCopy(Path));
    TAsaDataset DS;
    DS.SetSession(Session.get());
    DS.AsaSQL().SetMaxFetchCount(Block);
    DS.SQL().SetText(kForwardSQL);
    DS.Open();
    TField* Id = DS.Fields().Fields(0);
    TField* Big = DS.Fields().Fields(1);
    TField* Amount = DS.Fields().Fields(2);
    TField* Name = DS.Fields().Fields(3);
    TField* Day = DS.Fields().Fields(4);
    TScanResult Out;
    TMoveClock Clock(Positions.size());
    for (const std::int64_t Pos : Positions) {
        Clock.Start();
        DS.SetRecNo(static_cast<int>(Pos) + 1);
        if (DS.RecNo() != Pos + 1)
            throw std::runtime_error("no record at position " + std::to_string(Pos));
        Out.Digest.AddRow(Id->AsInteger(), Big->AsLargeInt(), Amount->AsFloat(), TRowDigest::HashText(Name->AsString()),
                          DateKeyFromSerial(Day->AsDateTime()));
        Clock.Stop(Pos);
        ++Out.Rows;
    }
    Clock.Fold(Out);
    DS.Close();
    return Out;
}

void RegisterAsaScans(TScanRegistry& Registry) {
    Registry.AddForward("TAsaSQL OpenRead+Next, no-scroll, blocks of 1000",
                        [](const std::string& Path) { return AsaForwardScan(Path, 1000, actNoScroll); });
    Registry.AddForward("TAsaSQL OpenRead+Next, default cursor, blocks of 25",
                        [](const std::string& Path) { return AsaForwardScan(Path, 25, actDefault); });
    // The other two pairings, so that the block width and the cursor type show apart.
    Registry.AddForward("TAsaSQL OpenRead+Next, default cursor, blocks of 1000",
                        [](const std::string& Path) { return AsaForwardScan(Path, 1000, actDefault); });
    Registry.AddForward("TAsaSQL OpenRead+Next, no-scroll, blocks of 25",
                        [](const std::string& Path) { return AsaForwardScan(Path, 25, actNoScroll); });
    // The components' default asks the engine for exact counts, which costs a count of the result
    // at every open; these two show the scans without it.
    Registry.AddForward("TAsaSQL OpenRead+Next, default cursor, blocks of 1000, row_counts OFF",
                        [](const std::string& Path) { return AsaForwardScan(Path, 1000, actDefault, false); });
    Registry.AddForward("TAsaSQL OpenRead+Next, no-scroll, blocks of 1000, row_counts OFF",
                        [](const std::string& Path) { return AsaForwardScan(Path, 1000, actNoScroll, false); });
    // The typed reads (ReadInt32, ReadInt64, ReadDouble, ReadText, ReadDateTime) instead of a
    // Variant per value.
    Registry.AddForward("TAsaSQL OpenRead+Next, typed reads, no-scroll, blocks of 1000, row_counts OFF",
                        [](const std::string& Path) { return AsaTypedScan(Path, 1000, actNoScroll, false); });
    Registry.AddForward("TAsaSQL OpenRead+Next, typed reads, default cursor, blocks of 25",
                        [](const std::string& Path) { return AsaTypedScan(Path, 25, actDefault, true); });
    Registry.AddForward("TAsaDataset Next to Eof, typed reads, no-scroll, blocks of 1000",
                        [](const std::string& Path) { return DatasetForwardScan(Path, 1000, actNoScroll, true); });
    Registry.AddForward("TAsaDataset Next to Eof, AsVariant, no-scroll, blocks of 1000",
                        [](const std::string& Path) { return DatasetForwardScan(Path, 1000, actNoScroll, false); });
    Registry.AddForward("TAsaDataset Next to Eof, typed reads, no-scroll, blocks of 1000, row_counts OFF",
                        [](const std::string& Path) {
                            return DatasetForwardScan(Path, 1000, actNoScroll, true, false);
                        });
    Registry.AddForward("TAsaDataset Next to Eof, typed reads, default cursor, blocks of 25",
                        [](const std::string& Path) { return DatasetForwardScan(Path, 25, actDefault, true); });
    Registry.AddRandom("TAsaDataset RecNo, default read-only cursor, blocks of 25",
                       [](const std::string& Path, std::span<const std::int64_t> Positions) {
                           return DatasetRandomScan(Path, Positions, 25);
                       });
    Registry.AddRandom("TAsaSQL MoveTo+Curr, default read-only cursor, blocks of 25",
                       [](const std::string& Path, std::span<const std::int64_t> Positions) {
                           return AsaRandomScan(Path, Positions, 25);
                       });
    Registry.AddRandom("TAsaSQL MoveTo+Curr, default read-only cursor, blocks of 1",
                       [](const std::string& Path, std::span<const std::int64_t> Positions) {
                           return AsaRandomScan(Path, Positions, 1);
                       });
}

} // namespace
#endif

void TScanRegistry::AddForward(std::string Name, TForwardScan Scan, bool Baseline) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skForward;
    e.Forward = std::move(Scan);
    e.Baseline = Baseline;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddRandom(std::string Name, TRandomScan Scan, bool Baseline, bool LimitedMoves) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skRandom;
    e.Random = std::move(Scan);
    e.Baseline = Baseline;
    e.LimitedMoves = LimitedMoves;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddAggregate(std::string Name, TForwardScan Scan, bool Baseline) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skAggregate;
    e.Forward = std::move(Scan);
    e.Baseline = Baseline;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddStatement(std::string Group, std::string Name, std::int64_t Ops, TForwardScan Scan,
                                 std::function<TRowDigest(std::int64_t Rows)> Expected, bool Baseline) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skStatement;
    e.Forward = std::move(Scan);
    e.Baseline = Baseline;
    e.Group = std::move(Group);
    e.Ops = Ops;
    e.Expected = std::move(Expected);
    FEntries.push_back(std::move(e));
}

namespace {
std::int64_t GBenchRows = 0;
}

void SetBenchRows(std::int64_t Rows) { GBenchRows = Rows; }
std::int64_t BenchRows() { return GBenchRows; }

std::vector<std::int64_t> StatementPositions(std::int64_t Rows, std::int64_t Count) {
    std::vector<std::int64_t> out;
    if (Rows <= 0) return out;
    out.reserve(static_cast<std::size_t>(Count));
    // A stride prime to any row count of interest walks the file without a pattern SQLite's
    // page cache could follow.
    for (std::int64_t i = 0; i < Count; ++i) out.push_back((i * 7919 + 13) % Rows);
    return out;
}

void TScanRegistry::AddUnavailable(std::string Name, TScanKind Kind, std::string Reason) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = Kind;
    e.Unavailable = std::move(Reason);
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddPreparation(std::function<void(const std::string& Path)> Step) {
    FPreparations.push_back(std::move(Step));
}

void TScanRegistry::Prepare(const std::string& Path, std::vector<std::string>* Errors) const {
    for (const auto& Step : FPreparations) {
        try {
            Step(Path);
        } catch (const std::exception& e) {
            if (Errors) Errors->emplace_back(e.what());
        }
    }
}

void TMoveClock::Fold(TScanResult& Result) const {
    std::int64_t Extent = 0;
    for (const TMove& m : FMoves)
        Extent = std::max(Extent, m.Position + 1);
    std::vector<double> First, Last;
    for (const TMove& m : FMoves) {
        if (m.Position * 10 < Extent)
            First.push_back(m.Seconds);
        else if (m.Position * 10 >= Extent * 9)
            Last.push_back(m.Seconds);
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    Result.Cost.FirstMoves = static_cast<std::int64_t>(First.size());
    Result.Cost.LastMoves = static_cast<std::int64_t>(Last.size());
    Result.Cost.FirstSeconds = median(First);
    Result.Cost.LastSeconds = median(Last);
}

const TScanEntry* TScanRegistry::Baseline(TScanKind Kind) const {
    for (const TScanEntry& e : FEntries)
        if (e.Kind == Kind && e.Baseline) return &e;
    return nullptr;
}

void RegisterAllScans(TScanRegistry& Registry) {
    RegisterSqliteScans(Registry);
    // The component scans, between the limit and the peers.
    RegisterEngineScans(Registry);
#if ORVAN_BENCH_HAVE_ASA
    RegisterAsaScans(Registry);
#endif
#if ORVAN_BENCH_HAVE_DBX
    RegisterDriverScans(Registry);
#endif
    RegisterAlertScans(Registry);
    RegisterPeerScans(Registry);
}

} // namespace orvan::bench
