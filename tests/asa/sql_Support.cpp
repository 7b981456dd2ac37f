// Shared fixtures of the TAsaSQL tests (see sql_Support.h).
#include "tests/asa/sql_Support.h"

#include <cstring>

#include "platform/rtl/CodePages.h"

namespace sqltest {

// One record for the whole program, because the forwarders below are plain functions with no
// object to carry state. Connect clears it, so counts start afresh with each connected fixture.
TCalls& Calls() {
    static TCalls C;
    return C;
}

// The library's own entry points, saved by InternalLoadLibraryProcs. All counting statements share
// this table and the latest load overwrites it, so statements in use together must come from the
// same library generation.
TReal& Real() {
    static TReal R;
    return R;
}

namespace {

// The statement number is recorded before the call, because the library receives a pointer to it
// and may change it. The log thus holds the number that was passed in.
void FwdPrepareDescribe12(Tsqlca* ca, char* name, char* module, std::int16_t* number, char* sql, Tsqlda* out,
                          Tsqlda* in, std::uint32_t what, std::uint16_t longNames, std::uint32_t extra) {
    ++Calls().Prepare;
    Calls().PrepareNumbers.push_back(*number);
    Real().PrepareDescribe12(ca, name, module, number, sql, out, in, what, longNames, extra);
}

// The form for generations 7 to 11, which lacks the last argument. Both forms add to the same
// Prepare counter, so tests needn't know which one ran.
void FwdPrepareDescribe(Tsqlca* ca, char* name, char* module, std::int16_t* number, char* sql, Tsqlda* out,
                        Tsqlda* in, std::uint32_t what, std::uint16_t longNames) {
    ++Calls().Prepare;
    Calls().PrepareNumbers.push_back(*number);
    Real().PrepareDescribe(ca, name, module, number, sql, out, in, what, longNames);
}

using TPrepareOld = void (*)(Tsqlca*, Tminfo*, char*, char*, std::int16_t*, char*, Tsqlda*, std::uint32_t);
// Before generation 7 the call takes an extra Tminfo argument and a single descriptor. The saved
// pointer is untyped and must be cast back to exactly this shape before it is called.
void FwdPrepareOld(Tsqlca* ca, Tminfo* mi, char* name, char* module, std::int16_t* number, char* sql,
                   Tsqlda* da, std::uint32_t what) {
    ++Calls().Prepare;
    Calls().PrepareNumbers.push_back(*number);
    reinterpret_cast<TPrepareOld>(Real().PrepareOld)(ca, mi, name, module, number, sql, da, what);
}

using TDropOld = void (*)(Tsqlca*, Tminfo*, char*, char*, std::int16_t*);
void FwdDropOld(Tsqlca* ca, Tminfo* mi, char* name, char* module, std::int16_t* number) {
    ++Calls().Drop;
    Calls().DropNumbers.push_back(*number);
    reinterpret_cast<TDropOld>(Real().DropOld)(ca, mi, name, module, number);
}

// Comparing DropNumbers with the numbers seen by the prepare calls shows which statements were
// released; the number is read before the library can alter it.
void FwdDrop(Tsqlca* ca, char* name, char* module, std::int16_t* number) {
    ++Calls().Drop;
    Calls().DropNumbers.push_back(*number);
    Real().Drop(ca, name, module, number);
}

void FwdDescribe(Tsqlca* ca, char* name, char* module, std::int16_t* number, Tsqlda* da, std::uint32_t sel) {
    ++Calls().Describe;
    Real().Describe(ca, name, module, number, da, sel);
}

// Describing through a cursor is counted apart from describing through a statement, so a test can
// tell which route was taken.
void FwdDescribeCursor(Tsqlca* ca, char* cursor, Tsqlda* da, std::uint32_t sel) {
    ++Calls().DescribeCursor;
    Real().DescribeCursor(ca, cursor, da, sel);
}

void FwdDescribeNames(Tsqlca* ca, char* name, char* module, std::int16_t* number, char* cursor, Tsqlda* da,
                      std::uint32_t kind, std::uint16_t what) {
    ++Calls().DescribeNames;
    Real().DescribeNames(ca, name, module, number, cursor, da, kind, what);
}

// The name is copied, since the caller's buffer may not outlive the call. A null name is logged as
// empty text because a string can't be built from null.
void FwdDeclare(Tsqlca* ca, char* cursor, char* name, char* module, std::int16_t* number,
                std::uint32_t options) {
    ++Calls().Declare;
    Calls().Cursors.emplace_back(cursor ? cursor : "");
    Real().Declare(ca, cursor, name, module, number, options);
}

// Options and isolation are appended together, so the same index in both lists belongs to the same
// open.
void FwdOpen(Tsqlca* ca, char* cursor, char* name, char* module, std::int16_t* number, Tsqlda* in,
             std::int16_t block, std::int16_t isolation, std::uint32_t options) {
    ++Calls().Open;
    Calls().OpenOptions.push_back(options);
    Calls().OpenIsolation.push_back(isolation);
    Real().Open(ca, cursor, name, module, number, in, block, isolation, options);
}

void FwdClose(Tsqlca* ca, char* cursor) {
    ++Calls().Close;
    Real().Close(ca, cursor);
}

// Moves is shared with the array fetch and keeps the cursor movements of both kinds in one
// sequence.
void FwdFetch(Tsqlca* ca, char* cursor, std::uint16_t orientation, std::int32_t offset, Tsqlda* da,
              std::int16_t block, std::uint16_t mode) {
    ++Calls().Fetch;
    Calls().Moves.emplace_back(orientation, offset);
    Real().Fetch(ca, cursor, orientation, offset, da, block, mode);
}

// Only array fetches add a width. After one plain fetch and one array fetch of 50 rows, Moves has
// two entries and FetchWidths just one, the 50.
void FwdFetchArray(Tsqlca* ca, char* cursor, std::uint16_t orientation, std::int32_t offset, Tsqlda* da,
                   std::int16_t block, std::uint16_t mode, std::uint16_t rows) {
    ++Calls().FetchArray;
    Calls().FetchWidths.push_back(rows);
    Calls().Moves.emplace_back(orientation, offset);
    Real().FetchArray(ca, cursor, orientation, offset, da, block, mode, rows);
}

void FwdCommit(Tsqlca* ca, std::uint32_t x) {
    ++Calls().Commit;
    Real().Commit(ca, x);
}

void FwdRollback(Tsqlca* ca, std::uint32_t x) {
    ++Calls().Rollback;
    Real().Rollback(ca, x);
}

// The text is copied before the call, so it shows what was sent even if the library writes to the
// buffer.
void FwdExecImm(Tsqlca* ca, char* sql, std::uint16_t x) {
    ++Calls().ExecImm;
    Calls().ExecImmTexts.emplace_back(sql ? sql : "");
    Real().ExecImm(ca, sql, x);
}

// Besides counting, it notes the length of the first binary input that has data, so tests can see
// how large a piece each execution sent.
void FwdExecInto(Tsqlca* ca, char* name, char* module, std::int16_t* number, Tsqlda* in, Tsqlda* out) {
    ++Calls().ExecInto;
    // -1 means that no binary input was found, which keeps it distinct from a binary value of
    // length 0.
    int Length = -1;
    // Both limits are needed: sqld is the number of variables described and can exceed sqln, the
    // number the descriptor has room for.
    for (int i = 0; in && i < in->sqld && i < in->sqln; ++i)
        if ((in->sqlvar[i].sqltype & DT_TYPES) == DT_BINARY && in->sqlvar[i].sqldata) {
            // A binary value starts with a two-byte length. It is copied out bytewise because the
            // buffer needn't be aligned for a 16-bit read; on a little-endian machine the bytes 05
            // 00 give 5.
            std::uint16_t L = 0;
            std::memcpy(&L, in->sqlvar[i].sqldata, 2);
            Length = L;
            break;
        }
    // One entry is added per call, even when it is -1, so the list index matches the order of
    // executions.
    Calls().ExecIntoBinaryLengths.push_back(Length);
    Real().ExecInto(ca, name, module, number, in, out);
}

} // namespace

// The base class must fill the entry points first: they are then saved in Real and replaced by the
// forwarders. If a forwarder were saved as the real function, it would call itself without end.
void TCountingSQL::InternalLoadLibraryProcs() {
    TAsaSQL::InternalLoadLibraryProcs();
    TReal& R = Real();
    // For these generations only prepare and drop are counted; the other counters stay at 0
    // whatever the statement does. The casts are needed because the forwarders have the old
    // argument lists, not those of the declared pointer types.
    if (sql_lib_version < 7) {
        R.PrepareOld = reinterpret_cast<void*>(dbpp_prepare);
        dbpp_prepare = reinterpret_cast<Tdbpp_prepare>(reinterpret_cast<void (*)()>(&FwdPrepareOld));
        R.DropOld = reinterpret_cast<void*>(dbpp_dropstmt);
        dbpp_dropstmt = reinterpret_cast<Tdbpp_dropstmt>(reinterpret_cast<void (*)()>(&FwdDropOld));
        return;
    }
    if (sql_lib_version >= 12) {
        R.PrepareDescribe12 = dbpp_prepare_describe_12;
        dbpp_prepare_describe_12 = &FwdPrepareDescribe12;
    } else {
        R.PrepareDescribe = dbpp_prepare_describe;
        dbpp_prepare_describe = &FwdPrepareDescribe;
    }
    // In each of these lines the comma operator saves the library's pointer before it is
    // overwritten; the order within the line matters.
    R.Drop = dbpp_dropstmt, dbpp_dropstmt = &FwdDrop;
    R.Describe = dbpp_describe, dbpp_describe = &FwdDescribe;
    R.DescribeCursor = dbpp_describe_cursor, dbpp_describe_cursor = &FwdDescribeCursor;
    R.DescribeNames = dbpp_describe_names, dbpp_describe_names = &FwdDescribeNames;
    R.Declare = dbpp_declare, dbpp_declare = &FwdDeclare;
    R.Open = dbpp_open, dbpp_open = &FwdOpen;
    R.Close = dbpp_close, dbpp_close = &FwdClose;
    R.Fetch = dbpp_fetch, dbpp_fetch = &FwdFetch;
    R.FetchArray = dbpp_fetch_array, dbpp_fetch_array = &FwdFetchArray;
    R.Commit = dbpp_commit, dbpp_commit = &FwdCommit;
    R.Rollback = dbpp_rollback, dbpp_rollback = &FwdRollback;
    R.ExecImm = dbpp_execute_imm, dbpp_execute_imm = &FwdExecImm;
    R.ExecInto = dbpp_execute_into, dbpp_execute_into = &FwdExecInto;
}

// Each call makes a fresh directory and database, so tests share no data. The ASSERTs only leave
// this function, so a caller that goes on afterwards must check for a fatal failure itself.
void TSqlTest::Connect(const String& LibraryFile) {
    Calls().Reset();
    Dir = std::make_unique<asatest::TTempDir>();
    File = Dir->File(asatest::UniqueName("sql") + ".db");
    ASSERT_EQ(asatest::CreateDatabase(File), 0);
    Session = asatest::NewDbaSession(File, stServer, LibraryFile);
    Session->Open();
    ASSERT_TRUE(Session->Connected());
}

// Only negative codes are errors. A warning, such as a statement that found no row, is positive
// and passes.
void TSqlTest::Exec(const String& SQL) {
    const int Code = asatest::ExecImm(*Session, SQL);
    ASSERT_GE(Code, 0) << SQL;
}

// The caller owns the statement but the fixture keeps the session, so the statement must be
// destroyed first.
std::unique_ptr<TCountingSQL> TSqlTest::NewSQL() {
    auto SQL = std::make_unique<TCountingSQL>(nullptr);
    SQL->SetSession(Session.get());
    return SQL;
}

TSqlite& TSqlite::Get() {
    static TSqlite Instance;
    return Instance;
}

// Loaded at run time with local symbols, so this copy doesn't lend its names to other libraries in
// the process. A failed load leaves the handle null, and Query and Write then report it as a test
// failure.
TSqlite::TSqlite() {
    FHandle = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
}

// Reads the database file directly, past the engine, to check what is really stored. An empty
// result can also mean failure, but then the running test has been marked as failed.
std::vector<TSqlite::TRow> TSqlite::Query(const String& File, const String& SQL) {
    std::vector<TRow> Rows;
    if (!FHandle) {
        ADD_FAILURE() << "libsqlite3.so.0 cannot be loaded";
        return Rows;
    }
    using TOpen = int (*)(const char*, void**, int, const char*);
    using TPrepare = int (*)(void*, const char*, int, void**, const char**);
    using TStmt = int (*)(void*);
    using TColInt = std::int64_t (*)(void*, int);
    using TColDouble = double (*)(void*, int);
    using TColText = const unsigned char* (*)(void*, int);
    using TColBlob = const void* (*)(void*, int);
    using TColType = int (*)(void*, int);
    using TErr = const char* (*)(void*);
    auto Sym = [&](const char* Name) { return dlsym(FHandle, Name); };
    auto Open = reinterpret_cast<TOpen>(Sym("sqlite3_open_v2"));
    auto Prepare = reinterpret_cast<TPrepare>(Sym("sqlite3_prepare_v2"));
    auto Step = reinterpret_cast<TStmt>(Sym("sqlite3_step"));
    auto Finalize = reinterpret_cast<TStmt>(Sym("sqlite3_finalize"));
    auto CloseDb = reinterpret_cast<TStmt>(Sym("sqlite3_close"));
    // The statement functions that take one pointer and return an int share one type; likewise
    // sqlite3_column_bytes below has the same shape as sqlite3_column_type.
    auto Count = reinterpret_cast<TStmt>(Sym("sqlite3_column_count"));
    auto Type = reinterpret_cast<TColType>(Sym("sqlite3_column_type"));
    auto Int = reinterpret_cast<TColInt>(Sym("sqlite3_column_int64"));
    auto Dbl = reinterpret_cast<TColDouble>(Sym("sqlite3_column_double"));
    auto Text = reinterpret_cast<TColText>(Sym("sqlite3_column_text"));
    auto Blob = reinterpret_cast<TColBlob>(Sym("sqlite3_column_blob"));
    auto Bytes = reinterpret_cast<TColType>(Sym("sqlite3_column_bytes"));
    auto Err = reinterpret_cast<TErr>(Sym("sqlite3_errmsg"));
    void* Db = nullptr;
    // Read-only, so looking can't change the file, and a wrong path fails instead of creating an
    // empty database.
    constexpr int ReadOnly = 0x00000001;
    if (Open(File.c_str(), &Db, ReadOnly, nullptr) != 0) {
        ADD_FAILURE() << "sqlite3_open_v2 " << File;
        return Rows;
    }
    void* St = nullptr;
    // -1 reads the text up to its terminating zero. Only the first statement in it is compiled, as
    // the pointer to the rest isn't asked for.
    if (Prepare(Db, SQL.c_str(), -1, &St, nullptr) != 0) {
        ADD_FAILURE() << "sqlite3_prepare_v2: " << Err(Db) << " in " << SQL;
        CloseDb(Db);
        return Rows;
    }
    // SQLite's result code for "a row is ready"; any other code ends the loop.
    constexpr int Row = 100;
    while (Step(St) == Row) {
        const int n = Count(St);
        TRow R(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c) {
            TCell& Cell = R[static_cast<std::size_t>(c)];
            // The type is asked for before any value is read, because SQLite may convert a value
            // on reading and its type is then undefined. The codes are 1 integer, 2 float, 3 text
            // and 4 blob; a null is 5, and only its type is stored.
            Cell.Type = Type(St, c);
            if (Cell.Type == 1) Cell.I = Int(St, c);
            if (Cell.Type == 2) Cell.D = Dbl(St, c);
            // Copied at once, since SQLite's pointer is valid only until the next step or
            // conversion.
            if (Cell.Type == 3) Cell.S = reinterpret_cast<const char*>(Text(St, c));
            if (Cell.Type == 4) {
                // SQLite returns a null pointer for an empty blob, so an empty string takes its
                // place with length 0. The explicit length keeps zero bytes inside the blob.
                const auto* P = static_cast<const char*>(Blob(St, c));
                Cell.S.assign(P ? P : "", static_cast<std::size_t>(Bytes(St, c)));
            }
        }
        Rows.push_back(std::move(R));
    }
    // The statement must go first: sqlite3_close refuses to close a connection that still has one.
    Finalize(St);
    CloseDb(Db);
    return Rows;
}

bool TSqlite::Write(const String& File, const String& SQL) {
    if (!FHandle) {
        ADD_FAILURE() << "libsqlite3.so.0 cannot be loaded";
        return false;
    }
    using TOpen = int (*)(const char*, void**, int, const char*);
    using TExec = int (*)(void*, const char*, void*, void*, char**);
    using TClose = int (*)(void*);
    using TErr = const char* (*)(void*);
    using TTimeout = int (*)(void*, int);
    auto Open = reinterpret_cast<TOpen>(dlsym(FHandle, "sqlite3_open_v2"));
    auto Run = reinterpret_cast<TExec>(dlsym(FHandle, "sqlite3_exec"));
    auto CloseDb = reinterpret_cast<TClose>(dlsym(FHandle, "sqlite3_close"));
    auto Err = reinterpret_cast<TErr>(dlsym(FHandle, "sqlite3_errmsg"));
    auto Timeout = reinterpret_cast<TTimeout>(dlsym(FHandle, "sqlite3_busy_timeout"));
    void* Db = nullptr;
    // Without the create flag a missing file is an error, not a new database.
    constexpr int ReadWrite = 0x00000002;
    if (Open(File.c_str(), &Db, ReadWrite, nullptr) != 0) {
        ADD_FAILURE() << "sqlite3_open_v2 " << File;
        // SQLite usually hands out a handle even when opening fails, and it has to be released
        // too.
        CloseDb(Db);
        return false;
    }
    // Waits up to 5000 ms for a lock held by another connection, such as the engine's, before
    // giving up.
    Timeout(Db, 5000);
    // sqlite3_exec runs several statements separated by semicolons and stops at the first error,
    // which WriteUnchecked builds on.
    const bool Ok = Run(Db, SQL.c_str(), nullptr, nullptr, nullptr) == 0;
    if (!Ok) ADD_FAILURE() << "sqlite3_exec: " << Err(Db) << " in " << SQL;
    CloseDb(Db);
    return Ok;
}

// Removes the table's length-checking triggers before writing, so that a test can store values
// they would reject. The triggers aren't put back.
bool TSqlite::WriteUnchecked(const String& File, const String& Table, const String& SQL) {
    String Drops;
    // An underscore in LIKE matches any character, so # escapes it: a name starting with
    // sa_length$ matches, one starting with saXlength$ doesn't.
    for (const TRow& R : Query(File, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + Table +
                                         "' AND name LIKE 'sa#_length$%' ESCAPE '#'"))
        Drops += "DROP TRIGGER \"" + R[0].S + "\"; ";
    // The drops stand first in the same text, so they have taken effect when the caller's SQL
    // runs. With no triggers found, this is a plain Write.
    return Write(File, Drops + SQL);
}

} // namespace sqltest
