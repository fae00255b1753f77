// Windows sends a window program no signals. A polite request to close
// (taskkill without /f, the taskbar's Close window) arrives as a close of the
// window already; the end of the session arrives as WM_QUERYENDSESSION,
// which Qt passes on as commitDataRequest, and closes no window itself.
#include "termination_watch.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <utility>

TerminationWatch::TerminationWatch(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), m_onTerminate(std::move(onTerminate))
{
#if QT_CONFIG(sessionmanager)
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { OnSignalled(); });
    }
#endif
}

TerminationWatch::~TerminationWatch() = default;

void TerminationWatch::OnSignalled()
{
    m_onTerminate();
}
