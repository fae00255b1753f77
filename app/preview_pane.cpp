/*
 * Lays out a file's pages as a grid of captioned pictures, and opens one page larger in a dialog.
 * The model holds the file, its page list and the edits; the turn buttons and the context menu
 * change it by page index. Its signals come back to bring the heading up to date and to pass the
 * edits on to whoever listens to the pane. The dialog works apart from the model: it hands the
 * path and one page index to its loader, then shows the picture or the error that comes back.
 */
#include "preview_pane.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "dialog_controls.h"
#include "preview_limits.h"
#include "res/strings.h"
#include "thumbnail_model.h"

namespace {

// Room for the tick, the picture and the four lines of its caption under
// it, the longest colour and compression whole.
QSize CellSize(const QFontMetrics& metrics)
{
    using namespace pagevane::ui;
    const int margin = metrics.height() / 2;
    // section() keeps the caption's fourth line, "%4 · %5", and arg() with two texts fills the
    // lowest markers left, so the width measured is that of "black and white · CCITT RLEW".
    const int caption = metrics.horizontalAdvance(
        Text(kPreviewCaption).section(QLatin1Char('\n'), 3).arg(Text(kColourBilevel), QStringLiteral("CCITT RLEW")));
    const int tick = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
    return {std::max(kThumbnailSide, caption) + tick + 3 * margin,
            kThumbnailSide + 4 * metrics.lineSpacing() + 2 * margin};
}

// Every cell one size, whether its picture is made yet or not (the view
// takes the first cell's for all); a page is white paper: a thin frame shows
// where its picture ends.
class PageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Two pixels less each way than the grid cell the constructor sets from the same CellSize,
        // so an item stays within its cell.
        return CellSize(option.fontMetrics) - QSize(2, 2);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem item = option;
        // The base class fills in a copy of its own while painting, so the option is filled again
        // here to learn where the picture went.
        initStyleOption(&item, index);
        if (!(item.features & QStyleOptionViewItem::HasDecoration)) {
            return;
        }
        const QWidget* widget = item.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect picture = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &item, widget);
        painter->save();
        painter->setPen(item.palette.color(QPalette::Mid));
        // drawRect reaches one pixel past the rectangle's width and height, so this outline lies
        // just outside the picture: for columns 10 to 137 it is drawn at 9 and 138.
        painter->drawRect(picture.adjusted(-1, -1, 0, 0));
        painter->restore();
    }
};

}  // namespace

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent)
{
    using namespace pagevane::ui;
    m_model = new ThumbnailModel(this);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QString::fromLatin1(kHeadingName));
    // A file name with < or & in it is shown as it stands, not read as rich text.
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    // Takes the place of the label's own minimum, so a long name without a break cannot force the
    // pane wider.
    m_heading->setMinimumWidth(1);

    m_view = new QListView(this);
    m_view->setObjectName(QString::fromLatin1(kPagesName));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new PageDelegate(m_view));
    m_view->setViewMode(QListView::IconMode);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setWrapping(true);
    // One size for every cell: the view lays out 2,000 pages without asking
    // each for its size, and asks for the pictures of those in sight only.
    m_view->setUniformItemSizes(true);
    m_view->setGridSize(CellSize(fontMetrics()));
    m_view->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
    m_view->setWordWrap(true);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Room for one whole column of cells beside the scroll bar.
    m_view->setMinimumWidth(CellSize(fontMetrics()).width() + m_view->frameWidth() * 2 +
                            style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    const auto turnButton = [this](const char* text, const char* tip, const char* name, int quarterTurns) {
        auto* button = new QToolButton(this);
        button->setText(Text(text));
        button->setToolTip(Text(tip));
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setEnabled(false);
        // The selection is read at the click, not when the button is made.
        connect(button, &QToolButton::clicked, this,
                [this, quarterTurns] { m_model->turnPages(selectedPages(), quarterTurns); });
        return button;
    };
    auto* top = new QHBoxLayout;
    top->addWidget(m_heading, 1);
    // Quarter turns count to the right, so one to the left is 3 (270 degrees).
    top->addWidget(turnButton(kTurnLeft, kTurnLeftTip, kTurnLeftName, 3));
    top->addWidget(turnButton(kTurnRight, kTurnRightTip, kTurnRightName, 1));
    top->addWidget(turnButton(kTurnHalf, kTurnHalfTip, kTurnHalfName, 2));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &PreviewPane::ShowMenu);
    connect(m_model, &ThumbnailModel::editsChanged, this, [this] { emit editsChanged(m_model->edits()); });

    connect(m_model, &ThumbnailModel::pagesListed, this, &PreviewPane::ShowHeading);
    connect(m_view, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const int page = index.data(ThumbnailModel::PageRole).toInt();
        // A row whose PageRole is negative has no page to enlarge.
        if (page >= 0) {
            showPage(page);
        }
    });
    ShowHeading();
}

void PreviewPane::showFile(const QString& path, const pagevane::PageEdits& edits)
{
    m_model->setFile(path, edits);
    // Shows the new file's state at once; pagesListed calls ShowHeading again when the list is in.
    ShowHeading();
}

// Rows serve as page indices. The selection model gives them in no promised order, so they are
// sorted: rows 4 and 1 come back as 1, 4.
std::vector<int> PreviewPane::selectedPages() const
{
    std::vector<int> pages;
    for (const QModelIndex& index : m_view->selectionModel()->selectedIndexes()) {
        pages.push_back(index.row());
    }
    if (pages.empty() && m_view->currentIndex().isValid()) {
        pages.push_back(m_view->currentIndex().row());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

void PreviewPane::ShowMenu(const QPoint& at)
{
    using namespace pagevane::ui;
    if (m_model->pageCount() == 0) {
        return;
    }
    QMenu menu(this);
    // Taken once, before the menu opens; each action holds its own copy and works on the pages
    // selected at that moment.
    const std::vector<int> pages = selectedPages();
    const auto add = [&menu](const char* text, auto action, bool enabled = true) {
        menu.addAction(Text(text), action)->setEnabled(enabled);
    };
    // With no page selected or current, only the commands for all pages stay enabled.
    const bool some = !pages.empty();
    add(kMenuTurnLeft, [this, pages] { m_model->turnPages(pages, 3); }, some);
    add(kMenuTurnRight, [this, pages] { m_model->turnPages(pages, 1); }, some);
    add(kMenuTurnHalf, [this, pages] { m_model->turnPages(pages, 2); }, some);
    menu.addSeparator();
    add(kMenuTurnAllLeft, [this] { m_model->turnAll(3); });
    add(kMenuTurnAllRight, [this] { m_model->turnAll(1); });
    add(kMenuTurnAllHalf, [this] { m_model->turnAll(2); });
    menu.addSeparator();
    add(kMenuLeaveOut, [this, pages] { m_model->setKept(pages, false); }, some);
    add(kMenuKeep, [this, pages] { m_model->setKept(pages, true); }, some);
    // The position is in the viewport's coordinates. exec returns once the menu is closed, so the
    // menu can live on the stack.
    menu.exec(m_view->viewport()->mapToGlobal(at));
}

// The order of the tests matters: a count of 0 means an unreadable file only once the pages are
// listed.
void PreviewPane::ShowHeading()
{
    using namespace pagevane::ui;
    if (m_model->file().isEmpty()) {
        m_heading->setText(Text(kPreviewNone));
    } else if (!m_model->isListed()) {
        m_heading->setText(Text(kPreviewReading));
    } else if (m_model->pageCount() == 0) {
        m_heading->setText(Text(kPreviewUnreadable).arg(m_model->fileError()));
    } else {
        m_heading->setText(QFileInfo(m_model->file()).fileName());
    }
    m_heading->setToolTip(m_model->file());
    for (const char* name : {kTurnLeftName, kTurnRightName, kTurnHalfName}) {
        // The buttons are found by object name and used unchecked, so they must exist, named,
        // before the first call.
        findChild<QWidget*>(QString::fromLatin1(name))->setEnabled(m_model->pageCount() > 0);
    }
}

QDialog* PreviewPane::showPage(int page)
{
    auto* dialog = new PageViewDlg(m_model->file(), page, m_model->pageCount(), this);
    // The dialog is not modal and deletes itself when closed; the pointer returned is good only
    // until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

PageViewDlg::PageViewDlg(const QString& path, int page, int pages, QWidget* parent)
    : QDialog(parent), m_loader(kPageViewSide), m_page(page)
{
    using namespace pagevane::ui;
    // Pages count from 0 in the code and from 1 on screen: index 0 of 12 reads "page 1 of 12".
    setWindowTitle(Text(kPageViewCaption).arg(QFileInfo(path).fileName()).arg(page + 1).arg(pages));
    m_image = new QLabel(this);
    m_image->setObjectName(QString::fromLatin1(kImageName));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setText(Text(kPreviewReading));
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_image);
    // The label fills the view, which centres a short text, and scroll bars appear for a picture
    // larger than the window.
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    resize(800, 900);

    // Queued: the loader signals from its own thread.
    connect(&m_loader, &ThumbnailLoader::resultsWaiting, this, &PageViewDlg::OnResultsWaiting, Qt::QueuedConnection);
    // Opened only after the connection is made, so no signal from the loader's thread is missed.
    m_loader.open(path);
    m_loader.request(page);
}

void PageViewDlg::OnResultsWaiting()
{
    using namespace pagevane::ui;
    // The list may hold fewer pages than the one asked for: index 4 with 3 pages listed shows the
    // list's error. The cast makes a negative index huge, so it ends here too.
    if (const std::optional<pagevane::PageInfoList> pages = m_loader.takePages();
        pages && static_cast<std::size_t>(m_page) >= pages->pages.size()) {
        m_image->setText(QString::fromStdString(pages->error));
        m_shown = true;
        emit pictureShown();
    }
    for (const ThumbnailLoader::Picture& picture : m_loader.takePictures()) {
        // A null image means the page could not be made; its error is shown in its place. Only
        // m_page was requested, so the message names that page.
        if (picture.image.isNull()) {
            m_image->setText(Text(kPageNotShown).arg(m_page + 1).arg(picture.error));
        } else {
            m_image->setPixmap(QPixmap::fromImage(picture.image));
        }
        // Set before the signal, so a slot that calls isShown() gets true.
        m_shown = true;
        emit pictureShown();
    }
}
