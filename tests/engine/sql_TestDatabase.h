// A fresh engine database for front-end and catalog tests: a SQLite file in its own temporary
// directory with the catalog created and the connection's functions attached; statements run
// through Translate and AfterStatement as the server runs them.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/catalog/Catalog.h"
#include "engine/sql/Translate.h"

namespace asaengine::testing {

class TestDatabase {
public:
    explicit TestDatabase(const std::string& dba = "DBA", const std::string& password = "s3cret-Pw") {
        char tmpl[] = "/tmp/engsql-test-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/test.db";
        if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "open";
        std::string err;
        int rc = catalog::CreateSchema(db_, dba, password, err);
        if (rc != 0) ADD_FAILURE() << "CreateSchema: " << rc << " " << err;
        if (catalog::AttachConnection(db_) != 0) ADD_FAILURE() << "AttachConnection";
    }
    ~TestDatabase() {
        sqlite3_close(db_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    sqlite3* db() const { return db_; }
    const std::string& path() const { return path_; }

    // Runs SQL Anywhere text; rows come back as "a|b|c" with NULL as "NULL". On failure the
    // result is one row "ERROR <code>: <message>".
    std::vector<std::string> Run(const std::string& text, const std::vector<std::string>& params = {},
                                 int user_id = catalog::DbaUserId) {
        sql::Translation t;
        std::string arg;
        int rc = sql::Translate(text, context, t, arg);
        if (rc != 0) return {"ERROR " + std::to_string(rc) + ": " + arg};
        last = t;
        std::vector<std::string> rows;
        if (int b = catalog::BeforeStatement(db_, t); b != 0) return {"ERROR " + std::to_string(b)};
        if (!t.sqlite_sql.empty()) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db_, t.sqlite_sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
                return {"ERROR sqlite: " + std::string(sqlite3_errmsg(db_)) + " in " + t.sqlite_sql};
            for (std::size_t i = 0; i < params.size(); ++i)
                sqlite3_bind_text(st, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
            int s;
            while ((s = sqlite3_step(st)) == SQLITE_ROW) {
                std::string row;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    if (c) row += '|';
                    const unsigned char* v = sqlite3_column_text(st, c);
                    row += v ? reinterpret_cast<const char*>(v) : "NULL";
                }
                rows.push_back(row);
            }
            std::string msg = sqlite3_errmsg(db_);
            sqlite3_finalize(st);
            if (s != SQLITE_DONE) return {"ERROR sqlite: " + msg + " in " + t.sqlite_sql};
        }
        std::string arg2;
        rc = catalog::AfterStatement(db_, t, user_id, &arg2);
        if (rc != 0) return {"ERROR " + std::to_string(rc) + ": " + arg2};
        return rows;
    }

    sql::Context context;
    sql::Translation last;

private:
    std::string dir_;
    std::string path_;
    sqlite3* db_ = nullptr;
};

} // namespace asaengine::testing
