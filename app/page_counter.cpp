/*
 * Requests join a locked queue that one thread, started on demand, drains in order of arrival.
 * Each count runs with the lock released, and its result goes into a mailbox that takeCounts
 * empties whole. The signal comes only when the mailbox turns from empty to filled, so a receiver
 * must take everything it finds.
 */
#include "page_counter.h"

#include "shell.h"

PageCounter::PageCounter(QObject* parent) : QObject(parent) {}

PageCounter::~PageCounter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        // Requests still waiting are dropped; a count already under way is finished before join
        // returns.
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PageCounter::request(quint64 id, const QString& path, CountFunction count)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back({id, ToFsPath(path), std::move(count)});
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { Run(); });
        }
    }
    m_wake.notify_one();
}

std::vector<PageCounter::Count> PageCounter::takeCounts()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_counts, {});
}

void PageCounter::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) {
            return;
        }
        const Request next = std::move(m_queue.front());
        m_queue.pop_front();
        // Counting may be slow: request and takeCounts must not wait for it.
        lock.unlock();
        std::optional<std::uint32_t> pages;
        try {
            pages = next.count(next.path);
        } catch (const std::exception&) {
            pages.reset();  // unreadable, as far as the list can tell
        }
        lock.lock();
        const bool wasEmpty = m_counts.empty();
        m_counts.push_back({next.id, pages});
        if (wasEmpty) {
            // A mailbox that was not empty already has a signal on its way.
            lock.unlock();
            emit countsWaiting();
            lock.lock();
        }
    }
}
