/*
 * Converts a list of TIFFs on several threads and reports the outcomes in list order. Each worker,
 * the calling thread among them, draws the next index from an atomic counter, converts without
 * holding the lock, then stores its result under the mutex. Storing also releases the finished
 * results at the front of the line, so a slow file holds back the reports of those after it.
 */
#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace pagevane::cli {
namespace {

BatchResult convertOne(const BatchItem& item, bool trace) {
    BatchResult result;
    ConversionOptions options;
    options.onTiffMessage = [&result](const TiffMessage& m) { result.messages.push_back(m); };
    if (trace) options.trace = [&result](std::string_view line) { result.traceText.append(line); };
    char errorText[kErrorTextSize] = {};
    result.ok = TiffToPdf(errorText, item.input.c_str(), item.output.c_str(), options);
    if (!result.ok) result.errorText = errorText;
    return result;
}

// Hands out the items and releases finished results strictly in order.
class OrderedBatch {
public:
    OrderedBatch(const std::vector<BatchItem>& items, const BatchHooks& hooks)
        : items_(items), hooks_(hooks), results_(items.size()) {}

    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= items_.size()) return;
            if (hooks_.onStart) {
                std::lock_guard lock(mutex_);
                hooks_.onStart(i);
            }
            BatchResult result = convertOne(items_[i], hooks_.trace);
            std::lock_guard lock(mutex_);
            results_[i] = std::move(result);
            releaseReady();
        }
    }

    std::size_t failures() const { return failures_; }

private:
    void releaseReady() {
        // If item 1 ends before item 0, its result waits in its slot; once 0 is stored, both go
        // out in one pass.
        while (released_ < results_.size() && results_[released_]) {
            const BatchResult& r = *results_[released_];
            if (!r.ok) ++failures_;
            if (hooks_.onResult) hooks_.onResult(released_, r);
            results_[released_].reset();
            ++released_;
        }
    }

    const std::vector<BatchItem>& items_;
    const BatchHooks& hooks_;
    std::vector<std::optional<BatchResult>> results_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;
    std::size_t released_ = 0;
    std::size_t failures_ = 0;
};

}  // namespace

std::size_t runBatch(const std::vector<BatchItem>& items, unsigned jobs, const BatchHooks& hooks) {
    OrderedBatch batch(items, hooks);
    // No more workers than items: 3 items with 8 jobs make 3, two threads and the caller. No items
    // or zero jobs still gives one.
    const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(items.size(), 1, std::max(jobs, 1u)));
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back([&batch] { batch.work(); });
    batch.work();
    // The joins must come before failures(), which reads its count without the lock.
    threads.clear();  // joins
    return batch.failures();
}

}  // namespace pagevane::cli
