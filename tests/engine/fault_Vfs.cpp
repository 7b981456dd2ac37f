// The fault-injecting VFS: every file method forwards to the file of the VFS that was the default
// before; xWrite, xSync and xRead first count and, when armed for that kind, fail.
#include "tests/engine/fault_Vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace enginetest::fault {
namespace {

// The fields are atomics because SQLite may do file work on whichever thread uses a connection,
// while the test arms and reads from its own. Arm writes them, Hit reads and advances them, and
// Count and Fired report them. `kind` holds the Kind enumerator as an int.
struct State {
    std::atomic<bool> armed{false};
    std::atomic<int> kind{0};
    std::atomic<int> n{0};
    std::atomic<int> count{0};
    std::atomic<bool> fired{false};
};
State g_state;
sqlite3_vfs* g_base = nullptr;

// Counts one operation of `kind`; answers whether this one fails.
bool Hit(Kind kind) {
    // An operation of another kind leaves the count alone, so the numbers run over the armed kind
    // only.
    if (!g_state.armed.load() || g_state.kind.load() != static_cast<int>(kind)) return false;
    // The value of the increment itself is kept, so two threads arriving together get different
    // numbers and cannot both be the n-th.
    const int k = ++g_state.count;
    // With n = 3, Write passes operations 1 and 2, fails 3 and passes 4 again, while DiskFull
    // fails 3, 4 and everything after. Since k starts at 1, n = 0 never matches the equality and
    // merely counts.
    const bool fail = kind == Kind::DiskFull ? k >= g_state.n.load() : k == g_state.n.load();
    if (fail) g_state.fired = true;
    return fail;
}

// The shim's file: the base VFS's file lives right behind it in the same allocation.
struct File {
    // Must stay the first member: SQLite holds a sqlite3_file pointer to this object, and Real
    // casts that pointer back to File.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

// Closes the base file only if it was opened. Nothing is freed, because the base file's memory is
// part of the block SQLite allocated for the shim's file.
int Close(sqlite3_file* f) {
    sqlite3_file* r = Real(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
// A failing read returns before the base file is touched, so `buf` is left as it was.
int Read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    if (Hit(Kind::Read)) return SQLITE_IOERR_READ;
    return Real(f)->pMethods->xRead(Real(f), buf, amount, offset);
}
int Write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    if (Hit(Kind::Write)) return SQLITE_IOERR_WRITE;
    // Only one kind is armed at a time, so of the two Hit calls at most one counts this write.
    // Either failure returns before any byte reaches the base file.
    if (Hit(Kind::DiskFull)) return SQLITE_FULL;
    return Real(f)->pMethods->xWrite(Real(f), buf, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (Hit(Kind::Sync)) return SQLITE_IOERR_FSYNC;
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    // Read marks are the shm locks 3 to 7; a read transaction holds one of them shared.
    const int rc = Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    // Tested after the base call, so a lock that was refused as busy is not counted. Releases
    // carry SQLITE_SHM_UNLOCK and fail the flags test. Hit's answer is dropped: the lock's own
    // result stands.
    if (rc == SQLITE_OK && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_SHARED) && offset >= 3 && offset <= 7)
        Hit(Kind::ReadLock);
    return rc;
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int remove) {
    return Real(f)->pMethods->xShmUnmap(Real(f), remove);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), offset, amount, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, p);
}

// Version 1 for base files of version 1 (no shared memory: SQLite then uses no WAL on them),
// version 3 otherwise.
const sqlite3_io_methods kMethods1 = {1,
                                      Close,
                                      Read,
                                      Write,
                                      Truncate,
                                      Sync,
                                      FileSize,
                                      Lock,
                                      Unlock,
                                      CheckReservedLock,
                                      FileControl,
                                      SectorSize,
                                      DeviceCharacteristics,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
// The entries are positional and must follow the member order of sqlite3_io_methods. Lock and
// Unlock share a signature, so swapping them would still compile.
const sqlite3_io_methods kMethods3 = {3,
                                      Close,
                                      Read,
                                      Write,
                                      Truncate,
                                      Sync,
                                      FileSize,
                                      Lock,
                                      Unlock,
                                      CheckReservedLock,
                                      FileControl,
                                      SectorSize,
                                      DeviceCharacteristics,
                                      ShmMap,
                                      ShmLock,
                                      ShmBarrier,
                                      ShmUnmap,
                                      Fetch,
                                      Unfetch};

// Rounds the size of File up to the strictest fundamental alignment, so the base VFS's file starts
// properly aligned. With an alignment of 16, a size of 16 stays 16 and a size of 24 gives 39 / 16
// * 16 = 32.
constexpr std::size_t kRealOffset =
    (sizeof(File) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* out_flags) {
    auto* shim = reinterpret_cast<File*>(f);
    auto* base = static_cast<sqlite3_vfs*>(vfs->pAppData);
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kRealOffset);
    // Cleared first so that, after a failed open, a non-null value can only come from the base's
    // xOpen.
    shim->real->pMethods = nullptr;
    const int rc = base->xOpen(base, name, shim->real, flags, out_flags);
    if (rc != SQLITE_OK) {
        // SQLite calls xClose even after a failed open if pMethods is set. The shim does that here
        // for the base file, then clears its own pMethods so that SQLite does not close it again.
        if (shim->real->pMethods) shim->real->pMethods->xClose(shim->real);
        f->pMethods = nullptr;
        return rc;
    }
    // kMethods3 forwards xFetch and xUnfetch, which exist only from version 3 on, so a base file
    // below that gets kMethods1.
    f->pMethods = shim->real->pMethods->iVersion >= 3 ? &kMethods3 : &kMethods1;
    return SQLITE_OK;
}

// Each call hands the base its own sqlite3_vfs, not the shim's, because a VFS finds its private
// data through that pointer.
#define FAULT_BASE(vfs) static_cast<sqlite3_vfs*>((vfs)->pAppData)
int Delete(sqlite3_vfs* v, const char* name, int sync) {
    return FAULT_BASE(v)->xDelete(FAULT_BASE(v), name, sync);
}
int Access(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return FAULT_BASE(v)->xAccess(FAULT_BASE(v), name, flags, out);
}
int FullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
    return FAULT_BASE(v)->xFullPathname(FAULT_BASE(v), name, n, out);
}
void* DlOpen(sqlite3_vfs* v, const char* name) {
    return FAULT_BASE(v)->xDlOpen(FAULT_BASE(v), name);
}
void DlError(sqlite3_vfs* v, int n, char* out) {
    FAULT_BASE(v)->xDlError(FAULT_BASE(v), n, out);
}
void (*DlSym(sqlite3_vfs* v, void* h, const char* sym))(void) {
    return FAULT_BASE(v)->xDlSym(FAULT_BASE(v), h, sym);
}
void DlClose(sqlite3_vfs* v, void* h) {
    FAULT_BASE(v)->xDlClose(FAULT_BASE(v), h);
}
int Randomness(sqlite3_vfs* v, int n, char* out) {
    return FAULT_BASE(v)->xRandomness(FAULT_BASE(v), n, out);
}
int Sleep(sqlite3_vfs* v, int us) {
    return FAULT_BASE(v)->xSleep(FAULT_BASE(v), us);
}
int CurrentTime(sqlite3_vfs* v, double* out) {
    return FAULT_BASE(v)->xCurrentTime(FAULT_BASE(v), out);
}
int GetLastError(sqlite3_vfs* v, int n, char* out) {
    return FAULT_BASE(v)->xGetLastError(FAULT_BASE(v), n, out);
}
// SQLite looks at this method only from iVersion 2 on, which Install declares; the base VFS must
// have it too.
int CurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
    return FAULT_BASE(v)->xCurrentTimeInt64(FAULT_BASE(v), out);
}
#undef FAULT_BASE

// Static because SQLite keeps the pointer and links the object into its VFS list. Members that
// Install does not set stay zero.
sqlite3_vfs g_vfs{};

} // namespace

// The test suite builds its case names from these, replacing spaces with underscores, so other
// punctuation would not suit them.
const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Write:
        return "write";
    case Kind::Sync:
        return "sync";
    case Kind::Read:
        return "read";
    case Kind::DiskFull:
        return "disk full";
    case Kind::ReadLock:
        return "read lock";
    }
    return "?";
}

void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come before the registration: afterwards the lookup would return the shim, which
        // would then forward to itself. call_once keeps that true although every test's SetUp
        // calls Install.
        g_base = sqlite3_vfs_find(nullptr);
        g_vfs.iVersion = 2; // no system-call overrides: the shim sits above them
        // SQLite allocates this many bytes per file: the shim's part up to kRealOffset, then the
        // base's file, where Open places it.
        g_vfs.szOsFile = static_cast<int>(kRealOffset) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = "orvan-fault";
        g_vfs.pAppData = g_base;
        g_vfs.xOpen = Open;
        g_vfs.xDelete = Delete;
        g_vfs.xAccess = Access;
        g_vfs.xFullPathname = FullPathname;
        g_vfs.xDlOpen = DlOpen;
        g_vfs.xDlError = DlError;
        g_vfs.xDlSym = DlSym;
        g_vfs.xDlClose = DlClose;
        g_vfs.xRandomness = Randomness;
        g_vfs.xSleep = Sleep;
        g_vfs.xCurrentTime = CurrentTime;
        g_vfs.xGetLastError = GetLastError;
        g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        // The 1 makes the shim the default, so connections that name no VFS go through it.
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

// `armed` goes off first and on last, so an operation that tests it in between is neither counted
// nor failed on half-changed settings.
void Arm(Kind kind, int n) {
    g_state.armed = false;
    g_state.kind = static_cast<int>(kind);
    g_state.n = n;
    g_state.count = 0;
    g_state.fired = false;
    g_state.armed = true;
}

// Leaves the count and `fired` standing: the test disarms first and asks Fired afterwards.
void Disarm() {
    g_state.armed = false;
}

int Count() {
    return g_state.count.load();
}

// False after a run armed with n >= 1 means fewer than n such operations took place, which is how
// the test loop knows it has passed the last failure point.
bool Fired() {
    return g_state.fired.load();
}

} // namespace enginetest::fault
