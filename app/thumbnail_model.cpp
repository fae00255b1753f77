/*
 * Presents the pages of one file as a flat list whose captions, ticks and pictures are answered
 * through data(). setFile clears the list and starts the loader; OnResultsWaiting later fills in
 * the pages, then puts finished pictures into the cache and announces each changed row, so the
 * view asks again and finds them. Edits are kept apart from the cached pictures, so turning a page
 * needs no new rendering.
 */
#include "thumbnail_model.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTransform>

#include <cmath>

#include "dialog_controls.h"
#include "res/strings.h"

// The page comes first and its digits end at the first line break, so two different pairs of page
// and path cannot give the same key, whatever characters the path contains.
QString ThumbnailCache::KeyOf(const QString& path, int page)
{
    return QString::number(page) + QLatin1Char('\n') + path;
}

std::size_t ThumbnailCache::BytesOf(const Entry& entry)
{
    return static_cast<std::size_t>(entry.image.sizeInBytes()) +
           static_cast<std::size_t>(entry.error.size()) * sizeof(QChar);
}

// A hit moves the key to the front of m_uses by splicing, which leaves the iterators kept in the
// slots valid. Use the returned pointer before the next insert, which may move or erase entries.
const ThumbnailCache::Entry* ThumbnailCache::find(const QString& path, int page)
{
    const auto it = m_entries.find(KeyOf(path, page));
    if (it == m_entries.end()) {
        return nullptr;
    }
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    return &it->entry;
}

void ThumbnailCache::insert(const QString& path, int page, Entry entry)
{
    const QString key = KeyOf(path, page);
    if (const auto old = m_entries.find(key); old != m_entries.end()) {
        m_bytes -= BytesOf(old->entry);
        m_uses.erase(old->use);
        m_entries.erase(old);
    }
    m_bytes += BytesOf(entry);
    m_uses.push_front(key);
    m_entries.insert(key, Slot{std::move(entry), m_uses.begin()});
    // The picture just made stays, whatever its size.
    while (m_bytes > m_cap && m_uses.size() > 1) {
        // The least recently used entry goes first. With a cap of 100 bytes, adding 70 to a cached
        // 60 makes 130, so the 60 are dropped; a single entry of 150 stays alone above the cap.
        const auto last = m_entries.find(m_uses.back());
        m_bytes -= BytesOf(last->entry);
        m_entries.erase(last);
        m_uses.pop_back();
    }
}

ThumbnailModel::ThumbnailModel(QObject* parent)
    : ThumbnailModel(ThumbnailLoader::engineSource(), kThumbnailCacheBytes, kThumbnailSide, parent)
{
}

ThumbnailModel::ThumbnailModel(ThumbnailLoader::OpenFunction open, std::size_t cacheBytes, int side, QObject* parent)
    : QAbstractListModel(parent), m_loader(side, std::move(open)), m_cache(cacheBytes)
{
    // Queued: the loader signals from its own thread.
    connect(&m_loader, &ThumbnailLoader::resultsWaiting, this, &ThumbnailModel::OnResultsWaiting,
            Qt::QueuedConnection);
}

void ThumbnailModel::setFile(const QString& path, const pagevane::PageEdits& edits)
{
    // A file already listed only takes the new edits, which keeps its rows and the view's
    // selection. The same path given while its listing is unfinished falls through and starts the
    // listing again.
    if (path == m_path && (m_listed || path.isEmpty())) {
        if (!(edits == m_edits)) {
            m_edits = edits;
            if (rowCount() > 0) {
                emit dataChanged(index(0), index(rowCount() - 1));
            }
        }
        return;
    }
    beginResetModel();
    m_path = path;
    // Pictures are the file's as it was: one changed since is read afresh.
    const QFileInfo file(path);
    // Coming back to an unchanged file finds the pictures made earlier. A new size or modification
    // time gives a new key, and the old entries age out of the cache.
    m_cacheKey = path + QLatin1Char('\n') + QString::number(file.size()) + QLatin1Char('\n') +
                 QString::number(file.lastModified().toMSecsSinceEpoch());
    m_edits = edits;
    m_pages.clear();
    m_fileError.clear();
    m_listed = false;
    m_loader.open(path);
    endResetModel();
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) {
        return 0;
    }
    return pageCount() + (m_fileError.isEmpty() ? 0 : 1);
}

QString ThumbnailModel::Caption(int page, const pagevane::PageInfo& info)
{
    using namespace pagevane::ui;
    const QString pixels = Text(kPreviewPixels).arg(info.width).arg(info.height);
    const long x = std::lround(info.xDpi), y = std::lround(info.yDpi);
    QString dpi = Text(kPreviewNoDpi);
    // Resolutions are compared after rounding: 299.6 by 300.2 reads as one figure of 300, 204 by
    // 98 as two, and a zero on either axis leaves the text for no resolution.
    if (x > 0 && x == y) {
        dpi = Text(kPreviewDpi).arg(x);
    } else if (x > 0 && y > 0) {
        dpi = Text(kPreviewDpiApart).arg(x).arg(y);
    }
    QString colour;
    switch (info.colour) {
        case pagevane::ColourKind::Bilevel: colour = Text(kColourBilevel); break;
        case pagevane::ColourKind::Grey: colour = Text(kColourGrey); break;
        case pagevane::ColourKind::Palette: colour = Text(kColourPalette); break;
        case pagevane::ColourKind::Rgb: colour = Text(kColourRgb); break;
        case pagevane::ColourKind::Cmyk: colour = Text(kColourCmyk); break;
    }
    if (info.colour != pagevane::ColourKind::Bilevel && info.colour != pagevane::ColourKind::Palette &&
        info.bitsPerSample != 8) {
        colour = Text(kColourBits).arg(colour).arg(info.bitsPerSample);
    }
    if (info.hasAlpha) {
        colour = Text(kColourAlpha).arg(colour);
    }
    // A single arg call with all the strings fills the places together, so a percent sign and
    // digit inside a value is not taken for another place.
    return Text(kPreviewCaption)
        .arg(Text(kPreviewPage).arg(page + 1), pixels, dpi, colour, QString::fromStdString(info.compression));
}

// Callers check the page against pageCount first, since a negative one would cast to a huge size.
// The reference holds until a later call grows the list.
pagevane::PageEdit& ThumbnailModel::EditOf(int page)
{
    // Pages past the end of the list are kept as they are: it grows as edited.
    if (m_edits.pages.size() <= static_cast<std::size_t>(page)) {
        m_edits.pages.resize(static_cast<std::size_t>(page) + 1);
    }
    return m_edits.pages[static_cast<std::size_t>(page)];
}

void ThumbnailModel::EditsChanged()
{
    if (rowCount() > 0) {
        emit dataChanged(index(0), index(rowCount() - 1));
    }
    emit editsChanged();
}

void ThumbnailModel::turnPages(const std::vector<int>& pages, int quarterTurns)
{
    for (const int page : pages) {
        if (page >= 0 && page < pageCount()) {
            pagevane::PageEdit& edit = EditOf(page);
            // The remainder keeps its sign in C++, hence the added 4: from no turn, -1 gives -1,
            // then 3, which is three quarter turns clockwise. A page named twice is turned twice.
            edit.quarterTurns = ((edit.quarterTurns + quarterTurns) % 4 + 4) % 4;
        }
    }
    EditsChanged();
}

void ThumbnailModel::turnAll(int quarterTurns)
{
    m_edits.allQuarterTurns = ((m_edits.allQuarterTurns + quarterTurns) % 4 + 4) % 4;
    EditsChanged();
}

void ThumbnailModel::setKept(const std::vector<int>& pages, bool keep)
{
    for (const int page : pages) {
        if (page >= 0 && page < pageCount()) {
            EditOf(page).keep = keep;
        }
    }
    EditsChanged();
}

Qt::ItemFlags ThumbnailModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= pageCount()) {
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool ThumbnailModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= pageCount()) {
        return false;
    }
    setKept({index.row()}, value.toInt() == Qt::Checked);
    return true;
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const
{
    using namespace pagevane::ui;
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int page = index.row();
    if (page >= pageCount()) {
        // The row after the last readable page: where the file breaks off.
        switch (role) {
            case Qt::DisplayRole:
                return Text(kPageNotShown).arg(page + 1).arg(m_fileError);
            case Qt::ToolTipRole:
            case ErrorRole:
                return m_fileError;
            case PageRole:
                return -1;
            default:
                return {};
        }
    }
    const pagevane::PageEdit edit = m_edits.at(static_cast<std::size_t>(page));
    switch (role) {
        case PageRole:
            return page;
        case Qt::CheckStateRole:
            return edit.keep ? Qt::Checked : Qt::Unchecked;
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
        case Qt::DecorationRole:
        case ErrorRole:
            break;
        default:
            return {};
    }
    // Roles that need no cache entry have returned by now, because find counts as a use and would
    // change which pictures are dropped first.
    const ThumbnailCache::Entry* made = m_cache.find(m_cacheKey, page);
    if (!made && role == Qt::DecorationRole) {
        // Asked for by the view: the page has come into sight.
        m_loader.request(page);
    }
    const QString error = made ? made->error : QString();
    switch (role) {
        case Qt::DisplayRole:
            return error.isEmpty() ? Caption(page, pageInfo(page)) : Text(kPageNotShown).arg(page + 1).arg(error);
        case Qt::ToolTipRole:
            return error.isEmpty() ? Caption(page, pageInfo(page)) + QLatin1Char('\n') + Text(kPreviewTip) : error;
        case Qt::DecorationRole:
            // A page that failed is cached with a null image and its error, so it is not requested
            // again while that entry lasts.
            if (!made || made->image.isNull()) {
                return {};
            }
            // The page as its PDF will show it.
            return edit.quarterTurns == 0 ? made->image
                                          : made->image.transformed(QTransform().rotate(90.0 * edit.quarterTurns));
        default:
            return error;
    }
}

void ThumbnailModel::OnResultsWaiting()
{
    // The list is taken before the pictures, because a picture is kept only if its page lies
    // within pageCount.
    if (std::optional<pagevane::PageInfoList> pages = m_loader.takePages()) {
        beginResetModel();
        m_pages = std::move(pages->pages);
        m_fileError = QString::fromStdString(pages->error);
        m_listed = true;
        endResetModel();
        emit pagesListed();
    }
    for (ThumbnailLoader::Picture& picture : m_loader.takePictures()) {
        if (picture.page >= pageCount()) {
            continue;
        }
        // The key fits these pictures: setFile sets it and then calls the loader's open, which
        // discards the results of the file before.
        m_cache.insert(m_cacheKey, picture.page, {std::move(picture.image), std::move(picture.error)});
        const QModelIndex at = index(picture.page);
        emit dataChanged(at, at);
        emit pictureMade(picture.page);
    }
}
