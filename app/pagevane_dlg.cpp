#include "pagevane_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <system_error>

#include "about_dlg.h"
#include "res/strings.h"
#include "shell.h"
#include "pagevane/files.h"

namespace {

constexpr char kControlIdProperty[] = "controlId";
constexpr int kPdfPathRole = Qt::UserRole;

enum Column { kFilenameColumn = 0, kInFolderColumn = 1, kOutFolderColumn = 2, kColumnCount = 3 };
constexpr int kColumnWidths[kColumnCount] = {200, 225, 225};

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The designed sizes are in dialog units: a quarter of the average
// character width across, an eighth of the line height down.
QSize DialogUnits(const QFontMetrics& metrics, int width, int height)
{
    return {width * metrics.averageCharWidth() / 4, height * metrics.height() / 8};
}

void SetControlId(QWidget* control, int id)
{
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(QString::number(id));
}

// id 0: a control without a number, never looked up by one.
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

QTableWidgetItem* MakeCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QString CellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// The file list: three columns, whole rows selected one at a time, cells
// never edited.
QTableWidget* MakeFileList(QWidget* parent)
{
    namespace ui = pagevane::ui;
    auto* list = new QTableWidget(0, kColumnCount, parent);
    SetControlId(list, CPagevaneDlg::IDC_FILE_LIST);
    list->setHorizontalHeaderLabels(
        {Text(ui::kColumnFilename), Text(ui::kColumnInFolder), Text(ui::kColumnOutFolder)});
    for (int column = 0; column < kColumnCount; ++column) {
        list->horizontalHeader()->resizeSection(column, kColumnWidths[column]);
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
    return list;
}

}  // namespace

CPagevaneDlg::CPagevaneDlg(const QString& settingsPath, QWidget* parent)
    : QDialog(parent),
      m_hIcon(QStringLiteral(":/pagevane.png")),
      m_settingsPath(settingsPath.isEmpty() ? ChooseSettingsPath(GetModuleDirectory()) : settingsPath)
{
    m_seams.getOpenFileNames = [](QWidget* owner, const QString& filter) {
        return QFileDialog::getOpenFileNames(owner, QString(), QString(), filter, nullptr,
                                             QFileDialog::HideNameFilterDetails);
    };
    m_seams.browseForFolder = BrowseForFolder;
    m_seams.openDocument = QDesktopServices::openUrl;
    m_seams.convert = DefaultConvertFunction();
    m_seams.launchThread = DefaultThreadLauncher();

    ConfigureIni(m_ini);
    CreateControls();
    ArrangeControls();
    SetTabOrder();
    WireMessageMap();
    OnInitDialog();
}

CPagevaneDlg::~CPagevaneDlg()
{
    if (m_job) {
        m_job->requestStop();
        m_job->wait();
    }
}

QWidget* CPagevaneDlg::controlById(int id) const
{
    const auto children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child->property(kControlIdProperty).toInt() == id) {
            return child;
        }
    }
    return nullptr;
}

void CPagevaneDlg::CreateControls()
{
    using namespace pagevane::ui;
    setWindowTitle(Text(kMainCaption));
    setWindowIcon(m_hIcon);
    // A sizing border and a minimize box, no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAcceptDrops(true);

    // Created in tab order.
    m_btnAddFiles = MakeButton(kAddFiles, IDC_ADD_FILES, this);
    m_btnAddFolder = MakeButton(kAddFolder, IDC_ADD_FOLDER, this);

    m_lstFiles = MakeFileList(this);

    m_btnConvert = MakeButton(kConvert, IDC_CONVERT, this);
    m_btnStop = MakeButton(kStop, 0, this);
    m_btnStop->setObjectName(QStringLiteral("stop"));
    m_btnStop->setEnabled(false);
    m_btnClearList = MakeButton(kClearList, IDC_CLEAR_LIST, this);
    m_lblLog = new QLabel(Text(kConversionLog), this);

    m_lstLog = new QListWidget(this);
    SetControlId(m_lstLog, IDC_LOG);
    m_lstLog->setSortingEnabled(false);

    m_lblNotice = new QLabel(Text(kMainNotice), this);
    m_btnRemove = MakeButton(kRemove, IDC_REMOVE, this);
    m_btnOutFolder = MakeButton(kOutFolder, IDC_OUT_FOLDER, this);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->hide();

    CreateAboutMenu();
}

void CPagevaneDlg::CreateAboutMenu()
{
    using namespace pagevane::ui;
    m_aboutAction = new QAction(Text(kAboutCommand), this);
    m_btnMenu = new QToolButton(this);
    m_btnMenu->setText(Text(kMenuButton));
    m_btnMenu->setIcon(m_hIcon);
    m_btnMenu->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_btnMenu->setToolTip(Text(kMenuButtonTip));
    m_btnMenu->setPopupMode(QToolButton::InstantPopup);
    m_btnMenu->setAutoRaise(true);
    auto* menu = new QMenu(m_btnMenu);
    menu->addAction(m_aboutAction);
    m_btnMenu->setMenu(menu);
}

void CPagevaneDlg::ArrangeControls()
{
    const QFontMetrics metrics = fontMetrics();
    for (QPushButton* button : {m_btnAddFiles, m_btnAddFolder, m_btnOutFolder, m_btnRemove, m_btnClearList, m_btnStop}) {
        button->setMinimumSize(DialogUnits(metrics, 50, 14));
    }
    m_btnConvert->setMinimumSize(DialogUnits(metrics, 50, 22));

    auto* addRow = new QHBoxLayout;
    addRow->addWidget(m_btnMenu);
    addRow->addStretch();
    addRow->addWidget(m_btnAddFiles);
    addRow->addWidget(m_btnAddFolder);

    auto* outRow = new QHBoxLayout;
    outRow->addStretch();
    outRow->addWidget(m_btnOutFolder);

    auto* listButtons = new QHBoxLayout;
    listButtons->addStretch();
    listButtons->addWidget(m_btnRemove);
    listButtons->addWidget(m_btnClearList);

    auto* convertRow = new QHBoxLayout;
    convertRow->addWidget(m_lblLog, 0, Qt::AlignBottom);
    convertRow->addWidget(m_progress, 1);
    convertRow->addStretch();
    convertRow->addWidget(m_btnStop);
    convertRow->addWidget(m_btnConvert);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(addRow);
    layout->addLayout(outRow);
    layout->addWidget(m_lstFiles, 3);
    layout->addLayout(listButtons);
    layout->addLayout(convertRow);
    layout->addWidget(m_lstLog, 1);
    layout->addWidget(m_lblNotice);

    // The designed width, or enough to show the three columns whole.
    QSize size = DialogUnits(metrics, 389, 328);
    const QMargins margins = layout->contentsMargins();
    const int columnsWidth = kColumnWidths[0] + kColumnWidths[1] + kColumnWidths[2] +
                             2 * m_lstFiles->frameWidth() + margins.left() + margins.right();
    size.setWidth(std::max(size.width(), columnsWidth));
    resize(size);
}

void CPagevaneDlg::SetTabOrder()
{
    const QList<QWidget*> order = {m_btnAddFiles, m_btnAddFolder, m_lstFiles, m_btnConvert, m_btnStop, m_btnClearList,
                                   m_lstLog, m_btnRemove, m_btnOutFolder, m_btnMenu};
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    m_btnAddFiles->setFocus();
}

void CPagevaneDlg::WireMessageMap()
{
    // In message-map order. Painting and the drag icon are Qt's own;
    // dropping and closing are event overrides.
    connect(m_aboutAction, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
    connect(m_btnAddFiles, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedAddFiles);
    connect(m_btnAddFolder, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedAddFolder);
    connect(m_btnConvert, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedConvert);
    connect(m_btnClearList, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedClearList);
    connect(m_btnRemove, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedRemove);
    connect(m_btnOutFolder, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedOutFolder);
    // Later additions.
    connect(m_btnStop, &QPushButton::clicked, this, &CPagevaneDlg::OnBnClickedStop);
    connect(m_lstLog, &QListWidget::itemDoubleClicked, this, &CPagevaneDlg::OnLogDoubleClicked);
}

void CPagevaneDlg::OnInitDialog()
{
    LoadIni(m_ini, m_settingsPath);
    const QStringList paths = ListedFiles(m_ini);
    for (const QString& path : paths) {
        AddFileRow(path);
    }
}

void CPagevaneDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
}

void CPagevaneDlg::OnDropFiles(const QMimeData* drop)
{
    QStringList paths;
    const QList<QUrl> urls = drop->urls();
    for (const QUrl& url : urls) {
        if (!url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    AddPaths(paths);
}

void CPagevaneDlg::AddPaths(const QStringList& paths)
{
    for (const QString& given : paths) {
        const QFileInfo info(given);
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            QStringList found;
            FindTiffFiles(path, found);
            for (const QString& file : found) {
                AddFileRow(file);
            }
            continue;
        }
        // The path keeps its letter case: on a case-sensitive file system
        // a lower-cased path names another file or none.
        QString folder;
        QString name;
        SplitFilePath(path, folder, name);
        if (pagevane::tiff_isTiffName(NarrowPath(name))) {
            AddFileRow(path);
        }
    }
}

void CPagevaneDlg::OnBnClickedAddFiles()
{
    const QString filter = Text(pagevane::ui::kTiffFilter) + Text(pagevane::ui::kTiffFilterPatterns);
    const QStringList paths = m_seams.getOpenFileNames(this, filter);
    for (const QString& path : paths) {
        AddFileRow(path);
    }
}

void CPagevaneDlg::OnBnClickedAddFolder()
{
    const QString folder = m_seams.browseForFolder(Text(pagevane::ui::kBrowseFolder), this);
    if (folder.isEmpty()) {
        return;
    }
    QStringList found;
    FindTiffFiles(folder, found);
    for (const QString& path : found) {
        AddFileRow(path);
    }
}

void CPagevaneDlg::OnBnClickedConvert()
{
    if (m_job) {
        return;  // one job at a time
    }
    m_btnConvert->setEnabled(false);
    m_job = std::make_unique<CConversionJob>(CopyRows(), m_seams.convert);
    // Queued: the job emits on its worker thread, and only this thread may
    // touch the controls.
    connect(m_job.get(), &CConversionJob::lineReady, this, &CPagevaneDlg::OnJobLine, Qt::QueuedConnection);
    connect(m_job.get(), &CConversionJob::finished, this, &CPagevaneDlg::OnJobFinished, Qt::QueuedConnection);
    ShowJobRunning(true, m_job->rowCount());
    try {
        m_job->start(m_seams.launchThread);
    } catch (const std::system_error& error) {
        m_job.reset();
        ShowJobRunning(false, 0);
        AppendLog(Text(pagevane::ui::kThreadStartFailed).arg(QString::fromLocal8Bit(error.what())));
    }
}

void CPagevaneDlg::OnBnClickedClearList()
{
    m_lstFiles->setRowCount(0);
    m_lstLog->clear();
}

void CPagevaneDlg::OnBnClickedRemove()
{
    const QModelIndexList selected = m_lstFiles->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    m_lstFiles->removeRow(selected.first().row());
}

void CPagevaneDlg::OnBnClickedOutFolder()
{
    const int rowsBefore = m_lstFiles->rowCount();
    const QString folder = m_seams.browseForFolder(Text(pagevane::ui::kBrowseFolder), this);
    if (folder.isEmpty()) {
        return;
    }
    m_strOutFolder = WithTrailingSeparator(folder);
    for (int row = 0; row < rowsBefore; ++row) {
        m_lstFiles->setItem(row, kOutFolderColumn, MakeCell(m_strOutFolder));
    }
}

void CPagevaneDlg::OnClose(QCloseEvent* event)
{
    if (m_job) {
        // The worker must not outlive the window: stop after this file,
        // and close for real when it has ended.
        if (!m_closePending) {
            AppendLog(Text(pagevane::ui::kWaitingToClose));
        }
        m_closePending = true;
        m_job->requestStop();
        event->ignore();
        return;
    }
    SaveSettings();
    QDialog::closeEvent(event);
}

void CPagevaneDlg::OnBnClickedStop()
{
    if (m_job) {
        m_job->requestStop();
        m_btnStop->setEnabled(false);
    }
}

void CPagevaneDlg::AddFileRow(const QString& path)
{
    QString folder;
    QString name;
    SplitFilePath(path, folder, name);
    m_lstFiles->insertRow(0);
    m_lstFiles->setItem(0, kFilenameColumn, MakeCell(name));
    m_lstFiles->setItem(0, kInFolderColumn, MakeCell(folder));
    m_lstFiles->setItem(0, kOutFolderColumn, MakeCell(m_strOutFolder.isEmpty() ? folder : m_strOutFolder));
}

void CPagevaneDlg::closeEvent(QCloseEvent* event)
{
    OnClose(event);
}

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
        }
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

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

void CPagevaneDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(m_aboutAction);
    menu.exec(event->globalPos());
}

void CPagevaneDlg::OnJobLine(const JobLine& line)
{
    auto* item = new QListWidgetItem(line.text);
    if (line.success) {
        item->setData(kPdfPathRole, line.pdfPath);
    }
    if (!line.tiffMessages.isEmpty()) {
        item->setToolTip(line.tiffMessages);
    }
    m_lstLog->addItem(item);
    m_progress->setValue(line.row + 1);
}

void CPagevaneDlg::OnJobFinished(int rowsDone, int rowsCounted, bool stopped)
{
    m_job->wait();
    m_job.reset();
    ShowJobRunning(false, 0);
    if (stopped) {
        AppendLog(Text(pagevane::ui::kStoppedAfter).arg(rowsDone).arg(rowsCounted));
    }
    emit jobFinished();
    if (m_closePending) {
        close();
    }
}

void CPagevaneDlg::OnLogDoubleClicked(QListWidgetItem* item)
{
    const QString pdfPath = item->data(kPdfPathRole).toString();
    if (!pdfPath.isEmpty()) {
        m_seams.openDocument(QUrl::fromLocalFile(pdfPath));
    }
}

void CPagevaneDlg::ShowJobRunning(bool running, int rowsCounted)
{
    m_btnConvert->setEnabled(!running);
    m_btnStop->setEnabled(running);
    m_progress->setRange(0, rowsCounted);
    m_progress->setValue(0);
    m_progress->setVisible(running && rowsCounted > 0);
}

void CPagevaneDlg::AppendLog(const QString& text)
{
    m_lstLog->addItem(text);
}

std::vector<JobRow> CPagevaneDlg::CopyRows() const
{
    std::vector<JobRow> rows;
    for (int row = 0; row < m_lstFiles->rowCount(); ++row) {
        rows.push_back({CellText(m_lstFiles, row, kFilenameColumn), CellText(m_lstFiles, row, kInFolderColumn),
                        CellText(m_lstFiles, row, kOutFolderColumn)});
    }
    return rows;
}

QStringList CPagevaneDlg::RowPaths() const
{
    QStringList paths;
    for (int row = 0; row < m_lstFiles->rowCount(); ++row) {
        paths.append(JoinPath(CellText(m_lstFiles, row, kInFolderColumn), CellText(m_lstFiles, row, kFilenameColumn)));
    }
    return paths;
}

void CPagevaneDlg::SaveSettings()
{
    SetListedFiles(m_ini, RowPaths());
    // A settings file that cannot be written is passed over, as at start.
    SaveIni(m_ini, m_settingsPath);
}
