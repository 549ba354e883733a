/*
 * Records the first SIGINT or SIGTERM in a flag that stopSignal returns, and on a second one
 * restores the default action and raises it again so the process dies of that signal.
 */
#include "app/Signals.h"

#include <csignal>

namespace {
volatile std::sig_atomic_t requested = 0;

void onSignal(int signo) {
    if (requested != 0) {
        // Second request: die of the signal, now.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }
    requested = signo;
}
}  // namespace

void installStopSignals(bool restartCalls) {
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes an interrupted system call resume; with 0 it fails with EINTR instead, so a
    // waiting caller can check stopSignal.
    action.sa_flags = restartCalls ? SA_RESTART : 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stopSignal() { return requested; }
