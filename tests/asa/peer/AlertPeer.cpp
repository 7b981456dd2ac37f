// A second process for the alert tests: it connects to the database the test names, listens with a
// TAsaAlert and answers every message with one of its own, so that messages travel both ways
// between two processes on one database file. The password comes through the environment.
//
//   asa_alert_peer <library dir> <database file> <listen name> <reply name> <count>
//
// Prints "listening" once subscribed and "done <n>" after answering <count> messages; exits 0 then,
// 1 on a failure or when nothing more came for 20 seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asa/OrvanAlert.h"
#include "asa/OrvanAsa.h"
#include "platform/rtl/Threads.h"

using namespace orvan;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: asa_alert_peer <library dir> <database file> <listen> <reply> <count>\n");
        return 2;
    }
    const int Count = std::atoi(argv[5]);
    const std::string Reply = argv[4];
    TAsaSession Session(nullptr);
    Session.SetLibraryPath(argv[1]);
    Session.SetLibraryFile("dblib17.dll");
    Session.SetLoginDatabase(argv[2]);
    Session.SetLoginUser("DBA");
    const char* Password = std::getenv("ASA_PEER_PASSWORD");
    Session.SetLoginPassword(Password ? Password : "");
    Session.SetServerType(stServer);
    int Answered = 0;
    bool Failed = false;
    try {
        Session.Open();
        TAsaAlert Alert(nullptr);
        Alert.SetSession(&Session);
        Alert.SetMessageNames(argv[3]);
        Alert.SetOnReceive([&](TObject*, const String&, const String& Msg, std::int32_t Param) {
            try {
                Alert.Send(Reply, "echo " + Msg, Param);
                ++Answered;
            } catch (const EOrvanException& E) {
                std::printf("error %d %s\n", E.ErrorCode(), E.Message().c_str());
                Failed = true;
            }
        });
        Alert.Start();
        auto Last = std::chrono::steady_clock::now();
        bool Announced = false;
        int Seen = 0;
        while (Answered < Count && !Failed && Alert.IsWaiting()) {
            if (!Announced && Alert.AlertThread()->MsgHandle() > 0) {
                std::printf("listening\n");
                std::fflush(stdout);
                Announced = true;
            }
            CheckSynchronize(10);
            if (Answered != Seen) {
                Seen = Answered;
                Last = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - Last > std::chrono::seconds(20)) {
                std::printf("timeout\n");
                return 1;
            }
        }
        Alert.Stop();
    } catch (const EOrvanException& E) {
        std::printf("error %d %s\n", E.ErrorCode(), E.Message().c_str());
        return 1;
    }
    std::printf("done %d\n", Answered);
    std::fflush(stdout);
    return Failed ? 1 : 0;
}
