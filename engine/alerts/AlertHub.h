// The message exchange behind the alert procedures, one hub per database file in this process.
// Subscribers of this process wait on a condition variable and get messages sent in this process at
// once. Subscribers of other processes are listed in the table sa_alert_subscriber; messages for
// them go into sa_alert_message, which their receivers poll every 25 ms. Both tables live in the
// database's companion file "<database file>-alerts" and are written through the hub's own SQLite
// connection in autocommit mode, so alerts are delivered at once and never take part in (or wait for
// the write lock of) a transaction in the database.
// A message name matches a subscription entry without regard to case; a subscription by user is an
// entry holding the user's name. Result codes are those of the alert component: 0, -1 invalid
// handle, -2 cancelled (stopped), -4 nothing waiting, -5 time-out, -6 no subscribers, -7 no handles,
// -10 unspecified error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace asaengine::alerts {

struct Message {
    std::string Name;
    std::string Text;
    std::int64_t Param = 0;
};

class Hub;

// The hub of a database file (absolute path), made on first use.
std::shared_ptr<Hub> HubOf(const std::string& file);

// The operations, one per procedure. `owner` identifies the connection that subscribes (receive and
// unsubscribe are its alone). `stopped` is polled while a receive waits: true ends it with
// `stop_code` (the request was cancelled, or the connection dropped).
class Hub {
public:
    explicit Hub(std::string file);
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    std::int64_t Subscribe(const void* owner, std::string_view names); // handle >= 0, or a result code
    int Receive(const void* owner, std::int64_t handle, std::int64_t timeout_ms,
                const std::function<int()>& stopped, Message& out);
    int Send(const Message& m);
    int Clear(std::string_view name);
    int Stop(std::int64_t handle);
    int Unsubscribe(const void* owner, std::int64_t handle);
    // Ends every subscription of a connection that closes.
    void Forget(const void* owner);
    long Pid() const; // the process the hub belongs to

private:
    struct Impl;
    std::unique_ptr<Impl> F;
};

} // namespace asaengine::alerts
