// The one adapter between the window and the conversion engine: it runs the
// listed files through TiffToPdf on one worker thread and hands each outcome
// over through a mailbox of its own. It never touches a widget.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "file_row.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"

// A row of the file list, copied when the job starts so that changes to the
// list during a run cannot shift rows under the job.
using JobRow = FileRow;

// The output options of a run, read from the window when it starts.
struct JobSettings {
    bool compact = false;  // the compact PDF profile instead of the classic one
    QString joinedPdf;     // every row into this one PDF (compact); empty: a PDF a row
};

// The outcome of one row.
struct JobLine {
    int row = 0;
    bool success = false;
    QString text;          // the log line
    QString pdfPath;       // the file that was to be written
    QString tiffMessages;  // libtiff's messages for this file, one per line
};

using ConvertFunction = std::function<bool(char* errorText, const char* inputPath,
                                           const char* outputPath,
                                           const pagevane::ConversionOptions& options)>;
// Starts a thread running the given function; throws std::system_error when
// it cannot, as std::thread does.
using ThreadLauncher = std::function<std::thread(std::function<void()>)>;

ConvertFunction DefaultConvertFunction();
ThreadLauncher DefaultThreadLauncher();

class CConversionJob : public QObject {
    Q_OBJECT

public:
    CConversionJob(std::vector<JobRow> rows, ConvertFunction convert, JobSettings settings = {},
                   QObject* parent = nullptr);
    ~CConversionJob() override;

    CConversionJob(const CConversionJob&) = delete;
    CConversionJob& operator=(const CConversionJob&) = delete;

    // Throws std::system_error when the worker thread cannot be started.
    void start(const ThreadLauncher& launch);
    // The job ends after the file it is converting.
    void requestStop();
    // Blocks until the worker has returned. Safe to call more than once.
    void wait();

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    const JobSettings& settings() const { return m_settings; }

    // The lines finished since the last call, in row order. Any thread.
    std::vector<JobLine> takeLines();

signals:
    // Lines wait in takeLines(). Emitted on the worker thread when the first
    // line lands in an empty mailbox, so a receiver takes them all at once.
    void linesWaiting();
    // rowsDone of rowsCounted handled; stopped when a stop cut the job short.
    void finished(int rowsDone, int rowsCounted, bool stopped);

private:
    static void ConversionThreadProc(CConversionJob* job);
    void ConvertListedFiles();
    JobLine ConvertRow(int index);
    JobLine ConvertJoined();
    void PostLine(JobLine line);

    const std::vector<JobRow> m_rows;
    const ConvertFunction m_convert;
    const JobSettings m_settings;
    pagevane::OutputClaims m_claims;  // outputs taken in this run
    // Read by the worker between files, set by the window's thread.
    std::atomic<bool> m_stop{false};
    // Lines cross to the window's thread under a mutex of ours, not as a
    // queued argument: Qt copies those inside QtCore, where the thread
    // checker cannot see what orders the copy.
    std::mutex m_mailboxMutex;
    std::vector<JobLine> m_mailbox;
    std::thread m_thread;
};
