// The backends the shared dataset suites run over: the statement test driver of DsMemDriver.h, and
// the bundled engine through each client-library generation the components support. A suite
// parameterised by TBackend gets a fixture that makes table t, runs a dataset over a query of it
// and plays a second connection that changes and deletes its rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DsMemDriver.h"
#include "asa/OrvanAsaDS.h"

namespace dstest {

// The engine side's dataset class, in this one place.
using TEngineDataset = orvan::TAsaDataset;

// What a call raised, as the suites compare it: "<class> <message>" (with " #<code>" for the
// layer's own errors), or "(nothing raised)".
template <class F> std::string ErrorOf(F&& Fn) {
    try {
        Fn();
    } catch (const orvan::EOrvanDatasetError& E) {
        return "EOrvanDatasetError " + E.Message() + " #" + std::to_string(E.ErrorCode());
    } catch (const orvan::EDatabaseError& E) {
        return "EDatabaseError " + E.Message();
    } catch (const orvan::EOrvanException& E) {
        return "EOrvanException " + E.Message() + " #" + std::to_string(E.ErrorCode());
    }
    return "(nothing raised)";
}

struct TBackend {
    const char* Name;    // the case's name: "mem", "dblib17", ...
    const char* Library; // nullptr: the statement test driver; else the client library's file name
    int Generation;      // the library's generation; 0 for the driver
    bool Engine() const { return Library != nullptr; }
};
void PrintTo(const TBackend& B, std::ostream* Os);

// The statement test driver, then the engine at generations 17, 12, 7, 6 and 5.
std::vector<TBackend> AllBackends();
std::vector<TBackend> EngineBackends();
// The one value of a one-row query on the engine session, read through a statement of the session's
// own library (so that every generation can check what a table holds); raises when it does not run.
Variant EngineValue(orvan::TAsaSession& On, const String& SQL);
// For INSTANTIATE_TEST_SUITE_P: the backend's name.
struct BackendName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& Info) const {
        return Info.param.Name;
    }
};

// Table t, a dataset over a query of it on one connection and a second connection to the same data.
// Over the driver, the "table" is the result every text of the dataset answers with, and the second
// connection changes that result (every read copies a row afresh from it). Over the engine it is a
// table of a fresh database; the second connection is a session of its own on the same library.
// One test's thread uses it; the dataset lives as long as the fixture.
class TBackendFixture {
public:
    explicit TBackendFixture(const TBackend& B);
    ~TBackendFixture();
    TBackendFixture(const TBackendFixture&) = delete;
    TBackendFixture& operator=(const TBackendFixture&) = delete;

    const TBackend& Backend() const { return FBackend; }
    bool Engine() const { return FBackend.Engine(); }

    // Makes table t with the columns and rows of R (its first column the primary key unless Key is
    // false). Rows are expected in the order of the first column, as "order by" over it gives them.
    void Table(const TMemResult& R, bool Key = true);
    // Sets the dataset's text (the dataset must be closed).
    void Query(const String& Text);

    orvan::TOrvanDataset& DS();
    orvan::TOrvanSession& Session();
    bool ReadOnly();
    void SetReadOnly(bool Value);
    void SetForwardOnly(bool Value);
    void SetSyncInserts(bool Value);
    // A session of the backend's kind, not connected (the dataset's is Session()).
    std::unique_ptr<orvan::TOrvanSession> NewSession();
    // Another dataset on the same connection over Text, closed.
    std::unique_ptr<orvan::TOrvanDataset> NewDataset(const String& Text);

    // Over the engine, the second connection goes through this client library instead of the
    // dataset's (before its first use).
    void SetOtherLibrary(const String& LibraryFile);
    // The second connection: changes committed at once.
    void OtherUpdate(const Variant& Id, const String& Column, const Variant& Value);
    void OtherDelete(const Variant& Id);
    // The table's rows as the second connection reads them, in the order of the first column.
    std::vector<std::vector<Variant>> Stored();
    // One value of the row whose first column is Id (Null when there is no such row).
    Variant Stored(const Variant& Id, const String& Column);

    // The statement test driver's fixture (only over the driver).
    TDsFixture& Mem();

private:
    struct TEngine;
    TBackend FBackend;
    std::unique_ptr<TDsFixture> FMem;
    std::unique_ptr<TEngine> FEngine;
    TMemResult FTable;
    String FText; // the dataset's text as last set
};

} // namespace dstest
