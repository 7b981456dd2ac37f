// The demo's alerts section (see DemoAlerts.h): a listener on the demo's session subscribes to one
// message name; a second session sends two messages of that name and one of another name; the main
// loop serves the listener's hand-over until both arrived, then the listener stops.
#include "examples/DemoAlerts.h"

#include <chrono>
#include <cstdio>

#include "asa/OrvanAlert.h"
#include "platform/rtl/Threads.h"

using namespace orvan;

bool RunAlertDemo(TAsaSession& Session) {
    std::printf("Alerts\n");
    TAsaSession Sender(nullptr);
    Sender.SetLibraryPath(Session.LibraryPath());
    Sender.SetLibraryFile(Session.LibraryFile());
    Sender.SetLoginDatabase(Session.LoginDatabase());
    Sender.SetLoginUser(Session.LoginUser());
    Sender.SetLoginPassword(Session.LoginPassword());
    Sender.SetServerType(Session.ServerType());
    int Received = 0;
    bool Stopped = false;
    try {
        Sender.Open();
        TAsaAlert Listener(nullptr);
        Listener.SetSession(&Session);
        Listener.SetMessageNames("demo_news");
        Listener.SetOnReceive([&](TObject*, const String& Name, const String& Msg, std::int32_t Param) {
            std::printf("  received %s: \"%s\" (%d)\n", Name.c_str(), Msg.c_str(), Param);
            ++Received;
        });
        Listener.SetOnStopped([&](TObject*) { Stopped = true; });
        Listener.Start();
        std::printf("  listening for %s on a connection of its own\n", Listener.SubscribingFor().c_str());
        // The listener subscribes on its own thread; serve the main thread until it has.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Listener.AlertThread() && Listener.AlertThread()->MsgHandle() <= 0 &&
               std::chrono::steady_clock::now() < Deadline)
            CheckSynchronize(10);
        TAsaAlert Sending(nullptr);
        Sending.SetSession(&Sender);
        Sending.Send("demo_news", "the demo table is ready", 1);
        Sending.Send("demo_news", "sent from a second session", 2);
        std::printf("  sent two messages from a second session\n");
        try {
            Sending.Send("nobody_listens", "lost?", 0);
        } catch (const EAsaAlertException& E) {
            std::printf("  a message nobody listens for is refused: %s (%d)\n", E.Message().c_str(),
                        E.ErrorCode());
        }
        while (Received < 2 && std::chrono::steady_clock::now() < Deadline)
            CheckSynchronize(10);
        Listener.Stop();
        while (!Stopped && std::chrono::steady_clock::now() < Deadline)
            CheckSynchronize(10);
        std::printf("  listener stopped\n");
        Sender.Close();
    } catch (const EOrvanException& E) {
        std::printf("  failed: %s\n", E.Message().c_str());
        return false;
    }
    return Received == 2 && Stopped;
}
