// The scan registry and the one place that lists every source of scans.
#include "BenchScan.h"

#include <utility>

namespace orvan::bench {

void TScanRegistry::AddForward(std::string Name, TForwardScan Scan, bool Baseline) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skForward;
    e.Forward = std::move(Scan);
    e.Baseline = Baseline;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddRandom(std::string Name, TRandomScan Scan, bool Baseline, bool LimitedMoves) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = skRandom;
    e.Random = std::move(Scan);
    e.Baseline = Baseline;
    e.LimitedMoves = LimitedMoves;
    FEntries.push_back(std::move(e));
}

void TScanRegistry::AddUnavailable(std::string Name, TScanKind Kind, std::string Reason) {
    TScanEntry e;
    e.Name = std::move(Name);
    e.Kind = Kind;
    e.Unavailable = std::move(Reason);
    FEntries.push_back(std::move(e));
}

const TScanEntry* TScanRegistry::Baseline(TScanKind Kind) const {
    for (const TScanEntry& e : FEntries)
        if (e.Kind == Kind && e.Baseline) return &e;
    return nullptr;
}

void RegisterAllScans(TScanRegistry& Registry) {
    RegisterSqliteScans(Registry);
    // The bundled engine's block fetch and the component scan register here, between the
    // limit and the peers, once they exist.
    RegisterPeerScans(Registry);
}

} // namespace orvan::bench
