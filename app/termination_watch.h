// Turns SIGTERM, SIGINT and SIGHUP into a call on the UI thread, so that a
// session ending or a plain `kill` closes the window the usual way (and the
// list is saved) instead of ending the process on the spot.
#pragma once

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

class TerminationWatch : public QObject {
    Q_OBJECT

public:
    explicit TerminationWatch(std::function<void()> onTerminate, QObject* parent = nullptr);
    ~TerminationWatch() override;

    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    static void HandleSignal(int signal);
    void OnSignalled();

    std::function<void()> m_onTerminate;
    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
#ifndef _WIN32
    struct sigaction m_previous[3] = {};
#endif
};
