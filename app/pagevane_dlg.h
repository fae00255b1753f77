// The main window: the file list, "Convert" and the conversion log. The
// window builds its controls and wires them; the rows live in a
// FileListModel, the log in a LogModel, the settings in a SettingsFile.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "conversion_job.h"
#include "page_counter.h"
#include "settings_file.h"
#include "pagevane/job.h"

class FileListModel;
class LogModel;
class PreviewPane;
class QAction;
class QCheckBox;
class QLabel;
class QMimeData;
class QModelIndex;
class QProgressBar;
class QSplitter;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class QUrl;

class CPagevaneDlg : public QDialog {
    Q_OBJECT

public:
    // The controls' object names, by which tests and tools find them.
    static constexpr char kAddFilesName[] = "addFiles";
    static constexpr char kAddFolderName[] = "addFolder";
    static constexpr char kOptionsName[] = "options";
    static constexpr char kOutputName[] = "output";
    static constexpr char kOptionsLineName[] = "optionsLine";
    static constexpr char kBesideName[] = "besideTiff";
    static constexpr char kOutFolderName[] = "outFolder";
    static constexpr char kFileListName[] = "fileList";
    static constexpr char kCompactName[] = "compact";
    static constexpr char kCompactNeededName[] = "compactNeeded";
    static constexpr char kJoinName[] = "join";
    static constexpr char kMoveUpName[] = "moveUp";
    static constexpr char kMoveDownName[] = "moveDown";
    static constexpr char kSortName[] = "sortByName";
    static constexpr char kRemoveName[] = "remove";
    static constexpr char kClearListName[] = "clearList";
    static constexpr char kProgressName[] = "progress";
    static constexpr char kStopName[] = "stop";
    static constexpr char kConvertName[] = "convert";
    static constexpr char kLogName[] = "log";
    static constexpr char kStatusName[] = "status";
    static constexpr char kErrorsOnlyName[] = "errorsOnly";

    // The outside world the window talks to, replaceable for tests.
    struct Seams {
        std::function<QStringList(QWidget* owner, const QString& filter)> getOpenFileNames;
        std::function<QString(const QString& title, QWidget* owner)> browseForFolder;
        // False when nothing could open the document.
        std::function<bool(const QUrl& document)> openDocument;
        // Shows the file selected in the file manager; false when the system
        // offers no such call (its folder is opened then).
        std::function<bool(const QString& path)> selectInFolder;
        // The joined PDF's path; empty when the user cancelled. proposed:
        // the name offered, in the folder the dialog opens in. It asks
        // nothing about replacing: confirmReplace does, for a file the join
        // may replace.
        std::function<QString(QWidget* owner, const QString& proposed)> getJoinFileName;
        std::function<bool(QWidget* owner, const QString& path)> confirmReplace;
        // True when the user wants a running conversion stopped and the window
        // closed.
        std::function<bool(QWidget* owner)> confirmStopAndClose;
        // The file to save the log in; empty when cancelled.
        std::function<QString(QWidget* owner)> getLogFileName;
        // Edits the job's options; false when cancelled.
        std::function<bool(QWidget* owner, pagevane::ConversionJob& job)> editOptions;
        ConvertFunction convert;
        ThreadLauncher launchThread;
        // The pages of a listed file, counted on a thread of its own.
        PageCounter::CountFunction countPages;
        unsigned jobs = 0;  // files at once; 0: the engine's default
    };

    // An empty settingsPath means the usual place (see ChooseSettingsPath).
    explicit CPagevaneDlg(const QString& settingsPath = QString(), QWidget* parent = nullptr);
    ~CPagevaneDlg() override;

    Seams& seams() { return m_seams; }
    // A control by its object name (kAddFilesName...); null when none.
    QWidget* control(const char* name) const;
    const QString& settingsPath() const { return m_ini.path(); }
    bool isJobRunning() const { return m_job != nullptr; }
    QAction* aboutAction() const { return m_aboutAction; }
    FileListModel* fileList() const { return m_files; }
    LogModel* logModel() const { return m_log; }
    PreviewPane* preview() const { return m_preview; }
    // The options the next Convert runs with (the profile the Compact box's).
    const pagevane::ConversionJob& conversionJob() const { return m_conversion; }
    // The status line's text.
    QString statusText() const;

    // Handlers.
    void OnDropFiles(const QMimeData* drop);
    void OnBnClickedAddFiles();
    void OnBnClickedAddFolder();
    void OnBnClickedConvert();
    void OnBnClickedClearList();
    void OnBnClickedRemove();
    void OnBnClickedOutFolder();
    void OnBnClickedBesideTiff();
    void OnBnClickedOptions();
    void OnBnClickedMoveUp();
    void OnBnClickedMoveDown();
    void OnBnClickedSortByName();
    void OnBnClickedStop();
    void OnClose(QCloseEvent* event);
    void ShowAboutBox();
    // Closes without asking: a run is stopped first (a termination signal,
    // the session ending).
    void StopAndClose();
    // Puts back the rows the last Clear List removed (Ctrl+Z).
    void UndoClearList();

    // Adds a row at the end of the list, unless the path is listed already.
    void AddFileRow(const QString& path);
    // Adds files and folders as a drop does: folders are searched, files
    // taken when their name has ".tif"; relative paths are taken from the
    // working folder.
    void AddPaths(const QStringList& paths);

signals:
    // A job has ended and "Convert" is enabled again.
    void jobFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Building the window (pagevane_dlg.cpp).
    void CreateControls();
    void CreateAboutMenu();
    void ArrangeControls();
    void SetTabOrder();
    void ConnectControls();
    void OnInitDialog();
    void RestoreGeometry();
    void FitPreview();

    // The list (pagevane_dlg_files.cpp).
    void AddFileRows(const QStringList& paths);
    void RemoveSelectedRows();
    void MoveSelectedRows(int step);
    std::vector<int> SelectedRows() const;
    void SelectRows(const std::vector<int>& rows);
    void UpdateListButtons();
    void CountPagesOf(int first, int last);
    void OnCountsWaiting();
    void SetOutFolder(const QString& folder);
    void ShowOutput();
    void ShowStatus(const QString& text);
    void ShowCompactNeeds();
    void ShowOptionsLine();
    void ShowPreviewOfCurrentRow();
    void OnPreviewEdits(const pagevane::PageEdits& edits);

    // The run and its log (pagevane_dlg_job.cpp).
    void OnJobLines();
    void ShowJobLine(const JobLine& line);
    void OnJobFinished(int rowsDone, int rowsCounted, bool stopped);
    void OnJobProgress();
    void ShowRunPages(JobPages pages);
    void OnLogDoubleClicked(const QModelIndex& index);
    void OnRowDoubleClicked(const QModelIndex& index);
    void OpenPdf(const QString& pdfPath);
    void ShowInFolder(const QString& pdfPath);
    void ShowErrorsOnly(bool errorsOnly);
    void ShowRowMenu(const QPoint& at);
    void ShowLogMenu(const QPoint& at);
    void SaveLogAs();
    QString LogText() const;
    pagevane::ConversionJob RunJob(bool join) const;
    void ShowJobRunning(bool running, int rowsCounted);
    void AppendLog(const QString& text);
    QString ProposedJoinPath() const;
    QString JoinRefusal(const QString& pdfPath) const;
    void SaveSettings();

    // The settings, the controls the job reports to, the output folder.
    SettingsFile m_ini;
    QPushButton* m_btnConvert = nullptr;
    QTableView* m_lstFiles = nullptr;
    QTableView* m_lstLog = nullptr;
    QString m_strOutFolder;
    QIcon m_hIcon;

    FileListModel* m_files = nullptr;
    LogModel* m_log = nullptr;
    // The one record of the options: what Options and Compact edit, what
    // Pagevane.ini keeps, what each run starts from.
    pagevane::ConversionJob m_conversion;

    QPushButton* m_btnAddFiles = nullptr;
    QPushButton* m_btnAddFolder = nullptr;
    QPushButton* m_btnOptions = nullptr;
    QLabel* m_lblOutput = nullptr;
    QPushButton* m_btnOptionsLine = nullptr;
    QPushButton* m_btnBeside = nullptr;
    QPushButton* m_btnOutFolder = nullptr;
    QPushButton* m_btnMoveUp = nullptr;
    QPushButton* m_btnMoveDown = nullptr;
    QPushButton* m_btnSort = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnClearList = nullptr;
    QPushButton* m_btnStop = nullptr;
    QCheckBox* m_chkCompact = nullptr;
    QLabel* m_lblCompactNeeded = nullptr;
    QCheckBox* m_chkJoin = nullptr;
    QCheckBox* m_chkErrorsOnly = nullptr;
    QLabel* m_lblLog = nullptr;
    QLabel* m_lblNotice = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_btnMenu = nullptr;
    QAction* m_aboutAction = nullptr;
    QTimer* m_progressTimer = nullptr;
    PageCounter* m_counter = nullptr;
    PreviewPane* m_preview = nullptr;
    QSplitter* m_listAndPages = nullptr;
    quint64 m_previewRowId = 0;  // the row whose pages the preview shows

    Seams m_seams;
    std::unique_ptr<CConversionJob> m_job;
    std::vector<quint64> m_runIds;  // the job's rows, as the list knows them
    std::vector<FileRow> m_cleared;  // what the last Clear List removed
    struct LogAnchor {
        int wanted = -1;  // the log line that was at the top
        int shown = -1;   // the line at the top after filtering
    } m_logAnchor;
    int m_runConverted = 0;
    int m_runFailed = 0;
    int m_runSkipped = 0;  // as up to date
    int m_runRowsDone = 0;
    int m_runFiles = 0;  // the bar's text counts files: a join is one
    std::uint64_t m_runPages = 0;
    bool m_closePending = false;
    // The window's geometry as first shown: one that never moved is not saved.
    QByteArray m_shownGeometry;
};
