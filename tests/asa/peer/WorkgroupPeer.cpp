// A second process for the workgroup tests: it either connects a TAsaSession in workgroup mode to the
// database the test names (racing the test for the same server), or holds the machine-wide connection
// mutex for a while. The password comes through the environment, never the command line.
//
//   asa_workgroup_peer connect <library dir> <library file> <database file> <user> <hold ms>
//   asa_workgroup_peer hold-mutex <hold ms>
//
// Prints one line per step ("connected", "held", "error <code> <text>") and exits 0 on success.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "asa/OrvanAsa.h"
#include "platform/rtl/Threads.h"

using namespace orvan;

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "hold-mutex") {
        TNamedMutex Mutex(AsaConnectionTimingMutexName);
        if (!Mutex.Acquire(INFINITE)) {
            std::printf("error 0 mutex\n");
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(static_cast<unsigned>(std::atoi(argv[2])));
        Mutex.Release();
        return 0;
    }
    if (argc >= 7 && std::string(argv[1]) == "connect") {
        TAsaSession Session(nullptr);
        Session.SetLibraryPath(argv[2]);
        Session.SetLibraryFile(argv[3]);
        Session.SetLoginDatabase(argv[4]);
        Session.SetLoginUser(argv[5]);
        const char* Password = std::getenv("ASA_PEER_PASSWORD");
        Session.SetLoginPassword(Password ? Password : "");
        Session.SetServerType(stWorkgroup);
        try {
            Session.Open();
        } catch (const EOrvanException& E) {
            std::printf("error %d %s\n", E.ErrorCode(), E.Message().c_str());
            return 1;
        }
        String Name;
        (void)Session.GetConnectionInfo(ciEngineName, Name);
        std::printf("connected %s\n", Name.c_str());
        std::fflush(stdout);
        Sleep(static_cast<unsigned>(std::atoi(argv[6])));
        Session.Close();
        return 0;
    }
    std::fprintf(stderr, "usage: asa_workgroup_peer connect|hold-mutex ...\n");
    return 2;
}
