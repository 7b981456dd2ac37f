// The engine's copy of the benchmark file. The engine keeps its catalog inside the database, so it
// cannot open the plain SQLite file the other scans read; its scans read a copy holding the same rows
// under a catalog that describes them. The copy is made once per data file and cached beside it like
// the file itself; every benchmark process then works on a private copy of it whose DBA password
// is made up by that process and lives only in its memory (the runs inherit it through fork).
#pragma once

#include <string>

namespace orvan::bench {

struct TEngineCopy {
    std::string File;             // the private copy this process connects to
    std::string User;             // its DBA user
    std::string Password;         // made up by this process; never print it
    std::string ConnectionString; // UID/PWD/DBF for it; holds the password, never print it
};

// Makes sure this process has its private engine copy of the benchmark file Path and answers it.
// The first call in a process may build the cached copy (from Path, with the engine's own tool and
// SQLite) and always copies it; later calls, also in forked children, answer at once. The harness
// calls it before the runs so that no run pays for it. Throws EScanUnavailable when the engine is
// not part of the build, std::runtime_error when the copy cannot be made.
const TEngineCopy& EnsureEngineCopy(const std::string& Path);

// The cached copy's file name for the benchmark file Path.
std::string CachedEngineCopyPath(const std::string& Path);

// Makes the cached copy of Path unless a current one exists (the rows of Path under an engine
// catalog) and answers its file name. EnsureEngineCopy starts with it.
std::string PrepareCachedEngineCopy(const std::string& Path);

} // namespace orvan::bench
