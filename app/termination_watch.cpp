/*
 * Carries a signal from its handler into the Qt event loop through a socket pair. The handler
 * writes one byte to m_fds[0], the notifier on m_fds[1] wakes the UI thread, and OnSignalled reads
 * the byte and runs the callback there. g_writeFd has to be set before the handlers go in, and the
 * previous handlers are put back before it is cleared and the sockets are closed.
 */
#include "termination_watch.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
// A signal handler may only write to a descriptor: the one end of the pair.
volatile std::sig_atomic_t g_writeFd = -1;

}  // namespace

TerminationWatch::TerminationWatch(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), m_onTerminate(std::move(onTerminate))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0) {
        return;
    }
    g_writeFd = m_fds[0];
    m_notifier = new QSocketNotifier(m_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatch::OnSignalled);

    struct sigaction action = {};
    action.sa_handler = HandleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &action, &m_previous[i]);
    }
}

TerminationWatch::~TerminationWatch()
{
    // Without a socket pair no handler was installed, so m_previous holds nothing to restore.
    if (m_fds[0] < 0) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    g_writeFd = -1;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void TerminationWatch::HandleSignal(int)
{
    const char byte = 1;
    if (g_writeFd >= 0) {
        [[maybe_unused]] const auto written = ::write(g_writeFd, &byte, 1);
    }
}

void TerminationWatch::OnSignalled()
{
    char byte = 0;
    [[maybe_unused]] const auto got = ::read(m_fds[1], &byte, 1);
    m_onTerminate();
}
