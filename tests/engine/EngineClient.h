// Test support for the engine's C interface: loads a client library by file name from the build
// tree (as a program would), resolves its entry points, and offers a small client over one SQLCA
// (connect, execute, prepare/open/fetch) plus fresh temporary directories and database files.
// Every engineer of the engine may use it for end-to-end tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/abi/Structures.h"

namespace enginetest {

using namespace asaengine;

// The entry points in the call forms of generation 7 and later (Tminfo-free).
struct Api {
    // Library fills these pointers by name with dlsym. A name the file does not export leaves its
    // pointer null. Libraries below generation 7 export dbpp_ functions of the same names with a
    // Tminfo pointer as second argument, so calling those through these types would shift the
    // arguments.
    int (*db_init)(SQLCA*) = nullptr;
    int (*db_fini)(SQLCA*) = nullptr;
    int (*db_version_check)(SQLCA*, std::uint16_t) = nullptr;
    std::uint32_t (*db_string_connect)(SQLCA*, const char*) = nullptr;
    std::uint32_t (*db_string_disconnect)(SQLCA*, const char*) = nullptr;
    std::uint32_t (*db_start_engine)(SQLCA*, const char*) = nullptr;
    std::uint32_t (*db_stop_engine)(SQLCA*, const char*) = nullptr;
    std::uint32_t (*db_start_database)(SQLCA*, const char*) = nullptr;
    std::uint32_t (*db_stop_database)(SQLCA*, const char*) = nullptr;
    std::uint16_t (*db_find_engine)(SQLCA*, const char*) = nullptr;
    int (*db_cancel_request)(SQLCA*) = nullptr;
    std::uint16_t (*db_is_working)(SQLCA*) = nullptr;
    char* (*sqlerror_message)(SQLCA*, char*, int) = nullptr;
    void (*db_register_a_callback)(SQLCA*, int, void*) = nullptr;
    std::uint16_t (*db_connection_info)(SQLCA*, std::int16_t, SQLDA*) = nullptr;
    SQLDA* (*alloc_sqlda)(std::uint32_t) = nullptr;
    SQLDA* (*alloc_sqlda_noind)(std::uint32_t) = nullptr;
    SQLDA* (*fill_sqlda)(SQLDA*) = nullptr;
    void (*free_sqlda)(SQLDA*) = nullptr;
    void (*free_sqlda_noind)(SQLDA*) = nullptr;
    void (*free_filled_sqlda)(SQLDA*) = nullptr;
    // Null for a library below generation 7, which exports dbpp_prepare instead.
    void (*dbpp_prepare_describe)(SQLCA*, const char*, const char*, std::int16_t*, const char*, SQLDA*, SQLDA*,
                                  std::uint32_t, std::uint16_t) = nullptr;
    void (*dbpp_dropstmt)(SQLCA*, const char*, const char*, std::int16_t*) = nullptr;
    void (*dbpp_describe)(SQLCA*, const char*, const char*, std::int16_t*, SQLDA*, std::uint32_t) = nullptr;
    void (*dbpp_describe_cursor)(SQLCA*, const char*, SQLDA*, std::uint32_t) = nullptr;
    void (*dbpp_describe_names)(SQLCA*, const char*, const char*, std::int16_t*, const char*, SQLDA*, std::uint32_t,
                                std::uint16_t) = nullptr;
    void (*dbpp_declare)(SQLCA*, const char*, const char*, const char*, std::int16_t*, std::uint32_t) = nullptr;
    void (*dbpp_open)(SQLCA*, const char*, const char*, const char*, std::int16_t*, SQLDA*, std::int16_t,
                      std::int16_t, std::uint32_t) = nullptr;
    void (*dbpp_fetch)(SQLCA*, const char*, std::uint16_t, std::int32_t, SQLDA*, std::int16_t, std::uint16_t) = nullptr;
    void (*dbpp_fetch_array)(SQLCA*, const char*, std::uint16_t, std::int32_t, SQLDA*, std::int16_t, std::uint16_t,
                             std::uint16_t) = nullptr;
    void (*dbpp_close)(SQLCA*, const char*) = nullptr;
    void (*dbpp_execute_into)(SQLCA*, const char*, const char*, std::int16_t*, SQLDA*, SQLDA*) = nullptr;
    void (*dbpp_execute_imm)(SQLCA*, const char*, std::uint16_t) = nullptr;
    void (*dbpp_commit)(SQLCA*, std::uint32_t) = nullptr;
    void (*dbpp_rollback)(SQLCA*, std::uint32_t) = nullptr;
    void (*dbpp_getoption)(SQLCA*, int, const char*, const char*, SQLDA*) = nullptr;
    void (*dbpp_setoption)(SQLCA*, int, const char*, const char*, SQLDA*) = nullptr;
};

// One loaded client library file (dlopen'ed from the build tree, kept loaded for the process).
class Library {
public:
    explicit Library(const std::string& file) {
        const std::string path = std::string(ORVAN_LIB_DIR) + "/" + file;
        // RTLD_NOW reports unresolved symbols here instead of at a later call. RTLD_LOCAL keeps
        // the symbols out of the global scope, because several generations with the same entry
        // point names can be loaded in one process.
        Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!Handle) {
            // Copied at once, since later dl calls replace or clear the text dlerror returns. The
            // pointers in api stay null after this return.
            Error = dlerror();
            return;
        }
// The one argument serves as member name and as symbol string, and decltype supplies the cast. A
// new entry point needs a member in Api and a line here, both with the exported spelling; the
// signature is not checked, as dlsym knows just the name.
#define ENGINE_RESOLVE(n) api.n = reinterpret_cast<decltype(api.n)>(dlsym(Handle, #n))
        ENGINE_RESOLVE(db_init); ENGINE_RESOLVE(db_fini); ENGINE_RESOLVE(db_version_check);
        ENGINE_RESOLVE(db_string_connect); ENGINE_RESOLVE(db_string_disconnect); ENGINE_RESOLVE(db_start_engine);
        ENGINE_RESOLVE(db_stop_engine); ENGINE_RESOLVE(db_start_database); ENGINE_RESOLVE(db_stop_database);
        ENGINE_RESOLVE(db_find_engine); ENGINE_RESOLVE(db_cancel_request); ENGINE_RESOLVE(db_is_working);
        ENGINE_RESOLVE(sqlerror_message); ENGINE_RESOLVE(db_register_a_callback); ENGINE_RESOLVE(db_connection_info);
        ENGINE_RESOLVE(alloc_sqlda); ENGINE_RESOLVE(alloc_sqlda_noind); ENGINE_RESOLVE(fill_sqlda);
        ENGINE_RESOLVE(free_sqlda); ENGINE_RESOLVE(free_sqlda_noind); ENGINE_RESOLVE(free_filled_sqlda);
        ENGINE_RESOLVE(dbpp_prepare_describe); ENGINE_RESOLVE(dbpp_dropstmt); ENGINE_RESOLVE(dbpp_describe);
        ENGINE_RESOLVE(dbpp_describe_cursor); ENGINE_RESOLVE(dbpp_describe_names); ENGINE_RESOLVE(dbpp_declare);
        ENGINE_RESOLVE(dbpp_open); ENGINE_RESOLVE(dbpp_fetch); ENGINE_RESOLVE(dbpp_fetch_array);
        ENGINE_RESOLVE(dbpp_close); ENGINE_RESOLVE(dbpp_execute_into); ENGINE_RESOLVE(dbpp_execute_imm);
        ENGINE_RESOLVE(dbpp_commit); ENGINE_RESOLVE(dbpp_rollback); ENGINE_RESOLVE(dbpp_getoption);
        ENGINE_RESOLVE(dbpp_setoption);
#undef ENGINE_RESOLVE
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // For entry points that Api lacks or that have another call form. The check of Handle matters
    // because on Linux a null handle equals RTLD_DEFAULT, and dlsym would then search the whole
    // process and could find another library's symbol.
    void* Symbol(const char* name) const { return Handle ? dlsym(Handle, name) : nullptr; }
    bool Loaded() const { return Handle != nullptr; }

    void* Handle = nullptr;
    std::string Error;
    Api api;
};

// The newest generation, loaded once per test process.
inline Library& Lib17() {
    // Constructed at the first call, and by the rule for local statics just once even with several
    // threads. A failed load is not retried: later callers get the same object with Loaded() false
    // and the reason in Error.
    static Library lib("libdblib17.so");
    return lib;
}

// A unique name per call in this process, for servers and connections of concurrent tests.
inline std::string UniqueName(const std::string& prefix) {
    // The counter is shared by all prefixes, and the process id separates test processes that run
    // side by side. In process 4711, asking for "srv" and then for "Q" gives srv4711_0 and
    // Q4711_1.
    static std::atomic<int> counter{0};
    return prefix + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// A fresh directory removed at the end of the test.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvan-engine-XXXXXX").string();
        // On failure Path stays empty, and the destructor then removes nothing.
        if (mkdtemp(tmpl.data())) Path = tmpl;
    }
    ~TempDir() {
        // With an error_code, file system errors are reported instead of thrown; an exception
        // leaving a destructor would end the process.
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    // Two copies would share one Path, and the first to go would remove the directory under the
    // other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

// Creates a database file with orvan-dbinit (the command-line tool); answers its exit status.
inline int CreateDatabase(const std::string& file, const std::string& password, const std::string& user = "DBA") {
    // The shell sees each argument between single quotes, so the file, user and password must not
    // contain one themselves. Spaces are fine.
    const std::string cmd = std::string("'") + ORVAN_BIN_DIR + "/orvan-dbinit' -u '" + user + "' -p '" + password +
                            "' '" + file + "' >/dev/null";
    // Compare the result with 0: std::system answers an encoded wait status, so a nonzero value is
    // not the tool's plain exit number.
    return std::system(cmd.c_str());
}

// A host variable with its own storage.
struct HostVar {
    std::int16_t type = DT_STRING;
    std::vector<char> data;
    std::int16_t ind = 0;
};

// An SQLDA allocated by the library, freed with it.
class Sqlda {
public:
    Sqlda(Library& lib, std::uint32_t n) : FLib(lib), Da(lib.api.alloc_sqlda(n)) {}
    // Freed by the library that allocated it, so the Library must outlive the object.
    ~Sqlda() { FLib.api.free_sqlda(Da); }
    Sqlda(const Sqlda&) = delete;
    Sqlda& operator=(const Sqlda&) = delete;
    SQLDA* operator->() const { return Da; }
    SQLDA* get() const { return Da; }
    // Counts from 0 and is not checked against the number allocated.
    SQLVAR& Var(int i) const { return Da->sqlvar[i]; }

private:
    Library& FLib;

public:
    SQLDA* Da;
};

using Row = std::vector<std::optional<std::string>>;

// One SQLCA of one library with the usual client steps. Methods answer the SQLCODE.
class Client {
public:
    // Both references must stay valid as long as the client; the default library is a static and
    // meets that.
    explicit Client(Library& lib = Lib17()) : Lib(lib), A(lib.api) {
        // The SQLCA starts as all zero bytes, so db_init does not meet leftover memory.
        std::memset(&Ca, 0, sizeof Ca);
        A.db_init(&Ca);
    }
    ~Client() {
        // The connection has to end before db_fini gives up the SQLCA it was made on.
        if (Connected) A.db_string_disconnect(&Ca, nullptr);
        A.db_fini(&Ca);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int Connect(const std::string& params) {
        A.db_string_connect(&Ca, params.c_str());
        // The result is read from sqlcode, not from the function's return value. The flag tells
        // the destructor that a disconnect is due.
        if (Ca.sqlcode == 0) Connected = true;
        return Ca.sqlcode;
    }
    int Disconnect() {
        A.db_string_disconnect(&Ca, nullptr);
        // Cleared whatever the code, so the destructor does not disconnect a second time.
        Connected = false;
        return Ca.sqlcode;
    }
    int Exec(const std::string& sql) {
        A.dbpp_execute_imm(&Ca, sql.c_str(), 2);
        return Ca.sqlcode;
    }
    int Commit() {
        A.dbpp_commit(&Ca, 0);
        return Ca.sqlcode;
    }
    int Rollback() {
        A.dbpp_rollback(&Ca, 0);
        return Ca.sqlcode;
    }
    // Code, Rows, State and Message all look at the one SQLCA, which the next library call
    // overwrites, so read them before making it.
    int Code() const { return Ca.sqlcode; }
    int Rows() const { return Ca.sqlerrd[2]; }
    std::string Message() {
        char buf[512];
        A.sqlerror_message(&Ca, buf, sizeof buf);
        return buf;
    }
    // The length is given explicitly, so no terminating zero is needed after the five characters.
    std::string State() const { return std::string(Ca.sqlstate, 5); }

    // Prepares into the given number (0 = any); answers the code, the number in `number`.
    int Prepare(const std::string& sql, std::int16_t& number) {
        // The number goes in and comes back through the pointer. With both SQLDA arguments null
        // nothing is described here; Query asks for the columns later through the cursor.
        A.dbpp_prepare_describe(&Ca, nullptr, "test", &number, sql.c_str(), nullptr, nullptr, 1, 0);
        return Ca.sqlcode;
    }
    int Drop(std::int16_t number) {
        A.dbpp_dropstmt(&Ca, nullptr, "test", &number);
        return Ca.sqlcode;
    }
    // Prepares, declares and opens `cursor` with the options; rowcount = sqlerrd[2] of the open.
    int OpenCursor(const std::string& cursor, const std::string& sql, std::uint32_t options, std::int16_t& number,
                   std::int32_t* rowcount = nullptr, SQLDA* in = nullptr) {
        // Stops at the first nonzero code, warnings included, before another call overwrites it.
        // When a later step fails the statement stays prepared, and the caller can still drop it
        // by its number.
        if (Prepare(sql, number) != 0) return Ca.sqlcode;
        A.dbpp_declare(&Ca, cursor.c_str(), nullptr, "test", &number, options);
        if (Ca.sqlcode != 0) return Ca.sqlcode;
        A.dbpp_open(&Ca, cursor.c_str(), nullptr, "test", &number, in, 0, 0, options);
        // Written even when the open failed, so look at the returned code first.
        if (rowcount) *rowcount = Ca.sqlerrd[2];
        return Ca.sqlcode;
    }

    // Every row of a query as text (NULL as nullopt), read in blocks of `block` rows.
    std::vector<Row> Query(const std::string& sql, int block = 25, std::uint32_t options = CUR_READONLY) {
        std::vector<Row> rows;
        std::int16_t number = 0;
        const std::string cursor = UniqueName("Q");
        if (OpenCursor(cursor, sql, options, number) != 0) {
            ADD_FAILURE() << "open failed " << Ca.sqlcode << " " << Message() << " for " << sql;
            return rows;
        }
        // A descriptor without variables is enough here: just the column count in sqld is wanted,
        // to size the real one.
        SQLDA* probe = A.alloc_sqlda(0);
        A.dbpp_describe_cursor(&Ca, cursor.c_str(), probe, SQL_DESCRIBE_OUTPUT);
        const int n = probe->sqld;
        A.free_sqlda(probe);
        SQLDA* da = A.alloc_sqlda(static_cast<std::uint32_t>(n * block));
        // One variable for each column of each row in the block. The product must fit the 16-bit
        // sqld: at 25 rows that allows 1310 columns.
        da->sqld = static_cast<std::int16_t>(n * block);
        // The sqldata pointers below point into these vectors, so they must not be resized before
        // the last fetch. A value has 4096 bytes including its terminator; longer text arrives cut
        // with a positive warning code, which the loop accepts.
        std::vector<std::vector<char>> buffers(static_cast<std::size_t>(n * block), std::vector<char>(4096));
        for (int i = 0; i < n * block; ++i) {
            da->sqlvar[i].sqltype = DT_STRING | DT_NULLABLE;
            da->sqlvar[i].sqllen = 4096;
            da->sqlvar[i].sqldata = buffers[static_cast<std::size_t>(i)].data();
        }
        for (bool first = true;; first = false) {
            // The first fetch goes to row 1; each later one starts one row after the block before
            // it.
            A.dbpp_fetch_array(&Ca, cursor.c_str(), first ? CUR_ABSOLUTE : CUR_RELATIVE, 1, da, 0, 0,
                               static_cast<std::uint16_t>(block));
            if (Ca.sqlcode == 100) break;
            if (Ca.sqlcode < 0) {
                ADD_FAILURE() << "fetch failed " << Ca.sqlcode << " " << Message();
                break;
            }
            for (int r = 0; r < Ca.sqlerrd[2]; ++r) {
                Row row;
                for (int c = 0; c < n; ++c) {
                    // Variables lie row by row: with 3 columns, row 2 column 1 is at 2 * 3 + 1 =
                    // 7.
                    const SQLVAR& v = da->sqlvar[r * n + c];
                    // Just a negative indicator means NULL; a positive one gives the full length
                    // of text that was cut.
                    if (*v.sqlind < 0) row.emplace_back(std::nullopt);
                    else row.emplace_back(std::string(static_cast<const char*>(v.sqldata)));
                }
                rows.push_back(std::move(row));
            }
            // A short block is the last one: 30 rows come as 25 and 5. With 50 rows both blocks
            // are full, and a third fetch ends the loop with code 100.
            if (Ca.sqlerrd[2] < block) break;
        }
        A.free_sqlda(da);
        // Closing and dropping overwrite the SQLCA, so Code() after Query no longer tells how the
        // fetch ended.
        A.dbpp_close(&Ca, cursor.c_str());
        Drop(number);
        return rows;
    }

    // The one value of a one-row, one-column query as text ("<null>" for NULL, "<none>" for no row).
    std::string Scalar(const std::string& sql) {
        auto rows = Query(sql, 1);
        if (rows.empty()) return "<none>";
        return rows[0].empty() || !rows[0][0] ? std::string("<null>") : *rows[0][0];
    }

    Library& Lib;
    const Api& A;
    SQLCA Ca;
    bool Connected = false;
};

// A database file created with the tool in a fresh directory, and a connection string for it.
struct TestDatabase {
    // GoogleTest's ASSERT macros cannot be used in a constructor, so the outcome is kept in Status
    // and the test asserts that it is 0.
    explicit TestDatabase(const std::string& password = "s3cret-Pw") : Password(password) {
        File = Dir.File("test.db");
        Server = UniqueName("srv");
        Status = CreateDatabase(File, Password);
    }
    std::string ConnectString(const std::string& extra = "") const {
        // DBA is the default user of CreateDatabase. The unique server name keeps concurrent tests
        // apart. Values go in as they are, so a semicolon in one would start a new parameter;
        // `extra` uses that form, as in "LOG=/tmp/x.log".
        return "UID=DBA;PWD=" + Password + ";ENG=" + Server + ";DBF=" + File + (extra.empty() ? "" : ";" + extra);
    }
    TempDir Dir;
    std::string Password;
    std::string File;
    std::string Server;
    int Status = -1;
};

} // namespace enginetest
