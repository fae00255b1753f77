// Converting a list of files on several threads, reporting in input order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pagevane/convert.h"

namespace pagevane::cli {

struct BatchItem {
    std::filesystem::path input;
    std::filesystem::path output;
};

struct BatchResult {
    bool ok = false;
    std::string errorText;
    std::vector<TiffMessage> messages;
    std::string traceText;
};

struct BatchHooks {
    // Called in input order, each as soon as its file and all before it are
    // done; never on two threads at once.
    std::function<void(std::size_t index, const BatchResult&)> onResult;
    // Called when a file starts; may run on any worker, serialised.
    std::function<void(std::size_t index)> onStart;
    bool trace = false;
};

// Converts every item with up to jobs files at once; each conversion stays on
// one thread with its own libtiff handle and message collector.
// Returns the number of files that failed.
std::size_t runBatch(const std::vector<BatchItem>& items, unsigned jobs, const BatchHooks& hooks);

}  // namespace pagevane::cli
