// Building the main window: its controls, their layout and tab order, and
// the wiring of their signals to the handlers.
#include "pagevane_dlg.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QResizeEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "about_dlg.h"
#include "dialog_controls.h"
#include "version_text.h"
#include "file_list_model.h"
#include "log_model.h"
#include "options_dlg.h"
#include "preview_pane.h"
#include "res/strings.h"
#include "shell.h"

namespace {

// How often a run's finished lines and per-page progress are shown.
constexpr int kProgressIntervalMs = 100;

}  // namespace

// Sets up the main window in a fixed order: first the replaceable functions in m_seams, then the
// controls, their layout, tab order and signal connections, and last the saved settings. Loading
// comes last because it relies on the connections: a restored row is announced by the model and
// reaches the page counter just as an added one does. Afterwards events go to handlers that share
// m_conversion (the options being edited), m_files (the listed rows) and m_job, which is set while
// a run is held and blocks changes to the options.
CPagevaneDlg::CPagevaneDlg(const QString& settingsPath, QWidget* parent)
    : QDialog(parent),
      m_ini(settingsPath.isEmpty() ? ChooseSettingsPath(GetModuleDirectory()) : settingsPath),
      m_hIcon(QStringLiteral(":/pagevane.png"))
{
    m_seams.getOpenFileNames = [](QWidget* owner, const QString& filter) {
        return QFileDialog::getOpenFileNames(owner, QString(), QString(), filter, nullptr,
                                             QFileDialog::HideNameFilterDetails);
    };
    m_seams.browseForFolder = BrowseForFolder;
    m_seams.openDocument = QDesktopServices::openUrl;
    m_seams.selectInFolder = SelectInFileManager;
    // The file dialog's own overwrite question is switched off here, because confirmReplace below
    // puts that question in the window's words. A caller that skips confirmReplace would replace a
    // file unasked.
    m_seams.getJoinFileName = [](QWidget* owner, const QString& proposed) {
        return QFileDialog::getSaveFileName(owner, Text(pagevane::ui::kJoinSaveTitle), proposed,
                                            Text(pagevane::ui::kPdfFilter), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    // No is the default button, and any answer but Yes counts as no, so a stray Enter or a closed
    // box keeps the existing file.
    m_seams.confirmReplace = [](QWidget* owner, const QString& path) {
        return QMessageBox::question(owner, MainCaption(),
                                     Text(pagevane::ui::kJoinReplace).arg(ShownPath(QFileInfo(path).fileName())),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    m_seams.confirmStopAndClose = [](QWidget* owner) {
        return QMessageBox::question(owner, MainCaption(), Text(pagevane::ui::kStopAndClose),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    // The title reuses a command's text, whose ampersand marks a shortcut letter in menus but
    // would show as a plain character in a title bar.
    m_seams.getLogFileName = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, Text(pagevane::ui::kSaveLogAs).remove(u'&'), QString(),
                                            Text(pagevane::ui::kLogFilter));
    };
    // The caller's job is written only after OK. On Cancel the function returns false and the job
    // stays as it was.
    m_seams.editOptions = [](QWidget* owner, pagevane::ConversionJob& job) {
        COptionsDlg options(job, owner);
        if (options.exec() != QDialog::Accepted) {
            return false;
        }
        job = options.job();
        return true;
    };
    m_seams.convert = DefaultConvertFunction();
    m_seams.launchThread = DefaultThreadLauncher();
    m_seams.countPages = [](const std::filesystem::path& path) { return pagevane::countPages(path); };

    CreateControls();
    ArrangeControls();
    SetTabOrder();
    ConnectControls();
    OnInitDialog();
}

// The run is told to stop and then waited for, since its work must not outlive the window. This
// blocks until the job has ended. The counter is deleted by hand because, as a child object, it
// would otherwise go only in the base class destructor, after this class's members are gone.
CPagevaneDlg::~CPagevaneDlg()
{
    if (m_job) {
        m_job->requestStop();
        m_job->wait();
    }
    // Its thread ends before the window it reports to starts going away.
    delete m_counter;
}

// Searches the children at every depth by object name. The result is null when no widget bears the
// name, so callers must check it or be sure of the name.
QWidget* CPagevaneDlg::control(const char* name) const
{
    return findChild<QWidget*>(QString::fromLatin1(name));
}

QString CPagevaneDlg::statusText() const
{
    return m_lblNotice->text();
}

// Makes every control and model that the later steps use without a null check. Each gets the
// window as its parent, which owns and deletes it. The controls are connected to nothing yet, so
// setting their first state here calls no handler.
void CPagevaneDlg::CreateControls()
{
    using namespace pagevane::ui;
    setWindowTitle(MainCaption());
    setWindowIcon(m_hIcon);
    // A top-level window of its own: sizing border, minimize and maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);

    // The models come before the views, which are handed them when they are made.
    m_files = new FileListModel(this);
    m_counter = new PageCounter(this);
    m_log = new LogModel(this);

    m_btnAddFiles = MakeButton(kAddFiles, kAddFilesName, this);
    m_btnAddFolder = MakeButton(kAddFolder, kAddFolderName, this);
    m_btnOptions = MakeButton(kOptions, kOptionsName, this);
    m_lblOutput = new QLabel(this);
    m_lblOutput->setObjectName(QString::fromLatin1(kOutputName));
    // A path may hold characters that look like markup. Plain text shows them as they are, where
    // the label's automatic format might render them.
    m_lblOutput->setTextFormat(Qt::PlainText);
    // An explicit minimum replaces the one a label derives from its text. Without it a long output
    // path would keep the window from being made narrower.
    m_lblOutput->setMinimumWidth(1);
    // Options kept from an earlier start are in sight, a click from Options.
    m_btnOptionsLine = new QPushButton(this);
    m_btnOptionsLine->setObjectName(QString::fromLatin1(kOptionsLineName));
    m_btnOptionsLine->setFlat(true);
    // A push button in a dialog is auto-default unless told otherwise, and could then take the
    // part of the default button.
    m_btnOptionsLine->setAutoDefault(false);
    m_btnOptionsLine->setStyleSheet(QStringLiteral("text-align: left; padding: 0px"));
    m_btnOptionsLine->setToolTip(Text(kOptionsLineTip));
    m_btnOptionsLine->setMinimumWidth(1);
    // Ignored makes the layout disregard the width of the button's text: the line takes the room
    // there is, and a long summary is cut off instead of widening the window.
    m_btnOptionsLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_btnBeside = MakeButton(kBesideTiff, kBesideName, this);
    m_btnOutFolder = MakeButton(kOutFolder, kOutFolderName, this);

    m_lstFiles = MakeFileList(m_files, kFileListName, this);
    m_preview = new PreviewPane(this);
    m_chkCompact = MakeCheckBox(kCompactPdf, kCompactName, this);
    m_chkCompact->setToolTip(Text(kCompactTip));
    m_lblCompactNeeded = new QLabel(this);
    m_lblCompactNeeded->setObjectName(QString::fromLatin1(kCompactNeededName));
    m_lblCompactNeeded->setTextFormat(Qt::PlainText);
    // A long list of options must not widen the window: the box's tooltip
    // holds it whole.
    m_lblCompactNeeded->setMinimumWidth(1);
    m_lblCompactNeeded->hide();
    m_chkJoin = MakeCheckBox(kJoinPdf, kJoinName, this);
    m_btnMoveUp = MakeButton(kMoveUp, kMoveUpName, this);
    m_btnMoveUp->setToolTip(Text(kMoveUpTip));
    m_btnMoveDown = MakeButton(kMoveDown, kMoveDownName, this);
    m_btnMoveDown->setToolTip(Text(kMoveDownTip));
    m_btnSort = MakeButton(kSortByName, kSortName, this);
    m_btnRemove = MakeButton(kRemove, kRemoveName, this);
    m_btnClearList = MakeButton(kClearList, kClearListName, this);

    m_lblLog = new QLabel(Text(kConversionLog), this);
    m_btnStop = MakeButton(kStop, kStopName, this);
    // Nothing can be stopped until a run is under way.
    m_btnStop->setEnabled(false);
    m_btnConvert = MakeButton(kConvert, kConvertName, this);

    m_lstLog = MakeLogList(m_log, kLogName, this);
    m_lblNotice = new QLabel(Text(kMainNotice), this);
    m_lblNotice->setObjectName(QString::fromLatin1(kStatusName));
    m_lblNotice->setMinimumWidth(1);
    m_chkErrorsOnly = MakeCheckBox(kErrorsOnly, kErrorsOnlyName, this);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::fromLatin1(kProgressName));
    // Shows the value and the maximum, such as "3 / 12", in place of a percentage.
    m_progress->setFormat(QStringLiteral("%v / %m"));
    // Hidden between runs, its place kept: showing it must not grow the
    // window.
    QSizePolicy policy = m_progress->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(policy);
    m_progress->hide();
    // Only prepared here, not started. Each timeout calls OnJobLines, so a run's output is shown
    // in batches and not line by line.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressIntervalMs);

    CreateAboutMenu();
}

// One action serves both this button's menu and the window's context menu, so a single connection
// covers both. It belongs to the window, not to a menu, and so outlives the short-lived context
// menu.
void CPagevaneDlg::CreateAboutMenu()
{
    using namespace pagevane::ui;
    m_aboutAction = new QAction(Text(kAboutCommand), this);
    m_btnMenu = new QToolButton(this);
    m_btnMenu->setText(Text(kMenuButton));
    m_btnMenu->setIcon(m_hIcon);
    m_btnMenu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_btnMenu->setToolTip(Text(kMenuButtonTip));
    // The button has no action of its own: a click opens the menu at once.
    m_btnMenu->setPopupMode(QToolButton::InstantPopup);
    m_btnMenu->setAutoRaise(true);
    auto* menu = new QMenu(m_btnMenu);
    menu->addAction(m_aboutAction);
    m_btnMenu->setMenu(menu);
}

// Minimum sizes are worked out from the window's font, so the buttons grow with it. The rows are
// nested layouts inside one vertical layout, which takes them over. The width computed at the end
// needs that layout's margins and the splitter's contents, so it must stay last.
void CPagevaneDlg::ArrangeControls()
{
    const QFontMetrics metrics = fontMetrics();
    // The beside, move and sort buttons are left out and keep the size their text asks for.
    // Convert is set apart below, taller than the rest.
    for (QPushButton* button : {m_btnAddFiles, m_btnAddFolder, m_btnOptions, m_btnOutFolder, m_btnRemove,
                                m_btnClearList, m_btnStop}) {
        button->setMinimumSize(DialogUnits(metrics, 50, 14));
    }
    m_btnConvert->setMinimumSize(DialogUnits(metrics, 50, 22));

    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_btnMenu);
    addRow->addStretch();
    addRow->addWidget(m_btnAddFiles);
    addRow->addWidget(m_btnAddFolder);
    addRow->addWidget(m_btnOptions);

    auto* outRow = new QHBoxLayout;
    // The stretch of 1 gives the label all the spare width and keeps the two buttons at the right
    // edge.
    outRow->addWidget(m_lblOutput, 1);
    outRow->addWidget(m_btnBeside);
    outRow->addWidget(m_btnOutFolder);

    auto* optionsRow = new QHBoxLayout;
    optionsRow->addWidget(m_btnOptionsLine, 1);

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(m_btnMoveUp);
    listButtons->addWidget(m_btnMoveDown);
    listButtons->addWidget(m_btnSort);
    listButtons->addStretch();
    listButtons->addWidget(m_btnRemove);
    listButtons->addWidget(m_btnClearList);

    // What Convert will write stands beside it.
    auto* convertRow = new QHBoxLayout;
    convertRow->addWidget(m_chkCompact);
    convertRow->addWidget(m_lblCompactNeeded);
    convertRow->addWidget(m_chkJoin);
    convertRow->addStretch();
    convertRow->addWidget(m_btnStop);
    convertRow->addWidget(m_btnConvert);

    auto* logRow = new QHBoxLayout;
    logRow->addWidget(m_lblLog, 0, Qt::AlignBottom);
    logRow->addWidget(m_progress, 1);

    auto* noticeRow = new QHBoxLayout;
    noticeRow->addWidget(m_lblNotice, 1);
    noticeRow->addWidget(m_chkErrorsOnly);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(addRow);
    layout->addLayout(outRow);
    layout->addLayout(optionsRow);
    // The selected file's pages beside the list, the list keeping the room
    // its columns need.
    m_listAndPages = new QSplitter(Qt::Horizontal, this);
    // The order counts: the list becomes index 0 and the preview index 1, as the stretch factors
    // below expect.
    m_listAndPages->addWidget(m_lstFiles);
    m_listAndPages->addWidget(m_preview);
    // The user can't drag either side down to nothing, so hiding the preview is left to
    // FitPreview.
    m_listAndPages->setChildrenCollapsible(false);
    // Width gained by enlarging the window goes to the list; the preview keeps its own.
    m_listAndPages->setStretchFactor(0, 1);
    m_listAndPages->setStretchFactor(1, 0);
    // The list area and the log share the height 4 to 2: of 300 spare pixels, the list area gets
    // about 200 and the log about 100.
    layout->addWidget(m_listAndPages, 4);
    layout->addLayout(listButtons);
    layout->addLayout(convertRow);
    layout->addLayout(logRow);
    layout->addWidget(m_lstLog, 2);
    layout->addLayout(noticeRow);

    // The designed width, or enough to show the columns whole.
    QSize size = DialogUnits(metrics, 389, 328);
    const QMargins margins = layout->contentsMargins();
    // Say the columns add up to 600 pixels, the frame to 2, the margins to 18, the preview's
    // minimum to 200 and the splitter handle to 5. That makes 825, which wins over a designed
    // width of 700 but not over one of 900.
    const int columnsWidth = std::accumulate(std::begin(kFileColumnWidths), std::end(kFileColumnWidths), 0) +
                             2 * m_lstFiles->frameWidth() + margins.left() + margins.right() +
                             m_preview->minimumSizeHint().width() + style()->pixelMetric(QStyle::PM_SplitterWidth);
    size.setWidth(std::max(size.width(), columnsWidth));
    resize(size);
}

void CPagevaneDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FitPreview();
}

// Compares the width inside the margins with what the columns and the preview need at least. None
// of the figures depends on whether the preview is visible now, so the answer can't flip back and
// forth at one window size.
void CPagevaneDlg::FitPreview()
{
    // The list's columns come first: in a window too narrow for both, the
    // preview steps aside, and comes back when the window is widened.
    const QHeaderView* header = m_lstFiles->horizontalHeader();
    int columns = 0;
    for (int column = 0; column < header->count(); ++column) {
        // A stretching column counts with its minimum, not its present size. With the preview
        // hidden it fills the whole list, and counting that as needed would keep the preview from
        // ever coming back.
        columns += header->sectionResizeMode(column) == QHeaderView::Stretch ? header->minimumSectionSize()
                                                                              : header->sectionSize(column);
    }
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right() - m_listAndPages->handleWidth();
    // Room for a vertical scroll bar is always reserved, so the bar's appearance doesn't squeeze
    // the columns.
    const int listChrome = 2 * m_lstFiles->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int pane = m_preview->minimumSizeHint().width();
    // With columns of 500, frame and scroll bar of 19 and a pane of 180, 699 pixels are needed: a
    // room of 700 shows the preview, one of 690 hides it.
    m_preview->setVisible(room >= columns + listChrome + pane);
}

void CPagevaneDlg::SetTabOrder()
{
    // Top to bottom, left to right, as the controls stand.
    const QList<QWidget*> order = {m_btnMenu,     m_btnAddFiles, m_btnAddFolder, m_btnOptions, m_btnBeside,
                                   m_btnOutFolder, m_btnOptionsLine, m_lstFiles,   m_preview->view(), m_btnMoveUp,    m_btnMoveDown, m_btnSort,
                                   m_btnRemove,   m_btnClearList, m_chkCompact,  m_chkJoin,    m_btnStop,
                                   m_btnConvert,  m_lstLog,      m_chkErrorsOnly};
    // Each call places the second widget right after the first, so the pairs must be set from
    // front to back. A new control belongs in the list at the place where it stands in the window.
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // The keyboard starts at Add files, although the menu button comes first in the tab order.
    m_btnAddFiles->setFocus();
}

// Needs the controls to exist already and must run before the settings are loaded. Direct
// connections of one signal run in the order they are made here, so after a removal the preview is
// brought up to date before the buttons.
void CPagevaneDlg::ConnectControls()
{
    connect(m_aboutAction, &QAction::triggered, this, &CPagevaneDlg::ShowAboutBox);
    connect(m_btnAddFiles, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedAddFiles);
    connect(m_btnAddFolder, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedAddFolder);
    connect(m_btnOptions, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedOptions);
    connect(m_btnOptionsLine, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedOptions);
    connect(m_btnBeside, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedBesideTiff);
    connect(m_btnOutFolder, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedOutFolder);
    connect(m_btnConvert, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedConvert);
    connect(m_btnClearList, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedClearList);
    connect(m_btnRemove, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedRemove);
    connect(m_btnMoveUp, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedMoveUp);
    connect(m_btnMoveDown, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedMoveDown);
    connect(m_btnSort, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedSortByName);
    connect(m_btnStop, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedStop);
    connect(m_lstLog, &QTableView::doubleClicked, this, &CPagevaneDlg::OnLogDoubleClicked);
    connect(m_chkErrorsOnly, &QCheckBox::toggled, this, &CPagevaneDlg::ShowErrorsOnly);
    connect(m_lstFiles, &QTableView::doubleClicked, this, &CPagevaneDlg::OnRowDoubleClicked);
    // With this policy a right click in the list or the log emits a signal, handled by the list's
    // or the log's own menu, and does not go on to the window's contextMenuEvent.
    m_lstFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    m_lstLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_lstFiles, &QWidget::customContextMenuRequested, this, &CPagevaneDlg::ShowRowMenu);
    connect(m_lstLog, &QWidget::customContextMenuRequested, this, &CPagevaneDlg::ShowLogMenu);
    connect(m_progressTimer, &QTimer::timeout, this, &CPagevaneDlg::OnJobLines);
    // While Join is ticked the box shows Join's demand and not the user's choice, so the stored
    // profile is left alone. With a Classic profile, ticking Join checks this box but keeps
    // Classic stored; unticking Join then finds Classic and clears the box again.
    connect(m_chkCompact, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_chkJoin->isChecked()) {
            m_conversion.options.profile = checked ? pagevane::OutputProfile::Compact : pagevane::OutputProfile::Classic;
        }
        ShowCompactNeeds();
    });
    // A join is always compact (RunJob): the box says so while Join is ticked.
    connect(m_chkJoin, &QCheckBox::toggled, this, [this](bool join) {
        m_chkCompact->setChecked(join || m_conversion.options.profile == pagevane::OutputProfile::Compact);
        // The box is freed only when neither Join nor a run holds it: unticking Join during a run
        // leaves it disabled.
        m_chkCompact->setEnabled(!join && !m_job);
        // Called outright because setChecked emits nothing when the state stays the same, as with
        // a profile that is Compact already.
        ShowCompactNeeds();
    });
    // The selection model belongs to the view's present model. Calling setModel on the view later
    // would replace it, and these two connections would no longer follow the list.
    connect(m_lstFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CPagevaneDlg::UpdateListButtons);
    connect(m_lstFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CPagevaneDlg::ShowPreviewOfCurrentRow);
    // The current row is moved while the rows are still about to go, and a reset clears it without
    // any selection signal. These connections show the preview again once the model has settled.
    connect(m_files, &QAbstractItemModel::rowsRemoved, this, &CPagevaneDlg::ShowPreviewOfCurrentRow);
    connect(m_files, &QAbstractItemModel::modelReset, this, &CPagevaneDlg::ShowPreviewOfCurrentRow);
    connect(m_preview, &PreviewPane::editsChanged, this, &CPagevaneDlg::OnPreviewEdits);
    connect(m_files, &QAbstractItemModel::rowsInserted, this, &CPagevaneDlg::UpdateListButtons);
    // Both ends are included: one row inserted at position 3 arrives as first 3, last 3.
    connect(m_files, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { CountPagesOf(first, last); });
    // Queued: the counter emits on its own thread.
    connect(m_counter, &PageCounter::countsWaiting, this, &CPagevaneDlg::OnCountsWaiting, Qt::QueuedConnection);
    connect(m_files, &QAbstractItemModel::rowsRemoved, this, &CPagevaneDlg::UpdateListButtons);
    connect(m_files, &QAbstractItemModel::modelReset, this, &CPagevaneDlg::UpdateListButtons);

    // Keys of the list only, so that they keep their meaning elsewhere.
    const auto listKey = [this](const QKeySequence& keys, void (CPagevaneDlg::*handler)()) {
        auto* action = new QAction(m_lstFiles);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        m_lstFiles->addAction(action);
        connect(action, &QAction::triggered, this, handler);
    };
    listKey(QKeySequence::Delete, &CPagevaneDlg::OnBnClickedRemove);
    // Alt+Up/Down move the selection from anywhere in the window.
    const auto windowKey = [this](const QKeySequence& keys, void (CPagevaneDlg::*handler)()) {
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
    };
    windowKey(QKeySequence(Qt::ALT | Qt::Key_Up), &CPagevaneDlg::OnBnClickedMoveUp);
    windowKey(QKeySequence(Qt::ALT | Qt::Key_Down), &CPagevaneDlg::OnBnClickedMoveDown);
    // Undo stands for the platform's usual key and works across the window, since the list need
    // not have the focus after it has been cleared.
    windowKey(QKeySequence::Undo, &CPagevaneDlg::UndoClearList);
}

// The settings are read once, and everything below draws on them. The output folder is taken
// before the files because each inserted row is given it. The displays are refreshed after the
// rows and options are in place.
void CPagevaneDlg::OnInitDialog()
{
    m_ini.load();
    m_conversion = m_ini.conversionJob();
    m_strOutFolder = m_ini.outFolder();
    // In the order saved: the top row was saved first.
    const QStringList listed = m_ini.listedFiles();
    for (const QString& path : listed) {
        m_files->insertFile(m_files->rowCount(), path, m_strOutFolder);
    }
    // Edits go by position: edits[0] belongs to the first path listed, which stands in row 0. They
    // are therefore set after all rows are in, and the order of the rows must not change in
    // between.
    const std::vector<pagevane::PageEdits> edits = m_ini.listedEdits(static_cast<int>(listed.size()));
    for (std::size_t row = 0; row < edits.size(); ++row) {
        if (!edits[row].empty()) {
            m_files->setEditsAt(static_cast<int>(row), edits[row]);
        }
    }
    // If this changes the box, its handler writes the same profile back. If not, no signal comes,
    // which is why ShowCompactNeeds is called separately.
    m_chkCompact->setChecked(m_conversion.options.profile == pagevane::OutputProfile::Compact);
    ShowCompactNeeds();
    ShowOptionsLine();
    ShowOutput();
    UpdateListButtons();
    RestoreGeometry();
}

// Without saved geometry the window keeps the size ArrangeControls gave it. Otherwise the saved
// geometry replaces that size, so this has to come after the layout.
void CPagevaneDlg::RestoreGeometry()
{
    const QByteArray geometry = m_ini.windowGeometry();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
}

void CPagevaneDlg::ShowAboutBox()
{
    CAboutDlg about(this);
    about.exec();
}

// Reached from the Options button and from the options line. The dialog edits a copy, so
// m_conversion changes only when the dialog is accepted, and not at all while a run is held.
void CPagevaneDlg::OnBnClickedOptions()
{
    if (m_job) {
        return;
    }
    pagevane::ConversionJob edited = m_conversion;
    if (!m_seams.editOptions(this, edited)) {
        return;
    }
    // Compact stays the window's own box.
    edited.options.profile = m_conversion.options.profile;
    m_conversion = edited;
    ShowCompactNeeds();
    ShowOptionsLine();
}

// The base class's handler, which would reject the dialog, is not called: OnClose alone gets the
// event to act on.
void CPagevaneDlg::closeEvent(QCloseEvent* event)
{
    OnClose(event);
}

// Gets the keys that the focused widget did not use itself. Escape and Enter are kept from
// QDialog, which would close the window on the one and press a default button on the other.
void CPagevaneDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Only closing saves the list; Escape would drop it unsaved.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else if (focusWidget() == m_lstLog) {
            // Without a current row the index is invalid and its data empty, so OpenPdf is given
            // an empty path. The same holds for the file list below.
            OpenPdf(m_lstLog->currentIndex().data(LogModel::PdfPathRole).toString());
        } else if (focusWidget() == m_lstFiles) {
            OpenPdf(m_lstFiles->currentIndex().data(FileListModel::PdfPathRole).toString());
        }
        // Enter is used up even when the focus is on something else, such as a check box, so that
        // it can't start a button the user did not choose.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// Without this acceptance no drop would follow. Only the presence of URLs is tested here; what
// they point to is left to OnDropFiles.
void CPagevaneDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CPagevaneDlg::dropEvent(QDropEvent* event)
{
    OnDropFiles(event->mimeData());
    event->acceptProposedAction();
}

// The geometry is recorded at the first show only, once the base class has handled it, and so
// reflects any restored position. Later show events find it filled and leave it.
void CPagevaneDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shownGeometry.isEmpty()) {
        m_shownGeometry = saveGeometry();
    }
}

// Serves the parts of the window that have no context menu of their own. The menu lives only for
// this call, since exec returns when it closes.
void CPagevaneDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(m_aboutAction);
    menu.exec(event->globalPos());
}
