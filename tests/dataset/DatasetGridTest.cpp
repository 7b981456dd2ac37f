// A grid over a dataset sees exactly what the framework's reference dataset (rows in memory) shows it
// over the same rows: the same data events, the same rows in its window and the same current record,
// step by step while it scrolls, edits, posts, cancels, inserts, deletes, locates and refreshes; over
// the statement test driver and over the engine through every client-library generation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "DsBackend.h"
#include "DsMemDriver.h"
#include "GridScript.h"
#include "MemDataSet.h"
#include "tests/support/CaseName.h"

using namespace orvan;
using namespace dstest;

namespace {

struct TGridCase {
    int BufferCount;
    int Rows;
    bool ForwardOnly;
};

void PrintTo(const TGridCase& C, std::ostream* Os) {
    *Os << "buffers_" << C.BufferCount << "_rows_" << C.Rows << (C.ForwardOnly ? "_forward_only" : "_scrollable");
}

// A backend and a grid over it.
using TGridOn = std::tuple<TBackend, TGridCase>;

class DatasetGrid : public ::testing::TestWithParam<TGridOn> {};
// Filtered grids scroll back to their first record: over forward-only cursors they only browse on.
class DatasetGridFiltered : public ::testing::TestWithParam<TGridOn> {};

// Table t of ID 1..Rows and NAME "row <ID>", and the dataset's query of it.
void GridTable(TBackendFixture& F, int Rows) {
    F.Table(IdNameRows(Rows));
    F.Query("select ID, NAME from t order by ID");
}

TEST_P(DatasetGrid, SeesWhatTheFrameworkSendsOverTheSameRows) {
    const auto& [B, C] = GetParam();
    test::TMemDataSet Ref;
    FillReference(Ref, C.Rows);
    TBackendFixture F(B);
    GridTable(F, C.Rows);
    F.SetForwardOnly(C.ForwardOnly);
    F.SetReadOnly(C.ForwardOnly);
    CompareGrids(Ref, F.DS(), C.BufferCount, C.ForwardOnly ? BrowseSteps() : ScrollSteps());
}

TEST_P(DatasetGridFiltered, AFilteredGridSeesWhatTheFrameworkSends) {
    const auto& [B, C] = GetParam();
    test::TMemDataSet Ref;
    FillReference(Ref, C.Rows);
    TBackendFixture F(B);
    GridTable(F, C.Rows);
    F.SetForwardOnly(C.ForwardOnly);
    F.SetReadOnly(C.ForwardOnly);
    FilterOutThirds(Ref);
    FilterOutThirds(F.DS());
    CompareGrids(Ref, F.DS(), C.BufferCount, C.ForwardOnly ? BrowseSteps() : ScrollSteps());
}

std::vector<TGridCase> GridCases() {
    std::vector<TGridCase> Cases;
    for (bool ForwardOnly : {false, true})
        for (int Rows : {0, 1, 40})
            for (int Buffers : {1, 5, 20})
                Cases.push_back({Buffers, Rows, ForwardOnly});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetGrid, ::testing::Combine(::testing::ValuesIn(AllBackends()), ::testing::ValuesIn(GridCases())),
                         orvan::test::PrintedCaseName());

std::vector<TGridCase> ScrollableCases() {
    std::vector<TGridCase> Cases;
    for (const TGridCase& C : GridCases())
        if (!C.ForwardOnly)
            Cases.push_back(C);
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetGridFiltered,
                         ::testing::Combine(::testing::ValuesIn(AllBackends()), ::testing::ValuesIn(GridCases())),
                         orvan::test::PrintedCaseName());

} // namespace

namespace {

// Persistent fields ID and NAME and a calculated field LABEL ("<NAME>/<2*ID>") on a dataset.
void AddFieldsWithLabel(TDataSet& DS) {
    auto* Id = new TIntegerField(&DS);
    Id->SetFieldName("ID");
    Id->SetDataSet(&DS);
    auto* Name = new TStringField(&DS);
    Name->SetFieldName("NAME");
    Name->SetSize(20);
    Name->SetDataSet(&DS);
    auto* Label = new TStringField(&DS);
    Label->SetFieldName("LABEL");
    Label->SetSize(30);
    Label->SetFieldKind(fkCalculated);
    Label->SetDataSet(&DS);
    DS.SetOnCalcFields([Id, Name, Label](TDataSet*) {
        Label->SetAsString(Name->AsString() + "/" + IntToStr(2 * Id->AsInteger()));
    });
}

class DatasetGridCalculated : public ::testing::TestWithParam<TGridOn> {};

TEST_P(DatasetGridCalculated, CalculatedFieldsShowAsTheFrameworkComputesThem) {
    const auto& [B, C] = GetParam();
    test::TMemDataSet Ref;
    FillReference(Ref, C.Rows);
    TBackendFixture F(B);
    GridTable(F, C.Rows);
    F.SetReadOnly(false);
    AddFieldsWithLabel(Ref);
    AddFieldsWithLabel(F.DS());
    std::vector<TStep> Steps = ScrollSteps();
    Steps.push_back({"Label of the current record",
                     [](TDataSet& D) {
                         if (!D.IsEmpty() && D.FieldByName("LABEL")->AsString() !=
                                                 D.FieldByName("NAME")->AsString() + "/" +
                                                     IntToStr(2 * D.FieldByName("ID")->AsInteger()))
                             throw Exception("wrong label " + D.FieldByName("LABEL")->AsString());
                     }});
    Steps.push_back({"Lookup of a label",
                     [](TDataSet& D) {
                         const Variant V = D.Lookup("ID", Variant(2), "LABEL");
                         if (!V.IsNull() && V.AsString() != "row 2/4")
                             throw Exception("lookup answered " + V.AsString());
                     }});
    CompareGrids(Ref, F.DS(), C.BufferCount, Steps);
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetGridCalculated,
                         ::testing::Combine(::testing::ValuesIn(AllBackends()), ::testing::ValuesIn(ScrollableCases())),
                         orvan::test::PrintedCaseName());

} // namespace
