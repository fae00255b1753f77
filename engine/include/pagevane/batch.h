// Converting a list of files on several threads, reporting in input order:
// the one route the command line and the desktop program both drive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/pages.h"

namespace pagevane {

// One conversion of a batch; every item of a batch shares its options, so an
// item holds little more than its paths (a batch may list 400,000 files).
// Plain strings: a std::filesystem::path keeps a list of its components
// beside its text, three times the memory of the text. UTF-8 on every
// system (pathFromUtf8 makes the path).
struct BatchItem {
    std::string input;                          // empty for a join
    std::string output;                         // set
    std::vector<std::filesystem::path> joined;  // a join's inputs, in order
    // Set when planning found the output taken by an earlier input (or the
    // input listed twice): the item is not converted and reports this.
    std::shared_ptr<const OutputClaims::Conflict> conflict;
    // Another item's PDF has the same file name (markSharedPdfNames): a
    // line that names PDFs by file name names this one's input on failure.
    bool pdfNameShared = false;
    // The pages written and their turns; none: every page as it is. Shared,
    // as the command line's edits are every item's.
    std::shared_ptr<const PageEdits> edits;
    // A join's: one per joined input, parallel to joined (or empty: none).
    std::vector<std::shared_ptr<const PageEdits>> joinedEdits;
};

enum class ItemStatus { Success, Error, Skipped, Cancelled };

struct BatchResult {
    ItemStatus status = ItemStatus::Error;
    Outcome outcome;
    std::string traceText;  // each line led by the input's name and its page
    // The output's name alone does not tell which input this is (a taken
    // output, an input listed twice, an input that cannot be found): the
    // line names the input too.
    bool namesInput = false;
};

struct BatchHooks {
    // Called in input order, each as soon as its file and all before it are
    // done; never on two threads at once.
    std::function<void(std::size_t index, const BatchResult&)> onResult;
    // Called as each file ends, in the order they end; serialised with the
    // other hooks.
    std::function<void(std::size_t index, const BatchResult&)> onFinish;
    // Called when a file starts; may run on any worker, serialised.
    std::function<void(std::size_t index)> onStart;
    // Called after each page a conversion writes: the input it came from (one
    // of a join's), done from 1, that input's pages, bytes of the PDF so
    // far. Any worker, serialised with the other hooks.
    std::function<void(std::size_t index, const std::filesystem::path& input, std::uint32_t done, std::uint32_t pages,
                       std::uint64_t bytes)>
        onPage;
    // ConversionOptions::onStage of a conversion (with ocr), with the input
    // as onPage gives it. Any worker, serialised with the other hooks.
    std::function<void(std::size_t index, const std::filesystem::path& input, std::uint32_t page, std::uint32_t pages,
                       PageStage stage)>
        onStage;
    bool trace = false;
    // Skip a file whose PDF exists and is not older than its input(s).
    bool skipExisting = false;
    // When it becomes true, conversions in flight stop (their temporary files
    // removed) and no further file starts.
    const std::atomic<bool>* cancel = nullptr;
    // Converts one request (cancel already set in its options); empty:
    // convertFile. A caller's own step around each conversion.
    std::function<Outcome(const ConversionRequest&)> convert;
};

struct BatchCounts {
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t cancelled = 0;
};

// Converts every item with up to jobs files at once; each conversion stays on
// one thread with its own libtiff handle and message collector. Where the
// system refuses a thread, the batch goes on with the workers it has.
// Jobs beyond batchWorkerLimit() (a few a core) run on that many workers.
BatchCounts runBatch(const std::vector<BatchItem>& items, const ConversionOptions& options, unsigned jobs,
                     const BatchHooks& hooks);

// The most workers a batch runs on: more only multiply memory and threads.
unsigned batchWorkerLimit();

// How a line names an input: as the caller gave it (the command line shows
// the path as typed) or by its file name (the desktop program, whose list
// shows each file's folder in a column of its own).
enum class InputNaming { AsGiven, FileName };

// The log line of a finished item: "x.pdf - Success", "x.pdf - Skipped",
// "x.pdf - Skipped: listed twice (first as a.tif)", "x.pdf - Error: <text>
// (<cause>)", led by "<input> → " when the result names its input and
// followed by " in <input>" when one input of a join failed. displayName is
// what the line calls the PDF; naming, what it calls an input.
std::string formatBatchLine(const BatchItem& item, const BatchResult& result, std::string_view displayName,
                            InputNaming naming = InputNaming::AsGiven);

// True when output exists and was modified no earlier than every input.
bool isUpToDate(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

}  // namespace pagevane
