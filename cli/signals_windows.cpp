// The stop handlers on Windows: Ctrl+C counts as SIGINT and Ctrl+Break, a
// closed console window, log-off and shut-down as SIGTERM, so that a stopped
// batch ends as it does on Linux (no partial PDF, exit 128 + the number).
#include "cli/signals.h"

#include <windows.h>

#include <csignal>

namespace pagevane::cli {
namespace {

std::atomic<bool> gStop{false};
std::atomic<int> gSignal{0};

// The console kills the process once this returns for the last three
// events; waiting gives the batch time to remove its temporary files (the
// process ends when main returns).
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event) {
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    gSignal.compare_exchange_strong(none, signal);
    gStop.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(kCloseGraceMs);
    return TRUE;
}

}  // namespace

const std::atomic<bool>& stopFlag() {
    return gStop;
}

void installStopHandlers() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// Windows has no SIGPIPE: a write to a closed pipe fails as an error.
void ignoreBrokenPipe() {}

void requestStop() {
    gStop.store(true);
}

int stopSignal() {
    return gSignal.load();
}

}  // namespace pagevane::cli
