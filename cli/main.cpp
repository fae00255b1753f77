// pagevane-convert: TIFF files and folders in, one PDF per TIFF out.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/cli_texts.h"
#include "pagevane/files.h"
#include "pagevane/version.h"


namespace fs = std::filesystem;
using namespace pagevane;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Arguments {
    std::vector<std::string> paths;
    std::string outputFolder;
    unsigned jobs = 0;
    bool trace = false;
    bool help = false;
    bool version = false;
};

struct UsageError {
    std::string text;
};

unsigned parseJobs(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError{std::string(cli::kBadJobs) + std::string(text)};
    return value;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{std::string(cli::kMissingValue) + std::string(a)};
            return argv[++i];
        };
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            args.paths.emplace_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-o" || a == "--output") {
            args.outputFolder = value();
        } else if (a.starts_with("--output=")) {
            args.outputFolder = a.substr(9);
        } else if (a == "-j" || a == "--jobs") {
            args.jobs = parseJobs(value());
        } else if (a.starts_with("--jobs=")) {
            args.jobs = parseJobs(a.substr(7));
        } else if (a.starts_with("-j") && a.size() > 2) {
            args.jobs = parseJobs(a.substr(2));
        } else if (a == "--trace") {
            args.trace = true;
        } else if (a == "-h" || a == "--help") {
            args.help = true;
        } else if (a == "--version") {
            args.version = true;
        } else {
            throw UsageError{std::string(cli::kUnknownOption) + std::string(a)};
        }
    }
    return args;
}

// Files as given, folders expanded, in the order of the arguments.
std::vector<fs::path> collectInputs(const std::vector<std::string>& paths) {
    std::vector<fs::path> inputs;
    for (const std::string& p : paths) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            const std::size_t before = inputs.size();
            tiff_findTiffFiles(p, inputs);
            if (inputs.size() == before) std::cerr << cli::kProgram << ": " << cli::kNothingFound << p << '\n';
        } else {
            inputs.emplace_back(p);
        }
    }
    return inputs;
}

std::vector<cli::BatchItem> planOutputs(const std::vector<fs::path>& inputs, const std::string& outputFolder) {
    std::vector<cli::BatchItem> items;
    items.reserve(inputs.size());
    for (const fs::path& input : inputs) {
        fs::path output = tiff_pdfPathFor(input);
        if (!outputFolder.empty()) output = fs::path(outputFolder) / output.filename();
        items.push_back({input, output});
    }
    return items;
}

// "files done of total, current file" on a terminal; nothing when standard
// error is a file or pipe, where it would only be noise.
class Progress {
public:
    Progress(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}

    void started(const fs::path& file) {
        current_ = file.filename().string();
        draw();
    }
    void finished() {
        ++done_;
        draw();
    }
    void clearLine() const {
        if (enabled_) std::fputs("\r\033[K", stderr);
    }
    void end() const {
        clearLine();
        std::fflush(stderr);
    }

private:
    void draw() const {
        if (!enabled_) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done_, total_, current_.c_str());
        std::fflush(stderr);
    }

    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
    std::string current_;
};

void printMessages(const fs::path& input, const cli::BatchResult& r) {
    for (const TiffMessage& m : r.messages) {
        std::cerr << input.string() << ": "
                  << (m.kind == TiffMessageKind::Warning ? cli::kWarning : cli::kErrorWord) << ": ";
        if (!m.module.empty()) std::cerr << m.module << ": ";
        std::cerr << m.text << '\n';
    }
    if (!r.traceText.empty()) std::cerr << r.traceText;
}

int run(const Arguments& args) {
    if (args.paths.empty()) throw UsageError{cli::kNoInput};
    std::error_code ec;
    if (!args.outputFolder.empty() && !fs::is_directory(args.outputFolder, ec))
        throw UsageError{std::string(cli::kNoOutputFolder) + args.outputFolder};

    const std::vector<cli::BatchItem> items = planOutputs(collectInputs(args.paths), args.outputFolder);
    const unsigned jobs = args.jobs ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
    Progress progress(items.size(), isatty(STDERR_FILENO) != 0);

    cli::BatchHooks hooks;
    hooks.trace = args.trace;
    hooks.onStart = [&](std::size_t i) { progress.started(items[i].input); };
    hooks.onResult = [&](std::size_t i, const cli::BatchResult& r) {
        progress.clearLine();
        printMessages(items[i].input, r);
        std::cout << items[i].output.filename().string() << (r.ok ? cli::kSuccess : cli::kError) << r.errorText
                  << std::endl;
        progress.finished();
    };
    const std::size_t failures = cli::runBatch(items, jobs, hooks);
    progress.end();
    return failures ? kExitFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Arguments args = parseArguments(argc, argv);
        if (args.help) {
            std::cout << cli::kUsage;
            return kExitOk;
        }
        if (args.version) {
            std::cout << cli::kProgram << ' ' << kVersion << '\n';
            return kExitOk;
        }
        return run(args);
    } catch (const UsageError& e) {
        std::cerr << cli::kProgram << ": " << e.text << '\n' << cli::kTryHelp;
        return kExitUsage;
    }
}
