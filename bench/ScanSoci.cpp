// SOCI peer over its sqlite3 backend: a prepared statement with into() variables, fetched one row
// at a time (the common form) and 25 rows at a time into vectors (its bulk form, the same block
// size the engine's array fetch uses). Dates come back as std::tm, SOCI's native date.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

std::string ConnectString(const std::string& Path) {
    // SOCI's parameter parser takes quoted values, so a path with blanks stays one value.
    return "db=\"" + Path + "\" readonly=1";
}

std::int64_t TmKey(const std::tm& T) {
    return DateKey(T.tm_year + 1900, T.tm_mon + 1, T.tm_mday);
}

TScanResult SociRowScan(const std::string& Path) {
    soci::session sql(*soci::factory_sqlite3(), ConnectString(Path));
    int id = 0;
    long long big = 0;
    double amount = 0;
    std::string name;
    std::tm day{};
    soci::statement st = (sql.prepare << kForwardSQL, soci::into(id), soci::into(big), soci::into(amount),
                          soci::into(name), soci::into(day));
    st.execute();
    TScanResult out;
    while (st.fetch()) {
        out.Digest.AddRow(id, big, amount, TRowDigest::HashText(name), TmKey(day));
        ++out.Rows;
    }
    return out;
}

TScanResult SociBulkScan(const std::string& Path) {
    constexpr std::size_t kBlock = 25;
    soci::session sql(*soci::factory_sqlite3(), ConnectString(Path));
    std::vector<int> ids(kBlock);
    std::vector<long long> bigs(kBlock);
    std::vector<double> amounts(kBlock);
    std::vector<std::string> names(kBlock);
    std::vector<std::tm> days(kBlock);
    soci::statement st = (sql.prepare << kForwardSQL, soci::into(ids), soci::into(bigs), soci::into(amounts),
                          soci::into(names), soci::into(days));
    st.execute();
    TScanResult out;
    while (st.fetch()) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out.Digest.AddRow(ids[i], bigs[i], amounts[i], TRowDigest::HashText(names[i]), TmKey(days[i]));
            ++out.Rows;
        }
        // fetch shrinks the vectors to the rows it read; the next block needs the room again.
        ids.resize(kBlock);
        bigs.resize(kBlock);
        amounts.resize(kBlock);
        names.resize(kBlock);
        days.resize(kBlock);
    }
    return out;
}

} // namespace

void RegisterSociScans(TScanRegistry& Registry) {
    Registry.AddForward("SOCI sqlite3 (row into)", SociRowScan);
    Registry.AddForward("SOCI sqlite3 (bulk into, 25 rows)", SociBulkScan);
}

} // namespace orvan::bench
