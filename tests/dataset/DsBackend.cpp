// The backends of the shared dataset suites (see DsBackend.h).
#include "DsBackend.h"

#include <algorithm>

#include "tests/asa/AsaTestSupport.h"

using namespace orvan;

namespace dstest {

// Lets one set of dataset tests run over either an in-memory driver or a real engine database
// reached through a client library. The constructor fills one of FMem and FEngine, and later calls
// branch on which is set. A test makes its table, sets the query text and then opens the dataset;
// on the driver side FTable and FText carry the table and the current text between those calls. A
// second connection's changes go straight into the driver's stored results, or through another
// session on the same database file.
void PrintTo(const TBackend& B, std::ostream* Os) {
    *Os << B.Name;
}

// The last number of each entry must equal what the loaded library reports: the fixture's
// constructor compares them and throws on a difference.
std::vector<TBackend> EngineBackends() {
    return {{"dblib17", "dblib17.dll", 17}, {"dblib12", "dblib12.dll", 12}, {"dblib7", "dblib7.dll", 7},
            {"dblib6", "dblib6.dll", 6},    {"dbl50t", "dbl50t.dll", 5}};
}

// The null library is what marks "mem" as the driver: Engine() tests Library, not the generation
// number.
std::vector<TBackend> AllBackends() {
    std::vector<TBackend> All = {{"mem", nullptr, 0}};
    for (const TBackend& B : EngineBackends())
        All.push_back(B);
    return All;
}

Variant EngineValue(TAsaSession& On, const String& SQL) {
    TAsaSQL Query(nullptr);
    Query.SetSession(&On);
    // OpenRead gives false both for a failure and for an empty result; Opened() tells the two
    // apart for the message.
    if (!Query.OpenRead(SQL, {}))
        throw Exception(SQL + ": " + (Query.Opened() ? String("no row") : Query.LastError()));
    return Query.GetFieldValue(0);
}

namespace {

// Doubles every quote inside the name, so a"b becomes "a""b" and cannot end the identifier early.
String Quoted(const String& Identifier) {
    String Result = "\"";
    for (char C : Identifier) {
        Result += C;
        if (C == '"')
            Result += '"';
    }
    return Result + "\"";
}

// String sizes count the terminating zero, so a column of Size 21 becomes varchar(20). A type
// without a case here raises instead of making a table that differs from the driver's.
String SqlType(const TMemColumn& C) {
    switch (C.Type) {
    case ntInteger: return "int";
    case ntInt64: return "bigint";
    case ntFloat: return "double";
    case ntString: return "varchar(" + std::to_string(C.Size - 1) + ")";
    case ntWideString: return "nvarchar(" + std::to_string(C.Size - 1) + ")";
    case ntDate: return "date";
    case ntTime: return "time";
    case ntDateTime: return "timestamp";
    case ntBoolean: return "bit";
    case ntMemo: return "long varchar";
    case ntBlob: return "long binary";
    default: throw Exception("no engine column type for " + C.Name);
    }
}

} // namespace

// The order of the members matters: they are destroyed from the last to the first, so the dataset
// goes before the sessions, and the sessions before the directory holding their database file.
// This also covers a fixture constructor that throws halfway, when the fixture's own destructor
// does not run.
struct TBackendFixture::TEngine {
    asatest::TTempDir Dir;
    String File;
    String Library;
    String OtherLibrary;
    std::unique_ptr<TAsaSession> Session;
    std::unique_ptr<TAsaSession> Other;
    std::unique_ptr<TEngineDataset> DS;
    std::vector<TMemColumn> Columns;

    std::unique_ptr<TAsaSession> Connect(const String& LibraryFile) {
        auto S = asatest::NewDbaSession(File, stServer, LibraryFile);
        S->Open();
        if (!S->Connected())
            throw Exception("no connection through " + LibraryFile + ": " + S->LastError());
        return S;
    }
    // Connects at the first call and returns the same session afterwards, so OtherLibrary has an
    // effect only if it is set before that call.
    TAsaSession& Second() {
        if (!Other)
            Other = Connect(OtherLibrary.empty() ? Library : OtherLibrary);
        return *Other;
    }
    void Exec(TAsaSession& On, const String& SQL, const TOrvanVarValues& Values = {}) {
        if (Values.empty()) {
            const int Code = asatest::ExecImm(On, SQL);
            // Only negative codes raise, so "no row" (100) passes here, unlike in the path with
            // values below.
            if (Code < 0)
                throw Exception(SQL + ": SQLCODE " + std::to_string(Code));
            return;
        }
        TAsaSQL Statement(nullptr);
        Statement.SetSession(&On);
        // A change that finds no row answers "no row" (100): the test meant a row that is not there.
        if (!Statement.Execute(SQL, Values))
            throw Exception(SQL + ": " + (Statement.LastErrorCode() < 0 ? Statement.LastError() : String("no row")));
    }
    // at(0) throws if Table() has not filled Columns yet, where [0] would read past the end.
    String Key() const { return Quoted(Columns.at(0).Name); }
};

TBackendFixture::TBackendFixture(const TBackend& B) : FBackend(B) {
    if (!B.Engine()) {
        FMem = std::make_unique<TDsFixture>();
        return;
    }
    FEngine = std::make_unique<TEngine>();
    FEngine->Library = B.Library;
    FEngine->File = FEngine->Dir.File(asatest::UniqueName("dsb") + ".db");
    if (asatest::CreateDatabase(FEngine->File) != 0)
        throw Exception("the database could not be made");
    FEngine->Session = FEngine->Connect(FEngine->Library);
    // Without this check a case named for one generation could run on another and still pass.
    if (FEngine->Session->sql_lib_version != B.Generation)
        throw Exception("the library answered generation " + std::to_string(FEngine->Session->sql_lib_version));
    FEngine->DS = std::make_unique<TEngineDataset>();
    FEngine->DS->SetSession(FEngine->Session.get());
}

// The dataset holds a plain pointer to the session, so it goes first. The destructor is defined
// here because TEngine is incomplete in the header and unique_ptr needs the whole type to delete
// it.
TBackendFixture::~TBackendFixture() {
    if (FEngine) {
        FEngine->DS.reset();
        FEngine->Other.reset();
        FEngine->Session.reset();
    }
}

TOrvanDataset& TBackendFixture::DS() {
    if (FMem)
        return FMem->DS;
    return *FEngine->DS;
}

TOrvanSession& TBackendFixture::Session() {
    if (FMem)
        return FMem->Session;
    return *FEngine->Session;
}

TDsFixture& TBackendFixture::Mem() {
    if (!FMem)
        throw Exception("not the statement test driver");
    return *FMem;
}

void TBackendFixture::Table(const TMemResult& R, bool Key) {
    FTable = R;
    if (FMem) {
        // Inserted rows go where "order by" over the first column puts them.
        if (!R.Columns.empty() && (R.Columns[0].Type == ntInteger || R.Columns[0].Type == ntInt64))
            FMem->DS.Sql().InsertOrderedBy = 0;
        // Without a key KeyQuery keeps its default, so QueryUniqueFields() does not name this
        // query.
        if (Key)
            FMem->DS.KeyQuery = "select keys of t";
        FMem->DS.Catalog["select keys of t"] = TMemResult{{{"column_name", ntString, 129}}, {{Variant(R.Columns[0].Name)}}};
        return;
    }
    TEngine& E = *FEngine;
    E.Columns = R.Columns;
    String Create = "create table t (";
    String Insert = "insert into t values (";
    // Builds both statements in one pass. For ID (integer) and NAME (string, Size 21) they are:
    // create table t ("ID" int primary key, "NAME" varchar(20) and insert into t values (?, ? with
    // the closing bracket added when they run.
    for (std::size_t I = 0; I < R.Columns.size(); ++I) {
        Create += (I ? ", " : "") + Quoted(R.Columns[I].Name) + " " + SqlType(R.Columns[I]);
        if (I == 0 && Key)
            Create += " primary key";
        Insert += I ? ", ?" : "?";
    }
    E.Exec(*E.Session, Create + ")");
    for (const auto& Row : R.Rows)
        E.Exec(*E.Session, Insert + ")", Row);
    // Until this commit the second connection could miss the rows or wait for them.
    E.Exec(*E.Session, "commit");
}

void TBackendFixture::Query(const String& Text) {
    if (FMem) {
        if (FTable.Columns.empty()) { // no table: the text answers nothing
            FMem->DS.SetText(Text);
            return;
        }
        // The new text answers with the table as the dataset's writes left it.
        auto& Results = FMem->DS.Sql().Results;
        // Looks up the result of the previous text, so FText may change only after this. If the
        // dataset deleted a row under the old text, the new text starts without that row too; with
        // no earlier result it starts from FTable.
        auto Now = FText.empty() ? Results.end() : Results.find(FMem->DS.TrimSQL(FText));
        Results[FMem->DS.TrimSQL(Text)] = Now == Results.end() ? FTable : Now->second;
        FText = Text;
        FMem->DS.SetText(Text);
        return;
    }
    FEngine->DS->SQL().SetText(Text);
}

// Refused once the second session exists, because Second() would never look at the new name.
void TBackendFixture::SetOtherLibrary(const String& LibraryFile) {
    if (!FEngine || FEngine->Other)
        throw Exception("the second connection's library is chosen over the engine, before it connects");
    FEngine->OtherLibrary = LibraryFile;
}

bool TBackendFixture::ReadOnly() {
    return FMem ? FMem->DS.ReadOnly() : FEngine->DS->ReadOnly();
}

void TBackendFixture::SetReadOnly(bool Value) {
    if (FMem)
        FMem->DS.SetReadOnly(Value);
    else
        FEngine->DS->SetReadOnly(Value);
}

// The driver refuses backward moves itself when UniDirectional is set; the engine is asked for a
// no-scroll cursor instead.
void TBackendFixture::SetForwardOnly(bool Value) {
    if (FMem)
        FMem->DS.Sql().UniDirectional = Value;
    else
        FEngine->DS->SetCursorType(Value ? actNoScroll : actDefault);
}

void TBackendFixture::SetSyncInserts(bool Value) {
    if (FMem)
        FMem->DS.SetSyncInserts(Value);
    else
        FEngine->DS->SetSyncInserts(Value);
}

// Over the engine this uses the dataset's library, even when SetOtherLibrary() chose another for
// the second connection.
std::unique_ptr<TOrvanSession> TBackendFixture::NewSession() {
    if (FMem)
        return std::make_unique<stmttest::TStmtSession>(FMem->Log);
    return asatest::NewDbaSession(FEngine->File, stServer, FEngine->Library);
}

std::unique_ptr<TOrvanDataset> TBackendFixture::NewDataset(const String& Text) {
    if (FMem) {
        auto DS = std::make_unique<TMemDataset>(FMem->Log);
        DS->SetSession(&FMem->Session);
        // The new dataset gets its own copy of FTable. That copy holds the second connection's
        // earlier changes but not rows written through DS(), and later changes on either side do
        // not reach it.
        DS->Sql().Results[DS->TrimSQL(Text)] = FTable;
        DS->SetText(Text);
        return DS;
    }
    auto DS = std::make_unique<TEngineDataset>();
    DS->SetSession(FEngine->Session.get());
    DS->SQL().SetText(Text);
    return DS;
}

namespace {
// Names match without regard to case, and the first match wins.
int ColumnIndex(const TMemResult& R, const String& Column) {
    for (std::size_t I = 0; I < R.Columns.size(); ++I)
        if (SameText(R.Columns[I].Name, Column))
            return static_cast<int>(I);
    throw Exception("no column " + Column);
}
} // namespace

// Over the driver the second connection changes the result of every text of the dataset: each is a
// view of the one table.
void TBackendFixture::OtherUpdate(const Variant& Id, const String& Column, const Variant& Value) {
    if (FMem) {
        const auto Col = static_cast<std::size_t>(ColumnIndex(FTable, Column));
        auto Change = [&](TMemResult& R) {
            for (auto& Row : R.Rows)
                if (VarSameValue(Row[0], Id))
                    Row[Col] = Value;
        };
        // Checked before anything changes, so a missing row raises here as it does over the
        // engine. Asking for the key column avoids mistaking a null in another column for a
        // missing row.
        if (Stored(Id, FTable.Columns[0].Name).IsNull())
            throw Exception("no row " + VarToStr(Id));
        // FTable must change as well, since NewDataset() and a first Query() copy from it.
        Change(FTable);
        for (auto& [Text, R] : FMem->DS.Sql().Results)
            if (Text != "select keys of t")
                Change(R);
        return;
    }
    // The values follow the order of the question marks: the new value first, then the key.
    FEngine->Exec(FEngine->Second(), "update t set " + Quoted(Column) + " = ? where " + FEngine->Key() + " = ?",
                  {Value, Id});
    FEngine->Exec(FEngine->Second(), "commit");
}

void TBackendFixture::OtherDelete(const Variant& Id) {
    if (FMem) {
        if (Stored(Id, FTable.Columns[0].Name).IsNull())
            throw Exception("no row " + VarToStr(Id));
        auto Remove = [&](TMemResult& R) {
            R.Rows.erase(std::remove_if(R.Rows.begin(), R.Rows.end(),
                                        [&](const std::vector<Variant>& Row) { return VarSameValue(Row[0], Id); }),
                         R.Rows.end());
        };
        Remove(FTable);
        // The key query's answer is skipped because its rows hold a column name, not rows of t.
        for (auto& [Text, R] : FMem->DS.Sql().Results)
            if (Text != "select keys of t")
                Remove(R);
        return;
    }
    FEngine->Exec(FEngine->Second(), "delete from t where " + FEngine->Key() + " = ?", {Id});
    FEngine->Exec(FEngine->Second(), "commit");
}

std::vector<std::vector<Variant>> TBackendFixture::Stored() {
    if (FMem) {
        // What the dataset wrote went into the result of its text.
        auto It = FMem->DS.Sql().Results.find(FMem->DS.TrimSQL(FText));
        // When no result is held under the current text, FTable's rows are the table.
        return It == FMem->DS.Sql().Results.end() ? FTable.Rows : It->second.Rows;
    }
    TAsaSQL Read(nullptr);
    Read.SetSession(&FEngine->Second());
    std::vector<std::vector<Variant>> Rows;
    bool More = Read.OpenRead("select * from t order by " + FEngine->Key(), {});
    // An empty table also makes OpenRead give false, but leaves the statement open; it then
    // returns no rows instead of raising.
    if (!Read.Opened())
        throw Exception("the table could not be read: " + Read.LastError());
    for (; More; More = Read.Next()) {
        std::vector<Variant> Row;
        for (std::size_t C = 0; C < FEngine->Columns.size(); ++C)
            Row.push_back(Read.GetFieldValue(static_cast<int>(C)));
        Rows.push_back(std::move(Row));
    }
    Read.Close();
    return Rows;
}

// Reads the whole table and takes the first match. Null can mean a missing row or a null value;
// ask for the first column to tell them apart. An unknown column raises before anything is read.
Variant TBackendFixture::Stored(const Variant& Id, const String& Column) {
    const int Col = ColumnIndex(FTable, Column);
    for (const auto& Row : Stored())
        if (VarSameValue(Row[0], Id))
            return Row[static_cast<std::size_t>(Col)];
    return Null();
}

} // namespace dstest
