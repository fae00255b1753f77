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
#include <thread>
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
constexpr int kExitSignalBase = 128;

void complain(std::string_view text) {
    std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(text.size()), text.data());
}

// Standard output (or error, when the PDF or the report takes standard
// output), one whole line at a time; remembers the first failure so a full
// disk or a closed pipe does not pass for success.
class LineOutput {
public:
    explicit LineOutput(std::FILE* stream = stdout) : stream_(stream) {}
    void write(std::string_view text) {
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

ConversionOptions optionsFrom(const Arguments& args) {
    ConversionOptions options;
    options.profile = args.classic ? OutputProfile::Classic : OutputProfile::Compact;
    options.paper = args.paper;
    options.fitFill = args.fitFill;
    options.title = args.title;
    options.author = args.author;
    options.subject = args.subject;
    options.keywords = args.keywords;
    options.pdfa = args.pdfa;
    options.maxOutputBytes = args.maxOutput;
    if (args.joinOutput == kStandardOutput) options.outputDescriptor = STDOUT_FILENO;
    options.ocr = args.ocr;
    options.ocrLanguages = args.ocrLanguages;
    options.ocrRotate = args.ocrRotate;
    options.salvage = args.salvage;
    return options;
}

bool endsWithPdf(std::string_view path) {
    if (path.size() < 4) return false;
    std::string tail(path.substr(path.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".pdf";
}

// A PDF's name where a folder or a TIFF belongs, the habit of tools that
// take "IN OUT": answered with the option that does it here.
void checkPdfNames(const Arguments& args) {
    std::error_code ec;
    if (!args.outputFolder.empty() && endsWithPdf(args.outputFolder) &&
        !fs::is_directory(pathFromUtf8(args.outputFolder), ec))
        throw UsageError{kOutputTakesFolder + args.outputFolder};
    for (const std::string& path : args.paths)
        if (endsWithPdf(path) && !fs::is_directory(pathFromUtf8(path), ec) && !looksLikeTiff(pathFromUtf8(path)))
            throw UsageError{kOutputTakesFolder + path};
}

// -o DIR: an existing folder, or one to make once the run may start (its
// parent must exist: a mistyped path is not built).
bool outputFolderMissing(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(pathFromUtf8(folder), ec)) return false;
    if (fs::exists(pathFromUtf8(folder), ec)) throw UsageError{kOutputNotFolder + folder};
    return true;
}

void makeOutputFolder(const std::string& folder) {
    if (const int error = makeFolder(pathFromUtf8(folder)); error && error != EEXIST)
        throw UsageError{kCannotMakeFolder + folder + ": " + std::strerror(error)};
}

std::string folderName(const fs::path& folder) {
    std::string name = escapeControlCharacters(folder.string());
    if (!name.ends_with('/') && !name.ends_with(static_cast<char>(fs::path::preferred_separator)))
        name += static_cast<char>(fs::path::preferred_separator);
    return name;
}

void printMessages(const BatchItem& item, const BatchResult& r) {
    const fs::path file = item.joined.empty()                ? pathFromUtf8(item.input)
                          : !r.outcome.failedInput.empty() ? r.outcome.failedInput
                                                           : pathFromUtf8(item.output);
    const std::string fileName = escapeControlCharacters(file.string());
    for (const TiffMessage& m : r.outcome.messages) {
        std::string line = m.kind == TiffMessageKind::Warning ? kWarning : kErrorWord;
        line += ": " + fileName + ": ";
        if (m.page) line += kPageWord + std::to_string(m.page) + ": ";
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
        case ItemStatus::Error: break;
    }
    return kStatusError;
}

std::string withSystemError(const char* text, const std::string& subject, int error) {
    return text + subject + ": " + std::strerror(error);
}

// Every input, in order: the command line's paths, then the list's.
InputList collectAll(const Arguments& args) {
    const ScanSettings scan{args.order, args.exclude};
    InputList list;
    for (const std::string& path : args.paths) collectInput(path, scan, false, list);
    if (!args.filesFrom.empty())
        readPathList(args.filesFrom, [&](std::string path) { collectInput(path, scan, true, list); });
    return list;
}

std::vector<BatchItem> planJoin(std::vector<std::string>&& inputs, const std::string& output, OutputClaims& claims) {
    std::vector<BatchItem> items(1);
    items.front().output = output;
    items.front().joined.reserve(inputs.size());
    for (const std::string& input : inputs) items.front().joined.push_back(pathFromUtf8(input));
    claims.claim(pathFromUtf8(output), {});
    return items;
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

unsigned workersFor(const Arguments& args) {
    const unsigned limit = batchWorkerLimit();
    if (args.jobs > limit) complain(fillIn(kJobsCapped, {std::to_string(args.jobs), std::to_string(limit)}));
    return args.jobs ? std::min(args.jobs, limit) : std::max(1u, std::thread::hardware_concurrency());
}

int run(const Arguments& args) {
    if (args.paths.empty() && args.filesFrom.empty()) throw UsageError{kNoInput};
    // A missing language would fail every file: say so once, before any.
    if (args.ocr)
        if (const std::string problem = ocrLanguageProblem(args.ocrLanguages, args.ocrRotate); !problem.empty()) {
            complain(problem);
            return kExitFailed;
        }
    checkPdfNames(args);
    const bool makeFolder = outputFolderMissing(args.outputFolder);

    if (std::find(args.paths.begin(), args.paths.end(), kStandardInput) != args.paths.end() && !spoolStandardInput()) {
        complain(std::string(kCannotReadStdin) + std::strerror(errno));
        return kExitFailed;
    }
    InputList inputs = collectAll(args);
    const bool joining = !args.joinOutput.empty();
    OutputClaims claims;
    const std::vector<BatchItem> items = joining ? planJoin(std::move(inputs.files), args.joinOutput, claims)
                                                 : planItems(std::move(inputs.files), args.outputFolder, claims);
    const bool nothing = items.empty() || (joining && items.front().joined.empty());
    const auto fileOnly = [](const std::string& path) { return path == kStandardOutput ? std::string() : path; };
    if (!nothing) checkOutputsAreSafe(items, fileOnly(args.joinOutput), fileOnly(args.reportPath), claims);

    for (const UnreadableFolder& u : inputs.unreadableFolders)
        complain(kCannotReadFolder + folderName(u.folder) + ": " + std::strerror(u.error));
    for (const std::string& folder : inputs.foldersWithoutTiff) complain(kNothingFound + folder);
    const bool scanFailed = !inputs.foldersWithoutTiff.empty() || !inputs.unreadableFolders.empty();
    if (nothing) {
        if (scanFailed) return kExitFailed;
        complain(kNothingToConvert);
        return kExitOk;
    }
    if (makeFolder) makeOutputFolder(args.outputFolder);

    Report report;
    if (!args.reportPath.empty() && !report.open(pathFromUtf8(args.reportPath))) {
        complain(withSystemError(kCannotWriteReport, args.reportPath, errno));
        return kExitFailed;
    }

    const unsigned jobs = workersFor(args);
    const bool byName = joining || allInOneFolder(items);
    const auto displayName = [&](const BatchItem& item) {
        return byName ? pathFromUtf8(item.output).filename().string() : item.output;
    };
    Progress progress(items.size(), !args.progressJson && isatty(STDERR_FILENO) != 0);
    const std::string joinName = args.joinOutput == kStandardOutput ? kStandardOutputName : args.joinOutput;
    const bool stdoutTaken = args.joinOutput == kStandardOutput || args.reportPath == kStandardOutput;
    LineOutput out(stdoutTaken ? stderr : stdout);
    std::size_t done = 0;

    BatchHooks hooks;
    hooks.trace = args.trace;
    hooks.skipExisting = args.skipExisting;
    hooks.cancel = &stopFlag();
    hooks.onStart = [&](std::size_t i) { progress.started(pathFromUtf8(items[i].output)); };
    hooks.onFinish = [&](std::size_t i, const BatchResult& r) {
        const BatchItem& item = items[i];
        report.write({joining ? item.joined : std::vector<fs::path>{pathFromUtf8(item.input)}, joining,
                      statusWord(r.status), &r.outcome});
    };
    hooks.onResult = [&](std::size_t i, const BatchResult& r) {
        if (r.status == ItemStatus::Cancelled) return;  // stopped midway: nothing to say
        ++done;
        progress.clearLine();
        printMessages(items[i], r);
        out.line(formatBatchLine(items[i], r, joining ? joinName : displayName(items[i])));
        if (out.error()) requestStop();  // nobody can read what follows
        progress.finished();
    };
    if (args.progressJson)
        hooks.onPage = [](std::size_t, const fs::path& input, std::uint32_t page, std::uint32_t pages,
                          std::uint64_t bytes) { std::fputs(progressLine(input, page, pages, bytes).c_str(), stderr); };
    if (args.progressJson && args.ocr)
        hooks.onStage = [](std::size_t, const fs::path& input, std::uint32_t page, std::uint32_t pages,
                           PageStage stage) { std::fputs(stageLine(input, page, pages, stage).c_str(), stderr); };
    installStopHandlers();
    const BatchCounts counts = runBatch(items, optionsFrom(args), jobs, hooks);
    progress.end();

    const int reportError = report.finish();
    if (const int signal = stopSignal()) {
        complain(fillIn(kStopped, {std::to_string(done), std::to_string(items.size()), std::to_string(counts.failed)}));
        return kExitSignalBase + signal;
    }
    const bool outputFailed = reportStdoutFailure(out.error());
    if (reportError) complain(withSystemError(kReportFailed, args.reportPath, reportError));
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

int main(int argc, char** argv) {
    useUtf8Console();
    ignoreBrokenPipe();
    pagevane::tuneAllocatorForPages();
    // Windows passes the arguments in UTF-16: every name reaches the parser.
    std::vector<std::string> utf8 = utf8Arguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (std::string& a : utf8) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    try {
        const Arguments args = parseArguments(static_cast<int>(utf8.size()), utf8Argv.data());
        if (args.help || args.version) {
            LineOutput out;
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
