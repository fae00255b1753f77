// The conversion log as a model: one entry per line, kept for a long log
// without a widget item per line; a filter shows the failed lines only.
#pragma once

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

enum class LogKind { Success, Error, Notice };

struct LogEntry {
    QString text;
    LogKind kind = LogKind::Notice;
    QString pdfPath;  // the PDF a Success line opens
    QString details;  // libtiff's messages, shown as the tooltip
};

class LogModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { PdfPathRole = Qt::UserRole, KindRole };

    explicit LogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void append(LogEntry entry);
    void clear();
    const LogEntry& entry(int row) const { return m_entries[static_cast<size_t>(row)]; }

private:
    std::vector<LogEntry> m_entries;
};

// Passes every line, or only the failed ones.
class ErrorsOnlyFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ErrorsOnlyFilter(QObject* parent = nullptr);
    void setErrorsOnly(bool errorsOnly);
    bool errorsOnly() const { return m_errorsOnly; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_errorsOnly = false;
};
