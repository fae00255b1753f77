/*
 * Holds the list of files as a table model, pairing each FileRow with the state, progress, page
 * count and PDF path reported for it. Rows move and go, so reports name a row by id and find()
 * turns that into its present place; a report for an id no longer listed is dropped. A drag
 * carries row numbers from mimeData() to dropMimeData(), which leaves the move to moveRowsTo().
 * Attached views learn of changes only through the signals sent here, so code that touches
 * m_entries has to send the matching ones.
 */
#include "file_list_model.h"

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QIcon>
#include <QMimeData>
#include <QStyle>

#include <algorithm>
#include <set>
#include <utility>

#include "res/strings.h"
#include "shell.h"
#include "pagevane/files.h"

QString FileRow::inputPath() const
{
    return JoinPath(inFolder, name);
}

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell of the table, and cells have no rows beneath them.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QString FileListModel::statusText(const Entry& entry) const
{
    namespace ui = pagevane::ui;
    switch (entry.state) {
    case State::None:
        return {};
    case State::Waiting:
        return QString::fromUtf8(ui::kStatusWaiting);
    case State::Converting:
        // A total of 0 means that no page count has come with the progress, so the text does
        // without numbers.
        if (entry.pages == 0) {
            return QString::fromUtf8(ui::kStatusConverting);
        }
        // Each arg() call fills the lowest-numbered marker left, so the page has to come before
        // the total.
        return QString::fromUtf8(entry.recognising ? ui::kStatusRecognising : ui::kStatusPages)
            .arg(entry.page)
            .arg(entry.pages);
    case State::Success:
        return QString::fromUtf8(ui::kStatusSuccess);
    case State::Warnings:
        return QString::fromUtf8(ui::kStatusWarnings);
    case State::Error:
        return QString::fromUtf8(ui::kStatusError);
    case State::Skipped:
        return QString::fromUtf8(ui::kStatusSkipped);
    case State::Stopped:
        return QString::fromUtf8(ui::kStatusStopped);
    }
    return {};
}

QString FileListModel::pagesText(const Entry& entry) const
{
    switch (entry.count) {
    case Entry::Count::Unknown:
        return QString::fromUtf8(pagevane::ui::kPagesUnknown);
    case Entry::Count::Known: {
        // Pages left out or turned in the preview: "3 of 4 pages, 1 turned".
        const std::string edited =
            pagevane::describePageEdits(entry.row.edits, static_cast<int>(entry.pageCount));
        // An empty description means there is nothing to tell about edits, and the plain count is
        // shown.
        return edited.empty() ? QString::number(entry.pageCount) : QString::fromStdString(edited);
    }
    case Entry::Count::Unreadable:
        return QString::fromUtf8(pagevane::ui::kPagesUnreadable);
    }
    return {};
}

void FileListModel::setPageCount(quint64 id, std::optional<std::uint32_t> pages)
{
    const int row = find(id);
    if (row < 0) {
        return;
    }
    Entry& entry = m_entries[static_cast<size_t>(row)];
    // Any value counts as known, even 0. Without one the row is marked unreadable, and the 0
    // stored below is not displayed.
    entry.count = pages ? Entry::Count::Known : Entry::Count::Unreadable;
    entry.pageCount = pages.value_or(0);
    changed(row, kPagesColumn);
}

void FileListModel::setEdits(quint64 id, const pagevane::PageEdits& edits)
{
    // For an id that is not listed find() gives -1, which the range check in setEditsAt() turns
    // away.
    setEditsAt(find(id), edits);
}

void FileListModel::setEditsAt(int row, const pagevane::PageEdits& edits)
{
    if (row < 0 || row >= rowCount()) {
        return;
    }
    m_entries[static_cast<size_t>(row)].row.edits = edits;
    // The edits have no column of their own: they show in the text and the tooltip of the pages
    // cell.
    changed(row, kPagesColumn);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Entry& entry = m_entries[static_cast<size_t>(index.row())];
    const FileRow& row = entry.row;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case kFilenameColumn:
            return ShownPath(row.name);
        case kPagesColumn:
            return pagesText(entry);
        case kStatusColumn:
            return statusText(entry);
        case kInFolderColumn:
            return ShownPath(row.inFolder);
        case kOutFolderColumn:
            return ShownPath(row.outFolder);
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // The view elides long paths; the tooltip shows them whole.
        switch (index.column()) {
        case kFilenameColumn:
            return ShownPath(row.inputPath());
        case kPagesColumn:
            if (entry.count == Entry::Count::Unreadable) {
                return QString::fromUtf8(pagevane::ui::kPagesUnreadableTip);
            }
            // Without edits the cell shows a short text already; the empty QVariant means no
            // tooltip.
            return entry.row.edits.empty() ? QVariant() : pagesText(entry);
        case kStatusColumn:
            return entry.note.isEmpty() ? QVariant() : entry.note;
        case kInFolderColumn:
            return ShownPath(row.inFolder);
        case kOutFolderColumn:
            return ShownPath(row.outFolder);
        default:
            return {};
        }
    }
    if (role == PdfPathRole) {
        // Answered for every column, so any cell of a row leads to its PDF.
        return entry.pdfPath;
    }
    if (role == Qt::DecorationRole && index.column() == kStatusColumn) {
        QStyle* style = QApplication::style();
        switch (entry.state) {
        case State::Error:
            return style->standardIcon(QStyle::SP_MessageBoxCritical);
        case State::Warnings:
            return style->standardIcon(QStyle::SP_MessageBoxWarning);
        default:
            return {};
        }
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class answers for the rest, such as the row numbers of a vertical header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    namespace ui = pagevane::ui;
    switch (section) {
    case kFilenameColumn:
        return QString::fromUtf8(ui::kColumnFilename);
    case kPagesColumn:
        return QString::fromUtf8(ui::kColumnPages);
    case kStatusColumn:
        return QString::fromUtf8(ui::kColumnStatus);
    case kInFolderColumn:
        return QString::fromUtf8(ui::kColumnInFolder);
    case kOutFolderColumn:
        return QString::fromUtf8(ui::kColumnOutFolder);
    default:
        return {};
    }
}

bool FileListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // A range that reaches outside the list is refused as a whole; nothing is removed in part.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) {
        return false;
    }
    // The last row is inclusive here, while erase() takes an exclusive end: row 2 with count 3
    // announces 2 to 4 and erases up to, but not including, 5.
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    const auto first = m_entries.begin() + row;
    m_entries.erase(first, first + count);
    endRemoveRows();
    return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Rows are dragged; a drop lands between rows, never on one.
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags | Qt::ItemIsDropEnabled;
}

Qt::DropActions FileListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

QStringList FileListModel::mimeTypes() const
{
    return {QString::fromLatin1(kRowsMimeType)};
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const
{
    // There may be an index for each selected cell, so one row can come up once per column. The
    // set keeps each row once and in ascending order, whatever the order of selection.
    std::set<int> rows;
    for (const QModelIndex& index : indexes) {
        rows.insert(index.row());
    }
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    for (const int row : rows) {
        // The fixed width has to match the qint32 that dropMimeData() reads back.
        stream << qint32(row);
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kRowsMimeType), encoded);
    return data;
}

bool FileListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                    const QModelIndex&) const
{
    // The position plays no part: rows of this format may be moved to any place in the list.
    return action == Qt::MoveAction && data->hasFormat(QString::fromLatin1(kRowsMimeType));
}

bool FileListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                 const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent)) {
        return false;
    }
    QByteArray encoded = data->data(QString::fromLatin1(kRowsMimeType));
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    std::vector<int> rows;
    while (!stream.atEnd()) {
        qint32 moved = 0;
        stream >> moved;
        // Numbers outside the present list are dropped, as they would not name a row.
        if (moved >= 0 && moved < rowCount()) {
            rows.push_back(moved);
        }
    }
    // Dropped on a row: before it; below the last row: at the end.
    const int before = row >= 0 ? row : parent.isValid() ? parent.row() : rowCount();
    moveRowsTo(rows, before);
    return true;
}

void FileListModel::insertFile(int position, const QString& path, const QString& outFolder)
{
    Entry entry;
    FileRow& row = entry.row;
    SplitFilePath(path, row.inFolder, row.name);
    // Relies on SplitFilePath() having filled inFolder just above.
    row.outFolder = outFolder.isEmpty() ? row.inFolder : outFolder;
    // The counter never goes back, not even in clear(), so a late report for a removed row cannot
    // land on a newly added one.
    row.id = m_nextId++;
    // Clamped before beginInsertRows(), which must be told the place really used: in a list of
    // three, -5 becomes 0 and 99 becomes 3.
    position = std::clamp(position, 0, rowCount());
    beginInsertRows(QModelIndex(), position, position);
    m_entries.insert(m_entries.begin() + position, std::move(entry));
    endInsertRows();
}

void FileListModel::setOutFolder(const QString& folder)
{
    // Without rows the last index below would be row -1, which is not a valid cell.
    if (m_entries.empty()) {
        return;
    }
    for (Entry& entry : m_entries) {
        entry.row.outFolder = folder.isEmpty() ? entry.row.inFolder : folder;
    }
    emit dataChanged(index(0, kOutFolderColumn), index(rowCount() - 1, kOutFolderColumn));
}

void FileListModel::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

// Only the sign of step counts: a row moves one place per call. The rows have to be ascending
// because only the first and last are checked against the edges. Moving {1, 2} up in A B C D swaps
// rows 0 and 1 to B A C D, then 1 and 2 to B C A D, and returns {0, 1}.
std::vector<int> FileListModel::moveRowsBy(const std::vector<int>& rows, int step)
{
    if (rows.empty() || (step < 0 && rows.front() == 0) || (step > 0 && rows.back() >= rowCount() - 1)) {
        // Blocked at the edge, the rows keep their numbers and no signal is sent.
        return rows;
    }
    std::vector<int> moved = rows;
    emit layoutAboutToBeChanged();
    // Each row changes place with its neighbour, nearest the edge first, so
    // that touching rows move as a block.
    if (step < 0) {
        for (int& row : moved) {
            std::swap(m_entries[static_cast<size_t>(row - 1)], m_entries[static_cast<size_t>(row)]);
            --row;
        }
    } else {
        // Downwards the last row has to go first. Moving {0, 1} in A B C gives A C B and then C A
        // B; starting with row 0 would swap the two chosen rows with each other.
        for (auto row = moved.rbegin(); row != moved.rend(); ++row) {
            std::swap(m_entries[static_cast<size_t>(*row)], m_entries[static_cast<size_t>(*row + 1)]);
            ++*row;
        }
    }
    emit layoutChanged();
    return moved;
}

// Splits the list into the chosen entries and the others, then puts the chosen ones back as one
// block. The target is counted among the kept entries, since chosen rows above it leave gaps that
// close. Moving {0, 2} before 3 in A B C D finds only B kept when row 3 is reached, so insertAt is
// 1, the list becomes B A C D and the result is {1, 2}.
std::vector<int> FileListModel::moveRowsTo(const std::vector<int>& rows, int before)
{
    std::vector<Entry> taken;
    std::vector<Entry> kept;
    const std::set<int> chosen(rows.begin(), rows.end());
    int insertAt = 0;
    for (int row = 0; row < rowCount(); ++row) {
        // Noted before the row itself is sorted into either list, so it does not matter whether
        // the target row is one of those moved.
        if (row == before) {
            insertAt = static_cast<int>(kept.size());
        }
        (chosen.count(row) ? taken : kept).push_back(m_entries[static_cast<size_t>(row)]);
    }
    // The loop never meets a target past the last row, so the end is set here.
    if (before >= rowCount()) {
        insertAt = static_cast<int>(kept.size());
    }
    // The entries were taken in list order, so the block's new numbers simply run on from
    // insertAt.
    std::vector<int> moved;
    for (int i = 0; i < static_cast<int>(taken.size()); ++i) {
        moved.push_back(insertAt + i);
    }
    // A reset makes views drop their selection and current row, which is why the new numbers are
    // returned. Up to here m_entries has only been copied from, so the old list stays whole until
    // the reset is announced.
    beginResetModel();
    kept.insert(kept.begin() + insertAt, std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
    m_entries = std::move(kept);
    endResetModel();
    return moved;
}

void FileListModel::sortByName()
{
    const auto natural = [](const QString& a, const QString& b) {
        return pagevane::naturalLess(NarrowPath(a), NarrowPath(b));
    };
    emit layoutAboutToBeChanged();
    // The folder is looked at only when two names are identical. The sort is stable, so entries
    // that compare equal keep the order they had.
    std::stable_sort(m_entries.begin(), m_entries.end(), [&natural](const Entry& a, const Entry& b) {
        if (a.row.name != b.row.name) {
            return natural(a.row.name, b.row.name);
        }
        return natural(a.row.inFolder, b.row.inFolder);
    });
    emit layoutChanged();
}

// near is only a hint: it is used when the row there really has this id, and otherwise the whole
// list is searched. That spares a long list a search for each page reported. The default of -1
// skips the hint.
int FileListModel::find(quint64 id, int near) const
{
    if (near >= 0 && near < rowCount() && m_entries[static_cast<size_t>(near)].row.id == id) {
        return near;
    }
    const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                    [id](const Entry& entry) { return entry.row.id == id; });
    return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
}

void FileListModel::changed(int row, int column)
{
    emit dataChanged(index(row, column), index(row, column));
}

void FileListModel::clearStatus(quint64 id, int near)
{
    const int row = find(id, near);
    if (row < 0) {
        return;
    }
    Entry& entry = m_entries[static_cast<size_t>(row)];
    entry.state = State::None;
    entry.note.clear();
    changed(row, kStatusColumn);
}

void FileListModel::setStatus(quint64 id, JobStatus status, const QString& pdfPath, int near, const QString& note)
{
    const int row = find(id, near);
    if (row < 0) {
        return;
    }
    Entry& entry = m_entries[static_cast<size_t>(row)];
    // A skipped row keeps the path it is given, like a converted one. After an error or a stop the
    // path is emptied, so a PDF from an earlier run is no longer offered.
    const bool written = status != JobStatus::Error && status != JobStatus::Stopped;
    entry.pdfPath = written ? pdfPath : QString();
    entry.note = note;
    switch (status) {
    case JobStatus::Success:
        entry.state = State::Success;
        break;
    case JobStatus::Warnings:
        entry.state = State::Warnings;
        break;
    case JobStatus::Error:
        entry.state = State::Error;
        break;
    case JobStatus::Skipped:
        entry.state = State::Skipped;
        break;
    case JobStatus::Stopped:
        entry.state = State::Stopped;
        break;
    }
    changed(row, kStatusColumn);
}

void FileListModel::setProgress(quint64 id, std::uint32_t page, std::uint32_t pages, int near, bool recognising)
{
    const int row = find(id, near);
    if (row < 0) {
        return;
    }
    Entry& entry = m_entries[static_cast<size_t>(row)];
    // A repeated report sends no signal, which saves the views a repaint. The state is compared as
    // well, because a row can still hold the same numbers from an earlier run while it is waiting.
    if (entry.state == State::Converting && entry.page == page && entry.pages == pages &&
        entry.recognising == recognising) {
        return;
    }
    entry.state = State::Converting;
    entry.page = page;
    entry.pages = pages;
    entry.recognising = recognising;
    changed(row, kStatusColumn);
}

void FileListModel::setWaiting(const std::vector<quint64>& ids)
{
    // A set, as each row of the list is looked up in it.
    const std::set<quint64> waiting(ids.begin(), ids.end());
    for (Entry& entry : m_entries) {
        // Rows outside the run lose the status an earlier run left them.
        entry.state = waiting.count(entry.row.id) ? State::Waiting : State::None;
    }
    // As in setOutFolder(), an empty list has no cells to report.
    if (!m_entries.empty()) {
        emit dataChanged(index(0, kStatusColumn), index(rowCount() - 1, kStatusColumn));
    }
}

void FileListModel::clearProgress(bool stopped)
{
    for (int row = 0; row < rowCount(); ++row) {
        Entry& entry = m_entries[static_cast<size_t>(row)];
        // Results already reported stay as they are; only rows the run did not finish are changed.
        if (entry.state == State::Waiting || entry.state == State::Converting) {
            entry.state = stopped ? State::Stopped : State::None;
            changed(row, kStatusColumn);
        }
    }
}

std::vector<FileRow> FileListModel::rows() const
{
    std::vector<FileRow> rows;
    rows.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        // Copies, so the caller's rows do not follow later changes to the model.
        rows.push_back(entry.row);
    }
    return rows;
}

QStringList FileListModel::paths() const
{
    QStringList result;
    result.reserve(rowCount());
    for (const Entry& entry : m_entries) {
        result.append(entry.row.inputPath());
    }
    return result;
}

void FileListModel::restoreRows(const std::vector<FileRow>& rows)
{
    // Zero rows would announce an insertion ending at row -1, before its start.
    if (rows.empty()) {
        return;
    }
    beginInsertRows(QModelIndex(), 0, static_cast<int>(rows.size()) - 1);
    std::vector<Entry> restored;
    for (const FileRow& row : rows) {
        Entry entry;
        // Only the FileRow comes back, with its id and edits. Status, PDF path and page count
        // start afresh, so the pages cell shows the count as unknown until setPageCount() is
        // called.
        entry.row = row;
        restored.push_back(std::move(entry));
    }
    m_entries.insert(m_entries.begin(), std::make_move_iterator(restored.begin()),
                     std::make_move_iterator(restored.end()));
    endInsertRows();
}
