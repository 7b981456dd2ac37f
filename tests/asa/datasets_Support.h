// Shared fixture of the SQL Anywhere dataset tests: a fresh database of the bundled engine with a DBA
// session on it, one-line statements and counts through that session, and datasets set up on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "asa/OrvanAsaDS.h"
#include "tests/asa/AsaTestSupport.h"

namespace dstest {

using namespace orvan;

class TDatasetTest : public ::testing::Test {
protected:
    void SetUp() override {
        File = Dir.File(asatest::UniqueName("asads") + ".db");
        ASSERT_EQ(asatest::CreateDatabase(File), 0);
        Session = Connect();
        ASSERT_TRUE(Session->Connected());
    }
    std::unique_ptr<TAsaSession> Connect() {
        auto S = asatest::NewDbaSession(File, stServer);
        S->Open();
        return S;
    }
    // Runs SQL on the session (or On); fails the test on an error.
    void Exec(const String& SQL, TAsaSession* On = nullptr) {
        const int Code = asatest::ExecImm(On ? *On : *Session, SQL);
        ASSERT_GE(Code, 0) << SQL;
    }
    long long Int(const String& SQL, TAsaSession* On = nullptr) {
        long long V = 0;
        EXPECT_GE(asatest::QueryInt(On ? *On : *Session, SQL, V), 0) << SQL;
        return V;
    }
    // The first column of the first row of SQL as text, read through a read-only dataset.
    String Text(const String& SQL) {
        TAsaDataset DS;
        DS.SetSession(Session.get());
        DS.SQL().SetText(SQL);
        DS.Open();
        return DS.Eof()                          ? String("<no row>")
               : DS.Fields().Fields(0)->IsNull() ? String("<null>")
                                                 : DS.Fields().Fields(0)->AsString();
    }
    std::unique_ptr<TAsaDataset> Dataset(const String& SQL, bool ReadOnly = true, TAsaSession* On = nullptr) {
        auto DS = std::make_unique<TAsaDataset>();
        DS->SetSession(On ? On : Session.get());
        DS->SetReadOnly(ReadOnly);
        DS->SQL().SetText(SQL);
        return DS;
    }

    asatest::TTempDir Dir;
    String File;
    std::unique_ptr<TAsaSession> Session;
};

// The message of what Fn raises ("" when nothing is raised).
template <class F> std::string MessageOf(F&& Fn) {
    try {
        Fn();
    } catch (const Exception& E) {
        return E.Message();
    }
    return std::string();
}

} // namespace dstest
