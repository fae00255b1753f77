// Tesseract behind ocr_recognisePage: a pool of initialised engines per
// language set, and a process-wide limit on recognitions at once.
#include "ocr/ocr_recogniser.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <leptonica/allheaders.h>
#include <leptonica/environ.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "tiff/limits.h"
#include "sys/sys_thread.h"

namespace pagevane {
namespace {

using Engine = tesseract::TessBaseAPI;

constexpr char kDetection[] = "osd";

// Leptonica, Tesseract's image library, prints its own complaints about
// pages it merely finds odd ("Error in boxClipToRectangle") on standard
// error, whatever the engine's debug_file says; they are not ours to print.
// Reached as Tesseract loaded it: the engine is not linked with it itself.
void silenceLeptonica() {
    using SetSeverity = int (*)(int);
    const auto set = reinterpret_cast<SetSeverity>(dlsym(RTLD_DEFAULT, "setMsgSeverity"));
    if (set) set(L_SEVERITY_NONE);
}

// Engines kept between pages and files: loading a language's data takes a
// tenth of a second or more, a recognition needs an engine to itself.
class EnginePool {
public:
    // languages "osd": an engine for orientation detection only.
    std::unique_ptr<Engine> take(const std::string& languages) {
        {
            std::lock_guard lock(mutex_);
            auto& free = free_[languages];
            if (!free.empty()) {
                std::unique_ptr<Engine> engine = std::move(free.back());
                free.pop_back();
                return engine;
            }
        }
        static const bool quiet = (silenceLeptonica(), true);
        (void)quiet;
        auto engine = std::make_unique<Engine>();
        const std::string folder = ocr_dataFolder();
        const bool detection = languages == kDetection;
        if (engine->Init(folder.c_str(), languages.c_str(),
                         detection ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY) != 0)
            throw OcrFailure(OcrFault::DataNotLoaded);
        engine->SetPageSegMode(detection ? tesseract::PSM_OSD_ONLY : tesseract::PSM_AUTO);
        // Its remarks ("Empty page!!", diacritics found) are not ours to print.
        engine->SetVariable("debug_file", "/dev/null");
        return engine;
    }

    void give(const std::string& languages, std::unique_ptr<Engine> engine) {
        engine->Clear();
        std::lock_guard lock(mutex_);
        free_[languages].push_back(std::move(engine));
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::unique_ptr<Engine>>> free_;
};

EnginePool& pool() {
    static EnginePool* p = new EnginePool;  // lives to the end: engines may be in use at exit
    return *p;
}

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Recognitions at once, shared by every conversion of the process.
class Slots {
public:
    explicit Slots(unsigned n) : capacity_(n) {}
    void acquire() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return used_ < capacity_; });
        ++used_;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            --used_;
        }
        ready_.notify_all();
    }
    unsigned capacity() {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    void setCapacity(unsigned n) {
        {
            std::lock_guard lock(mutex_);
            capacity_ = n;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    unsigned capacity_;
    unsigned used_ = 0;
};

Slots& slots() {
    static Slots* s = new Slots(cores());
    return *s;
}

// Tesseract may be built with OpenMP, its network layers then asking for
// four threads each; with one engine a core that only oversubscribes. No
// active parallel levels on this thread makes every such region serial
// (what OMP_THREAD_LIMIT=1 does, which is read only at program start).
void keepToOneThread() {
    using SetLevels = void (*)(int);
    static const auto set = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set) set(0);
}

// A recognition on a thread of its own, so that a stop need not wait for
// the page's layout analysis, which Tesseract lets nothing interrupt: the
// caller stops waiting and the thread finishes alone, its engine going back
// to the pool.
struct Recognition {
    std::unique_ptr<Engine> engine;
    std::string languages;
    OcrImage image;
    tesseract::ETEXT_DESC monitor;
    std::mutex mutex;
    std::condition_variable finished;
    const OcrStopped* stopped = nullptr;  // the caller's, while it waits
    bool done = false;
    bool succeeded = false;
    bool abandoned = false;
};

// How often a caller waiting for its recognition looks at its stop.
constexpr std::chrono::milliseconds kStopPoll{20};

std::atomic<int> gAbandoned{0};  // recognitions still running for nobody

bool recognitionStopped(void* recognition, int) {
    auto& r = *static_cast<Recognition*>(recognition);
    std::lock_guard lock(r.mutex);
    return r.abandoned || (r.stopped && *r.stopped && (*r.stopped)());
}

#if defined(__GLIBC__)
// A process that ends while an abandoned recognition still runs ends
// without its static destructors, which would pull Tesseract's globals
// from under it; what it printed is flushed first.
void endWithoutWaiting(int status, void*) {
    if (gAbandoned.load() == 0) return;
    std::fflush(nullptr);
    std::_Exit(status);
}
#endif

void guardExit() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] { on_exit(endWithoutWaiting, nullptr); });
#endif
}

void recognise(const std::shared_ptr<Recognition>& r) {
    keepToOneThread();
    const bool ok = r->engine->Recognize(&r->monitor) == 0;
    std::unique_lock lock(r->mutex);
    r->succeeded = ok;
    r->done = true;
    if (r->abandoned) {
        lock.unlock();
        pool().give(r->languages, std::move(r->engine));
        --gAbandoned;
        return;
    }
    lock.unlock();
    r->finished.notify_all();
}

enum class Ending { Done, Stopped, Abandoned };

// Runs r's recognition and waits for it while stopped says nothing;
// Abandoned when it was stopped before it ended (it then finishes alone,
// and r is no longer the caller's to touch).
Ending recogniseUnlessStopped(const std::shared_ptr<Recognition>& r, const OcrStopped& stopped) {
    r->stopped = &stopped;
    r->monitor.cancel = recognitionStopped;
    r->monitor.cancel_this = r.get();
    try {
        std::thread([r] { recognise(r); }).detach();
    } catch (const std::system_error&) {
        recognise(r);  // no thread to spare: on this one, stopped between words only
    }
    std::unique_lock lock(r->mutex);
    while (!r->done) {
        if (stopped && stopped()) {
            r->abandoned = true;
            r->stopped = nullptr;
            ++gAbandoned;
            guardExit();
            return Ending::Abandoned;
        }
        r->finished.wait_for(lock, kStopPoll);
    }
    r->stopped = nullptr;
    return r->succeeded && !(stopped && stopped()) ? Ending::Done : Ending::Stopped;
}

TextBox boxAt(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level) {
    int left = 0, top = 0, right = 0, bottom = 0;
    it.BoundingBox(level, &left, &top, &right, &bottom);
    return {static_cast<double>(left), static_cast<double>(top), static_cast<double>(right),
            static_cast<double>(bottom)};
}

// Where the current line's characters' tops point, from the way its
// baseline runs: Tesseract reads lines that run down a page stored turned,
// while its block's orientation still says upright.
int upOf(const tesseract::ResultIterator& it) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (!it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) return 0;
    const int dx = x2 - x1, dy = y2 - y1;  // rows counted downwards
    if (std::abs(dx) >= std::abs(dy)) return dx >= 0 ? 0 : 2;
    return dy > 0 ? 1 : 3;
}

// The current line: its box, baseline and the height of its ink (the
// row's x-height with its ascenders and descenders), where Tesseract has
// them.
TextLine lineAt(const tesseract::ResultIterator& it) {
    TextLine line;
    line.box = boxAt(it, tesseract::RIL_TEXTLINE);
    line.up = upOf(it);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    float height = 0, descenders = 0, ascenders = 0;
    if (it.Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
        it.RowAttributes(&height, &descenders, &ascenders);
        line.baseline = {static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2),
                         static_cast<double>(y2)};
        if (std::isfinite(height) && height > 0) line.inkHeight = height;
    }
    return line;
}

int clamped(double dpi) { return static_cast<int>(std::clamp(dpi, kOcrMinDpi, kOcrMaxDpi)); }

// Degrees clockwise that stand the image's text upright; 0 when the
// detection is unsure or finds too little text.
int uprightTurn(const OcrImage& image, int dpi) {
    std::unique_ptr<Engine> engine = pool().take(kDetection);
    engine->SetImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                     image.components, static_cast<int>(image.width) * image.components);
    engine->SetSourceResolution(dpi);
    int degrees = 0;  // how far the text stands turned clockwise
    float confidence = 0;
    const bool found = engine->DetectOrientationScript(&degrees, &confidence, nullptr, nullptr);
    pool().give(kDetection, std::move(engine));
    if (!found || confidence < kOcrTurnConfidence) return 0;
    return (360 - degrees) % 360;
}

struct PixFree {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;

// The image as Leptonica's 8-bit grey.
PixPtr greyPix(const OcrImage& image) {
    PixPtr pix(pixCreate(static_cast<l_int32>(image.width), static_cast<l_int32>(image.height), 8));
    if (!pix) throw std::bad_alloc();
    const auto n = static_cast<std::size_t>(image.components);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        l_uint32* line = pixGetData(pix.get()) + std::size_t{y} * static_cast<std::size_t>(pixGetWpl(pix.get()));
        const std::uint8_t* src = image.pixels.data() + std::size_t{y} * image.width * n;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = src + x * n;
            const auto v = static_cast<l_uint8>(n == 1 ? p[0] : (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
            SET_DATA_BYTE(line, static_cast<l_int32>(x), v);
        }
    }
    return pix;
}

// Degrees the page's lines stand turned (clockwise positive, as Leptonica
// rotates), 0 where that is too little, too much or too unsure to act on.
float skewOf(Pix* grey) {
    PixPtr binary(pixConvertTo1(grey, 128));
    if (!binary) return 0;
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkewSweepAndSearch(binary.get(), &angle, &confidence, 4, 2, kOcrDeskewMaxDegrees, 1.0f, 0.01f) != 0)
        return 0;
    if (confidence < kOcrDeskewConfidence || std::abs(angle) < kOcrDeskewMinDegrees ||
        std::abs(angle) >= kOcrDeskewMaxDegrees)
        return 0;
    return angle;
}

// Where the points of a copy turned `radians` clockwise about its centre
// (of size w2 x h2) stand on the image it was made from (w x h).
struct Unturn {
    double c, s, cx, cy, cx2, cy2;
    Unturn(double radians, double w, double h, double w2, double h2)
        : c(std::cos(radians)), s(std::sin(radians)), cx(w / 2), cy(h / 2), cx2(w2 / 2), cy2(h2 / 2) {}
    std::pair<double, double> operator()(double x, double y) const {
        const double dx = x - cx2, dy = y - cy2;
        return {cx + dx * c + dy * s, cy - dx * s + dy * c};
    }
    TextBox box(const TextBox& b) const {
        TextBox out{1e300, 1e300, -1e300, -1e300};
        for (const double x : {b.left, b.right})
            for (const double y : {b.top, b.bottom}) {
                const auto [u, v] = (*this)(x, y);
                out = {std::min(out.left, u), std::min(out.top, v), std::max(out.right, u), std::max(out.bottom, v)};
            }
        return out;
    }
};

// The words found on a straightened copy laid back on the image itself.
void unturn(PageText& text, const Unturn& back, double width, double height) {
    text.width = width;
    text.height = height;
    for (TextLine& line : text.lines) {
        line.box = back.box(line.box);
        const auto [x1, y1] = back(line.baseline.x1, line.baseline.y1);
        const auto [x2, y2] = back(line.baseline.x2, line.baseline.y2);
        line.baseline = {x1, y1, x2, y2};
        for (TextWord& word : line.words) word.box = back.box(word.box);
    }
}

PageText wordsOf(Engine& engine, const OcrImage& image) {
    PageText text;
    text.width = image.width;
    text.height = image.height;
    std::unique_ptr<tesseract::ResultIterator> it(engine.GetIterator());
    if (!it || it->Empty(tesseract::RIL_WORD)) return text;
    do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        if (text.lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            text.lines.push_back(lineAt(*it));
        const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!word || !word[0]) continue;
        text.lines.back().words.push_back({word.get(), boxAt(*it, tesseract::RIL_WORD), it->Confidence(tesseract::RIL_WORD)});
    } while (it->Next(tesseract::RIL_WORD));
    std::erase_if(text.lines, [](const TextLine& line) { return line.words.empty(); });
    return text;
}

}  // namespace

bool ocr_available() { return true; }

OcrSlot::OcrSlot() { slots().acquire(); }

OcrSlot::~OcrSlot() { slots().release(); }

unsigned ocr_concurrency() { return slots().capacity(); }

OcrConcurrencyLimit::OcrConcurrencyLimit(unsigned n) : before_(slots().capacity()) {
    slots().setCapacity(std::clamp(n, 1u, cores()));
}

OcrConcurrencyLimit::~OcrConcurrencyLimit() { slots().setCapacity(before_); }

PageText ocr_recognisePage(TiffImage& image, const OcrPageInput& page, const std::string& languages,
                           const OcrStopped& stopped) {
    OcrImage upright;
    try {
        upright = ocr_pageImage(image, page, stopped);
    } catch (const OcrStoppedEarly&) {
        return {};
    }
    keepToOneThread();
    // Pixels made square take the finer of the two resolutions; a reduced
    // copy has fewer, an enlarged one more.
    const OcrPagePlan plan = ocr_planPage(image, page);
    const int dpi = clamped(std::max(page.xDpi, page.yDpi) * plan.enlargement / plan.reduction);
    PageText text;
    text.width = upright.width;
    text.height = upright.height;
    if (stopped && stopped()) return text;
    int turn = 0;
    if (page.detectOrientation && (turn = uprightTurn(upright, dpi)) != 0) upright = ocr_turnedImage(upright, turn);
    text.width = upright.width;
    text.height = upright.height;
    text.turnedClockwise = turn;
    if (stopped && stopped()) return text;
    auto r = std::make_shared<Recognition>();
    r->languages = languages;
    r->engine = pool().take(languages);
    // Loading a language's data cannot be stopped: a stop that came
    // meanwhile is honoured before the recognition starts.
    if (stopped && stopped()) {
        pool().give(languages, std::move(r->engine));
        return text;
    }
    r->image = std::move(upright);
    // A page scanned askew is read from a copy straightened about its
    // centre (grown to keep its corners), its words then turned back.
    PixPtr grey = greyPix(r->image);
    std::vector<std::uint8_t>().swap(r->image.pixels);  // Tesseract reads the grey copy
    const float skew = skewOf(grey.get());
    std::optional<Unturn> back;
    if (skew != 0) {
        const double radians = skew * M_PI / 180;
        const double c = std::abs(std::cos(radians)), s = std::abs(std::sin(radians));
        const double w = r->image.width, h = r->image.height;
        const auto w2 = static_cast<l_int32>(std::ceil(w * c + h * s)), h2 = static_cast<l_int32>(std::ceil(h * c + w * s));
        PixPtr straight(pixRotate(grey.get(), static_cast<l_float32>(radians), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, w2, h2));
        if (straight) {
            grey = std::move(straight);
            back.emplace(radians, w, h, pixGetWidth(grey.get()), pixGetHeight(grey.get()));
        }
    }
    r->engine->SetImage(grey.get());
    r->engine->SetSourceResolution(dpi);
    const Ending ending = recogniseUnlessStopped(r, stopped);
    if (ending == Ending::Abandoned) return text;
    if (ending == Ending::Stopped) {
        pool().give(languages, std::move(r->engine));
        return text;
    }
    PageText found = wordsOf(*r->engine, r->image);
    if (back) unturn(found, *back, r->image.width, r->image.height);
    found.turnedClockwise = turn;
    pool().give(languages, std::move(r->engine));
    return found;
}

}  // namespace pagevane
