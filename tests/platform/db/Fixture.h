// Shared set-up of the dataset tests: a dataset of ID (integer) and NAME (string 20) with rows 1..N.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "MemDataSet.h"

namespace orvan::test {

inline std::unique_ptr<TMemDataSet> MakeRows(int Count, TComponent* Owner = nullptr) {
    auto DS = std::make_unique<TMemDataSet>(Owner);
    DS->Columns = {{"ID", ftInteger}, {"NAME", ftString, 20}};
    DS->Open();
    for (int I = 1; I <= Count; ++I)
        DS->AppendRecord({I, "row " + IntToStr(I)});
    DS->First();
    return DS;
}

// The ID of the current record, 0 when there is none.
inline int CurrentId(TDataSet& DS) {
    return DS.IsEmpty() ? 0 : DS.FieldByName("ID")->AsInteger();
}

} // namespace orvan::test
