// orvan_lockholder: a second process for named-mutex tests. Acquires the named mutex given as its
// argument, writes "held" (or "timeout") to stdout, and keeps the mutex until stdin reaches its end.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/rtl/Threads.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvan_lockholder NAME [TIMEOUT_MS]\n");
        return 2;
    }
    const unsigned Timeout = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 10000u;
    orvan::TNamedMutex Mutex(argv[1]);
    if (!Mutex.Acquire(Timeout)) {
        std::fputs("timeout\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char Buf[64];
    while (::read(STDIN_FILENO, Buf, sizeof Buf) > 0) {
    }
    Mutex.Release();
    return 0;
}
