// Fault injection under the engine: a SQLite VFS over the default one that counts the writes,
// syncs and reads of every file SQLite opens in this process and fails a chosen one of them, or
// reports a full disk. Registered as the default VFS, it reaches the connections of the engine
// libraries this process loads (they share the process's SQLite library), with no hook in the
// engine. Disarmed, it only passes every call on.
#pragma once

namespace enginetest::fault {

// ReadLock never fails: it counts the shared locks on the WAL's read marks, one for each read
// transaction a connection begins (armed with n = 0).
enum class Kind { Write, Sync, Read, DiskFull, ReadLock };

const char* KindName(Kind kind);

// Registers the shim as the default VFS (once per process). Connections opened from then on use
// it; it stays registered, disarmed between tests.
void Install();
// Makes the n-th operation of `kind` from now on fail (n >= 1): a write with SQLITE_IOERR_WRITE,
// a sync with SQLITE_IOERR_FSYNC, a read with SQLITE_IOERR_READ, and for DiskFull every write
// from the n-th on with SQLITE_FULL (the disk stays full until Disarm). Resets the count.
void Arm(Kind kind, int n);
void Disarm();
// Operations of the armed kind counted since Arm, and whether the fault was injected.
int Count();
bool Fired();

} // namespace enginetest::fault
