// Converting a list of files on several threads, reporting in input order:
// the one route the command line and the desktop program both drive.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pagevane/convert.h"
#include "pagevane/files.h"

namespace pagevane {

struct BatchItem {
    ConversionRequest request;  // output set; joined set for a join
    // Set when planning found the output taken by an earlier input: the item
    // fails with this error and is not converted.
    std::optional<OutputClaims::Conflict> conflict;
};

enum class ItemStatus { Success, Error, Skipped, Cancelled };

struct BatchResult {
    ItemStatus status = ItemStatus::Error;
    Outcome outcome;
    std::string traceText;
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
    bool trace = false;
    // Skip a file whose PDF exists and is not older than its input(s).
    bool skipExisting = false;
    // When it becomes true, conversions in flight stop (their temporary files
    // removed) and no further file starts.
    const std::atomic<bool>* cancel = nullptr;
};

struct BatchCounts {
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::size_t cancelled = 0;
};

// Converts every item with up to jobs files at once; each conversion stays on
// one thread with its own libtiff handle and message collector. Where the
// system refuses a thread, the batch goes on with the workers it has.
BatchCounts runBatch(const std::vector<BatchItem>& items, unsigned jobs, const BatchHooks& hooks);

// True when output exists and was modified no earlier than every input.
bool isUpToDate(const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

}  // namespace pagevane
