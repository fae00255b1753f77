/*
 * Builds the file table, the log list and smaller controls, and words a job's options and problems
 * for display. Problems pass through OptionName into OptionsNeedingCompact, whose joined names
 * DescribeProblems puts into one sentence ahead of the rest. Reordering is split in two: startDrag
 * packs the selected rows into the model's mime data, and dropEvent recognises that format and has
 * the model move the rows. The log list gets a tooltip filter on its viewport and is followed by
 * FollowNewRows, which needs the model to be set first.
 */
#include "dialog_controls.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>

#include <algorithm>
#include <memory>
#include <vector>

#include "file_list_model.h"
#include "paper_units.h"
#include "res/strings.h"

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString OptionName(pagevane::JobOption option)
{
    using namespace pagevane::ui;
    using pagevane::JobOption;
    // There is no default label, so a compiler that checks enum switches can point out an option
    // added later. Ocr and OcrRotate share one name.
    switch (option) {
    case JobOption::Paper:
        return Text(kOptionPaper);
    case JobOption::Fit:
        return Text(kOptionFit);
    case JobOption::Title:
        return Text(kOptionTitle);
    case JobOption::Author:
        return Text(kOptionAuthor);
    case JobOption::Subject:
        return Text(kOptionSubject);
    case JobOption::Keywords:
        return Text(kOptionKeywords);
    case JobOption::Pdfa:
        return Text(kOptionPdfa);
    case JobOption::Bilevel:
        return Text(kOptionBilevel);
    case JobOption::Ocr:
    case JobOption::OcrRotate:
        return Text(kOptionOcr);
    case JobOption::OcrLanguages:
        return Text(kOptionOcrLanguages);
    case JobOption::Sidecar:
        return Text(kOptionSidecar);
    case JobOption::Join:
        return Text(kOptionJoin);
    case JobOption::Profile:
    case JobOption::Output:
    case JobOption::Jobs:
    case JobOption::Pages:
    case JobOption::Rotate:
        break;
    }
    // Options the window has no control for keep the engine's name.
    return QString::fromUtf8(pagevane::optionFlag(option));
}

QString OptionsNeedingCompact(const std::vector<pagevane::JobProblem>& problems)
{
    QStringList names;
    for (const pagevane::JobProblem& problem : problems) {
        // Names are compared, not options: Ocr and OcrRotate problems together give the OCR name
        // once.
        if (problem.kind == pagevane::JobProblemKind::NeedsCompact && !names.contains(OptionName(problem.option))) {
            names.append(OptionName(problem.option));
        }
    }
    return names.join(QStringLiteral(", "));
}

QString DescribeProblems(const std::vector<pagevane::JobProblem>& problems)
{
    QStringList parts;
    // However many options need the compact profile, they make one sentence, and it comes first.
    // Two such problems and one of another kind give two parts, not three.
    if (const QString compact = OptionsNeedingCompact(problems); !compact.isEmpty()) {
        parts.append(Text(pagevane::ui::kTickCompact).arg(compact));
    }
    for (const pagevane::JobProblem& problem : problems) {
        if (problem.kind != pagevane::JobProblemKind::NeedsCompact) {
            // The full stop is added here, so a problem's text that already ended in one would
            // show two.
            parts.append(QString::fromStdString(problem.text) + u'.');
        }
    }
    return parts.join(u' ');
}

QString OptionsSummary(const pagevane::ConversionJob& job)
{
    using namespace pagevane::ui;
    const pagevane::ConversionOptions& options = job.options;
    QStringList parts;
    if (options.paper) {
        QString paper = QString::fromStdString(pagevane::paperNameOf(*options.paper));
        // A size without a name is shown by its measures, to 4 significant digits and without
        // trailing zeros: 209.97 becomes 210, while 215.9 stays as it is.
        if (paper.isEmpty()) {
            paper = Text(kSummaryCustom)
                        .arg(MmOfPoints(options.paper->width), 0, 'g', 4)
                        .arg(MmOfPoints(options.paper->height), 0, 'g', 4);
        }
        // fitFill shows in the summary only when a paper is set; without one it has no effect on
        // the text.
        parts.append(Text(options.fitFill ? kSummaryFill : kSummaryShrink).arg(paper));
    } else {
        parts.append(Text(kSummaryAsImage));
    }
    if (options.pdfa) {
        parts.append(Text(kSummaryPdfa));
    }
    if (options.bilevel == pagevane::BilevelCoding::G4) {
        parts.append(Text(kSummaryG4));
    }
    if (options.ocr) {
        parts.append(Text(kSummaryOcr).arg(QString::fromStdString(options.ocrLanguages)));
    }
    // One mark stands for these four texts, whether one or all of them are filled in.
    if (!options.title.empty() || !options.author.empty() || !options.subject.empty() || !options.keywords.empty()) {
        parts.append(Text(kSummaryTexts));
    }
    if (options.salvage) {
        parts.append(Text(kSummarySalvage));
    }
    if (job.skipExisting) {
        parts.append(Text(kSummarySkip));
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QSize DialogUnits(const QFontMetrics& metrics, int width, int height)
{
    // Multiplying before the integer division keeps the fraction until the end: a width of 50 with
    // 7-pixel characters gives 350 / 4 = 87, whereas 7 / 4 taken first would give 50.
    return {width * metrics.averageCharWidth() / 4, height * metrics.height() / 8};
}

namespace {

void Name(QWidget* control, const char* name)
{
    control->setObjectName(QString::fromLatin1(name));
}

// A log line too long for its row shows its whole text as its tooltip,
// before libtiff's messages about the file when there are any.
class WholeLineTips : public QObject {
public:
    // The view is the filter's parent as well as its subject, so m_view stays valid for as long as
    // the filter lives.
    explicit WholeLineTips(QTableView* view) : QObject(view), m_view(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip) {
            return QObject::eventFilter(watched, event);
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        // The filter sits on the viewport, so the event's position is already in the coordinates
        // that indexAt and visualRect use.
        const QModelIndex index = m_view->indexAt(help->pos());
        if (!index.isValid()) {
            return false;
        }
        const QString text = index.data().toString();
        const QString details = index.data(Qt::ToolTipRole).toString();
        // The icon's width is counted whether or not the row has an icon. A text of 480 pixels
        // with a 16-pixel icon needs 508, so a row 500 wide shows the tip.
        const int needed = m_view->fontMetrics().horizontalAdvance(text) + m_view->iconSize().width() + 12;
        QStringList parts;
        if (needed > m_view->visualRect(index).width()) {
            parts.append(text);
        }
        if (!details.isEmpty()) {
            parts.append(details);
        }
        if (parts.isEmpty()) {
            // With nothing to add, a tip still showing for another row is taken away.
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), parts.join(QStringLiteral("\n\n")), m_view->viewport(),
                               m_view->visualRect(index));
        }
        // The event ends here; passed on, it would let the view show its own tip, made from the
        // tooltip role alone.
        return true;
    }

private:
    QTableView* m_view;
};

}  // namespace

QPushButton* MakeButton(const char* text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(Text(text), parent);
    // No default button: Enter acts on the focused button only.
    button->setAutoDefault(false);
    button->setDefault(false);
    Name(button, name);
    return button;
}

QCheckBox* MakeCheckBox(const char* text, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(Text(text), parent);
    Name(box, name);
    return box;
}

void FileListView::startDrag(Qt::DropActions supportedActions)
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // Qt deletes the drag object itself once the drag is over, so it is not deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(model()->mimeData(rows));
    drag->exec(supportedActions & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction);
}

void FileListView::dropEvent(QDropEvent* event)
{
    // The data's format decides, not where the drag came from: anything without row numbers of
    // this kind takes the base class's path.
    if (!event->mimeData()->hasFormat(QString::fromLatin1(FileListModel::kRowsMimeType))) {
        QTableView::dropEvent(event);
        return;
    }
    // Rows of this list: moved here, by the model.
    const QModelIndex target = indexAt(event->position().toPoint());
    // A drop below the last row finds no index and keeps this value, which puts the rows at the
    // end.
    int before = model()->rowCount();
    if (target.isValid()) {
        const QRect rect = visualRect(target);
        // The upper half of a row means before it, the lower half after it. For row 3 covering y
        // 60 to 79 the centre is 69, so y 65 gives 3 and y 75 gives 4. The number counts rows as
        // they stand before the move, dragged ones included.
        before = event->position().y() < rect.center().y() ? target.row() : target.row() + 1;
    }
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model lists rows in no promised order; sorting hands them to the model from
    // top to bottom.
    std::sort(rows.begin(), rows.end());
    auto* files = qobject_cast<FileListModel*>(model());
    if (files && !rows.empty()) {
        const std::vector<int> moved = files->moveRowsTo(rows, before);
        QItemSelection selection;
        for (const int row : moved) {
            // The selection must span all columns, because selectedRows reports a row only when it
            // is selected whole. A narrower one would leave the next drag with nothing to carry.
            selection.select(files->index(row, 0), files->index(row, files->columnCount() - 1));
        }
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    event->acceptProposedAction();
}

FileListView* MakeFileList(QAbstractItemModel* model, const char* name, QWidget* parent)
{
    auto* list = new FileListView(parent);
    Name(list, name);
    // The model comes before any column sizing: the header has no sections until then, and
    // resizing a missing one does nothing.
    list->setModel(model);
    QHeaderView* header = list->horizontalHeader();
    for (int column = 0; column < model->columnCount(); ++column) {
        // The width table is indexed by column, so the model may not have more columns than the
        // table has entries.
        header->resizeSection(column, kFileColumnWidths[column]);
    }
    // A long run's page count reads whole in the font at hand.
    int longest = 0;
    for (const char* status : {pagevane::ui::kStatusPages, pagevane::ui::kStatusRecognising}) {
        longest = std::max(longest, list->fontMetrics().horizontalAdvance(Text(status).arg(9999).arg(9999)));
    }
    const int statusWidth = longest + list->iconSize().width() +
                            4 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 16;
    // The column is only ever widened. A text of 170 pixels, a 16-pixel icon and a focus margin of
    // 3 give 170 + 16 + 12 + 16 = 214, which wins over a default of 200.
    header->resizeSection(FileListModel::kStatusColumn,
                          std::max(kFileColumnWidths[FileListModel::kStatusColumn], statusWidth));
    // The folders take what the window gives; names and status keep their
    // width, which the user may change.
    header->setSectionResizeMode(QHeaderView::Interactive);
    // These two calls must follow the one above, which sets the mode of all sections and would
    // undo them.
    header->setSectionResizeMode(FileListModel::kInFolderColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::kOutFolderColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setDragEnabled(true);
    // DragDrop rather than InternalMove, which would refuse drags that start outside this view.
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setDragDropOverwriteMode(false);
    list->setDropIndicatorShown(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the list instead of walking its cells.
    list->setTabKeyNavigation(false);
    list->setWordWrap(false);
    // Folders differ at both ends: the drive or home at the start, the
    // last folder at the end.
    list->setTextElideMode(Qt::ElideMiddle);
    return list;
}

QTableView* MakeLogList(QAbstractItemModel* model, const char* name, QWidget* parent)
{
    // A table of one column rather than a list view: rows of one fixed
    // height are appended without laying out the whole log again, so a
    // long log keeps up.
    auto* log = new QTableView(parent);
    Name(log, name);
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
    log->viewport()->installEventFilter(new WholeLineTips(log));
    // This takes the model the view has at the time of the call, so it must come after setModel; a
    // model set later would not be followed.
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
    // The lambdas share this state and keep it alive through their connections, which end with the
    // view.
    auto follow = std::make_shared<Follow>();
    QAbstractItemModel* model = view->model();
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, [view, follow] {
        if (follow->pending) {
            return;  // the end is still where the last burst left it
        }
        const QScrollBar* bar = view->verticalScrollBar();
        // A log that fits its view has value and maximum both 0 and so counts as being at the end.
        follow->atEnd = bar->value() >= bar->maximum();
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view, follow] {
        if (!follow->atEnd || follow->pending) {
            return;
        }
        follow->pending = true;
        // Naming the view as context drops the call if the view is destroyed first. Until it runs,
        // pending makes a burst of three lines measure once and scroll once; a second measurement
        // could find the maximum grown, the value not, and stop following.
        QTimer::singleShot(0, view, [view, follow] {
            follow->pending = false;
            view->scrollToBottom();
        });
    });
}
