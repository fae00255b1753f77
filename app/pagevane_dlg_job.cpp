// A run: starting and stopping the job, its lines in the log, the progress
// and the summary after it, and closing and saving the settings.
#include "pagevane_dlg.h"

#include <QCheckBox>
#include <QDir>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSaveFile>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>

#include "dialog_controls.h"
#include "file_list_model.h"
#include "log_model.h"
#include "res/strings.h"
#include "shell.h"
#include "pagevane/files.h"
#include "pagevane/platform.h"

namespace {

// The joined PDF's name with ".pdf" added when the user gave no extension.
QString WithPdfExtension(const QString& path)
{
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".pdf") : path;
}

}  // namespace

QString CPagevaneDlg::ProposedJoinPath() const
{
    // Beside the first listed file, where such a PDF is usually wanted, named
    // for the folder when every file comes from it, else for the first file.
    const std::vector<FileRow> rows = m_files->rows();
    const FileRow& first = rows.front();
    const bool oneFolder = std::all_of(rows.begin(), rows.end(), [&first](const FileRow& row) {
        return ListedKey(row.inFolder) == ListedKey(first.inFolder);
    });
    QString name = oneFolder ? QDir(first.inFolder).dirName() : QFileInfo(first.name).completeBaseName();
    if (name.isEmpty()) {
        name = QFileInfo(first.name).completeBaseName();
    }
    return JoinPath(first.inFolder, name + QStringLiteral(".pdf"));
}

QString CPagevaneDlg::JoinRefusal(const QString& pdfPath) const
{
    using namespace pagevane::ui;
    const QString shown = ShownPath(QFileInfo(pdfPath).fileName());
    for (const QString& input : m_files->paths()) {
        if (ListedKey(input) == ListedKey(pdfPath)) {
            return Text(kJoinIsInput).arg(shown);
        }
    }
    const bool exists = QFileInfo::exists(pdfPath) || QFileInfo(pdfPath).isSymLink();
    if (exists && !pagevane::isPdfName(pagevane::pathToUtf8(ToFsPath(pdfPath)))) {
        return Text(kJoinNotPdf).arg(shown);
    }
    return {};
}

void CPagevaneDlg::OnBnClickedConvert()
{
    if (m_job) {
        return;  // one job at a time
    }
    if (m_files->rowCount() == 0) {
        ShowStatus(Text(pagevane::ui::kListEmpty));
        return;
    }
    const bool join = m_chkJoin->isChecked();
    pagevane::ConversionJob job = RunJob(join);
    // Nothing is asked or started for a job the engine would refuse.
    if (const auto problems = pagevane::checkJob(job); !problems.empty()) {
        ShowStatus(Text(pagevane::ui::kNotStarted).arg(DescribeProblems(problems)));
        return;
    }
    if (join) {
        // One PDF of every row: its name is asked for first.
        const QString joined = m_seams.getJoinFileName(this, ProposedJoinPath());
        if (joined.isEmpty()) {
            return;
        }
        const QString pdfPath = WithPdfExtension(RecoveredPath(joined));
        // Refused here, not asked about and then refused by the run.
        if (const QString refusal = JoinRefusal(pdfPath); !refusal.isEmpty()) {
            ShowStatus(Text(pagevane::ui::kNotStarted).arg(refusal));
            return;
        }
        if (QFileInfo::exists(pdfPath) && !m_seams.confirmReplace(this, pdfPath)) {
            return;
        }
        job.joinOutput = pagevane::pathToUtf8(ToFsPath(pdfPath));
        // The document is called what its file is, unless a title is set.
        if (job.options.title.empty()) {
            job.options.title = QFileInfo(pdfPath).completeBaseName().toStdString();
        }
    }
    std::vector<JobRow> rows = m_files->rows();
    m_runIds.clear();
    for (const JobRow& row : rows) {
        m_runIds.push_back(row.id);
    }
    m_files->setWaiting(m_runIds);
    m_job = std::make_unique<CConversionJob>(std::move(rows), m_seams.convert, std::move(job));
    // Lines are taken with the progress, every kProgressIntervalMs, not as
    // each arrives: a window repainted for every file of a fast batch took
    // a fifth of the run's processor time from the conversions.
    // Queued: the job emits on its worker thread, and only this thread may
    // touch the controls.
    connect(m_job.get(), &CConversionJob::finished, this, &CPagevaneDlg::OnJobFinished, Qt::QueuedConnection);
    m_runConverted = 0;
    m_runFailed = 0;
    m_runSkipped = 0;
    m_runRowsDone = 0;
    m_runPages = 0;
    if (m_log->lineCount() > 0) {
        AppendLog(Text(pagevane::ui::kRunSeparator));
    }
    // The new run's lines come into sight, however far up the log was read.
    m_lstLog->scrollToBottom();
    ShowStatus(Text(pagevane::ui::kRunStarted).arg(m_job->joins() ? 1 : m_job->rowCount()));
    ShowJobRunning(true, m_job->rowCount());
    try {
        m_job->start(m_seams.launchThread);
    } catch (const std::system_error& error) {
        m_job.reset();
        m_files->clearProgress();
        ShowJobRunning(false, 0);
        AppendLog(Text(pagevane::ui::kThreadStartFailed).arg(QString::fromLocal8Bit(error.what())));
    }
}

pagevane::ConversionJob CPagevaneDlg::RunJob(bool join) const
{
    pagevane::ConversionJob job = m_conversion;
    job.jobs = m_seams.jobs;
    if (join) {
        // A join is written by the compact writer alone, whatever the box.
        job.options.profile = pagevane::OutputProfile::Compact;
    }
    return job;
}

void CPagevaneDlg::OnBnClickedStop()
{
    if (m_job) {
        m_job->requestStop();
        m_btnStop->setEnabled(false);
    }
}

void CPagevaneDlg::OnClose(QCloseEvent* event)
{
    if (m_job) {
        // The worker must not outlive the window: the files in flight stop
        // at their next page, and the window closes once they have.
        event->ignore();
        if (!m_closePending && !m_seams.confirmStopAndClose(this)) {
            return;
        }
        m_closePending = true;
        OnBnClickedStop();
        return;
    }
    SaveSettings();
    QDialog::closeEvent(event);
}

void CPagevaneDlg::StopAndClose()
{
    if (m_job) {
        m_closePending = true;
        OnBnClickedStop();
        return;
    }
    close();
}

void CPagevaneDlg::OnJobLines()
{
    if (!m_job) {
        return;
    }
    for (const JobLine& line : m_job->takeLines()) {
        ShowJobLine(line);
    }
    OnJobProgress();
}

void CPagevaneDlg::ShowJobLine(const JobLine& line)
{
    // A file listed twice counts as converted: it was, at its first row.
    if (line.upToDate) {
        ++m_runSkipped;
    } else {
        (line.success ? m_runConverted : m_runFailed) += 1;
    }
    ++m_runRowsDone;
    m_runPages += line.pages;
    const LogKind kind = !line.success ? LogKind::Error
                         : line.status == JobStatus::Warnings ? LogKind::Warning
                                                               : LogKind::Success;
    m_log->append({line.text, kind, line.success ? line.pdfPath : QString(), line.tiffMessages});
    if (!m_job->joins()) {
        m_files->setStatus(m_runIds[static_cast<size_t>(line.row)], line.status, line.pdfPath, line.row, line.warning);
        return;
    }
    // A join that failed at some of its inputs marks those rows alone; the
    // others were not at fault and show nothing.
    QStringList faultKeys;
    for (const QString& input : line.failedInputs) {
        faultKeys.append(ListedKey(input));
    }
    const std::vector<JobRow>& rows = m_job->rows();
    for (size_t row = 0; row < m_runIds.size(); ++row) {
        const bool atFault = faultKeys.isEmpty() || faultKeys.contains(ListedKey(rows[row].inputPath()));
        if (line.success || atFault) {
            m_files->setStatus(m_runIds[row], line.status, line.pdfPath, static_cast<int>(row), line.warning);
        } else {
            m_files->clearStatus(m_runIds[row], static_cast<int>(row));
        }
    }
}

void CPagevaneDlg::OnJobProgress()
{
    if (!m_job) {
        return;
    }
    if (!m_job->joins()) {
        const CConversionJob::Progress now = m_job->takeProgress();
        for (const JobProgress& progress : now.converting) {
            m_files->setProgress(m_runIds[static_cast<size_t>(progress.row)], progress.page, progress.pages,
                                 progress.row, progress.recognising);
        }
        for (const JobLine& finished : now.finished) {
            m_files->setStatus(m_runIds[static_cast<size_t>(finished.row)], finished.status, finished.pdfPath,
                               finished.row, finished.warning);
        }
    }
    ShowRunPages(m_job->pages());
}

void CPagevaneDlg::ShowRunPages(JobPages pages)
{
    // The bar counts pages; a run of more pages than an int holds moves in
    // steps of several.
    const std::uint64_t step = pages.total / static_cast<std::uint64_t>(std::numeric_limits<int>::max()) + 1;
    m_progress->setRange(0, static_cast<int>(pages.total / step));
    m_progress->setValue(static_cast<int>(pages.done / step));
    m_progress->setFormat(Text(pagevane::ui::kProgressFiles).arg(m_runRowsDone).arg(m_runFiles));
}

void CPagevaneDlg::OnJobFinished(int rowsDone, int rowsCounted, bool stopped)
{
    m_job->wait();
    // Every line stands in the log before the summary.
    OnJobLines();
    const bool joined = m_job->joins();
    const QString joinedPdf = FromFsPath(pagevane::pathFromUtf8(m_job->job().joinOutput));
    const int jobRows = m_job->rowCount();
    m_job.reset();
    m_files->clearProgress(stopped);
    ShowJobRunning(false, 0);
    using namespace pagevane::ui;
    QString summary;
    if (stopped) {
        summary = Text(kStoppedSummary).arg(rowsDone).arg(rowsCounted).arg(m_runFailed);
    } else if (joined) {
        // One document of every row, written or not.
        const QString name = ShownPath(QFileInfo(joinedPdf).fileName());
        summary = m_runConverted == 1 ? Text(kJoinSummary).arg(jobRows).arg(m_runPages).arg(name)
                                      : Text(kJoinFailed).arg(jobRows).arg(name);
    } else if (m_runSkipped > 0) {
        summary = m_runFailed == 0 ? Text(kRunSummarySkipped).arg(m_runConverted).arg(rowsCounted).arg(m_runSkipped)
                                   : Text(kRunSummarySkippedFailed)
                                         .arg(m_runConverted)
                                         .arg(rowsCounted)
                                         .arg(m_runSkipped)
                                         .arg(m_runFailed);
    } else if (rowsCounted > 0) {
        summary = Text(kRunSummary).arg(m_runConverted).arg(rowsCounted).arg(m_runFailed);
    }
    if (!summary.isEmpty()) {
        AppendLog(summary);
        ShowStatus(summary);
    }
    emit jobFinished();
    if (m_closePending) {
        close();
    }
}

void CPagevaneDlg::OnLogDoubleClicked(const QModelIndex& index)
{
    OpenPdf(index.data(LogModel::PdfPathRole).toString());
}

void CPagevaneDlg::OnRowDoubleClicked(const QModelIndex& index)
{
    OpenPdf(index.data(FileListModel::PdfPathRole).toString());
}

void CPagevaneDlg::OpenPdf(const QString& pdfPath)
{
    if (pdfPath.isEmpty()) {
        return;
    }
    if (!m_seams.openDocument(FileUrl(pdfPath))) {
        AppendLog(Text(pagevane::ui::kNoPdfViewer).arg(ShownPath(pdfPath)));
    }
}

void CPagevaneDlg::ShowInFolder(const QString& pdfPath)
{
    if (!pdfPath.isEmpty() && !m_seams.selectInFolder(pdfPath)) {
        m_seams.openDocument(FileUrl(QFileInfo(pdfPath).absolutePath()));
    }
}

void CPagevaneDlg::ShowJobRunning(bool running, int rowsCounted)
{
    // Focus moves before the focused button is disabled: left to itself,
    // Qt would hand it to the next button in the chain (once Clear List).
    QPushButton* focusTo = running ? m_btnStop : m_btnConvert;
    focusTo->setEnabled(true);
    focusTo->setFocus(Qt::OtherFocusReason);
    // The focus moved without a key: show its frame all the same.
    setAttribute(Qt::WA_KeyboardFocusChange);

    m_btnConvert->setEnabled(!running);
    m_btnStop->setEnabled(running);
    for (QWidget* control : {static_cast<QWidget*>(m_btnAddFiles), static_cast<QWidget*>(m_btnAddFolder),
                             static_cast<QWidget*>(m_btnOptions), static_cast<QWidget*>(m_btnOptionsLine),
                             static_cast<QWidget*>(m_btnClearList),
                             static_cast<QWidget*>(m_btnOutFolder), static_cast<QWidget*>(m_chkJoin)}) {
        control->setEnabled(!running);
    }
    m_chkCompact->setEnabled(!running && !m_chkJoin->isChecked());
    UpdateListButtons();
    m_runFiles = m_job && m_job->joins() ? 1 : rowsCounted;
    ShowRunPages(running && m_job ? m_job->pages() : JobPages{});
    m_progress->setVisible(running && rowsCounted > 0);
    if (running) {
        m_progressTimer->start();
    } else {
        m_progressTimer->stop();
    }
}

void CPagevaneDlg::AppendLog(const QString& text)
{
    m_log->append({text, LogKind::Notice, QString(), QString()});
}

void CPagevaneDlg::SaveSettings()
{
    m_ini.setListedFiles(m_files->paths());
    std::vector<pagevane::PageEdits> edits;
    for (const FileRow& row : m_files->rows()) {
        edits.push_back(row.edits);
    }
    m_ini.setListedEdits(edits);
    m_ini.setConversionJob(m_conversion);
    m_ini.setOutFolder(m_strOutFolder);
    if (!m_shownGeometry.isEmpty()) {
        m_ini.setWindowGeometry(saveGeometry(), m_shownGeometry);
    }
    // A settings file that cannot be written is passed over, as at start.
    m_ini.save();
}

void CPagevaneDlg::ShowErrorsOnly(bool errorsOnly)
{
    // The line at the top stays at the top, or the nearest line shown. A
    // view that could not scroll that far keeps the line asked for, so that
    // switching back finds it again.
    const auto lineAtTop = [this] {
        const int row = m_lstLog->rowAt(0);
        return row >= 0 ? m_log->lineOfRow(row) : -1;
    };
    int topLine = lineAtTop();
    if (topLine >= 0 && topLine == m_logAnchor.shown) {
        topLine = m_logAnchor.wanted;
    }
    m_log->setErrorsOnly(errorsOnly);
    // The scroll range follows the new rows only after a layout.
    m_lstLog->doItemsLayout();
    if (topLine >= 0 && m_log->rowCount() > 0) {
        m_lstLog->scrollTo(m_log->index(m_log->rowNearLine(topLine)), QAbstractItemView::PositionAtTop);
    }
    m_logAnchor = {topLine, lineAtTop()};
}

void CPagevaneDlg::ShowRowMenu(const QPoint& at)
{
    using namespace pagevane::ui;
    const QModelIndex index = m_lstFiles->indexAt(at);
    if (!index.isValid()) {
        return;
    }
    if (!m_lstFiles->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        m_lstFiles->selectRow(index.row());
    }
    const QString pdfPath = index.data(FileListModel::PdfPathRole).toString();
    QMenu menu(this);
    menu.addAction(Text(kOpenPdf), this, [this, pdfPath] { OpenPdf(pdfPath); })->setEnabled(!pdfPath.isEmpty());
    menu.addAction(Text(kShowInFolder), this, [this, pdfPath] { ShowInFolder(pdfPath); })->setEnabled(!pdfPath.isEmpty());
    menu.addSeparator();
    menu.addAction(Text(kMenuMoveUp), this, &CPagevaneDlg::OnBnClickedMoveUp)->setEnabled(m_btnMoveUp->isEnabled());
    menu.addAction(Text(kMenuMoveDown), this, &CPagevaneDlg::OnBnClickedMoveDown)->setEnabled(m_btnMoveDown->isEnabled());
    menu.addAction(Text(kMenuRemove), this, &CPagevaneDlg::OnBnClickedRemove)->setEnabled(m_btnRemove->isEnabled());
    menu.exec(m_lstFiles->viewport()->mapToGlobal(at));
}

void CPagevaneDlg::ShowLogMenu(const QPoint& at)
{
    using namespace pagevane::ui;
    const QModelIndex index = m_lstLog->indexAt(at);
    const QString pdfPath = index.data(LogModel::PdfPathRole).toString();
    const QString text = index.data().toString();
    QMenu menu(this);
    menu.addAction(Text(kOpenPdf), this, [this, pdfPath] { OpenPdf(pdfPath); })->setEnabled(!pdfPath.isEmpty());
    menu.addAction(Text(kShowInFolder), this, [this, pdfPath] { ShowInFolder(pdfPath); })->setEnabled(!pdfPath.isEmpty());
    menu.addSeparator();
    menu.addAction(Text(kCopy), this, [text] { QGuiApplication::clipboard()->setText(text); })->setEnabled(index.isValid());
    menu.addAction(Text(kCopyAll), this, [this] { QGuiApplication::clipboard()->setText(LogText()); });
    menu.addAction(Text(kSaveLogAs), this, &CPagevaneDlg::SaveLogAs);
    menu.exec(m_lstLog->viewport()->mapToGlobal(at));
}

QString CPagevaneDlg::LogText() const
{
    // Every line, whatever the filter shows.
    QString text;
    for (int line = 0; line < m_log->lineCount(); ++line) {
        text += m_log->line(line).text + u'\n';
    }
    return text;
}

void CPagevaneDlg::SaveLogAs()
{
    const QString path = m_seams.getLogFileName(this);
    if (path.isEmpty()) {
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(LogText().toUtf8()) < 0 || !file.commit()) {
        ShowStatus(Text(pagevane::ui::kLogNotSaved).arg(path));
    }
}
