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
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

#include "about_dlg.h"
#include "dialog_controls.h"
#include "file_list_model.h"
#include "log_model.h"
#include "res/strings.h"
#include "shell.h"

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
    m_seams.getJoinFileName = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, Text(pagevane::ui::kJoinSaveTitle), QString(),
                                            Text(pagevane::ui::kPdfFilter));
    };
    m_seams.convert = DefaultConvertFunction();
    m_seams.launchThread = DefaultThreadLauncher();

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

    m_files = new FileListModel(this);
    m_log = new LogModel(this);

    // Created in tab order.
    m_btnAddFiles = MakeButton(kAddFiles, IDC_ADD_FILES, this);
    m_btnAddFolder = MakeButton(kAddFolder, IDC_ADD_FOLDER, this);

    m_lstFiles = MakeFileList(m_files, IDC_FILE_LIST, this);
    m_chkCompact = MakeCheckBox(kCompactPdf, kCompactName, this);
    m_chkJoin = MakeCheckBox(kJoinPdf, kJoinName, this);

    m_btnConvert = MakeButton(kConvert, IDC_CONVERT, this);
    m_btnStop = MakeButton(kStop, 0, this);
    m_btnStop->setObjectName(QString::fromLatin1(kStopName));
    m_btnStop->setEnabled(false);
    m_btnClearList = MakeButton(kClearList, IDC_CLEAR_LIST, this);
    m_lblLog = new QLabel(Text(kConversionLog), this);

    m_lstLog = MakeLogList(m_log, IDC_LOG, this);
    m_chkErrorsOnly = MakeCheckBox(kErrorsOnly, kErrorsOnlyName, this);

    m_lblNotice = new QLabel(Text(kMainNotice), this);
    m_btnRemove = MakeButton(kRemove, IDC_REMOVE, this);
    m_btnOutFolder = MakeButton(kOutFolder, IDC_OUT_FOLDER, this);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::fromLatin1(kProgressName));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    // Hidden between runs, its place kept: showing it must not grow the
    // window.
    QSizePolicy policy = m_progress->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(policy);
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
    listButtons->addWidget(m_chkCompact);
    listButtons->addWidget(m_chkJoin);
    listButtons->addStretch();
    listButtons->addWidget(m_btnRemove);
    listButtons->addWidget(m_btnClearList);

    auto* convertRow = new QHBoxLayout;
    convertRow->addWidget(m_lblLog, 0, Qt::AlignBottom);
    convertRow->addWidget(m_progress, 1);
    convertRow->addStretch();
    convertRow->addWidget(m_btnStop);
    convertRow->addWidget(m_btnConvert);

    auto* noticeRow = new QHBoxLayout;
    noticeRow->addWidget(m_lblNotice, 1);
    noticeRow->addWidget(m_chkErrorsOnly);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(addRow);
    layout->addLayout(outRow);
    layout->addWidget(m_lstFiles, 3);
    layout->addLayout(listButtons);
    layout->addLayout(convertRow);
    layout->addWidget(m_lstLog, 1);
    layout->addLayout(noticeRow);

    // The designed width, or enough to show the three columns whole.
    QSize size = DialogUnits(metrics, 389, 328);
    const QMargins margins = layout->contentsMargins();
    const int columnsWidth = std::accumulate(std::begin(kFileColumnWidths), std::end(kFileColumnWidths), 0) +
                             2 * m_lstFiles->frameWidth() + margins.left() + margins.right();
    size.setWidth(std::max(size.width(), columnsWidth));
    resize(size);
}

void CPagevaneDlg::SetTabOrder()
{
    const QList<QWidget*> order = {m_btnAddFiles, m_btnAddFolder, m_lstFiles,     m_chkCompact, m_chkJoin,
                                   m_btnConvert,  m_btnStop,      m_btnClearList, m_lstLog,
                                   m_chkErrorsOnly, m_btnRemove,  m_btnOutFolder, m_btnMenu};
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
    connect(m_lstLog, &QTableView::doubleClicked, this, &CPagevaneDlg::OnLogDoubleClicked);
    connect(m_chkErrorsOnly, &QCheckBox::toggled, m_log, &LogModel::setErrorsOnly);
    // Delete in the list acts as "Remove"; only there, so that it keeps its
    // meaning in any text field.
    auto* deleteRows = new QAction(m_lstFiles);
    deleteRows->setShortcut(QKeySequence::Delete);
    deleteRows->setShortcutContext(Qt::WidgetShortcut);
    m_lstFiles->addAction(deleteRows);
    connect(deleteRows, &QAction::triggered, this, &CPagevaneDlg::OnBnClickedRemove);
}

void CPagevaneDlg::OnInitDialog()
{
    m_ini.load();
    // In the order saved: the top row was saved first.
    const QStringList paths = m_ini.listedFiles();
    for (const QString& path : paths) {
        m_files->insertFile(m_files->rowCount(), path, m_strOutFolder);
    }
    m_chkCompact->setChecked(m_ini.compactOutput());
}

void CPagevaneDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.exec();
    }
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
