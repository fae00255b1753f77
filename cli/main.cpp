// pagevane-convert: TIFF files and folders in, one PDF per TIFF out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "cli/cli_texts.h"
#include "cli/guards.h"
#include "cli/help_text.h"
#include "cli/inputs.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/job.h"
#include "pagevane/ocr.h"
#include "pagevane/platform.h"
#include "pagevane/version.h"

namespace fs = std::filesystem;
using namespace pagevane;
using namespace pagevane::cli;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Added to the number of the signal that stopped the run: SIGINT, 2, gives 130.
constexpr int kExitSignalBase = 128;

void complain(std::string_view text) {
    // A string_view need not end in a zero byte, so the length is passed as the precision.
    std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(text.size()), text.data());
}

// Standard output (or error, when the PDF or the report takes standard
// output), one whole line at a time; remembers the first failure so a full
// disk or a closed pipe does not pass for success.
class LineOutput {
public:
    explicit LineOutput(std::FILE* stream = stdout) : stream_(stream) {}
    void write(std::string_view text) {
        // Flushing each time makes a full disk show at the line it hits and not at exit. Later
        // failures leave the first error in place.
        if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() || std::fflush(stream_) != 0)
            if (!error_) error_ = errno ? errno : EIO;
    }
    void line(const std::string& text) { write(text + '\n'); }
    int error() const { return error_; }

private:
    std::FILE* stream_;
    int error_ = 0;
};

// A reader that went away (| head) ends the program as it ends GNU tools:
// quietly, by SIGPIPE itself (status 141).
[[noreturn]] void endByBrokenPipe() {
#ifdef SIGPIPE
    // main has SIGPIPE ignored, and raising an ignored signal does nothing, so the default action
    // is put back first. The _Exit below runs only if the signal did not end the process, for
    // instance because it is blocked.
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    std::_Exit(kExitSignalBase + SIGPIPE);
#else
    std::_Exit(kExitFailed);  // Windows has no such signal: quietly, as a failure
#endif
}

// Reports a write failure on standard output; false when there was none.
bool reportStdoutFailure(int error) {
    if (!error) return false;
    if (error == EPIPE) endByBrokenPipe();
    complain(std::string(kStdoutFailed) + std::strerror(error));
    return true;
}

// Works on a copy, so the parsed arguments stay as they were. The descriptor is set only for a
// join sent to standard output.
ConversionOptions optionsFrom(const Arguments& args) {
    ConversionOptions options = args.job.options;
    if (args.job.joinOutput == kStandardOutput) options.outputDescriptor = STDOUT_FILENO;
    return options;
}

// The job's problems, each as the usage error it is, before any work.
void refuseJobProblems(const ConversionJob& job) {
    const std::vector<JobProblem> problems = checkJob(job);
    if (problems.empty()) return;
    // Prints all problems but the last, which is thrown so that main prints it with the hint and
    // exits with status 2. Of three problems, two are printed here and the third there.
    for (std::size_t i = 0; i + 1 < problems.size(); ++i) complain(problems[i].text);
    throw UsageError{problems.back().text};
}

// A PDF's name where a folder or a TIFF belongs, the habit of tools that
// take "IN OUT": answered with the option that does it here.
void checkPdfNames(const Arguments& args) {
    std::error_code ec;
    const std::string& outputFolder = args.job.outputFolder;
    // An existing folder whose name happens to end like a PDF's is accepted.
    if (!outputFolder.empty() && isPdfName(outputFolder) && !fs::is_directory(pathFromUtf8(outputFolder), ec))
        throw UsageError{kOutputTakesFolder + outputFolder};
    for (const std::string& path : args.paths)
        if (isPdfName(path) && !fs::is_directory(pathFromUtf8(path), ec) && !looksLikeTiff(pathFromUtf8(path)))
            throw UsageError{kOutputTakesFolder + path};
}

// -o DIR: an existing folder, or one to make once the run may start (its
// parent must exist: a mistyped path is not built).
bool outputFolderMissing(const std::string& folder) {
    // No folder was given, so there is none to make.
    if (folder.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(pathFromUtf8(folder), ec)) return false;
    // Something exists under that name and, by the test above, it is not a folder. The order of
    // the two tests matters, since exists is true for folders as well.
    if (fs::exists(pathFromUtf8(folder), ec)) throw UsageError{kOutputNotFolder + folder};
    return true;
}

void makeOutputFolder(const std::string& folder) {
    // Another process may have made the folder since outputFolderMissing looked, so EEXIST is not
    // an error.
    if (const int error = makeFolder(pathFromUtf8(folder)); error && error != EEXIST)
        throw UsageError{kCannotMakeFolder + folder + ": " + std::strerror(error)};
}

// Ends the name with one separator, so "scans" is shown as "scans/" and reads as a folder. Both
// "/" and the platform's own separator are accepted as already present, because Windows uses
// either.
std::string folderName(const fs::path& folder) {
    std::string name = escapeControlCharacters(folder.string());
    if (!name.ends_with('/') && !name.ends_with(static_cast<char>(fs::path::preferred_separator)))
        name += static_cast<char>(fs::path::preferred_separator);
    return name;
}

void printMessages(const BatchItem& item, const BatchResult& r) {
    // Messages name the file they are about: the input of a plain conversion, or for a join the
    // input that failed. A join without a failed input falls back on its output.
    const fs::path file = item.joined.empty()                ? pathFromUtf8(item.input)
                          : !r.outcome.failedInput.empty() ? r.outcome.failedInput
                                                           : pathFromUtf8(item.output);
    const std::string fileName = escapeControlCharacters(file.string());
    for (const TiffMessage& m : r.outcome.messages) {
        std::string line = m.kind == TiffMessageKind::Warning ? kWarning : kErrorWord;
        line += ": " + fileName + ": ";
        // Page 0 means the message belongs to no particular page.
        if (m.page) line += kPageWord + std::to_string(m.page) + ": ";
        // A module that merely repeats the file's path is left out. The comparison uses the raw
        // path, because fileName has been escaped and could differ.
        if (!m.module.empty() && m.module != file.string()) line += escapeControlCharacters(m.module) + ": ";
        line += escapeControlCharacters(m.text) + '\n';
        std::fputs(line.c_str(), stderr);
    }
    if (!r.traceText.empty()) std::fputs(r.traceText.c_str(), stderr);
}

const char* statusWord(ItemStatus status) {
    switch (status) {
        case ItemStatus::Success: return kStatusSuccess;
        case ItemStatus::Skipped: return kStatusSkipped;
        case ItemStatus::Cancelled: return kStatusCancelled;
        // There is no default label, so a compiler can warn about an enumerator added later; a
        // value not listed is reported as an error.
        case ItemStatus::Error: break;
    }
    return kStatusError;
}

std::string withSystemError(const char* text, const std::string& subject, int error) {
    return text + subject + ": " + std::strerror(error);
}

// Every input, in order: the command line's paths, then the list's.
InputList collectAll(const Arguments& args) {
    // The flag passed to collectInput differs: a folder without TIFF files is noted when typed,
    // but not when it came from the list.
    const ScanSettings scan{args.job.order, args.job.exclude};
    InputList list;
    for (const std::string& path : args.paths) collectInput(path, scan, false, list);
    if (!args.filesFrom.empty())
        readPathList(args.filesFrom, [&](std::string path) { collectInput(path, scan, true, list); });
    return list;
}

std::string progressLine(const fs::path& input, std::uint32_t done, std::uint32_t pages, std::uint64_t bytes) {
    return "{\"file\":" + jsonString(input.string()) + ",\"page\":" + std::to_string(done) +
           ",\"pages\":" + std::to_string(pages) + ",\"bytes\":" + std::to_string(bytes) + "}\n";
}

std::string stageLine(const fs::path& input, std::uint32_t page, std::uint32_t pages, PageStage stage) {
    return "{\"file\":" + jsonString(input.string()) + ",\"page\":" + std::to_string(page) +
           ",\"pages\":" + std::to_string(pages) + ",\"stage\":\"" +
           (stage == PageStage::Text ? kStageText : kStageImage) + "\"}\n";
}

// Zero jobs means the default number. With a limit of 16, a request for 40 is answered with a
// message and 16 workers.
unsigned workersFor(const ConversionJob& job) {
    const unsigned limit = batchWorkerLimit();
    if (job.jobs > limit) complain(fillIn(kJobsCapped, {std::to_string(job.jobs), std::to_string(limit)}));
    return job.jobs ? std::min(job.jobs, limit) : defaultJobs();
}

// Keeps a strict order: check the arguments, collect the inputs, plan the outputs, and only then
// create the output folder and the report. A command refused in the early steps therefore leaves
// neither of them behind. The report is opened before the batch, so one that cannot be written
// costs no conversion work.
int run(const Arguments& args) {
    if (args.paths.empty() && args.filesFrom.empty()) throw UsageError{kNoInput};
    // A missing language would fail every file: say so once, before any.
    refuseJobProblems(args.job);
    const ConversionJob& job = args.job;
    checkPdfNames(args);
    const bool makeFolder = outputFolderMissing(job.outputFolder);

    // Standard input is read here only if it was named as an input; the test before && keeps the
    // program from waiting on it otherwise.
    if (std::find(args.paths.begin(), args.paths.end(), kStandardInput) != args.paths.end() && !spoolStandardInput()) {
        complain(std::string(kCannotReadStdin) + std::strerror(errno));
        return kExitFailed;
    }
    InputList inputs = collectAll(args);
    const bool joining = !job.joinOutput.empty();
    ItemPlanner planner(job);
    // Without a join the file list is moved away, so inputs.files must not be used after this. The
    // two lists of folder problems stay valid and are read below.
    const std::vector<BatchItem> items = joining ? std::vector{planner.planJoin(inputs.files, job.joinOutput)}
                                                 : planItems(std::move(inputs.files), job.outputFolder, planner);
    const OutputClaims& claims = planner.claims();
    // A join is planned as one item even without inputs, so items is not empty then; its joined
    // list tells.
    const bool nothing = items.empty() || (joining && items.front().joined.empty());
    // Standard output is not a file on disk, so the check gets an empty path in its place.
    const auto fileOnly = [](const std::string& path) { return path == kStandardOutput ? std::string() : path; };
    if (!nothing) checkOutputsAreSafe(items, fileOnly(job.joinOutput), fileOnly(args.reportPath), claims);

    for (const UnreadableFolder& u : inputs.unreadableFolders)
        complain(kCannotReadFolder + folderName(u.folder) + ": " + std::strerror(u.error));
    for (const std::string& folder : inputs.foldersWithoutTiff) complain(kNothingFound + folder);
    // Kept for the end: the files that were found are still converted, but the exit status becomes
    // 1.
    const bool scanFailed = !inputs.foldersWithoutTiff.empty() || !inputs.unreadableFolders.empty();
    if (nothing) {
        if (scanFailed) return kExitFailed;
        // Reached without any folder problem, for instance when a list was empty, so the run
        // counts as a success.
        complain(kNothingToConvert);
        return kExitOk;
    }
    if (makeFolder) makeOutputFolder(job.outputFolder);

    Report report;
    if (!args.reportPath.empty() && !report.open(pathFromUtf8(args.reportPath))) {
        complain(withSystemError(kCannotWriteReport, args.reportPath, errno));
        return kExitFailed;
    }

    const unsigned jobs = workersFor(job);
    const bool byName = joining || allInOneFolder(items);
    const auto displayName = [&](const BatchItem& item) {
        return byName ? pathFromUtf8(item.output).filename().string() : item.output;
    };
    // With JSON progress the same stream carries one object a line, which a redrawn status line
    // would break up.
    Progress progress(items.size(), !args.progressJson && isatty(STDERR_FILENO) != 0);
    const std::string joinName = job.joinOutput == kStandardOutput ? kStandardOutputName : job.joinOutput;
    const bool stdoutTaken = job.joinOutput == kStandardOutput || args.reportPath == kStandardOutput;
    LineOutput out(stdoutTaken ? stderr : stdout);
    std::size_t done = 0;

    // The hooks hold references to locals of this function, among them items, report, progress and
    // out, so they must not be called after run returns.
    BatchHooks hooks;
    hooks.trace = args.trace;
    hooks.skipExisting = job.skipExisting;
    hooks.cancel = &stopFlag();
    hooks.onStart = [&](std::size_t i) { progress.started(pathFromUtf8(items[i].output)); };
    // Statuses are not filtered here as they are in onResult: a cancelled item handed to this hook
    // gets its report line.
    hooks.onFinish = [&](std::size_t i, const BatchResult& r) {
        const BatchItem& item = items[i];
        report.write({joining ? item.joined : std::vector<fs::path>{pathFromUtf8(item.input)}, joining,
                      statusWord(r.status), &r.outcome});
    };
    hooks.onResult = [&](std::size_t i, const BatchResult& r) {
        if (r.status == ItemStatus::Cancelled) return;  // stopped midway: nothing to say
        // Cancelled items have returned above, so the "stopped" message counts only those that
        // came to a result.
        ++done;
        // The status line has to go before anything else is printed, or the messages would
        // continue on it. finished() draws it again once the result line is out.
        progress.clearLine();
        printMessages(items[i], r);
        out.line(formatBatchLine(items[i], r, joining ? joinName : displayName(items[i])));
        // This sets the stop flag but no signal number, so the code after the batch does not take
        // the stop for a signal and goes on to report the write failure.
        if (out.error()) requestStop();  // nobody can read what follows
        progress.finished();
    };
    if (args.progressJson)
        hooks.onPage = [](std::size_t, const fs::path& input, std::uint32_t page, std::uint32_t pages,
                          std::uint64_t bytes) { std::fputs(progressLine(input, page, pages, bytes).c_str(), stderr); };
    if (args.progressJson && job.options.ocr)
        hooks.onStage = [](std::size_t, const fs::path& input, std::uint32_t page, std::uint32_t pages,
                           PageStage stage) { std::fputs(stageLine(input, page, pages, stage).c_str(), stderr); };
    // Installed just before the batch: earlier there is nothing to wind down, and a signal may end
    // the program at once.
    installStopHandlers();
    const BatchCounts counts = runBatch(items, optionsFrom(args), jobs, hooks);
    progress.end();

    // Closed before anything below can leave the function. A signal returns early, and a broken
    // pipe ends the process inside reportStdoutFailure.
    const int reportError = report.finish();
    if (const int signal = stopSignal()) {
        complain(fillIn(kStopped, {std::to_string(done), std::to_string(items.size()), std::to_string(counts.failed)}));
        return kExitSignalBase + signal;
    }
    const bool outputFailed = reportStdoutFailure(out.error());
    if (reportError) complain(withSystemError(kReportFailed, args.reportPath, reportError));
    // One failed file, folder, result line or report is enough for status 1, even if all the
    // others went well.
    const bool failed = counts.failed || scanFailed || outputFailed || reportError;
    return failed ? kExitFailed : kExitOk;
}

int listOcrLanguages() {
    if (!ocrAvailable()) {
        complain(kOcrNotBuilt);
        return kExitFailed;
    }
    LineOutput out;
    for (const std::string& language : installedOcrLanguages()) out.line(language);
    return out.error() ? kExitFailed : kExitOk;
}

}  // namespace

// With SIGPIPE ignored, writing to a closed pipe fails with EPIPE, which LineOutput records and
// reportStdoutFailure acts on. A UsageError thrown by the parser or by run ends up here and gives
// status 2.
int main(int argc, char** argv) {
    useUtf8Console();
    ignoreBrokenPipe();
    pagevane::tuneAllocatorForPages();
    // Windows passes the arguments in UTF-16: every name reaches the parser.
    std::vector<std::string> utf8 = utf8Arguments(argc, argv);
    // Points into the strings of utf8, which must therefore stay alive and unchanged while the
    // parser uses it. The closing null pointer follows the convention of argv and is not part of
    // the count passed on.
    std::vector<char*> utf8Argv;
    for (std::string& a : utf8) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    try {
        const Arguments args = parseArguments(static_cast<int>(utf8.size()), utf8Argv.data());
        if (args.help || args.version) {
            LineOutput out;
            // Help wins when both options are given.
            out.write(args.help ? helpText() : std::string(kProgram) + ' ' + kVersion + '\n');
            return reportStdoutFailure(out.error()) ? kExitFailed : kExitOk;
        }
        if (args.listOcrLanguages) return listOcrLanguages();
        return run(args);
    } catch (const UsageError& e) {
        complain(e.text);
        std::fputs(kTryHelp, stderr);
        return kExitUsage;
    }
}
