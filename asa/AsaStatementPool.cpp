// Statement numbers of a session: taken by prepares, freed by drops, reused in the order first used.
#include "asa/AsaStatementPool.h"

#include <algorithm>

#include "asa/AsaSession.h"

namespace orvan {

TAsaStatementPool::TAsaStatementPool(TAsaSession* AOwner, int InitMaxStatements) : FOwner(AOwner) {
    // The capacity is a bound the library gives, not a need: reserve a little and grow on demand.
    FItems.reserve(static_cast<std::size_t>(std::clamp(InitMaxStatements, 0, 64)));
}

TAsaStatementPool::~TAsaStatementPool() {
    Clear();
}

void TAsaStatementPool::Clear() {
    while (!FItems.empty())
        FItems.pop_back();
}

TAsaStatement* TAsaStatementPool::Find(int Number) const {
    for (const auto& Item : FItems)
        if (Item->Statement() == Number) return Item.get();
    return nullptr;
}

int TAsaStatementPool::Next() const {
    for (const auto& Item : FItems)
        if (!Item->Taken()) return Item->Statement();
    return 0;
}

void TAsaStatementPool::Use(int Number) {
    if (TAsaStatement* Item = Find(Number))
        Item->SetTaken(true);
    else if (FOwner && FOwner->sql_lib_version > 5)
        FItems.push_back(std::make_unique<TAsaStatement>(Number));
}

void TAsaStatementPool::Drop(int Number) {
    if (TAsaStatement* Item = Find(Number)) Item->SetTaken(false);
}

} // namespace orvan
