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
#include "settings_file.h"

class FileListModel;
class LogModel;
class QAction;
class QCheckBox;
class QLabel;
class QMimeData;
class QModelIndex;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;
class QUrl;

class CPagevaneDlg : public QDialog {
    Q_OBJECT

public:
    // Control identifiers: the controls' identities.
    enum ControlId {
        IDC_ADD_FILES = 1005,
        IDC_ADD_FOLDER = 1006,
        IDC_FILE_LIST = 1007,
        IDC_CONVERT = 1008,
        IDC_CLEAR_LIST = 1009,
        IDC_OUT_FOLDER = 1010,
        IDC_LOG = 1011,
        IDC_REMOVE = 1014,
    };
    // Later controls have names instead of numbers.
    static constexpr char kStopName[] = "stop";
    static constexpr char kCompactName[] = "compact";
    static constexpr char kJoinName[] = "join";
    static constexpr char kErrorsOnlyName[] = "errorsOnly";
    static constexpr char kProgressName[] = "progress";
    // The About command's identifier.
    static constexpr unsigned IDM_ABOUTBOX = 0x0010;

    // The outside world the window talks to, replaceable for tests.
    struct Seams {
        std::function<QStringList(QWidget* owner, const QString& filter)> getOpenFileNames;
        std::function<QString(const QString& title, QWidget* owner)> browseForFolder;
        // False when nothing could open the document.
        std::function<bool(const QUrl& document)> openDocument;
        // The joined PDF's path; empty when the user cancelled.
        std::function<QString(QWidget* owner)> getJoinFileName;
        ConvertFunction convert;
        ThreadLauncher launchThread;
    };

    // An empty settingsPath means the usual place (see ChooseSettingsPath).
    explicit CPagevaneDlg(const QString& settingsPath = QString(), QWidget* parent = nullptr);
    ~CPagevaneDlg() override;

    Seams& seams() { return m_seams; }
    QWidget* controlById(int id) const;
    const QString& settingsPath() const { return m_ini.path(); }
    bool isJobRunning() const { return m_job != nullptr; }
    QAction* aboutAction() const { return m_aboutAction; }
    FileListModel* fileList() const { return m_files; }
    LogModel* logModel() const { return m_log; }

    // Handlers, in the order of the message map.
    void OnSysCommand(unsigned id);
    void OnDropFiles(const QMimeData* drop);
    void OnBnClickedAddFiles();
    void OnBnClickedAddFolder();
    void OnBnClickedConvert();
    void OnBnClickedClearList();
    void OnBnClickedRemove();
    void OnBnClickedOutFolder();
    void OnClose(QCloseEvent* event);
    // Beyond the message map.
    void OnBnClickedStop();

    // Adds a row at the top of the list.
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

private:
    // Building the window (pagevane_dlg.cpp).
    void CreateControls();
    void CreateAboutMenu();
    void ArrangeControls();
    void SetTabOrder();
    void WireMessageMap();
    void OnInitDialog();

    // The list (pagevane_dlg_files.cpp).
    void AddFileRows(const QStringList& paths);
    void RemoveSelectedRows();

    // The run and its log (pagevane_dlg_job.cpp).
    void OnJobLines();
    void ShowJobLine(const JobLine& line);
    void OnJobFinished(int rowsDone, int rowsCounted, bool stopped);
    void OnLogDoubleClicked(const QModelIndex& index);
    void ShowJobRunning(bool running, int rowsCounted);
    void AppendLog(const QString& text);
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

    QPushButton* m_btnAddFiles = nullptr;
    QPushButton* m_btnAddFolder = nullptr;
    QPushButton* m_btnClearList = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnOutFolder = nullptr;
    QPushButton* m_btnStop = nullptr;
    QCheckBox* m_chkCompact = nullptr;
    QCheckBox* m_chkJoin = nullptr;
    QCheckBox* m_chkErrorsOnly = nullptr;
    QLabel* m_lblLog = nullptr;
    QLabel* m_lblNotice = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_btnMenu = nullptr;
    QAction* m_aboutAction = nullptr;

    Seams m_seams;
    std::unique_ptr<CConversionJob> m_job;
    int m_runConverted = 0;
    int m_runFailed = 0;
    bool m_closePending = false;
};
