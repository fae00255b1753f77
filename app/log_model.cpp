#include "log_model.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QStyle>

#include <utility>

namespace {

// Dark enough to read on the light list background of every stock style.
const QColor kErrorColour(0xB0, 0x10, 0x10);

}  // namespace

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

int LogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const LogEntry& line = entry(index.row());
    const bool failed = line.kind == LogKind::Error;
    switch (role) {
    case Qt::DisplayRole:
        return line.text;
    case Qt::ToolTipRole:
        return line.details.isEmpty() ? QVariant() : QVariant(line.details);
    case Qt::ForegroundRole:
        return failed ? QVariant(kErrorColour) : QVariant();
    case Qt::DecorationRole:
        return failed ? QVariant(QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical)) : QVariant();
    case PdfPathRole:
        return line.pdfPath;
    case KindRole:
        return static_cast<int>(line.kind);
    default:
        return {};
    }
}

void LogModel::append(LogEntry entry)
{
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    m_entries.push_back(std::move(entry));
    endInsertRows();
}

void LogModel::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

ErrorsOnlyFilter::ErrorsOnlyFilter(QObject* parent) : QSortFilterProxyModel(parent) {}

void ErrorsOnlyFilter::setErrorsOnly(bool errorsOnly)
{
    if (errorsOnly == m_errorsOnly) {
        return;
    }
    m_errorsOnly = errorsOnly;
    invalidateRowsFilter();
}

bool ErrorsOnlyFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_errorsOnly) {
        return true;
    }
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(LogModel::KindRole).toInt() == static_cast<int>(LogKind::Error);
}
