// SQLiteCpp peer: SQLite::Statement::executeStep with typed getColumn reads; text columns are
// copied into std::string (name) and read in place (day), as its users usually do.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "BenchData.h"
#include "BenchScan.h"

namespace orvan::bench {
namespace {

TScanResult SQLiteCppForwardScan(const std::string& Path) {
    try {
        SQLite::Database db(Path, SQLite::OPEN_READONLY);
        SQLite::Statement query(db, kForwardSQL);
        TScanResult out;
        while (query.executeStep()) {
            const int id = query.getColumn(0).getInt();
            const std::int64_t big = query.getColumn(1).getInt64();
            const double amount = query.getColumn(2).getDouble();
            const std::string name = query.getColumn(3).getString();
            const SQLite::Column day = query.getColumn(4);
            out.Digest.AddRow(id, big, amount, name,
                              std::string_view(day.getText(), static_cast<std::size_t>(day.getBytes())));
            ++out.Rows;
        }
        return out;
    } catch (const SQLite::Exception& e) {
        throw std::runtime_error(std::string("SQLiteCpp: ") + e.what());
    }
}

} // namespace

void RegisterSQLiteCppScans(TScanRegistry& Registry) {
    Registry.AddForward("SQLiteCpp (executeStep)", SQLiteCppForwardScan);
}

} // namespace orvan::bench
