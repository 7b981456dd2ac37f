// POCO Data peer over its SQLite connector: a Statement with into() bindings stepped one row per
// execute with range(0, 1), the connector's documented way to walk a result; dates bind to
// Poco::Data::Date, its native date.
#include <Poco/Data/Date.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Types.h>

#include <string>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

TScanResult PocoForwardScan(const std::string& Path) {
    using namespace Poco::Data::Keywords;
    try {
        Poco::Data::SQLite::Connector::registerConnector();
        Poco::Data::Session session("SQLite", Path);
        int id = 0;
        Poco::Int64 big = 0;
        double amount = 0;
        std::string name;
        Poco::Data::Date day;
        Poco::Data::Statement select(session);
        select << kForwardSQL, into(id), into(big), into(amount), into(name), into(day), range(0, 1);
        TScanResult out;
        while (!select.done()) {
            if (select.execute() == 0) break;
            out.Digest.AddRow(id, big, amount, TRowDigest::HashText(name),
                              DateKey(day.year(), day.month(), day.day()));
            ++out.Rows;
        }
        return out;
    } catch (const Poco::Exception& e) {
        throw std::runtime_error("POCO: " + e.displayText());
    }
}

} // namespace

void RegisterPocoScans(TScanRegistry& Registry) {
    Registry.AddForward("POCO Data SQLite (range 0,1)", PocoForwardScan);
}

} // namespace orvan::bench
