// Turns the system's request to end the program into a call on the UI
// thread, so that it closes the window the usual way (and the list is saved)
// instead of ending the process on the spot: SIGTERM, SIGINT and SIGHUP on
// Linux, the end of the session on Windows.
#pragma once

#include <QObject>

#include <functional>

#ifndef _WIN32
#include <csignal>

class QSocketNotifier;
#endif

class TerminationWatch : public QObject {
    Q_OBJECT

public:
    explicit TerminationWatch(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TerminationWatch() override;

    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    void OnSignalled();

    std::function<void()> m_onTerminate;
#ifndef _WIN32
    static void HandleSignal(int signal);

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] = {};
#endif
};
