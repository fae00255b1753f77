// The pages of one file recognised ahead of the writer, on up to one thread
// a core, each with its own handle on the writer's open file; the writer
// takes each page's words in page order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "convert/page_plan.h"
#include "pagevane/convert.h"
#include "pdf/text_layer.h"
#include "ocr/ocr_recogniser.h"

namespace pagevane {

// Why a conversion with text recognition cannot start: the error text and
// its cause.
struct OcrProblem {
    std::string text;
    std::string cause;
};

// Checked before anything is converted: a build without a recogniser, a
// list that is not language names joined by '+', a language whose data is
// missing (with rotate, the orientation data too).
std::optional<OcrProblem> ocrLanguageCheck(std::string_view languages, bool rotate);

// The cause shown for a page the recogniser failed on.
std::string ocrFaultCause(OcrFault fault);

class PageRecognition {
public:
    // Starts recognising the planned pages of the file image has open
    // (which stays open while this lives). Its workers read it through
    // handles of their own, never by its name: standard input's copy has
    // none worth trusting, and a file renamed since keeps its pages.
    PageRecognition(const TiffImage& image, const std::vector<PagePlan>& plans, const ConversionOptions& options);
    // Stops the pages still being recognised and waits for their threads.
    ~PageRecognition();
    PageRecognition(const PageRecognition&) = delete;
    PageRecognition& operator=(const PageRecognition&) = delete;

    // The words of page index, once found; nothing for a page that would
    // need more memory than the budget even reduced (refusedNeed says how
    // much). Throws OcrFailure when the recogniser failed on it.
    struct Page {
        std::optional<PageText> text;
        std::uint64_t refusedNeed = 0;
    };
    Page take(std::size_t index);

private:
    struct Result {
        bool done = false;
        PageText text;
        std::optional<int> fault;  // an OcrFault
        std::uint64_t refusedNeed = 0;
    };

    void work();
    std::optional<std::size_t> claim();
    void deliver(std::size_t index, Result result);

    const TiffImage& source_;
    const std::vector<PagePlan>& plans_;
    const ConversionOptions& options_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::size_t next_ = 0;
    std::vector<Result> results_;
    std::vector<std::thread> workers_;
};

}  // namespace pagevane
