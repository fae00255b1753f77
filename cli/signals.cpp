/*
 * Turns SIGINT and SIGTERM into a stop flag for running work to poll, and keeps the first signal's
 * number for the exit status. requestStop sets the same flag but no number, so stopSignal then
 * still gives 0.
 */
#include "cli/signals.h"

#include <csignal>

namespace pagevane::cli {
namespace {

// A handler may only touch lock-free atomics and sig_atomic_t.
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<bool> gStop{false};
volatile std::sig_atomic_t gSignal = 0;

void onStopSignal(int signal) {
    if (gSignal == 0) gSignal = signal;
    gStop.store(true);
}

void install(int signal) {
    struct sigaction previous {};
    // A signal the parent process had ignored, as nohup-style launchers do, stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

const std::atomic<bool>& stopFlag() {
    return gStop;
}

void installStopHandlers() {
    install(SIGINT);
    install(SIGTERM);
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void requestStop() {
    gStop.store(true);
}

int stopSignal() {
    return gSignal;
}

}  // namespace pagevane::cli
