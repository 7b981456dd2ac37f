// Registers the C++ peers this build found; a peer whose package was missing at configure time
// still gets its row in the table, marked with the package that would bring it in.
#include "BenchScan.h"

namespace orvan::bench {

#if ORVAN_BENCH_HAVE_QT
void RegisterQtScans(TScanRegistry& Registry);
#endif
#if ORVAN_BENCH_HAVE_SOCI
void RegisterSociScans(TScanRegistry& Registry);
#endif
#if ORVAN_BENCH_HAVE_POCO
void RegisterPocoScans(TScanRegistry& Registry);
#endif
#if ORVAN_BENCH_HAVE_SQLITECPP
void RegisterSQLiteCppScans(TScanRegistry& Registry);
#endif

void RegisterPeerScans(TScanRegistry& Registry) {
#if ORVAN_BENCH_HAVE_QT
    RegisterQtScans(Registry);
#else
    Registry.AddUnavailable("Qt SQL (QSqlQuery forward-only)", skForward,
                            "not installed (qt6-base-dev, libqt6sql6-sqlite)");
#endif
#if ORVAN_BENCH_HAVE_SOCI
    RegisterSociScans(Registry);
#else
    Registry.AddUnavailable("SOCI sqlite3", skForward, "not installed (libsoci-dev, libboost-dev)");
#endif
#if ORVAN_BENCH_HAVE_POCO
    RegisterPocoScans(Registry);
#else
    Registry.AddUnavailable("POCO Data SQLite", skForward, "not installed (libpoco-dev)");
#endif
#if ORVAN_BENCH_HAVE_SQLITECPP
    RegisterSQLiteCppScans(Registry);
#else
    Registry.AddUnavailable("SQLiteCpp", skForward, "not installed (libsqlitecpp-dev)");
#endif
}

} // namespace orvan::bench
