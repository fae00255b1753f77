#include "conversion_job.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>

#include "res/strings.h"
#include "shell.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/platform.h"

namespace {

QString DescribeTiffMessage(const pagevane::TiffMessage& message)
{
    const char* kind = message.kind == pagevane::TiffMessageKind::Warning ? pagevane::ui::kTiffWarning
                                                                        : pagevane::ui::kTiffError;
    QString text = QString::fromUtf8(kind) + QStringLiteral(": ");
    if (!message.module.empty()) {
        text += QString::fromStdString(message.module) + QStringLiteral(": ");
    }
    return text + QString::fromStdString(message.text);
}

}  // namespace

ConvertFunction DefaultConvertFunction()
{
    // The engine's service, its cause put after its text as every log line
    // shows it.
    return [](char* errorText, const char* inputPath, const char* outputPath,
              const pagevane::ConversionOptions& options) {
        pagevane::ConversionRequest request;
        request.input = inputPath;
        request.output = outputPath;
        request.options = options;
        const pagevane::Outcome outcome = pagevane::convertFile(request);
        if (!outcome.success) {
            const std::string line = pagevane::formatLogLine(outcome, "");
            const std::string text = line.substr(line.find(": ") + 2);
            const std::size_t n = std::min(text.size(), pagevane::kErrorTextSize - 1);
            std::copy_n(text.data(), n, errorText);
            errorText[n] = '\0';
        }
        return outcome.success;
    };
}

ThreadLauncher DefaultThreadLauncher()
{
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

CConversionJob::CConversionJob(std::vector<JobRow> rows, ConvertFunction convert, JobSettings settings,
                               QObject* parent)
    : QObject(parent), m_rows(std::move(rows)), m_convert(std::move(convert)), m_settings(settings)
{
}

CConversionJob::~CConversionJob()
{
    requestStop();
    wait();
}

void CConversionJob::start(const ThreadLauncher& launch)
{
    m_thread = launch([this] { ConversionThreadProc(this); });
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

void CConversionJob::ConversionThreadProc(CConversionJob* job)
{
    job->ConvertListedFiles();
}

void CConversionJob::ConvertListedFiles()
{
    if (!m_settings.joinedPdf.isEmpty()) {
        const bool started = rowCount() > 0 && !m_stop.load();
        if (started) {
            PostLine(ConvertJoined());
        }
        emit finished(started ? 1 : 0, rowCount() > 0 ? 1 : 0, !started && rowCount() > 0);
        return;
    }
    const int counted = rowCount();
    int done = 0;
    while (done < counted && !m_stop.load()) {
        PostLine(ConvertRow(done));
        ++done;
    }
    emit finished(done, counted, done < counted);
}

// Every row, in list order, into one PDF with a bookmark per file: one line
// for the joined PDF, naming the input that failed when one did.
JobLine CConversionJob::ConvertJoined()
{
    pagevane::ConversionRequest request;
    for (const JobRow& row : m_rows) {
        request.joined.push_back(ToFsPath(row.inputPath()));
    }
    request.output = ToFsPath(m_settings.joinedPdf);
    request.options.profile = pagevane::OutputProfile::Compact;
    QStringList messages;
    request.options.onTiffMessage = [&messages](const pagevane::TiffMessage& message) {
        messages.append(DescribeTiffMessage(message));
    };
    JobLine line;
    line.row = 0;
    line.pdfPath = m_settings.joinedPdf;
    pagevane::Outcome outcome;
    try {
        outcome = pagevane::convertFile(request);
    } catch (const std::exception& e) {
        outcome.errorText = std::string(pagevane::ui::kUnexpectedFailure) + " (" + e.what() + ")";
    }
    line.success = outcome.success;
    QString text = QString::fromStdString(pagevane::formatLogLine(outcome, request.output.filename().string()));
    if (!outcome.success && !outcome.failedInput.empty()) {
        text += QString::fromUtf8(pagevane::ui::kJoinFailedInput)
                    .arg(QString::fromStdString(
                        pagevane::escapeControlCharacters(outcome.failedInput.filename().string())));
    }
    line.text = text;
    line.tiffMessages = messages.join(u'\n');
    return line;
}

JobLine CConversionJob::ConvertRow(int index)
{
    const JobRow& row = m_rows[static_cast<size_t>(index)];
    // The paths become the file system's bytes here, once; only the PDF's
    // name comes back, for the log line.
    const std::filesystem::path input = ToFsPath(row.inputPath());
    const std::filesystem::path pdfName = pagevane::tiff_pdfPathFor(ToFsPath(row.name));
    const std::filesystem::path output = ToFsPath(row.outFolder) / pdfName;
    JobLine line;
    line.row = index;
    line.pdfPath = FromFsPath(output);
    const QString pdfText = FromFsPath(pdfName);

    QStringList messages;
    pagevane::ConversionOptions options;  // no trace: nobody reads stdout here
    options.profile = m_settings.compact ? pagevane::OutputProfile::Compact : pagevane::OutputProfile::Classic;
    options.onTiffMessage = [&messages](const pagevane::TiffMessage& message) {
        messages.append(DescribeTiffMessage(message));
    };

    std::array<char, pagevane::kErrorTextSize> errorText{};
    QString failure;
    try {
        // Within one run an output is written at most once: a later input
        // that would replace an earlier one's PDF fails instead.
        if (const auto conflict = m_claims.claim(output, input)) {
            line.success = false;
            failure = QString::fromStdString(conflict->errorText + " (" + conflict->cause + ")");
            line.text = QString::fromStdString(pagevane::escapeControlCharacters(pdfText.toStdString())) +
                        QString::fromUtf8(pagevane::ui::kError) + failure;
            return line;
        }
        // The narrow interface takes UTF-8 on Windows (the bytes as they are
        // on Linux).
        line.success = m_convert(errorText.data(), pagevane::pathToUtf8(input).c_str(),
                                 pagevane::pathToUtf8(output).c_str(), options);
        errorText.back() = '\0';
        failure = QString::fromUtf8(errorText.data());
    } catch (const std::exception& e) {
        // An escaped exception would end the whole process from this thread.
        line.success = false;
        failure = QString::fromUtf8(pagevane::ui::kUnexpectedFailure) + QStringLiteral(" (") +
                  QString::fromUtf8(e.what()) + u')';
    }

    line.text = QString::fromStdString(pagevane::escapeControlCharacters(pdfText.toStdString())) + (line.success ? QString::fromUtf8(pagevane::ui::kSuccess)
                                        : QString::fromUtf8(pagevane::ui::kError) + failure);
    line.tiffMessages = messages.join(u'\n');
    return line;
}
