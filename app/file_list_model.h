// The files to convert, one record per row, shown by the window's table.
// The job and the settings read the rows from here, never from a view.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "conversion_job.h"
#include "file_row.h"

class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        kFilenameColumn = 0,
        kPagesColumn = 1,
        kStatusColumn = 2,
        kInFolderColumn = 3,
        kOutFolderColumn = 4,
        kColumnCount = 5
    };
    // A converted row's PDF (empty before it is written).
    static constexpr int PdfPathRole = Qt::UserRole;
    // The format of rows dragged within the list: their numbers.
    static constexpr char kRowsMimeType[] = "application/x-pagevane-rows";

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // Inserts a row for the full path before position (0: at the top,
    // rowCount(): at the end). An empty outFolder gives the file's own.
    void insertFile(int position, const QString& path, const QString& outFolder);
    // Every row's output folder becomes folder; empty: each row's own folder.
    void setOutFolder(const QString& folder);
    void clear();

    // Moves the rows (ascending) one place up (step -1) or down (1), as a
    // block where they touch; nothing when one is at the edge already.
    // Their numbers afterwards.
    std::vector<int> moveRowsBy(const std::vector<int>& rows, int step);
    // Moves the rows (ascending) together before row `before` (rowCount():
    // to the end). Their numbers afterwards.
    std::vector<int> moveRowsTo(const std::vector<int>& rows, int before);
    // Rows by file name in natural order (page2 before page10), then by
    // folder.
    void sortByName();

    // A run's account of a row, by its identity: the result, or pages
    // written of pages while it converts. near: where the row stood when the
    // run began, looked at first (rows rest while a run lasts).
    // note: shown as the status's tooltip (a success's reservation).
    void setStatus(quint64 id, JobStatus status, const QString& pdfPath, int near = -1, const QString& note = {});
    // Back to no status (a join's rows its failure was not about).
    void clearStatus(quint64 id, int near = -1);
    // recognising: page is the one whose words are being recognised.
    void setProgress(quint64 id, std::uint32_t page, std::uint32_t pages, int near = -1, bool recognising = false);
    void setWaiting(const std::vector<quint64>& ids);
    // The pages a row's PDF leaves out and turns.
    void setEdits(quint64 id, const pagevane::PageEdits& edits);
    void setEditsAt(int row, const pagevane::PageEdits& edits);
    // A row's page count; none when its file cannot be read.
    void setPageCount(quint64 id, std::optional<std::uint32_t> pages);
    const FileRow& rowAt(int row) const { return m_entries[static_cast<size_t>(row)].row; }
    // Rows still waiting or converting when a run ends: Stopped when it was
    // stopped, else no status.
    void clearProgress(bool stopped = false);

    std::vector<FileRow> rows() const;
    // Puts rows back at the top, as a Clear List undone.
    void restoreRows(const std::vector<FileRow>& rows);
    // Each row's full path, top first.
    QStringList paths() const;

private:
    enum class State { None, Waiting, Converting, Success, Warnings, Error, Skipped, Stopped };
    struct Entry {
        FileRow row;
        State state = State::None;
        std::uint32_t page = 0;
        std::uint32_t pages = 0;
        bool recognising = false;
        QString pdfPath;
        QString note;
        enum class Count { Unknown, Known, Unreadable } count = Count::Unknown;
        std::uint32_t pageCount = 0;
    };
    int find(quint64 id, int near = -1) const;
    void changed(int row, int column);
    QString statusText(const Entry& entry) const;
    QString pagesText(const Entry& entry) const;

    std::vector<Entry> m_entries;
    quint64 m_nextId = 1;
};
