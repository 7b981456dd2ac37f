// orvan-dbinit: creates a database file for the bundled engine, with its catalog and a DBA user
// whose password the caller chooses. Usage: orvan-dbinit -p <dba password> [-u <dba user>] file.db
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/server/CreateDatabase.h"
#ifdef ORVAN_WITH_ALERTS
#include "engine/alerts/Alerts.h"
#endif

namespace {

int Usage() {
    std::fprintf(stderr,
                 "Usage: orvan-dbinit -p <dba password> [-u <dba user>] <file.db>\n"
                 "Creates a database file with its catalog; the DBA user (default DBA) gets the password given.\n"
                 "The password may also come from the environment variable ORVAN_DBA_PASSWORD (-p -).\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string user = "DBA";
    std::string password;
    std::string file;
    bool have_password = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "-p" || a == "-u") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "-u") {
                user = v;
            } else {
                have_password = true;
                // "-p -" keeps the password off the command line (where other users could see it).
                if (v == "-") {
                    const char* env = std::getenv("ORVAN_DBA_PASSWORD");
                    if (!env) return Usage();
                    password = env;
                } else {
                    password = v;
                }
            }
        } else if (a == "-h" || a == "--help") {
            return Usage();
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "orvan-dbinit: unknown switch %s\n", a.c_str());
            return Usage();
        } else if (file.empty()) {
            file = a;
        } else {
            return Usage();
        }
    }
    if (file.empty() || !have_password || password.empty()) return Usage();
    std::string arg;
#ifdef ORVAN_WITH_ALERTS
    asaengine::alerts::RegisterProcedures();
#endif
    const int rc = asaengine::server::CreateDatabaseFile(file, user, password, arg);
    if (rc != 0) {
        std::fprintf(stderr, "orvan-dbinit: cannot create %s (SQLCODE %d: %s)\n", file.c_str(), rc, arg.c_str());
        return 1;
    }
    std::printf("Created database %s with DBA user %s\n", file.c_str(), user.c_str());
    return 0;
}
