// The image a page is recognised from: its rows decoded to 8-bit grey or
// RGB, pixels made square, turned upright.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

#include "tiff/limits.h"
#include "ocr/ocr_recogniser.h"
#include "coders/sample_streams.h"

namespace pagevane {
namespace {

// Rows decoded between two looks at the caller's stop.
constexpr std::uint32_t kRowsBetweenStops = 64;

// How many times each stored row (or column) is repeated so that a pixel is
// about as tall as it is wide.
int repeatsFor(double across, double along) {
    // Called with the two resolutions in one order for rows and in the other for columns. At 204
    // across and 98 down the ratio is 2.08, so each row is wanted twice, within kOcrMaxStretch. An
    // unknown resolution (0) leaves the pixels as they are.
    if (across <= 0 || along <= 0 || across < along * kOcrStretchRatio) return 1;
    return std::clamp(static_cast<int>(std::lround(across / along)), 1, kOcrMaxStretch);
}

// CMYK ink as RGB light: enough for the recogniser, which sees only contrast.
void cmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
    // Black is added to each ink before inverting: cyan 100 with black 50 gives red 105. The sum
    // can reach 510, so it is capped at 255 to keep the result from wrapping.
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(255 - std::min(255, cmyk[c] + cmyk[3]));
}

// Where stored column c of row r shows on the upright image.
struct Turn {
    std::uint16_t orientation;
    std::uint32_t w, h;  // stored
    void map(std::uint32_t c, std::uint32_t r, std::uint32_t& x, std::uint32_t& y) const {
        // Orientations 5 to 8 swap the axes, so x then runs over h and y over w. With 6 on a 2 x 3
        // image, stored pixel (0, 0) lands at x = 2, y = 0, the top right corner. Values outside
        // 2..8 leave the pixel in place.
        switch (orientation) {
            case 2: x = w - 1 - c; y = r; break;
            case 3: x = w - 1 - c; y = h - 1 - r; break;
            case 4: x = c; y = h - 1 - r; break;
            case 5: x = r; y = c; break;
            case 6: x = h - 1 - r; y = c; break;
            case 7: x = h - 1 - r; y = w - 1 - c; break;
            case 8: x = r; y = w - 1 - c; break;
            default: x = c; y = r; break;
        }
    }
    bool transposed() const { return orientation >= 5 && orientation <= 8; }
};

OcrImage turned(const OcrImage& stored, std::uint16_t orientation) {
    const Turn turn{orientation, stored.width, stored.height};
    OcrImage out;
    out.components = stored.components;
    // The mapping sends each stored pixel to a place of its own, so a buffer of the same size is
    // filled completely; just the sides trade places for 5 to 8.
    out.width = turn.transposed() ? stored.height : stored.width;
    out.height = turn.transposed() ? stored.width : stored.height;
    out.pixels.resize(stored.pixels.size());
    const auto n = static_cast<std::size_t>(stored.components);
    for (std::uint32_t r = 0; r < stored.height; ++r) {
        const std::uint8_t* src = stored.pixels.data() + std::size_t{r} * stored.width * n;
        for (std::uint32_t c = 0; c < stored.width; ++c) {
            std::uint32_t x = 0, y = 0;
            turn.map(c, r, x, y);
            std::copy_n(src + c * n, n, out.pixels.data() + (std::size_t{y} * out.width + x) * n);
        }
    }
    return out;
}

// The orientation that shows stored pixels as orientation does, turned a
// quarter clockwise: found by comparing where each takes the pixels of a
// small image that is not square.
std::uint16_t quarterTurned(std::uint16_t orientation) {
    // Unequal sides tell a swap of axes from a mirroring. The search covers the mirrored
    // orientations too, so no table of turns has to be kept in step with Turn::map.
    constexpr std::uint32_t w = 2, h = 3;
    const Turn from{orientation, w, h};
    const std::uint32_t shownHeight = from.transposed() ? w : h;
    for (std::uint16_t candidate = 1; candidate <= 8; ++candidate) {
        const Turn to{candidate, w, h};
        bool same = true;
        for (std::uint32_t r = 0; r < h && same; ++r)
            for (std::uint32_t c = 0; c < w && same; ++c) {
                std::uint32_t x = 0, y = 0, x2 = 0, y2 = 0;
                from.map(c, r, x, y);
                to.map(c, r, x2, y2);
                // A quarter turn clockwise takes (x, y) to (shown height - 1 - y, x). From
                // orientation 1, pixel (0, 0) must go to (2, 0), as 6 does; repeating the turn
                // gives 3, 8 and then 1 again.
                same = x2 == shownHeight - 1 - y && y2 == x;
            }
        if (same) return candidate;
    }
    return orientation;
}

}  // namespace

std::uint16_t ocr_turnedOrientation(std::uint16_t orientation, int clockwiseDegrees) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    // The remainder is brought into 0..3 so that turns to the left work: -90 gives -1, then 3
    // quarter turns clockwise. Degrees short of a full quarter are dropped.
    for (int k = ((clockwiseDegrees / 90) % 4 + 4) % 4; k > 0; --k) orientation = quarterTurned(orientation);
    return orientation;
}

OcrImage ocr_turnedImage(const OcrImage& image, int clockwiseDegrees) {
    // Starting from orientation 1, the turn becomes the orientation whose upright view is the
    // wanted image: 90 gives 6, 180 gives 3, 270 gives 8.
    const std::uint16_t turn = ocr_turnedOrientation(1, clockwiseDegrees);
    return turn == 1 ? image : turned(image, turn);
}

// Chooses the scale at which the page is recognised: stretched size if it fits the budget,
// enlarged if it is also coarse, reduced if it does not fit. It allocates no pixels, and the same
// inputs give the same plan, so ocr_recognisePage can call it again to work out the resolution of
// the image it received.
OcrPagePlan ocr_planPage(const TiffImage& image, const OcrPageInput& page) {
    OcrPagePlan plan;
    const int rows = repeatsFor(page.xDpi, page.yDpi), columns = repeatsFor(page.yDpi, page.xDpi);
    const double width = static_cast<double>(image.width) * columns;
    const double height = static_cast<double>(image.height) * rows;
    // Anything but a single component is counted as RGB, since CMYK is converted row by row and
    // never held as a whole page.
    const std::uint64_t components = tiff_decodedComponents(image) == 1 ? 1 : 3;
    // The image, turned or turned upright when it must be, its grey copy
    // straightened where it stands askew, and the recogniser's own grey,
    // binary and working copies.
    const std::uint64_t copies = 1 + (page.orientation > 1 && page.orientation <= 8) + page.detectOrientation;
    // The 2 stands for the grey copy and its straightened version, a byte a pixel each. An RGB
    // page with orientation 6 and detection on has three copies, so 9 + 2 bytes a pixel before the
    // recogniser's own share.
    const std::uint64_t perPixel = components * copies + 2 + kOcrBytesPerPixel;
    const auto need = [&](double w, double h) {
        return static_cast<std::uint64_t>(std::ceil(w) * std::ceil(h)) * perPixel + kOcrEngineBytes;
    };
    // This stays the need at full stretched size, whatever scale is chosen below; workingBytes
    // follows the choice.
    plan.neededBytes = need(width, height);
    plan.width = static_cast<std::uint32_t>(width);
    plan.height = static_cast<std::uint32_t>(height);
    plan.workingBytes = plan.neededBytes;
    const std::uint64_t budget = image.limits.memory;
    const double dpi = std::max(page.xDpi, page.yDpi);
    if (plan.neededBytes <= budget) {
        // An unknown resolution gives no ground for enlarging, and leaving here also keeps the
        // division by dpi below from meeting zero.
        if (dpi <= 0 || dpi >= kOcrEnlargeBelowDpi) return plan;
        // The copy enlarged, beside the image it was made from.
        const std::uint64_t source = static_cast<std::uint64_t>(width * height) * components;
        // The largest factor is tried first: a ratio of 2.4 tries 3, then 2. The cost grows with
        // the square of the factor, so a smaller one may fit where a larger does not; if none
        // does, the page keeps its stretched size.
        for (int e = std::min(kOcrMaxEnlargement, static_cast<int>(std::ceil(kOcrReducedDpi / dpi))); e > 1; --e) {
            const std::uint64_t bytes = need(width * e, height * e) + source;
            if (bytes > budget) continue;
            plan.enlargement = e;
            // The factor multiplies whole pixels, so ocr_pageImage can divide it out again and get
            // the exact size to decode to.
            plan.width = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(e);
            plan.height = static_cast<std::uint32_t>(height) * static_cast<std::uint32_t>(e);
            plan.workingBytes = bytes;
            break;
        }
        return plan;
    }

    // The pixels the budget can pay for once the engine's fixed share is taken. The comparison
    // comes first because the unsigned subtraction would wrap on a smaller budget.
    const double room = budget > kOcrEngineBytes ? static_cast<double>((budget - kOcrEngineBytes) / perPixel) : 0;
    // The area shrinks with the square of the reduction: 48 million pixels with room for 12
    // million need a reduction of 2. A fine page is brought down to kOcrReducedDpi even where less
    // would fit.
    double reduction = std::max({1.0, dpi / kOcrReducedDpi, room > 0 ? std::sqrt(width * height / room) : 0.0});
    // Whole pixels of the copy: round the reduction up until they fit.
    for (int tries = 0; room > 0 && tries < 8; ++tries, reduction *= 1.01) {
        // A very narrow page keeps at least one pixel each way, which can cost more than the plain
        // area suggests; hence the check with the final sizes.
        const double w = std::max(1.0, std::floor(width / reduction)), h = std::max(1.0, std::floor(height / reduction));
        if (need(w, h) <= budget) {
            plan.reduction = reduction;
            plan.width = static_cast<std::uint32_t>(w);
            plan.height = static_cast<std::uint32_t>(h);
            plan.workingBytes = need(w, h);
            break;
        }
    }
    // A reduction left at 1 means that no size fitted. A copy that fits but falls below kOcrMinDpi
    // is refused as well; with an unknown resolution that test is skipped.
    if (plan.reduction == 1 || (dpi > 0 && dpi / plan.reduction < kOcrMinDpi)) {
        plan.fits = false;
        plan.reduction = 1;
        plan.workingBytes = 0;
    }
    return plan;
}

namespace {

// Rows of the stretched page in, rows of its reduced copy out: each pixel
// of the copy the mean of the pixels it covers.
class Reducer {
public:
    // Works out once which output column each input column feeds. Ten columns reduced by 2.5 give
    // 0 0 0 1 1 2 2 2 3 3; an eleventh would fall on 4 and is folded into the last column. `out`
    // must stay in place until finish().
    Reducer(std::uint32_t inWidth, std::uint32_t outWidth, std::uint32_t outHeight, double reduction, std::size_t n,
            std::uint8_t* out)
        : n_(n), outWidth_(outWidth), outHeight_(outHeight), reduction_(reduction), out_(out),
          column_(inWidth), sums_(std::size_t{outWidth} * n), counts_(outWidth) {
        for (std::uint32_t x = 0; x < inWidth; ++x)
            column_[x] = std::min(outWidth - 1, static_cast<std::uint32_t>(x / reduction));
    }
    // Takes stretched rows strictly from the top, as the target row comes from a running count.
    // The sums of a single output row are held, written out when the first row of the next one
    // arrives.
    void add(const std::uint8_t* row) {
        const auto target = static_cast<std::uint32_t>(static_cast<double>(rowsIn_++) / reduction_);
        if (target != current_) flush(target);
        for (std::size_t x = 0; x < column_.size(); ++x) {
            const std::size_t o = column_[x];
            for (std::size_t c = 0; c < n_; ++c) sums_[o * n_ + c] += row[x * n_ + c];
            ++counts_[o];
        }
    }
    // The last output row has no successor to push it out, so without this call it would stay
    // unwritten.
    void finish() { flush(outHeight_); }

private:
    void flush(std::uint32_t next) {
        // Input rows left over at the bottom can map to a row past the end; their sums are dropped
        // here rather than written outside the picture.
        if (current_ < outHeight_) {
            std::uint8_t* dst = out_ + std::size_t{current_} * outWidth_ * n_;
            for (std::size_t o = 0; o < outWidth_; ++o)
                for (std::size_t c = 0; c < n_; ++c)
                    dst[o * n_ + c] = static_cast<std::uint8_t>(counts_[o] ? sums_[o * n_ + c] / counts_[o] : 255);
        }
        std::fill(sums_.begin(), sums_.end(), 0);
        std::fill(counts_.begin(), counts_.end(), 0);
        current_ = next;
    }

    std::size_t n_;
    std::uint32_t outWidth_, outHeight_;
    double reduction_;
    std::uint8_t* out_;
    std::vector<std::uint32_t> column_;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint32_t> counts_;
    std::uint64_t rowsIn_ = 0;
    std::uint32_t current_ = 0;
};

}  // namespace

namespace {

// The image enlarged by a whole factor, each pixel interpolated between
// the four nearest of the original (bilinear): edges stay smooth for the
// recogniser's own thresholding.
OcrImage enlarged(const OcrImage& in, int factor) {
    OcrImage out;
    out.components = in.components;
    out.width = in.width * static_cast<std::uint32_t>(factor);
    out.height = in.height * static_cast<std::uint32_t>(factor);
    out.pixels.resize(std::size_t{out.width} * out.height * static_cast<std::size_t>(in.components));
    const auto n = static_cast<std::size_t>(in.components);
    // Where output column (row) i falls among the input's: the one before, the one after, the share of the second.
    struct Tap {
        std::uint32_t a, b;
        float t;
    };
    const auto taps = [&](std::uint32_t count, std::uint32_t outCount) {
        std::vector<Tap> v(outCount);
        for (std::uint32_t i = 0; i < outCount; ++i) {
            // Pixel centres are matched, not corners, so the picture does not shift. With factor
            // 2, outputs 0 to 3 fall at 0 (held up from -0.25), 0.25, 0.75 and 1.25.
            const float at = std::max(0.0f, (static_cast<float>(i) + 0.5f) / static_cast<float>(factor) - 0.5f);
            // At the far edge both neighbours become the last pixel, which repeats the edge. The
            // count must not be 0, or count - 1 would wrap; ocr_pageImage refuses empty pages
            // beforehand.
            const auto a = std::min(count - 1, static_cast<std::uint32_t>(at));
            v[i] = {a, std::min(count - 1, a + 1), at - static_cast<float>(a)};
        }
        return v;
    };
    const std::vector<Tap> xs = taps(in.width, out.width), ys = taps(in.height, out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint8_t* r0 = in.pixels.data() + std::size_t{ys[y].a} * in.width * n;
        const std::uint8_t* r1 = in.pixels.data() + std::size_t{ys[y].b} * in.width * n;
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * out.width * n;
        const float ty = ys[y].t;
        for (std::uint32_t x = 0; x < out.width; ++x)
            for (std::size_t c = 0; c < n; ++c) {
                const float tx = xs[x].t;
                const float top = r0[xs[x].a * n + c] * (1 - tx) + r0[xs[x].b * n + c] * tx;
                const float bottom = r1[xs[x].a * n + c] * (1 - tx) + r1[xs[x].b * n + c] * tx;
                // The weights add up to 1, so the blend stays within 0..255, and the added half
                // turns truncation into rounding.
                dst[x * n + c] = static_cast<std::uint8_t>(top * (1 - ty) + bottom * ty + 0.5f);
            }
    }
    return out;
}

}  // namespace

// Decodes in one pass: each stored row is converted from CMYK if need be, stretched sideways, then
// either repeated straight into the picture or fed to the Reducer. Enlarging and turning follow on
// the whole picture. Throws OcrFailure for a page too large or unreadable, and OcrStoppedEarly
// when the caller stops it.
OcrImage ocr_pageImage(TiffImage& image, const OcrPageInput& page, const OcrStopped& stopped) {
    const OcrPagePlan plan = ocr_planPage(image, page);
    if (!plan.fits) throw OcrFailure(OcrFault::PageTooLarge);
    const int read = tiff_decodedComponents(image);
    const int repeatRows = repeatsFor(page.xDpi, page.yDpi);
    const int repeatColumns = repeatsFor(page.yDpi, page.xDpi);
    OcrImage stored;
    stored.components = read == 1 ? 1 : 3;
    // The plan's size includes the enlargement, which is applied after decoding, so the rows are
    // decoded at the size before it.
    stored.width = plan.width / static_cast<std::uint32_t>(plan.enlargement);
    stored.height = plan.height / static_cast<std::uint32_t>(plan.enlargement);
    const auto n = static_cast<std::size_t>(stored.components);
    const std::uint64_t bytes = std::uint64_t{stored.width} * stored.height * n;
    // Checked in 64 bits before the allocation; the page limit holds in addition to the plan's
    // memory budget.
    if (bytes == 0 || bytes > image.limits.ocrPageBytes()) throw OcrFailure(OcrFault::PageTooLarge);
    stored.pixels.resize(static_cast<std::size_t>(bytes));

    const bool reduced = plan.reduction > 1;
    const std::uint32_t stretchedWidth = image.width * static_cast<std::uint32_t>(repeatColumns);
    std::optional<Reducer> reducer;
    std::vector<std::uint8_t> stretched;
    // A reduced page holds one stretched row at a time, so the page at full stretched size is
    // never in memory.
    if (reduced) {
        reducer.emplace(stretchedWidth, stored.width, stored.height, plan.reduction, n, stored.pixels.data());
        stretched.resize(std::size_t{stretchedWidth} * n);
    }
    std::vector<std::uint8_t> rgb(read == 4 ? std::size_t{image.width} * 3 : 0);
    std::uint8_t* next = stored.pixels.data();
    const std::size_t rowBytes = std::size_t{stretchedWidth} * n;
    std::uint32_t rows = 0;
    const bool ok = tiff_readDecodedRows(image, read, [&](const std::uint8_t* row) {
        // Rows past the stated height are counted but not stored, as the buffer has no room for
        // them.
        if (rows++ >= image.height) return;
        // The count has already been raised, so the first look comes at row 64. The exception ends
        // the decoding from inside the reader's callback, and ocr_recognisePage answers it with an
        // empty page.
        if (stopped && rows % kRowsBetweenStops == 0 && stopped()) throw OcrStoppedEarly{};
        if (read == 4) {
            cmykToRgb(row, rgb.data(), image.width);
            row = rgb.data();
        }
        std::uint8_t* target = reduced ? stretched.data() : next;
        // With two repeats, stored pixel 3 fills places 6 and 7 of the stretched row.
        for (std::uint32_t x = 0; x < image.width; ++x)
            for (int k = 0; k < repeatColumns; ++k)
                std::copy_n(row + x * n, n, target + (std::size_t{x} * static_cast<std::size_t>(repeatColumns) + static_cast<std::size_t>(k)) * n);
        if (reduced) {
            // The reduction was planned on the stretched height, so the row is added as often as
            // it would have been repeated.
            for (int k = 0; k < repeatRows; ++k) reducer->add(target);
            return;
        }
        // Starts at 1 because the row already stands at `next`; its copies go directly below.
        for (int k = 1; k < repeatRows; ++k) std::copy_n(next, rowBytes, next + rowBytes * static_cast<std::size_t>(k));
        next += rowBytes * static_cast<std::size_t>(repeatRows);
    });
    // A reader that succeeds but delivers too few rows also fails the page, as the rest of the
    // picture would hold no decoded pixels.
    if (!ok || rows < image.height) throw OcrFailure(OcrFault::PageUnreadable);
    // Must come before anything reads or replaces `stored`, since the reducer still owes its last
    // row to that buffer.
    if (reducer) reducer->finish();
    if (plan.enlargement > 1) stored = enlarged(stored, plan.enlargement);
    // Turning comes last because the plan, the stretching and the reduction all count in stored
    // rows and columns.
    if (page.orientation <= 1 || page.orientation > 8) return stored;
    return turned(stored, page.orientation);
}

}  // namespace pagevane
