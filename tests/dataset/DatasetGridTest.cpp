// A grid over a dataset sees exactly what the framework's reference dataset (rows in memory) shows it
// over the same rows: the same data events, the same rows in its window and the same current record,
// step by step while it scrolls, edits, posts, cancels, inserts, deletes, locates and refreshes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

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

class DatasetGrid : public ::testing::TestWithParam<TGridCase> {};

TEST_P(DatasetGrid, SeesWhatTheFrameworkSendsOverTheSameRows) {
    const TGridCase C = GetParam();
    test::TMemDataSet Ref;
    FillReference(Ref, C.Rows);
    TDsFixture F;
    F.Query("select id, name from t", IdNameRows(C.Rows));
    F.DS.Sql().UniDirectional = C.ForwardOnly;
    F.DS.SetReadOnly(C.ForwardOnly);
    CompareGrids(Ref, F.DS, C.BufferCount, C.ForwardOnly ? BrowseSteps() : ScrollSteps());
}

std::vector<TGridCase> GridCases() {
    std::vector<TGridCase> Cases;
    for (bool ForwardOnly : {false, true})
        for (int Rows : {0, 1, 40})
            for (int Buffers : {1, 5, 20})
                Cases.push_back({Buffers, Rows, ForwardOnly});
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Windows, DatasetGrid, ::testing::ValuesIn(GridCases()), orvan::test::PrintedCaseName());

} // namespace
