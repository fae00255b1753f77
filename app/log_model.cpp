/*
 * Keeps all log lines in m_entries and lists in m_shown the indices of those that pass the filter.
 * Views see rows of m_shown, so a row number and a line number differ once lines are hidden.
 * append() extends both lists, while a change of filter rebuilds m_shown under a model reset.
 */
#include "log_model.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace {

// Dark enough to read on the light list background of every stock style.
const QColor kErrorColour(0xB0, 0x10, 0x10);

}  // namespace

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

int LogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const LogEntry& entry = line(m_shown[static_cast<size_t>(index.row())]);
    const bool failed = entry.kind == LogKind::Error;
    switch (role) {
    case Qt::DisplayRole:
        return entry.text;
    case Qt::ToolTipRole:
        return entry.details.isEmpty() ? QVariant() : QVariant(entry.details);
    case Qt::ForegroundRole:
        return failed ? QVariant(kErrorColour) : QVariant();
    case Qt::DecorationRole:
        if (failed) {
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
        }
        return entry.kind == LogKind::Warning ? QVariant(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning))
                                              : QVariant();
    case PdfPathRole:
        return entry.pdfPath;
    case KindRole:
        return static_cast<int>(entry.kind);
    default:
        return {};
    }
}

void LogModel::append(LogEntry entry)
{
    const bool shown = isShown(entry);
    // A hidden line is stored without any signal, because the rows on view do not change.
    if (!shown) {
        m_entries.push_back(std::move(entry));
        return;
    }
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_entries.push_back(std::move(entry));
    // The line is stored already, so its index is one below the new count.
    m_shown.push_back(lineCount() - 1);
    endInsertRows();
}

void LogModel::clear()
{
    beginResetModel();
    m_entries.clear();
    m_shown.clear();
    endResetModel();
}

void LogModel::setErrorsOnly(bool errorsOnly)
{
    if (errorsOnly == m_errorsOnly) {
        return;
    }
    beginResetModel();
    // Set before collectShown(), whose test reads it.
    m_errorsOnly = errorsOnly;
    collectShown();
    endResetModel();
}

void LogModel::collectShown()
{
    m_shown.clear();
    for (int index = 0; index < lineCount(); ++index) {
        if (isShown(line(index))) {
            m_shown.push_back(index);
        }
    }
}

int LogModel::rowNearLine(int line) const
{
    const auto found = std::lower_bound(m_shown.begin(), m_shown.end(), line);
    if (found == m_shown.end()) {
        return rowCount() - 1;
    }
    return static_cast<int>(found - m_shown.begin());
}
