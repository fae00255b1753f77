// pagevane-convert: TIFF files and folders in, one PDF per TIFF out.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/cli_texts.h"
#include "cli/inputs.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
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

ConversionOptions optionsFrom(const Arguments& args) {
    ConversionOptions options;
    options.profile = args.compact ? OutputProfile::Compact : OutputProfile::Classic;
    options.paper = args.paper;
    options.fitFill = args.fitFill;
    options.title = args.title;
    options.author = args.author;
    options.subject = args.subject;
    options.keywords = args.keywords;
    options.pdfa = args.pdfa;
    options.maxOutputBytes = args.maxOutput;
    if (args.joinOutput == kStandardOutput) options.outputDescriptor = STDOUT_FILENO;
    return options;
}

void checkOutputFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    if (fs::is_directory(pathFromUtf8(folder), ec)) return;
    if (fs::exists(pathFromUtf8(folder), ec)) throw UsageError{kOutputNotFolder + folder};
    throw UsageError{kNoOutputFolder + folder};
}

struct Plan {
    std::vector<BatchItem> items;
    std::vector<std::string> displayNames;
};

// One item per input; an output named twice goes to the first input only.
Plan planItems(const std::vector<fs::path>& inputs, const Arguments& args) {
    Plan plan;
    OutputClaims claims;
    const ConversionOptions options = optionsFrom(args);
    for (PlannedOutput& p : planOutputs(inputs, args.outputFolder)) {
        BatchItem item;
        item.request.input = p.input;
        item.request.output = p.output;
        item.request.options = options;
        item.conflict = claims.claim(p.output, p.input);
        plan.items.push_back(std::move(item));
        plan.displayNames.push_back(std::move(p.displayName));
    }
    return plan;
}

Plan planJoin(const std::vector<fs::path>& inputs, const Arguments& args) {
    Plan plan;
    BatchItem item;
    item.request.output = pathFromUtf8(args.joinOutput);
    item.request.joined = inputs;
    item.request.options = optionsFrom(args);
    plan.items.push_back(std::move(item));
    plan.displayNames.push_back(args.joinOutput == kStandardOutput ? kStandardOutputName : args.joinOutput);
    return plan;
}

void printMessages(const BatchResult& r) {
    for (const TiffMessage& m : r.outcome.messages) {
        std::string line = m.kind == TiffMessageKind::Warning ? kWarning : kErrorWord;
        line += ": ";
        if (!m.module.empty()) line += escapeControlCharacters(m.module) + ": ";
        line += escapeControlCharacters(m.text) + '\n';
        std::fputs(line.c_str(), stderr);
    }
    if (!r.traceText.empty()) std::fputs(r.traceText.c_str(), stderr);
}

std::string logLine(const BatchResult& r, const std::string& displayName) {
    if (r.status == ItemStatus::Skipped) return escapeControlCharacters(displayName) + kSkipped;
    std::string line = formatLogLine(r.outcome, displayName);
    if (!r.outcome.failedInput.empty()) line += kInInput + escapeControlCharacters(r.outcome.failedInput.string());
    return line;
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

int run(const Arguments& args) {
    std::vector<std::string> paths = args.paths;
    if (!args.filesFrom.empty())
        for (std::string& p : readPathList(args.filesFrom)) paths.push_back(std::move(p));
    if (paths.empty()) throw UsageError{kNoInput};
    checkOutputFolder(args.outputFolder);

    if (std::find(paths.begin(), paths.end(), kStandardInput) != paths.end() && !spoolStandardInput()) {
        complain(std::string(kCannotReadStdin) + std::strerror(errno));
        return kExitFailed;
    }
    const InputList inputs = collectInputs(paths, args.order);
    for (const std::string& folder : inputs.foldersWithoutTiff) complain(kNothingFound + folder);
    const bool someFolderEmpty = !inputs.foldersWithoutTiff.empty();
    if (inputs.files.empty()) return kExitFailed;

    Report report;
    if (!args.reportPath.empty() && !report.open(pathFromUtf8(args.reportPath))) {
        complain(withSystemError(kCannotWriteReport, args.reportPath, errno));
        return kExitFailed;
    }

    const bool joining = !args.joinOutput.empty();
    const Plan plan = joining ? planJoin(inputs.files, args) : planItems(inputs.files, args);
    const unsigned jobs = args.jobs ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
    Progress progress(plan.items.size(), isatty(STDERR_FILENO) != 0);
    const bool stdoutTaken = args.joinOutput == kStandardOutput || args.reportPath == kStandardOutput;
    LineOutput out(stdoutTaken ? stderr : stdout);

    BatchHooks hooks;
    hooks.trace = args.trace;
    hooks.skipExisting = args.skipExisting;
    hooks.cancel = &stopFlag();
    hooks.onStart = [&](std::size_t i) { progress.started(plan.items[i].request.output); };
    hooks.onFinish = [&](std::size_t i, const BatchResult& r) {
        const ConversionRequest& request = plan.items[i].request;
        report.write({joining ? request.joined : std::vector<fs::path>{request.input}, joining, statusWord(r.status),
                      &r.outcome});
    };
    hooks.onResult = [&](std::size_t i, const BatchResult& r) {
        if (r.status == ItemStatus::Cancelled) return;  // stopped midway: nothing to say
        progress.clearLine();
        printMessages(r);
        out.line(logLine(r, plan.displayNames[i]));
        if (out.error()) requestStop();  // nobody can read what follows
        progress.finished();
    };
    installStopHandlers();
    const BatchCounts counts = runBatch(plan.items, jobs, hooks);
    progress.end();

    const int reportError = report.finish();
    if (const int signal = stopSignal()) return kExitSignalBase + signal;
    if (out.error()) complain(std::string(kStdoutFailed) + std::strerror(out.error()));
    if (reportError) complain(withSystemError(kReportFailed, args.reportPath, reportError));
    const bool failed = counts.failed || someFolderEmpty || out.error() || reportError;
    return failed ? kExitFailed : kExitOk;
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
            out.write(args.help ? std::string(kUsage) : std::string(kProgram) + ' ' + kVersion + '\n');
            if (out.error()) complain(std::string(kStdoutFailed) + std::strerror(out.error()));
            return out.error() ? kExitFailed : kExitOk;
        }
        return run(args);
    } catch (const UsageError& e) {
        complain(e.text);
        std::fputs(kTryHelp, stderr);
        return kExitUsage;
    }
}
