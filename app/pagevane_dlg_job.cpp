// A run: starting and stopping the job, its lines in the log, the summary
// after it, and closing and saving the settings.
#include "pagevane_dlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QTableView>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <system_error>

#include "dialog_controls.h"
#include "file_list_model.h"
#include "log_model.h"
#include "res/strings.h"

void CPagevaneDlg::OnBnClickedConvert()
{
    if (m_job) {
        return;  // one job at a time
    }
    JobSettings settings;
    settings.compact = m_chkCompact->isChecked();
    if (m_chkJoin->isChecked()) {
        // One PDF of every row: its name is asked for first.
        const QString joined = m_seams.getJoinFileName(this);
        if (joined.isEmpty()) {
            return;
        }
        settings.joinedPdf = joined;
    }
    m_job = std::make_unique<CConversionJob>(m_files->rows(), m_seams.convert, settings);
    // Queued: the job emits on its worker thread, and only this thread may
    // touch the controls.
    connect(m_job.get(), &CConversionJob::linesWaiting, this, &CPagevaneDlg::OnJobLines, Qt::QueuedConnection);
    connect(m_job.get(), &CConversionJob::finished, this, &CPagevaneDlg::OnJobFinished, Qt::QueuedConnection);
    m_runConverted = 0;
    m_runFailed = 0;
    ShowJobRunning(true, m_job->rowCount());
    try {
        m_job->start(m_seams.launchThread);
    } catch (const std::system_error& error) {
        m_job.reset();
        ShowJobRunning(false, 0);
        AppendLog(Text(pagevane::ui::kThreadStartFailed).arg(QString::fromLocal8Bit(error.what())));
    }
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

void CPagevaneDlg::OnJobLines()
{
    if (!m_job) {
        return;
    }
    for (const JobLine& line : m_job->takeLines()) {
        ShowJobLine(line);
    }
}

void CPagevaneDlg::ShowJobLine(const JobLine& line)
{
    (line.success ? m_runConverted : m_runFailed) += 1;
    m_log->append({line.text, line.success ? LogKind::Success : LogKind::Error,
                   line.success ? line.pdfPath : QString(), line.tiffMessages});
    m_progress->setValue(line.row + 1);
}

void CPagevaneDlg::OnJobFinished(int rowsDone, int rowsCounted, bool stopped)
{
    m_job->wait();
    // Every line stands in the log before the summary.
    OnJobLines();
    m_job.reset();
    ShowJobRunning(false, 0);
    if (stopped) {
        AppendLog(Text(pagevane::ui::kStoppedAfter).arg(rowsDone).arg(rowsCounted));
    } else if (rowsCounted > 0) {
        AppendLog(Text(pagevane::ui::kRunSummary).arg(m_runConverted).arg(rowsCounted).arg(m_runFailed));
    }
    emit jobFinished();
    if (m_closePending) {
        close();
    }
}

void CPagevaneDlg::OnLogDoubleClicked(const QModelIndex& index)
{
    const QString pdfPath = index.data(LogModel::PdfPathRole).toString();
    if (pdfPath.isEmpty()) {
        return;
    }
    if (!m_seams.openDocument(QUrl::fromLocalFile(pdfPath))) {
        AppendLog(Text(pagevane::ui::kNoPdfViewer).arg(pdfPath));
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
                             static_cast<QWidget*>(m_btnClearList), static_cast<QWidget*>(m_btnRemove),
                             static_cast<QWidget*>(m_btnOutFolder), static_cast<QWidget*>(m_chkCompact),
                             static_cast<QWidget*>(m_chkJoin)}) {
        control->setEnabled(!running);
    }
    m_progress->setRange(0, rowsCounted);
    m_progress->setValue(0);
    m_progress->setVisible(running && rowsCounted > 0);
}

void CPagevaneDlg::AppendLog(const QString& text)
{
    m_log->append({text, LogKind::Notice, QString(), QString()});
}

void CPagevaneDlg::SaveSettings()
{
    m_ini.setListedFiles(m_files->paths());
    m_ini.setCompactOutput(m_chkCompact->isChecked());
    // A settings file that cannot be written is passed over, as at start.
    m_ini.save();
}
