// Makes pictures of one file's pages on a thread of its own: the pages are
// listed when the file is opened, pictures are made as they are asked for,
// the newest request first. Opening another file drops what was asked of
// the last one and stops the picture in progress. Results reach the window
// through a mailbox under the loader's lock, as the page counter's do.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pagevane/thumbnail.h"

// A file's pages as the loader reads them; the engine's PageImages unless a
// test puts another in.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual pagevane::PageInfoList pages() const = 0;
    virtual pagevane::Thumbnail render(std::uint32_t page, const pagevane::ThumbnailOptions& options) = 0;
};

class ThumbnailLoader : public QObject {
    Q_OBJECT

public:
    // Opens a file for pictures; cancel stops its listing of pages.
    using OpenFunction =
        std::function<std::unique_ptr<PageSource>(const std::filesystem::path& path, const std::atomic<bool>* cancel)>;
    static OpenFunction engineSource();

    struct Picture {
        int page = 0;
        QImage image;  // upright as the page's orientation tag says; null on an error
        QString error;
    };

    // side: the longer side of each picture in pixels.
    explicit ThumbnailLoader(int side, OpenFunction open = engineSource(), QObject* parent = nullptr);
    ~ThumbnailLoader() override;
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Starts on another file (an empty path: none).
    void open(const QString& path);
    // Asks for a page's picture of the file last opened.
    void request(int page);

    // The page list of the file last opened, once, when it is read. Any thread.
    std::optional<pagevane::PageInfoList> takePages();
    // The pictures of the file last opened made since the last call. Any thread.
    std::vector<Picture> takePictures();

signals:
    // The page list or pictures wait; emitted on the loader's thread.
    void resultsWaiting();

private:
    void Run();
    void Post(std::unique_lock<std::mutex>& lock);

    const int m_side;
    const OpenFunction m_open;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_cancel{false};
    std::uint64_t m_generation = 0;  // the file last opened
    std::filesystem::path m_path;
    bool m_opening = false;  // m_path waits to be opened
    std::deque<int> m_requests;
    int m_rendering = -1;  // the page whose picture is being made
    std::optional<pagevane::PageInfoList> m_pages;
    std::vector<Picture> m_pictures;
    bool m_posted = false;  // a signal is on its way
    bool m_stop = false;
    std::thread m_thread;  // started by the first open
};

// The picture upright, as the orientation tag (1..8) says its rows stand.
QImage UprightImage(const pagevane::Thumbnail& picture);
