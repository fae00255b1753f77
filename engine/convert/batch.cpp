/*
 * Converts a list of documents on several threads and reports the results in list order. runBatch
 * shares one OrderedBatch among its workers: each claims the next index, converts that item
 * without holding the lock, then takes the lock to count the result and release whatever is now in
 * turn. Items with an output conflict, or with an output that is already current when skipExisting
 * is set, get a result without being converted. formatBatchLine turns a finished result into its
 * log line.
 */
#include "pagevane/batch.h"

#include <algorithm>
#include <map>
#include <optional>
#include <mutex>
#include <system_error>
#include <thread>

#include "convert/conversion.h"
#include "convert/convert_texts.h"
#include "pagevane/platform.h"
#include "pdf/pdf_output.h"
#include "tiff/limits.h"
#include "ocr/ocr_recogniser.h"
#include "sys/sys_thread.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

// Gives at least one path, so the all_of in isUpToDate has something to test: a single input when
// nothing is joined, otherwise the joined list.
std::vector<fs::path> inputsOf(const BatchItem& item) {
    return item.joined.empty() ? std::vector<fs::path>{pathFromUtf8(item.input)} : item.joined;
}

// Dereferences item.conflict, so the caller checks that it is set first.
BatchResult fromConflict(const BatchItem& item) {
    BatchResult result;
    const OutputClaims::Conflict& conflict = *item.conflict;
    // Listed twice: the file is converted once, at its first mention.
    result.status = conflict.listedTwice ? ItemStatus::Skipped : ItemStatus::Error;
    result.outcome.success = conflict.listedTwice;
    if (!conflict.listedTwice) result.outcome.kind = FailureKind::OutputTaken;
    result.outcome.output = pathFromUtf8(item.output);
    result.outcome.errorText = conflict.errorText;
    result.outcome.cause = conflict.cause;
    result.namesInput = true;
    return result;
}

BatchResult skipped(const BatchItem& item) {
    BatchResult result;
    result.status = ItemStatus::Skipped;
    result.outcome.success = true;
    result.outcome.output = pathFromUtf8(item.output);
    return result;
}

// Where a conversion is, for the lines it leaves: pages start once the
// writer announces them; lines before and after belong to the file only.
struct PagePosition {
    std::uint32_t done = 0;
    std::uint32_t pages = 0;
    bool writing = false;

    std::string prefix(const std::string& file) const {
        std::string text;
        pdf_format(text, logtext::kOfFile, {file});
        // done counts finished pages, so the page in hand is done + 1: with done 2 of 5 a line
        // belongs to page 3, and with done 5 no page is named.
        if (writing && done < pages) pdf_format(text, logtext::kOfPage, {done + 1});
        return text;
    }
};

// Hands out the items and releases finished results strictly in order.
class OrderedBatch {
public:
    OrderedBatch(const std::vector<BatchItem>& items, const ConversionOptions& options, const BatchHooks& hooks)
        : items_(items), options_(options), hooks_(hooks) {}

    // The loop each worker runs. Hooks are called with mutex_ held, so they never overlap, but a
    // hook that came back for the same lock would deadlock.
    void work() {
        for (;;) {
            // Cancellation is checked before an index is claimed, so a claimed item still yields a
            // result, while unclaimed ones get neither a result nor a count.
            if (stopped()) return;
            // The atomic step gives each index to one worker only. It may run past the end, which
            // the next line catches.
            const std::size_t i = next_.fetch_add(1);
            if (i >= items_.size()) return;
            if (hooks_.onStart) {
                std::lock_guard lock(mutex_);
                hooks_.onStart(i);
            }
            BatchResult result = convertOne(i);
            std::lock_guard lock(mutex_);
            count(result.status);
            // onFinish comes in order of completion, onResult in list order. It has to run before
            // the result is moved into pending_.
            if (hooks_.onFinish) hooks_.onFinish(i, result);
            pending_.emplace(i, std::move(result));
            releaseReady();
        }
    }

    const BatchCounts& counts() const { return counts_; }

private:
    bool stopped() const { return hooks_.cancel && hooks_.cancel->load(); }

    BatchResult convertOne(std::size_t index) {
        const BatchItem& item = items_[index];
        // Conflicts come before the up-to-date test, so a clash over the output is reported even
        // if that file is current.
        if (item.conflict) return fromConflict(item);
        if (hooks_.skipExisting && isUpToDate(pathFromUtf8(item.output), inputsOf(item))) return skipped(item);
        BatchResult result;
        ConversionRequest request{pathFromUtf8(item.input), pathFromUtf8(item.output), item.joined, options_,
                                  item.edits, item.joinedEdits};
        request.options.cancel = hooks_.cancel;
        PagePosition position;
        // A join names its PDF until its inputs' pages begin, then each input.
        std::string file = escapeControlCharacters((request.joined.empty() ? request.input : request.output).string());
        std::size_t joinedInput = 0;
        // Points into request, and the callbacks below capture it and other locals by reference,
        // so they may be called only while the conversion at the end of this method is running.
        const fs::path* input = &request.input;
        if (hooks_.trace)
            request.options.trace = [&](std::string_view line) {
                result.traceText += position.prefix(file);
                result.traceText.append(line);
            };
        // A call with done 0 marks the start of an input. For a join of two files, the first such
        // call selects joined[0] and the second joined[1]. This runs even without an onPage hook,
        // because the trace prefix and onStage rely on position, file and input.
        request.options.onPage = [&](std::uint32_t done, std::uint32_t pages, std::uint64_t bytes) {
            position = {done, pages, true};
            if (done == 0 && joinedInput < request.joined.size()) {
                input = &request.joined[joinedInput++];
                file = escapeControlCharacters(input->string());
            }
            if (done == 0 || !hooks_.onPage) return;
            std::lock_guard lock(mutex_);
            hooks_.onPage(index, *input, done, pages, bytes);
        };
        if (hooks_.onStage)
            request.options.onStage = [&](std::uint32_t page, std::uint32_t pages, PageStage stage) {
                std::lock_guard lock(mutex_);
                hooks_.onStage(index, *input, page, pages, stage);
            };
        result.outcome = hooks_.convert ? hooks_.convert(request) : convertFile(request);
        result.status = result.outcome.success     ? ItemStatus::Success
                        : result.outcome.cancelled ? ItemStatus::Cancelled
                                                   : ItemStatus::Error;
        // An input that cannot be found: its PDF's name does not say which.
        result.namesInput = result.status == ItemStatus::Error && request.joined.empty() &&
                            !fileIdentity(request.input);
        return result;
    }

    // Called with mutex_ held. Successes are not counted.
    void count(ItemStatus status) {
        if (status == ItemStatus::Error) ++counts_.failed;
        if (status == ItemStatus::Skipped) ++counts_.skipped;
        if (status == ItemStatus::Cancelled) ++counts_.cancelled;
    }

    // Only results that finished ahead of an earlier one wait here, a few
    // per worker: a batch of any length holds no more.
    void releaseReady() {
        // Called with mutex_ held; stops at the first gap. If item 2 finishes first it waits; item
        // 0 then releases only itself, and item 1 releases both 1 and 2. The look-up is repeated
        // because erase invalidates the iterator.
        for (auto it = pending_.find(released_); it != pending_.end(); it = pending_.find(released_)) {
            if (hooks_.onResult) hooks_.onResult(released_, it->second);
            pending_.erase(it);
            ++released_;
        }
    }

    const std::vector<BatchItem>& items_;
    const ConversionOptions& options_;
    const BatchHooks& hooks_;
    std::map<std::size_t, BatchResult> pending_;
    std::atomic<std::size_t> next_{0};
    // Guards pending_, released_ and counts_, and serialises the hooks; next_ is atomic and does
    // without it.
    std::mutex mutex_;
    std::size_t released_ = 0;
    BatchCounts counts_;
};

}  // namespace

std::string formatBatchLine(const BatchItem& item, const BatchResult& result, std::string_view displayName,
                            InputNaming naming) {
    const auto inputName = [naming](const std::string& input) {
        return escapeControlCharacters(naming == InputNaming::FileName ? pathFromUtf8(input).filename().string()
                                                                       : input);
    };
    // Lines that call PDFs by file name cannot tell two of one name apart.
    const bool nameShared = naming == InputNaming::FileName && item.pdfNameShared && result.status == ItemStatus::Error;
    std::string line;
    // A joined item has no single input to put before the arrow; its failing inputs are named at
    // the end of the line instead.
    if ((result.namesInput || nameShared) && item.joined.empty()) line = inputName(item.input) + logtext::kInputArrow;
    if (result.status == ItemStatus::Skipped) {
        line += escapeControlCharacters(displayName);
        if (result.outcome.errorText.empty()) return line + logtext::kSkipped;
        line += logtext::kSkippedBecause + result.outcome.errorText;
        if (!result.outcome.cause.empty())
            line += std::string(logtext::kCauseOpen) + result.outcome.cause + logtext::kCauseClose;
        return line;
    }
    line += formatLogLine(result.outcome, displayName);
    const std::vector<InputFailure>& failures = result.outcome.failedInputs;
    if (failures.empty()) {
        if (!result.outcome.failedInput.empty())
            line += logtext::kInInput + inputName(result.outcome.failedInput.string());
        return line;
    }
    // Every input of a join that failed, each with its own cause.
    for (std::size_t i = 0; i < failures.size(); ++i) {
        // The first failure adds only its input name to what formatLogLine gave; later ones bring
        // their own text as well.
        if (i > 0) line += logtext::kWarningSeparator + failureText(failures[i].errorText, failures[i].cause);
        line += logtext::kInInput + inputName(pathToUtf8(failures[i].input));
    }
    return line;
}

// Equal times count as current: an output written at 10:05 covers an input of 10:05 but not one of
// 10:06. An input whose time cannot be read makes this false, so the item goes on to conversion
// rather than being skipped.
bool isUpToDate(const fs::path& output, const std::vector<fs::path>& inputs) {
    std::error_code ec;
    if (!fs::is_regular_file(output, ec)) return false;
    const fs::file_time_type written = fs::last_write_time(output, ec);
    if (ec) return false;
    return std::all_of(inputs.begin(), inputs.end(), [&](const fs::path& input) {
        std::error_code inputError;
        const fs::file_time_type modified = fs::last_write_time(input, inputError);
        return !inputError && modified <= written;
    });
}

unsigned batchWorkerLimit() {
    return kMaxJobsPerCore * sys_coreCount();
}

BatchCounts runBatch(const std::vector<BatchItem>& items, const ConversionOptions& options, unsigned jobs,
                     const BatchHooks& hooks) {
    OrderedBatch batch(items, options, hooks);
    // Zero jobs becomes one. std::clamp needs its upper bound to be no less than 1, so
    // batchWorkerLimit must not return 0.
    const unsigned wanted = std::clamp(jobs, 1u, batchWorkerLimit());
    // One recognition a job: -j 1 recognises on one thread.
    std::optional<OcrConcurrencyLimit> recognitions;
    // Sized by wanted, not by workers: one item with 4 jobs runs on one worker but still passes 4
    // here.
    if (options.ocr) recognitions.emplace(wanted);
    // No more workers than items: 3 items with 8 wanted gives 3. An empty list gives 1, whose
    // work() returns at once.
    const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(items.size(), 1, wanted));
    std::vector<std::jthread> threads;
    // Starts at 1 because the calling thread is the remaining worker.
    for (unsigned t = 1; t < workers; ++t) {
        try {
            threads.emplace_back([&batch] { batch.work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers, same results: this thread works too
        }
    }
    batch.work();
    // counts() reads without the lock, so the other workers must have ended before it is called.
    threads.clear();  // joins
    return batch.counts();
}

}  // namespace pagevane
