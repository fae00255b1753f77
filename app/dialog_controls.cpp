#include "dialog_controls.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <memory>

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QSize DialogUnits(const QFontMetrics& metrics, int width, int height)
{
    return {width * metrics.averageCharWidth() / 4, height * metrics.height() / 8};
}

void SetControlId(QWidget* control, int id)
{
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QString::number(id));
}

QPushButton* MakeButton(const char* text, int id, QWidget* parent)
{
    auto* button = new QPushButton(Text(text), parent);
    // No default button: Enter acts on the focused button only.
    button->setAutoDefault(false);
    button->setDefault(false);
    if (id != 0) {
        SetControlId(button, id);
    }
    return button;
}

QCheckBox* MakeCheckBox(const char* text, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(Text(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QTableView* MakeFileList(QAbstractItemModel* model, int id, QWidget* parent)
{
    auto* list = new QTableView(parent);
    SetControlId(list, id);
    list->setModel(model);
    for (int column = 0; column < model->columnCount(); ++column) {
        list->horizontalHeader()->resizeSection(column, kFileColumnWidths[column]);
    }
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setHighlightSections(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list instead of walking its cells.
    list->setTabKeyNavigation(false);
    list->setWordWrap(false);
    // Folders differ at both ends: the drive or home at the start, the
    // last folder at the end.
    list->setTextElideMode(Qt::ElideMiddle);
    return list;
}

QTableView* MakeLogList(QAbstractItemModel* model, int id, QWidget* parent)
{
    // A table of one column rather than a list view: rows of one fixed
    // height are appended without laying out the whole log again, so a
    // long log keeps up.
    auto* log = new QTableView(parent);
    SetControlId(log, id);
    log->setModel(model);
    log->horizontalHeader()->hide();
    log->horizontalHeader()->setStretchLastSection(true);
    log->verticalHeader()->hide();
    log->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    log->verticalHeader()->setDefaultSectionSize(log->fontMetrics().height() + 4);
    log->setShowGrid(false);
    log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    log->setSelectionBehavior(QAbstractItemView::SelectRows);
    log->setSelectionMode(QAbstractItemView::SingleSelection);
    log->setTabKeyNavigation(false);
    log->setWordWrap(false);
    log->setTextElideMode(Qt::ElideRight);
    log->setIconSize(QSize(log->fontMetrics().height(), log->fontMetrics().height()));
    FollowNewRows(log);
    return log;
}

void FollowNewRows(QAbstractItemView* view)
{
    // Whether the end was in sight must be known before the rows arrive:
    // afterwards the scroll range has already grown. The scroll itself
    // waits for the event loop, so that a burst of lines costs one layout,
    // not one per line.
    struct Follow {
        bool atEnd = true;
        bool pending = false;
    };
    auto follow = std::make_shared<Follow>();
    QAbstractItemModel* model = view->model();
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, [view, follow] {
        if (follow->pending) {
            return;  // the end is still where the last burst left it
        }
        const QScrollBar* bar = view->verticalScrollBar();
        follow->atEnd = bar->value() >= bar->maximum();
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view, follow] {
        if (!follow->atEnd || follow->pending) {
            return;
        }
        follow->pending = true;
        QTimer::singleShot(0, view, [view, follow] {
            follow->pending = false;
            view->scrollToBottom();
        });
    });
}
