// Alert hubs: in-process queues under one mutex and condition variable per database file, and the
// two tables through which processes reach each other's subscribers.
#include "engine/catalog/Catalog.h"
#include "engine/alerts/AlertHub.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "engine/server/Locate.h"
#include "engine/server/Registry.h"

namespace asaengine::alerts {
namespace {

// The condition variable wakes only threads of this process. Messages and stop flags from other
// processes arrive through the table alone, so this interval limits how late they are noticed.
constexpr std::chrono::milliseconds kPoll{25}; // how often a waiting receive looks at the table
constexpr std::size_t kMaxSubscribers = 10000;

// AUTOINCREMENT never hands out a handle again, so a stale handle cannot reach a later subscriber,
// and seq gives the order of delivery. The pair pid and pstart identifies a process even after the
// system has reused its pid.
constexpr const char* kTables = R"SQL(
CREATE TABLE IF NOT EXISTS sa_alert_subscriber(
    handle INTEGER PRIMARY KEY AUTOINCREMENT,
    names TEXT NOT NULL,
    pid INTEGER NOT NULL,
    pstart INTEGER NOT NULL,
    stop INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS sa_alert_message(
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    handle INTEGER NOT NULL,
    msg_name TEXT,
    msg TEXT,
    msg_param INTEGER);
)SQL";

// Splits at semicolons, trims spaces and drops empty parts: "a; b ;;" gives "a" and "b".
std::vector<std::string> SplitNames(std::string_view list) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // The bound includes list.size() so that the last part, which has no semicolon after it, is
    // handled like the others. There end equals the size, and i then steps past it and ends the
    // loop.
    while (i <= list.size()) {
        const std::size_t end = std::min(list.find(';', i), list.size());
        std::string_view part = list.substr(i, end - i);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        if (!part.empty()) out.emplace_back(part);
        i = end + 1;
    }
    return out;
}

bool Matches(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return server::SameName(n, name); });
}

// A prepared statement of the hub's connection.
struct Q {
    // A failed prepare leaves st null. Step then answers SQLITE_ERROR, so callers need to check
    // only the result of the step.
    Q(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Q() { sqlite3_finalize(st); }
    // A copy would finalize the same statement twice.
    Q(const Q&) = delete;
    Q& operator=(const Q&) = delete;
    Q& Int(int i, std::int64_t v) {
        sqlite3_bind_int64(st, i, v);
        return *this;
    }
    Q& Text(int i, std::string_view t) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
        sqlite3_bind_text(st, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return st ? sqlite3_step(st) : SQLITE_ERROR; }
    std::string Col(int c) const {
        // The text is asked for before its byte count, because the first call may convert the
        // value and so change its length. A NULL column becomes an empty string.
        const auto* p = sqlite3_column_text(st, c);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                 : std::string();
    }
    sqlite3_stmt* st = nullptr;
};

// A subscriber of this process. Owner is only compared, never dereferenced, and serves as the
// proof that a handle belongs to the caller. Queue takes messages sent within this process; those
// of other processes wait in the table.
struct Subscriber {
    const void* Owner = nullptr;
    std::vector<std::string> Names;
    std::deque<Message> Queue;
    bool StopRequested = false;
};

} // namespace

struct Hub::Impl {
    std::string File;
    // Guards Subs, Db and Ready. The connection is opened without SQLite's own mutex, so it too
    // may be used only while this lock is held.
    std::mutex Lock;
    std::condition_variable Wake;
    std::map<std::int64_t, Subscriber> Subs;
    sqlite3* Db = nullptr;
    bool Ready = false;
    long Pid = ::getpid();
    unsigned long long Start = server::ProcessStartTime(::getpid());

    // The hub's connection and tables; false when they cannot be reached. They live in the
    // database's companion file "<file>-alerts" (made on first use, beside the -wal and -shm
    // files), so that an alert never waits for the write lock of a transaction in the database.
    bool Open() {
        // Ready is set only after every step below has succeeded. If creating the tables fails,
        // the next call tries again on the connection already opened.
        if (Ready) return true;
        const std::string path = File + "-alerts";
        if (!Db && sqlite3_open_v2(path.c_str(), &Db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr) != SQLITE_OK) {
            // SQLite may hand back a connection even when opening fails, and that has to be closed
            // before the pointer is reset.
            sqlite3_close_v2(Db);
            Db = nullptr;
            return false;
        }
        catalog::NoQuotedStrings(Db);
        sqlite3_busy_timeout(Db, 5000);
        if (sqlite3_exec(Db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(Db, kTables, nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        Ready = true;
        return true;
    }

    // Subscribers of processes that have ended are removed with their messages.
    void Purge() {
        // The dead handles are collected first and deleted once the inner block has finalized its
        // SELECT, so no rows are removed from under a running query.
        std::vector<std::int64_t> dead;
        {
            Q q(Db, "SELECT handle, pid, pstart FROM sa_alert_subscriber WHERE pid <> ?1");
            q.Int(1, Pid);
            while (q.Step() == SQLITE_ROW)
                if (!server::ProcessAlive(static_cast<long>(sqlite3_column_int64(q.st, 1)),
                                          static_cast<unsigned long long>(sqlite3_column_int64(q.st, 2))))
                    dead.push_back(sqlite3_column_int64(q.st, 0));
        }
        for (std::int64_t h : dead)
            DropRows(h);
    }

    void DropRows(std::int64_t handle) {
        // Messages go first: if the second statement does not run, the subscriber row remains and
        // a later Purge can still find it and repeat the clean-up.
        Q(Db, "DELETE FROM sa_alert_message WHERE handle = ?1").Int(1, handle).Step();
        Q(Db, "DELETE FROM sa_alert_subscriber WHERE handle = ?1").Int(1, handle).Step();
    }

    // A message for this subscriber from another process, taken off the table. 1 taken, 0 none.
    int TakeFromTable(std::int64_t handle, Message& out, bool& stop) {
        stop = false;
        {
            Q s(Db, "SELECT stop FROM sa_alert_subscriber WHERE handle = ?1");
            s.Int(1, handle);
            // A stop request comes before waiting messages and is used up by this look: the flag
            // is cleared, the messages stay, and the caller learns of it through stop while the
            // result is 0.
            if (s.Step() == SQLITE_ROW && sqlite3_column_int(s.st, 0) != 0) {
                stop = true;
                Q(Db, "UPDATE sa_alert_subscriber SET stop = 0 WHERE handle = ?1").Int(1, handle).Step();
                return 0;
            }
        }
        Q q(Db, "SELECT seq, msg_name, msg, msg_param FROM sa_alert_message WHERE handle = ?1 ORDER BY seq "
                "LIMIT 1");
        q.Int(1, handle);
        if (q.Step() != SQLITE_ROW) return 0;
        const std::int64_t seq = sqlite3_column_int64(q.st, 0);
        Message m{q.Col(1), q.Col(2), sqlite3_column_int64(q.st, 3)};
        // Taking it needs the write lock for a moment; a long transaction elsewhere only delays it.
        sqlite3_busy_timeout(Db, 20);
        // Exactly one deleted row proves that the message was still there. If another process
        // cleared it after the SELECT, the count is 0 and the message is not delivered.
        const bool taken =
            Q(Db, "DELETE FROM sa_alert_message WHERE seq = ?1").Int(1, seq).Step() == SQLITE_DONE &&
            sqlite3_changes(Db) == 1;
        sqlite3_busy_timeout(Db, 5000);
        if (!taken) return 0;
        out = std::move(m);
        return 1;
    }
};

Hub::Hub(std::string file) : F(std::make_unique<Impl>()) {
    F->File = std::move(file);
}

long Hub::Pid() const {
    return F->Pid;
}

Hub::~Hub() {
    std::lock_guard g(F->Lock);
    // In a forked child the pid differs from the recorded one, and neither the rows nor the
    // connection may be touched, as they belong to the parent.
    if (F->Db && F->Pid == ::getpid()) {
        for (auto& [h, s] : F->Subs)
            F->DropRows(h);
        sqlite3_close_v2(F->Db);
    }
}

std::shared_ptr<Hub> HubOf(const std::string& file) {
    // Never destroyed: a subscriber may still wait on its hub while the program ends.
    static auto* lock = new std::mutex;
    static auto* all = new std::map<std::string, std::shared_ptr<Hub>>;
    auto& hubs = *all;
    std::lock_guard g(*lock);
    // The first request for a file creates an empty entry here, which is filled below.
    auto& h = hubs[file];
    if (h && h->Pid() != ::getpid()) {
        // A forked child inherits its parent's hubs: their subscribers and SQLite connection are
        // the parent's, so the child starts afresh and never touches (nor closes) them.
        static auto* inherited = new std::vector<std::shared_ptr<Hub>>;
        // The move leaves h empty, so the line below makes a new hub for the child. Keeping the
        // old pointer in this vector prevents its destructor from running.
        inherited->push_back(std::move(h));
    }
    if (!h) h = std::make_shared<Hub>(file);
    return h;
}

std::int64_t Hub::Subscribe(const void* owner, std::string_view names) {
    std::lock_guard g(F->Lock);
    if (!F->Open()) return -10;
    // The limit applies to the subscribers of this process on this file; those of other processes
    // are not counted.
    if (F->Subs.size() >= kMaxSubscribers) return -7;
    F->Purge();
    Q q(F->Db, "INSERT INTO sa_alert_subscriber(names, pid, pstart) VALUES(?1, ?2, ?3)");
    q.Text(1, names).Int(2, F->Pid).Int(3, static_cast<std::int64_t>(F->Start));
    if (q.Step() != SQLITE_DONE) return -10;
    // Read while the lock is still held, so no other insert on this connection can come between.
    // The same number serves as the key in Subs and in the table.
    const std::int64_t handle = sqlite3_last_insert_rowid(F->Db);
    Subscriber s;
    s.Owner = owner;
    s.Names = SplitNames(names);
    F->Subs.emplace(handle, std::move(s));
    return handle;
}

// Each round looks at the stop flag, the own queue, the table and the caller's stopped function,
// and only then at the time limit. A timeout of 0 waits without end; a negative one still gets one
// full look before -5.
int Hub::Receive(const void* owner, std::int64_t handle, std::int64_t timeout_ms,
                 const std::function<int()>& stopped, Message& out) {
    using clock = std::chrono::steady_clock;
    const bool forever = timeout_ms == 0;
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(0, timeout_ms));
    std::unique_lock g(F->Lock);
    for (;;) {
        // Looked up anew in each round, because the lock is released during the wait and the
        // callback, and the subscriber may have been removed meanwhile. The result is then -1.
        auto it = F->Subs.find(handle);
        if (it == F->Subs.end() || it->second.Owner != owner) return -1;
        Subscriber& s = it->second;
        if (s.StopRequested) {
            s.StopRequested = false;
            return -2;
        }
        if (!s.Queue.empty()) {
            out = std::move(s.Queue.front());
            s.Queue.pop_front();
            return 0;
        }
        bool stop = false;
        // If the companion file cannot be opened, the table is skipped and messages from this
        // process still arrive.
        if (F->Open() && F->TakeFromTable(handle, out, stop) == 1) return 0;
        if (stop) return -2;
        if (stopped) {
            // The callback runs without the lock, so it may take time or call the hub itself. A
            // wake-up sent meanwhile is missed, but the next round finds the message after at most
            // 25 ms.
            g.unlock();
            const int code = stopped();
            g.lock();
            if (code != 0) return code;
        }
        const auto now = clock::now();
        if (!forever && now >= deadline) return -5;
        // With 60 ms to wait and no wake-up, the rounds sleep about 25, 25 and 10 ms, so the last
        // one does not overrun the deadline by a full interval.
        const auto wait = forever ? kPoll : std::min<clock::duration>(kPoll, deadline - now);
        F->Wake.wait_for(g, wait);
    }
}

int Hub::Send(const Message& m) {
    std::lock_guard g(F->Lock);
    int delivered = 0;
    // Each matching subscriber gets its own copy, so one taking the message does not take it from
    // another.
    for (auto& [h, s] : F->Subs)
        if (Matches(s.Names, m.Name)) {
            s.Queue.push_back(m);
            ++delivered;
        }
    if (F->Open()) {
        // Ended processes are removed before the targets are chosen; otherwise messages would be
        // stored for them and counted as delivered.
        F->Purge();
        std::vector<std::int64_t> targets;
        {
            Q q(F->Db, "SELECT handle, names FROM sa_alert_subscriber WHERE pid <> ?1");
            q.Int(1, F->Pid);
            while (q.Step() == SQLITE_ROW)
                if (Matches(SplitNames(q.Col(1)), m.Name)) targets.push_back(sqlite3_column_int64(q.st, 0));
        }
        for (std::int64_t h : targets) {
            Q ins(F->Db,
                  "INSERT INTO sa_alert_message(handle, msg_name, msg, msg_param) VALUES(?1, ?2, ?3, ?4)");
            ins.Int(1, h).Text(2, m.Name).Text(3, m.Text).Int(4, m.Param);
            if (ins.Step() != SQLITE_DONE) return -10;
            ++delivered;
        }
    }
    // No subscriber in any process matched the name. This is reported as -6, and the message is
    // not kept for later subscribers.
    if (delivered == 0) return -6;
    // The waiting receivers share one condition variable, so all are woken, and each checks
    // whether there is something for its own handle.
    F->Wake.notify_all();
    return 0;
}

int Hub::Clear(std::string_view name) {
    std::lock_guard g(F->Lock);
    std::size_t removed = 0;
    for (auto& [h, s] : F->Subs) {
        const auto before = s.Queue.size();
        s.Queue.erase(std::remove_if(s.Queue.begin(), s.Queue.end(),
                                     [&](const Message& m) { return server::SameName(m.Name, name); }),
                      s.Queue.end());
        // Counts what was removed across the queues of this process; together with the rows
        // deleted below it decides between 0 and -4, which means there was nothing to clear.
        removed += before - s.Queue.size();
    }
    if (F->Open()) {
        Q(F->Db, "DELETE FROM sa_alert_message WHERE msg_name = ?1 COLLATE NOCASE").Text(1, name).Step();
        removed += static_cast<std::size_t>(sqlite3_changes(F->Db));
    }
    return removed > 0 ? 0 : -4;
}

int Hub::Stop(std::int64_t handle) {
    std::lock_guard g(F->Lock);
    // No owner is asked for, so a different part of the program can end someone's wait. Messages
    // already queued stay, as Receive checks the flag before the queue.
    if (auto it = F->Subs.find(handle); it != F->Subs.end()) {
        it->second.StopRequested = true;
        F->Wake.notify_all();
        return 0;
    }
    // A subscriber of another process sees the flag at its next look at the table.
    if (!F->Open()) return -10;
    Q(F->Db, "UPDATE sa_alert_subscriber SET stop = 1 WHERE handle = ?1").Int(1, handle).Step();
    // No changed row means that the handle is unknown to every process, hence -1.
    return sqlite3_changes(F->Db) > 0 ? 0 : -1;
}

int Hub::Unsubscribe(const void* owner, std::int64_t handle) {
    std::lock_guard g(F->Lock);
    auto it = F->Subs.find(handle);
    if (it == F->Subs.end() || it->second.Owner != owner) return -1;
    F->Subs.erase(it);
    if (F->Open()) F->DropRows(handle);
    // A thread still waiting on this handle wakes, no longer finds it and returns -1.
    F->Wake.notify_all();
    return 0;
}

void Hub::Forget(const void* owner) {
    std::lock_guard g(F->Lock);
    for (auto it = F->Subs.begin(); it != F->Subs.end();) {
        if (it->second.Owner != owner) {
            ++it;
            continue;
        }
        // The rows must go before the erase below, which invalidates the iterator that supplies
        // the handle. Erase then returns the next subscriber, so the loop goes on without skipping
        // one.
        if (F->Open()) F->DropRows(it->first);
        it = F->Subs.erase(it);
    }
    F->Wake.notify_all();
}

} // namespace asaengine::alerts
