// The names the tests and benchmarks used for the SQL Anywhere datasets before the datasets had their
// own unit: the real classes, with the two conveniences the tests call (the typed statement and
// setting the text in one step). Nothing here converts or queries anything of its own.
#pragma once

#include "asa/OrvanAsaDS.h"

namespace orvan::test {

class TAsaTestDataset : public TAsaDataset {
public:
    explicit TAsaTestDataset(TComponent* AOwner = nullptr) : TAsaDataset(AOwner) {}
    ~TAsaTestDataset() override {
        Destroying();
        Close();
    }
    TAsaSQL& Asa() { return AsaSQL(); }
    void SetText(const String& Text) { SQL().SetText(Text); }
};

class TAsaTestStoredProc : public TAsaStoredProc {
public:
    explicit TAsaTestStoredProc(TComponent* AOwner = nullptr) : TAsaStoredProc(AOwner) {}
    ~TAsaTestStoredProc() override {
        Destroying();
        Close();
    }
};

} // namespace orvan::test
