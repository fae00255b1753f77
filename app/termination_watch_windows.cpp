// Windows sends no signals to a window program: the end of a session and a
// request to close come as window messages, which Qt turns into the usual
// close of the window (and the list is saved). Nothing to watch here.
#include "termination_watch.h"

#include <utility>

TerminationWatch::TerminationWatch(std::function<void()> onTerminate, QObject* parent)
    : QObject(parent), m_onTerminate(std::move(onTerminate))
{
}

TerminationWatch::~TerminationWatch() = default;

void TerminationWatch::HandleSignal(int) {}

void TerminationWatch::OnSignalled()
{
    m_onTerminate();
}
