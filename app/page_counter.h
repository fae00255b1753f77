// Counts the pages of listed files on a thread of its own, one file at a
// time, so that the list shows them without holding the window up. Counts
// reach the window through a mailbox, as the conversion job's lines do.
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

class PageCounter : public QObject {
    Q_OBJECT

public:
    // The pages of a file; none when it cannot be read.
    using CountFunction = std::function<std::optional<std::uint32_t>(const std::filesystem::path&)>;
    struct Count {
        quint64 id = 0;
        std::optional<std::uint32_t> pages;
    };

    explicit PageCounter(QObject* parent = nullptr);
    ~PageCounter() override;

    PageCounter(const PageCounter&) = delete;
    PageCounter& operator=(const PageCounter&) = delete;

    // Queues a row's file, to be counted by count; the result arrives later
    // under the row's id.
    void request(quint64 id, const QString& path, CountFunction count);
    // The counts made since the last call. Any thread.
    std::vector<Count> takeCounts();

signals:
    // Counts wait in takeCounts(); emitted on the counter's thread.
    void countsWaiting();

private:
    void Run();

    struct Request {
        quint64 id = 0;
        std::filesystem::path path;
        CountFunction count;
    };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_queue;
    std::vector<Count> m_counts;
    bool m_stop = false;
    std::thread m_thread;  // started with the first request
};
