// The one adapter between the window and the conversion engine: it hands the
// listed files to the engine's batch (several at once, results in list
// order) on a worker thread of its own and passes each outcome and each
// page's progress over through a mailbox. It never touches a widget.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "file_row.h"
#include "run_progress.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/job.h"

// A row of the file list, copied when the job starts so that changes to the
// list during a run cannot shift rows under the job.
using JobRow = FileRow;

enum class JobStatus { Success, Warnings, Error, Skipped, Stopped };

// The outcome of one row (of the joined PDF for a join).
struct JobLine {
    int row = 0;
    JobStatus status = JobStatus::Error;
    bool success = false;
    QString text;          // the log line
    QString pdfPath;       // the file that was to be written
    QString tiffMessages;  // libtiff's messages for this file, one per line
    std::uint32_t pages = 0;  // pages written
    bool upToDate = false;    // skipped: its PDF is not older than it
    QStringList failedInputs;  // a join's inputs that failed, when any did
    QString warning;          // a success's reservation (pages salvaged)
};

// A row being converted: pages written of its pages (0 of 0 before the
// first page is known).
struct JobProgress {
    int row = 0;
    std::uint32_t page = 0;
    std::uint32_t pages = 0;
    bool recognising = false;  // page is the one whose words are awaited
};

// Pages written of the run's pages (see RunProgress).
struct JobPages {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Converts one request; the engine's convertFile unless a test puts its own.
using ConvertFunction = std::function<pagevane::Outcome(const pagevane::ConversionRequest&)>;
// Starts a thread running the given function; throws std::system_error when
// it cannot, as std::thread does.
using ThreadLauncher = std::function<std::thread(std::function<void()>)>;

ConvertFunction DefaultConvertFunction();
ThreadLauncher DefaultThreadLauncher();

class CConversionJob : public QObject {
    Q_OBJECT

public:
    // The job's joinOutput set: every row into that one PDF. Its output
    // folder is unused: each row carries its own.
    CConversionJob(std::vector<JobRow> rows, ConvertFunction convert, pagevane::ConversionJob job = {},
                   QObject* parent = nullptr);
    ~CConversionJob() override;

    CConversionJob(const CConversionJob&) = delete;
    CConversionJob& operator=(const CConversionJob&) = delete;

    // Throws std::system_error when the worker thread cannot be started.
    void start(const ThreadLauncher& launch);
    // Files in flight stop at their next write (no partial PDF is left) and
    // no further file starts.
    void requestStop();
    // Blocks until the worker has returned. Safe to call more than once.
    void wait();

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const std::vector<JobRow>& rows() const { return m_rows; }
    const pagevane::ConversionJob& job() const { return m_job; }
    bool joins() const { return !m_job.joinOutput.empty(); }

    // The lines finished since the last call, in row order. Any thread.
    std::vector<JobLine> takeLines();
    // The rows being converted now, with their pages so far, and the
    // outcomes of rows finished since the last call, in the order they
    // finished (their lines wait for the rows above them). Any thread.
    struct Progress {
        std::vector<JobProgress> converting;
        std::vector<JobLine> finished;  // status and PDF only
    };
    Progress takeProgress();
    // How far the whole run is, in pages. Any thread.
    JobPages pages() const;

signals:
    // Lines wait in takeLines(). Emitted on the worker thread when the first
    // line lands in an empty mailbox, so a receiver takes them all at once.
    void linesWaiting();
    // rowsDone of rowsCounted handled; stopped when a stop cut the job short.
    void finished(int rowsDone, int rowsCounted, bool stopped);

private:
    void ConvertListedFiles();
    std::vector<pagevane::BatchItem> RowItems();
    pagevane::BatchItem JoinItem();
    pagevane::Outcome ConvertGuarded(const pagevane::ConversionRequest& request) const;
    JobLine MakeLine(const pagevane::BatchItem& item, int row, const pagevane::BatchResult& result) const;
    void SetProgress(int row, std::uint32_t page, std::uint32_t pages, bool recognising = false);
    void CountPage(const pagevane::BatchItem& item, std::size_t index, const std::filesystem::path& input,
                   std::uint32_t page, std::uint32_t pages);
    void EndFile(const pagevane::BatchItem& item, std::size_t index);
    void EndProgress(int row, JobLine finished);
    void PostLine(JobLine line);

    const std::vector<JobRow> m_rows;
    const ConvertFunction m_convert;
    const pagevane::ConversionJob m_job;
    // Set by the window's thread, read by every conversion at each write.
    std::atomic<bool> m_stop{false};
    // Lines and progress cross to the window's thread under a mutex of ours,
    // not as a queued argument: Qt copies those inside QtCore, where the
    // thread checker cannot see what orders the copy.
    mutable std::mutex m_mailboxMutex;
    std::vector<JobLine> m_mailbox;
    std::vector<JobProgress> m_inFlight;
    std::vector<JobLine> m_finished;
    RunProgress m_runPages;
    std::size_t m_joinedAt = 0;  // the join's input being written
    std::thread m_thread;
};
