// Test support for the host-type tests: an in-memory SQLite database, host variables with guard
// bytes around their data, and the round trip a client value takes through a table and back.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/abi/Structures.h"
#include "engine/types/HostTypes.h"

namespace typestest {

using namespace asaengine;
using namespace asaengine::types;

constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;

class MemoryDb {
public:
    MemoryDb() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    ~MemoryDb() { sqlite3_close_v2(db_); }
    MemoryDb(const MemoryDb&) = delete;
    MemoryDb& operator=(const MemoryDb&) = delete;

    void Exec(const std::string& sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "") << " in " << sql;
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        return s;
    }
    sqlite3* Handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// A variable whose data area is followed by guard bytes, so any write past its size shows.
class GuardedVar {
public:
    GuardedVar(std::int16_t sqltype, std::size_t data_size, std::uint16_t sqllen, bool with_indicator = true)
        : size_(data_size), storage_(data_size + kGuardBytes, kGuard) {
        std::memset(&var, 0, sizeof var);
        var.sqltype = sqltype;
        var.sqllen = sqllen;
        var.sqldata = storage_.data();
        var.sqlind = with_indicator ? &indicator : nullptr;
    }
    GuardedVar(const GuardedVar&) = delete;
    GuardedVar& operator=(const GuardedVar&) = delete;

    unsigned char* Data() { return storage_.data(); }
    std::string Bytes(std::size_t n) const {
        return std::string(reinterpret_cast<const char*>(storage_.data()), n);
    }
    bool GuardIntact() const {
        for (std::size_t k = size_; k < storage_.size(); ++k)
            if (storage_[k] != kGuard) return false;
        return true;
    }
    template <class T> T As() const {
        T v;
        std::memcpy(&v, storage_.data(), sizeof v);
        return v;
    }
    template <class T> void Set(const T& v) { std::memcpy(storage_.data(), &v, sizeof v); }
    void SetBytes(const std::string& b) { std::memcpy(storage_.data(), b.data(), b.size()); }
    void SetPrefixed(const std::string& b) {
        const auto len = static_cast<std::uint16_t>(b.size());
        std::memcpy(storage_.data(), &len, 2);
        std::memcpy(storage_.data() + 2, b.data(), b.size());
    }

    SQLVAR var;
    std::int16_t indicator = 0x5555;

private:
    std::size_t size_;
    std::vector<unsigned char> storage_;
};

// Inserts the input variable into a fresh one-column table declared `decl` (LoadHostVar +
// BindValue), reads it back (ViewColumn + the declared type SQLite reports) and stores it into
// `out`. Answers the code of the first step that failed, or StoreValue's.
inline int RoundTrip(const std::string& decl, const SQLVAR& in, SQLVAR& out) {
    MemoryDb db;
    db.Exec("CREATE TABLE t(c " + decl + ")");
    HostValue hv;
    if (int rc = LoadHostVar(in, hv); rc != 0) return rc;
    sqlite3_stmt* ins = db.Prepare("INSERT INTO t VALUES (?1)");
    int rc = BindValue(ins, 1, hv);
    if (rc == 0) {
        EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE);
    }
    sqlite3_finalize(ins);
    if (rc != 0) return rc;
    sqlite3_stmt* sel = db.Prepare("SELECT c FROM t");
    EXPECT_EQ(sqlite3_step(sel), SQLITE_ROW);
    const char* dt = sqlite3_column_decltype(sel, 0);
    const DeclaredType type = ParseDeclaredType(dt ? dt : "");
    rc = StoreValue(ViewColumn(sel, 0), type, out);
    sqlite3_finalize(sel);
    return rc;
}

} // namespace typestest
