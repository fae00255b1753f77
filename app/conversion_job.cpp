#include "conversion_job.h"

#include <QStringList>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "res/strings.h"
#include "shell.h"
#include "pagevane/files.h"
#include "pagevane/platform.h"

namespace {

QString DescribeTiffMessage(const pagevane::TiffMessage& message)
{
    const char* kind = message.kind == pagevane::TiffMessageKind::Warning ? pagevane::ui::kTiffWarning
                                                                        : pagevane::ui::kTiffError;
    QString text = QString::fromUtf8(kind) + QStringLiteral(": ");
    if (!message.module.empty()) {
        text += ShownText(message.module) + QStringLiteral(": ");
    }
    return text + ShownText(message.text);
}

QString DescribeTiffMessages(const std::vector<pagevane::TiffMessage>& messages)
{
    QStringList lines;
    for (const pagevane::TiffMessage& message : messages) {
        lines.append(DescribeTiffMessage(message));
    }
    return lines.join(u'\n');
}

// Paths become the engine's text here, once (NarrowPath keeps the bytes of
// names that are not UTF-8 on Linux; UTF-8 on Windows), and come back as the
// window's paths.
std::string EngineText(const std::filesystem::path& path)
{
    return pagevane::pathToUtf8(path);
}

// The file name of a batch item's output, in the engine's text.
std::string FileNameOf(const std::string& output)
{
    return pagevane::pathToUtf8(pagevane::pathFromUtf8(output).filename());
}

JobStatus StatusOf(const pagevane::BatchResult& result)
{
    switch (result.status) {
    case pagevane::ItemStatus::Success:
        // libtiff's warnings, or a success with a reservation (pages salvaged).
        return result.outcome.messages.empty() && result.outcome.warning.empty() ? JobStatus::Success
                                                                                 : JobStatus::Warnings;
    case pagevane::ItemStatus::Skipped:
        return JobStatus::Skipped;
    case pagevane::ItemStatus::Cancelled:
        return JobStatus::Stopped;
    case pagevane::ItemStatus::Error:
        break;
    }
    return JobStatus::Error;
}

}  // namespace

ConvertFunction DefaultConvertFunction()
{
    return [](const pagevane::ConversionRequest& request) { return pagevane::convertFile(request); };
}

ThreadLauncher DefaultThreadLauncher()
{
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

CConversionJob::CConversionJob(std::vector<JobRow> rows, ConvertFunction convert, pagevane::ConversionJob job,
                               QObject* parent)
    : QObject(parent),
      m_rows(std::move(rows)),
      m_convert(std::move(convert)),
      m_job(std::move(job)),
      m_runPages(m_rows.size())
{
}

CConversionJob::~CConversionJob()
{
    requestStop();
    wait();
}

void CConversionJob::start(const ThreadLauncher& launch)
{
    m_thread = launch([this] { ConvertListedFiles(); });
}

void CConversionJob::requestStop()
{
    m_stop.store(true);
}

void CConversionJob::wait()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::vector<JobLine> CConversionJob::takeLines()
{
    const std::lock_guard lock(m_mailboxMutex);
    return std::exchange(m_mailbox, {});
}

CConversionJob::Progress CConversionJob::takeProgress()
{
    const std::lock_guard lock(m_mailboxMutex);
    return {m_inFlight, std::exchange(m_finished, {})};
}

void CConversionJob::SetProgress(int row, std::uint32_t page, std::uint32_t pages, bool recognising)
{
    const std::lock_guard lock(m_mailboxMutex);
    const auto found = std::find_if(m_inFlight.begin(), m_inFlight.end(),
                                    [row](const JobProgress& p) { return p.row == row; });
    if (found == m_inFlight.end()) {
        m_inFlight.push_back({row, page, pages, recognising});
    } else {
        *found = {row, page, pages, recognising};
    }
}

JobPages CConversionJob::pages() const
{
    const std::lock_guard lock(m_mailboxMutex);
    return {m_runPages.done(), m_runPages.total()};
}

void CConversionJob::CountPage(const pagevane::BatchItem& item, std::size_t index,
                               const std::filesystem::path& input, std::uint32_t page, std::uint32_t pages)
{
    const std::lock_guard lock(m_mailboxMutex);
    if (item.joined.empty()) {
        m_runPages.pageWritten(index, page, pages);
        return;
    }
    // A join writes its inputs in order: those before this one are done.
    while (m_joinedAt + 1 < item.joined.size() && item.joined[m_joinedAt] != input) {
        m_runPages.fileEnded(m_joinedAt++);
    }
    m_runPages.pageWritten(m_joinedAt, page, pages);
}

void CConversionJob::EndFile(const pagevane::BatchItem& item, std::size_t index)
{
    const std::lock_guard lock(m_mailboxMutex);
    if (item.joined.empty()) {
        m_runPages.fileEnded(index);
        return;
    }
    for (std::size_t row = 0; row < item.joined.size(); ++row) {
        m_runPages.fileEnded(row);
    }
}

void CConversionJob::EndProgress(int row, JobLine finished)
{
    // One step: a row is never seen neither converting nor finished.
    const std::lock_guard lock(m_mailboxMutex);
    std::erase_if(m_inFlight, [row](const JobProgress& p) { return p.row == row; });
    m_finished.push_back(std::move(finished));
}

void CConversionJob::PostLine(JobLine line)
{
    bool wasEmpty = false;
    {
        const std::lock_guard lock(m_mailboxMutex);
        wasEmpty = m_mailbox.empty();
        m_mailbox.push_back(std::move(line));
    }
    // A mailbox that was not empty already has a signal on its way.
    if (wasEmpty) {
        emit linesWaiting();
    }
}

pagevane::Outcome CConversionJob::ConvertGuarded(const pagevane::ConversionRequest& request) const
{
    try {
        return m_convert(request);
    } catch (const std::exception& e) {
        // An escaped exception would end the whole process from a worker.
        pagevane::Outcome outcome;
        outcome.output = request.output;
        outcome.errorText = pagevane::ui::kUnexpectedFailure;
        outcome.cause = e.what();
        return outcome;
    }
}

std::vector<pagevane::BatchItem> CConversionJob::RowItems()
{
    pagevane::ItemPlanner planner;  // within one run an output is written at most once
    std::vector<pagevane::BatchItem> items;
    items.reserve(m_rows.size());
    for (const JobRow& row : m_rows) {
        items.push_back(planner.plan(EngineText(ToFsPath(row.inputPath())), EngineText(ToFsPath(row.outFolder))));
        if (!row.edits.empty()) {
            items.back().edits = std::make_shared<const pagevane::PageEdits>(row.edits);
        }
    }
    // The window calls a PDF by its name, its folder being in the list.
    pagevane::markSharedPdfNames(items);
    return items;
}

// Every row, in list order, into one PDF with a bookmark per file.
pagevane::BatchItem CConversionJob::JoinItem()
{
    pagevane::BatchItem item;
    const bool edited = std::any_of(m_rows.begin(), m_rows.end(), [](const JobRow& row) { return !row.edits.empty(); });
    for (const JobRow& row : m_rows) {
        item.joined.push_back(ToFsPath(row.inputPath()));
        if (edited) {
            item.joinedEdits.push_back(row.edits.empty() ? nullptr
                                                         : std::make_shared<const pagevane::PageEdits>(row.edits));
        }
    }
    item.output = m_job.joinOutput;
    return item;
}

JobLine CConversionJob::MakeLine(const pagevane::BatchItem& item, int row, const pagevane::BatchResult& result) const
{
    const pagevane::Outcome& outcome = result.outcome;
    JobLine line;
    line.row = row;
    line.status = StatusOf(result);
    line.success = outcome.success;
    line.pdfPath = FromFsPath(outcome.output);
    line.tiffMessages = DescribeTiffMessages(outcome.messages);
    line.pages = outcome.pages;
    line.upToDate = result.status == pagevane::ItemStatus::Skipped && outcome.errorText.empty();
    for (const pagevane::InputFailure& failure : outcome.failedInputs) {
        line.failedInputs.append(FromFsPath(failure.input));
    }
    if (line.failedInputs.isEmpty() && !outcome.failedInput.empty()) {
        line.failedInputs.append(FromFsPath(outcome.failedInput));
    }
    line.warning = ShownText(outcome.warning);
    line.text = ShownText(
        pagevane::formatBatchLine(item, result, FileNameOf(item.output), pagevane::InputNaming::FileName));
    return line;
}

void CConversionJob::ConvertListedFiles()
{
    const std::vector<pagevane::BatchItem> items =
        rowCount() == 0 ? std::vector<pagevane::BatchItem>{} : joins() ? std::vector{JoinItem()} : RowItems();
    int done = 0;
    pagevane::BatchHooks hooks;
    hooks.cancel = &m_stop;
    hooks.skipExisting = m_job.skipExisting;
    hooks.convert = [this](const pagevane::ConversionRequest& request) { return ConvertGuarded(request); };
    hooks.onStart = [this](std::size_t index) { SetProgress(static_cast<int>(index), 0, 0); };
    hooks.onPage = [this, &items](std::size_t index, const std::filesystem::path& input, std::uint32_t page,
                                  std::uint32_t pages, std::uint64_t) {
        SetProgress(static_cast<int>(index), page, pages);
        CountPage(items[index], index, input, page, pages);
    };
    // With OCR the writer waits for each page's words: the row says which
    // page is being recognised, then goes back to the pages written.
    hooks.onStage = [this](std::size_t index, const std::filesystem::path&, std::uint32_t page, std::uint32_t pages,
                           pagevane::PageStage stage) {
        const bool recognising = stage == pagevane::PageStage::Text;
        SetProgress(static_cast<int>(index), recognising ? page : page - 1, pages, recognising);
    };
    hooks.onFinish = [this, &items](std::size_t index, const pagevane::BatchResult& result) {
        EndFile(items[index], index);
        // A row shows its outcome as soon as its PDF is in place, whatever
        // the rows above it are still doing.
        JobLine finished;
        finished.row = static_cast<int>(index);
        finished.status = StatusOf(result);
        finished.pdfPath = FromFsPath(result.outcome.output);
        finished.warning = ShownText(result.outcome.warning);
        EndProgress(finished.row, std::move(finished));
    };
    hooks.onResult = [this, &done, &items](std::size_t index, const pagevane::BatchResult& result) {
        const int row = static_cast<int>(index);
        if (result.status == pagevane::ItemStatus::Cancelled) {
            return;  // stopped midway: its temporary file is gone, nothing to say
        }
        ++done;
        PostLine(MakeLine(items[index], row, result));
    };
    const unsigned jobs = m_job.jobs != 0 ? m_job.jobs : pagevane::defaultJobs();
    if (!items.empty()) {
        // No trace (nobody reads stdout here); libtiff's messages are
        // collected into each outcome by the engine.
        pagevane::runBatch(items, m_job.options, jobs, hooks);
    }
    const int counted = static_cast<int>(items.size());
    emit finished(done, counted, done < counted);
}
