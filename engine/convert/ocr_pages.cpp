#include "convert/ocr_pages.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "convert/memory_pool.h"
#include "convert/page_placement.h"
#include "convert/test_hooks.h"
#include "ocr/ocr_recogniser.h"
#include "tiff/page_budget.h"
#include "tiff/tiff_image.h"

namespace pagevane {
namespace {

// How often a waiting writer looks at the caller's cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{100};

test_hooks::DuringRecognition& duringRecognition() {
    static test_hooks::DuringRecognition hook;
    return hook;
}

OcrPageInput inputOf(const PagePlan& plan, const TiffImage& image, bool detect) {
    OcrPageInput in;
    in.orientation = plan.orientation;
    in.xDpi = effectiveDpi(plan.rawXResolution, plan.resolutionUnit, image.width);
    in.yDpi = effectiveDpi(plan.rawYResolution, plan.resolutionUnit, image.height);
    in.detectOrientation = detect;
    return in;
}

}  // namespace

PageRecognition::PageRecognition(const TiffImage& image, const std::vector<PagePlan>& plans,
                                  const ConversionOptions& options)
    : source_(image), plans_(plans), options_(options), results_(plans.size()) {
    const std::size_t threads = std::min<std::size_t>(plans.size(), ocr_concurrency());
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // fewer threads, as the system allows
        }
    }
    if (workers_.empty() && !plans.empty()) workers_.emplace_back([this] { work(); });
}

PageRecognition::~PageRecognition() {
    stop_ = true;
    for (std::thread& t : workers_) t.join();
}

std::optional<std::size_t> PageRecognition::claim() {
    std::lock_guard lock(mutex_);
    if (next_ >= results_.size()) return std::nullopt;
    return next_++;
}

void PageRecognition::deliver(std::size_t index, Result result) {
    {
        std::lock_guard lock(mutex_);
        result.done = true;
        results_[index] = std::move(result);
    }
    ready_.notify_all();
}

// Each worker walks the file forwards only, so that reaching its next page
// reads each directory once.
void PageRecognition::work() {
    TiffImage image;
    image.limits = source_.limits;  // the writer's, made once for the conversion
    // The caller's stop reaches the page being decoded and the recogniser
    // itself, not only the writer waiting for its words.
    image.cancel = options_.cancel;
    const OcrStopped stopped = [this] {
        if (const auto& hook = duringRecognition()) hook();
        return stop_.load() || (options_.cancel && options_.cancel->load());
    };
    const bool opened = image.openAlongside(source_);
    while (const auto index = claim()) {
        Result result;
        const bool cancelled = stop_ || (options_.cancel && options_.cancel->load());
        if (cancelled) stop_ = true;
        if (!opened) {
            result.fault = static_cast<int>(OcrFault::InputUnreadable);
        } else if (!cancelled) {
            try {
                while (image.currentPage < plans_[*index].index)
                    image.selectPage(image.currentPage + 1);
                const OcrPageInput input = inputOf(plans_[*index], image, options_.ocrRotate);
                const OcrPagePlan plan = ocr_planPage(image, input);
                if (!plan.fits) {
                    result.refusedNeed = plan.neededBytes;
                } else {
                    // The slot first, then the memory, in every worker: one
                    // holding memory never waits for a slot.
                    const OcrSlot slot;
                    const PageMemory held(plan.workingBytes, image.limits.memory);
                    result.text = ocr_recognisePage(image, input, options_.ocrLanguages, stopped);
                }
            } catch (const OutputCancelled&) {
                stop_ = true;  // the writer stops at its next write
            } catch (const OcrFailure& e) {
                result.fault = static_cast<int>(e.fault);
            } catch (const std::bad_alloc&) {
                result.fault = static_cast<int>(OcrFault::OutOfMemory);
            } catch (const PageTooLarge&) {
                result.fault = static_cast<int>(OcrFault::PageTooLarge);
            }
        }
        deliver(*index, std::move(result));
    }
}

PageRecognition::Page PageRecognition::take(std::size_t index) {
    std::unique_lock lock(mutex_);
    while (!results_[index].done) {
        if (options_.cancel && options_.cancel->load()) stop_ = true;
        ready_.wait_for(lock, kCancelPoll);
    }
    Result& r = results_[index];
    if (r.fault) throw OcrFailure(static_cast<OcrFault>(*r.fault));
    if (r.refusedNeed) return {std::nullopt, r.refusedNeed};
    return {std::move(r.text), 0};
}

void test_hooks::setDuringRecognition(DuringRecognition hook) { duringRecognition() = std::move(hook); }

}  // namespace pagevane
