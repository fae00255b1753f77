#include "pagevane/batch.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace pagevane {
namespace {

std::vector<fs::path> inputsOf(const ConversionRequest& request) {
    return request.joined.empty() ? std::vector<fs::path>{request.input} : request.joined;
}

BatchResult failedByConflict(const BatchItem& item) {
    BatchResult result;
    result.outcome.output = item.request.output;
    result.outcome.errorText = item.conflict->errorText;
    result.outcome.cause = item.conflict->cause;
    return result;
}

BatchResult skipped(const BatchItem& item) {
    BatchResult result;
    result.status = ItemStatus::Skipped;
    result.outcome.success = true;
    result.outcome.output = item.request.output;
    return result;
}

BatchResult convertOne(const BatchItem& item, const BatchHooks& hooks) {
    if (item.conflict) return failedByConflict(item);
    if (hooks.skipExisting && isUpToDate(item.request.output, inputsOf(item.request))) return skipped(item);
    BatchResult result;
    ConversionRequest request = item.request;
    request.options.cancel = hooks.cancel;
    if (hooks.trace) request.options.trace = [&result](std::string_view line) { result.traceText.append(line); };
    result.outcome = convertFile(request);
    result.status = result.outcome.success     ? ItemStatus::Success
                    : result.outcome.cancelled ? ItemStatus::Cancelled
                                               : ItemStatus::Error;
    return result;
}

// Hands out the items and releases finished results strictly in order.
class OrderedBatch {
public:
    OrderedBatch(const std::vector<BatchItem>& items, const BatchHooks& hooks)
        : items_(items), hooks_(hooks), results_(items.size()) {}

    void work() {
        for (;;) {
            if (stopped()) return;
            const std::size_t i = next_.fetch_add(1);
            if (i >= items_.size()) return;
            if (hooks_.onStart) {
                std::lock_guard lock(mutex_);
                hooks_.onStart(i);
            }
            BatchResult result = convertOne(items_[i], hooks_);
            std::lock_guard lock(mutex_);
            count(result.status);
            if (hooks_.onFinish) hooks_.onFinish(i, result);
            results_[i] = std::move(result);
            releaseReady();
        }
    }

    const BatchCounts& counts() const { return counts_; }

private:
    bool stopped() const { return hooks_.cancel && hooks_.cancel->load(); }

    void count(ItemStatus status) {
        if (status == ItemStatus::Error) ++counts_.failed;
        if (status == ItemStatus::Skipped) ++counts_.skipped;
        if (status == ItemStatus::Cancelled) ++counts_.cancelled;
    }

    void releaseReady() {
        while (released_ < results_.size() && results_[released_]) {
            if (hooks_.onResult) hooks_.onResult(released_, *results_[released_]);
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
    BatchCounts counts_;
};

}  // namespace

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

BatchCounts runBatch(const std::vector<BatchItem>& items, unsigned jobs, const BatchHooks& hooks) {
    OrderedBatch batch(items, hooks);
    const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(items.size(), 1, std::max(jobs, 1u)));
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < workers; ++t) {
        try {
            threads.emplace_back([&batch] { batch.work(); });
        } catch (const std::system_error&) {
            break;  // fewer workers, same results: this thread works too
        }
    }
    batch.work();
    threads.clear();  // joins
    return batch.counts();
}

}  // namespace pagevane
