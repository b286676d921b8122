#include "platform/StopSignals.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<int> gReceived{0};

// The stop signals are blocked in every thread and taken here, so no library's handler and no
// interrupted system call in a rendering thread ever sees them.
void WaitForStopSignals(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        int none = 0;
        if (!gReceived.compare_exchange_strong(none, signal) && signal == SIGINT) {
            // The second Ctrl-C: nothing more is finished, the process dies of the signal.
            ::signal(SIGINT, SIG_DFL);
            sigset_t interrupt;
            sigemptyset(&interrupt);
            sigaddset(&interrupt, SIGINT);
            pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
            raise(SIGINT);
        }
    }
}

}  // namespace

namespace StopSignals {

void Install() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads started from now on inherit the block.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForStopSignals, signals).detach();
}

int Received() { return gReceived.load(); }

int ExitCode() {
    const int signal = gReceived.load();
    return signal != 0 ? 128 + signal : 0;
}

}  // namespace StopSignals
