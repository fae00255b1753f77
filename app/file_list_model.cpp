#include "file_list_model.h"

#include <algorithm>
#include <utility>

#include "res/strings.h"
#include "shell.h"

QString FileRow::inputPath() const
{
    return JoinPath(inFolder, name);
}

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const FileRow& row = m_rows[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case kFilenameColumn:
            return row.name;
        case kInFolderColumn:
            return row.inFolder;
        case kOutFolderColumn:
            return row.outFolder;
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // The view elides long paths; the tooltip shows them whole.
        switch (index.column()) {
        case kFilenameColumn:
            return row.inputPath();
        case kInFolderColumn:
            return row.inFolder;
        case kOutFolderColumn:
            return row.outFolder;
        default:
            return {};
        }
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    namespace ui = pagevane::ui;
    switch (section) {
    case kFilenameColumn:
        return QString::fromUtf8(ui::kColumnFilename);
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
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) {
        return false;
    }
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    const auto first = m_rows.begin() + row;
    m_rows.erase(first, first + count);
    endRemoveRows();
    return true;
}

void FileListModel::insertFile(int position, const QString& path, const QString& outFolder)
{
    FileRow row;
    SplitFilePath(path, row.inFolder, row.name);
    row.outFolder = outFolder.isEmpty() ? row.inFolder : outFolder;
    position = std::clamp(position, 0, rowCount());
    beginInsertRows(QModelIndex(), position, position);
    m_rows.insert(m_rows.begin() + position, std::move(row));
    endInsertRows();
}

void FileListModel::setOutFolder(const QString& folder)
{
    if (m_rows.empty()) {
        return;
    }
    for (FileRow& row : m_rows) {
        row.outFolder = folder;
    }
    emit dataChanged(index(0, kOutFolderColumn), index(rowCount() - 1, kOutFolderColumn));
}

void FileListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

QStringList FileListModel::paths() const
{
    QStringList result;
    result.reserve(rowCount());
    for (const FileRow& row : m_rows) {
        result.append(row.inputPath());
    }
    return result;
}
