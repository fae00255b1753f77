/*
 * Runs one worker thread that lists a file's pages and then renders requested pages as upright
 * images. Callers change shared state under m_mutex and wake Run, which unlocks for the slow
 * reading and rendering and locks again to store the results. The number m_generation, raised by
 * each open, lets Run drop results of an earlier file, while m_cancel asks the work itself to end
 * early. Finished results lie in m_pages and m_pictures until they are taken.
 */
#include "thumbnail_loader.h"

#include <QTransform>

#include <utility>

#include "preview_limits.h"
#include "shell.h"

namespace {

class EngineSource : public PageSource {
public:
    EngineSource(const std::filesystem::path& path, const std::atomic<bool>* cancel) : m_images(path, cancel) {}
    pagevane::PageInfoList pages() const override { return m_images.pages(); }
    pagevane::Thumbnail render(std::uint32_t page, const pagevane::ThumbnailOptions& options) override
    {
        return m_images.render(page, options);
    }

private:
    pagevane::PageImages m_images;
};

}  // namespace

ThumbnailLoader::OpenFunction ThumbnailLoader::engineSource()
{
    return [](const std::filesystem::path& path, const std::atomic<bool>* cancel) -> std::unique_ptr<PageSource> {
        return std::make_unique<EngineSource>(path, cancel);
    };
}

ThumbnailLoader::ThumbnailLoader(int side, OpenFunction open, QObject* parent)
    : QObject(parent), m_side(side), m_open(std::move(open))
{
}

// m_stop is set under the lock so that Run cannot miss it between testing its condition and going
// to sleep. The join must end before the members go, since the page source is given a pointer to
// m_cancel.
ThumbnailLoader::~ThumbnailLoader()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void ThumbnailLoader::open(const QString& path)
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_generation;
        // Whatever the thread is doing belongs to the last file.
        m_cancel = true;
        m_path = path.isEmpty() ? std::filesystem::path() : ToFsPath(path);
        m_opening = true;  // an empty path closes the last file
        m_requests.clear();
        m_rendering = -1;
        m_pages.reset();
        m_pictures.clear();
        // Later opens reuse this thread. It starts under the lock, so Run cannot look at the state
        // before open has finished setting it.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { Run(); });
        }
    }
    m_wake.notify_one();
}

// Requests are served from the back of the queue. With 3, 4, 5 waiting, asking for 4 again gives
// 3, 5, 4, and 4 is made next. Over the limit the oldest one, at the front, is dropped and has to
// be asked for again.
void ThumbnailLoader::request(int page)
{
    {
        const std::lock_guard lock(m_mutex);
        if (page == m_rendering) {
            return;
        }
        // Asked again: it moves to the front of the line.
        std::erase(m_requests, page);
        m_requests.push_back(page);
        if (m_requests.size() > kMaxPendingPictures) {
            m_requests.pop_front();
        }
    }
    m_wake.notify_one();
}

std::optional<pagevane::PageInfoList> ThumbnailLoader::takePages()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_pages, std::nullopt);
}

std::vector<ThumbnailLoader::Picture> ThumbnailLoader::takePictures()
{
    const std::lock_guard lock(m_mutex);
    m_posted = false;
    return std::exchange(m_pictures, {});
}

// Needs the lock held and returns with it held, but lets go of it during the emit, so a directly
// connected slot can call the take methods without deadlock. The shared state may have changed by
// the time it returns.
void ThumbnailLoader::Post(std::unique_lock<std::mutex>& lock)
{
    if (m_posted) {
        return;
    }
    m_posted = true;
    lock.unlock();
    emit resultsWaiting();
    lock.lock();
}

void ThumbnailLoader::Run()
{
    std::unique_ptr<PageSource> source;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_opening || (!m_requests.empty() && !m_path.empty()); });
        if (m_stop) {
            break;
        }
        const std::uint64_t generation = m_generation;
        if (m_opening) {
            // Only here, under the lock and for the newest file, is the stop
            // taken back: an open that came since sets it again.
            m_opening = false;
            m_cancel = false;
            const std::filesystem::path path = m_path;
            lock.unlock();
            source.reset();
            if (path.empty()) {
                lock.lock();
                continue;
            }
            source = m_open(path, &m_cancel);
            pagevane::PageInfoList pages = source->pages();
            lock.lock();
            // An open during the listing raises m_generation, say from 4 to 5; this list is then
            // dropped and the loop takes up the newer path.
            if (generation == m_generation) {
                m_pages = std::move(pages);
                Post(lock);
            }
            continue;
        }
        // The newest request first: the pages now in sight.
        const int page = m_requests.back();
        m_requests.pop_back();
        if (!source || page < 0) {
            continue;
        }
        m_rendering = page;
        lock.unlock();
        pagevane::ThumbnailOptions options;
        options.maxSide = static_cast<std::uint32_t>(m_side);
        options.cancel = &m_cancel;
        const pagevane::Thumbnail picture = source->render(static_cast<std::uint32_t>(page), options);
        Picture made{page, picture.error.empty() ? UprightImage(picture) : QImage(),
                     QString::fromStdString(picture.error)};
        lock.lock();
        m_rendering = -1;
        // The cancelled test also covers the destructor, which sets m_cancel without raising the
        // generation.
        if (generation == m_generation && !picture.cancelled) {
            m_pictures.push_back(std::move(made));
            Post(lock);
        }
    }
    lock.unlock();
    source.reset();
}

QImage UprightImage(const pagevane::Thumbnail& picture)
{
    const QImage::Format format = picture.channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    // Rows are packed without padding: 101 RGB pixels take 303 bytes, where QImage would otherwise
    // assume rows aligned to 4 bytes, here 304.
    const auto rowBytes = static_cast<qsizetype>(picture.width) * picture.channels;
    // copy(): the picture's pixels go with it.
    QImage image = QImage(picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                          rowBytes, format)
                       .copy();
    const auto turned = [&image](int degrees) { return image.transformed(QTransform().rotate(degrees)); };
    switch (picture.page.orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return turned(180);
        case 4:
            return image.mirrored(false, true);
        case 5:
            // Turning clockwise moves the pixel at (x, y) to (height - 1 - y, x); the mirroring
            // then makes it (y, x), a swap of rows and columns.
            return turned(90).mirrored(true, false);
        case 6:
            return turned(90);
        case 7:
            return turned(90).mirrored(false, true);
        case 8:
            return turned(270);
        default:
            return image;
    }
}
