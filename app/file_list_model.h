// The files to convert, one record per row, shown by the window's table.
// The job and the settings read the rows from here, never from a view.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

#include "file_row.h"

class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kFilenameColumn = 0, kInFolderColumn = 1, kOutFolderColumn = 2, kColumnCount = 3 };

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Inserts a row for the full path before position (0: at the top,
    // rowCount(): at the end). An empty outFolder gives the file's own.
    void insertFile(int position, const QString& path, const QString& outFolder);
    // Every row's output folder becomes folder.
    void setOutFolder(const QString& folder);
    void clear();

    const std::vector<FileRow>& rows() const { return m_rows; }
    // Each row's full path, top first.
    QStringList paths() const;

private:
    std::vector<FileRow> m_rows;
};
