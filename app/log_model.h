// The conversion log as a model: one entry per line, kept for a long log
// without a widget item per line.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

// Warning: converted, with libtiff's warnings about the file.
enum class LogKind { Success, Warning, Error, Notice };

struct LogEntry {
    QString text;
    LogKind kind = LogKind::Notice;
    QString pdfPath;  // the PDF a Success line opens
    QString details;  // libtiff's messages, shown as the tooltip
};

// Every line of the log, and the rows it shows: all of them, or the failed
// lines only. The filter lives here rather than in a proxy so that a line
// costs the same at the end of a long log as at its start.
class LogModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PdfPathRole = Qt::UserRole, KindRole };

    explicit LogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(LogEntry entry);
    void clear();
    void setErrorsOnly(bool errorsOnly);
    bool errorsOnly() const { return m_errorsOnly; }

    // The line a shown row stands for, and the shown row nearest to a line
    // (at or after it; the last row when none is).
    int lineOfRow(int row) const { return m_shown[static_cast<size_t>(row)]; }
    int rowNearLine(int line) const;

    // Every line, whatever is shown.
    int lineCount() const { return static_cast<int>(m_entries.size()); }
    const LogEntry& line(int index) const { return m_entries[static_cast<size_t>(index)]; }

private:
    // Filtered, errors and the window's own lines (summaries) stay.
    bool isShown(const LogEntry& entry) const { return !m_errorsOnly || entry.kind == LogKind::Error || entry.kind == LogKind::Notice; }
    void collectShown();

    std::vector<LogEntry> m_entries;
    std::vector<int> m_shown;  // the rows: indices into m_entries
    bool m_errorsOnly = false;
};
