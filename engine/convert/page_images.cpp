// Page pictures for a preview: the pages a conversion would write, each
// decoded through the row reader and reduced by a box filter as its rows
// pass, so that only one row of sums and the picture are held.
#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "coders/sample_streams.h"
#include "convert/convert_texts.h"
#include "convert/page_plan.h"
#include "pagevane/thumbnail.h"
#include "pdf/pdf_output.h"
#include "tiff/limits.h"
#include "tiff/page_budget.h"
#include "tiff/row_source.h"
#include "tiff/tiff_image.h"

namespace pagevane {
namespace {

// Cancelling is looked for on rows 64, 128 and so on, so a page of fewer than 64 rows is decoded
// without such a check.
constexpr std::uint32_t kRowsBetweenStops = 64;

std::string compressionName(std::uint16_t tag) {
    // The first entry with the tag wins; a tag outside the table is shown by its number, so the
    // result still tells the reader something.
    for (const thumbtext::CompressionName& c : thumbtext::kCompressions)
        if (c.tag == tag) return c.name;
    std::string text;
    pdf_format(text, thumbtext::kOtherCompression, {static_cast<int>(tag)});
    return text;
}

// Bit depth matters for the two grey photometrics alone: a one-bit palette page is still Palette.
// Photometrics not named here, YCbCr among them, count as Rgb.
ColourKind colourOf(const PageAttributes& a) {
    switch (a.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            return a.bitsPerSample == 1 ? ColourKind::Bilevel : ColourKind::Grey;
        case PHOTOMETRIC_PALETTE:
            return ColourKind::Palette;
        case PHOTOMETRIC_SEPARATED:
            return ColourKind::Cmyk;
        default:
            return ColourKind::Rgb;
    }
}

PageInfo infoOf(const PagePlan& plan) {
    const PageAttributes& a = plan.attributes;
    PageInfo info;
    info.width = a.width;
    info.height = a.height;
    // An implausible resolution is stored as 0, which fitPicture takes as unknown. Each axis is
    // judged by itself, so one may be 0 while the other is kept.
    info.xDpi = tiff_isPlausibleResolution(a.xResolution, a.width) ? a.xResolution : 0.0;
    info.yDpi = tiff_isPlausibleResolution(a.yResolution, a.height) ? a.yResolution : 0.0;
    info.colour = colourOf(a);
    info.bitsPerSample = a.bitsPerSample;
    info.hasAlpha = plan.hasAlpha;
    info.compression = compressionName(a.compression);
    info.orientation = plan.orientation;
    return info;
}

// The most specific cause comes first: not a regular file, then the system's error number, then
// the message the image recorded, and the general text when there is none.
std::string openFailureCause(const TiffImage& image) {
    std::string text;
    if (image.notRegularFile) return causetext::kInputNotRegular;
    if (image.openError) {
        pdf_format(text, causetext::kInputNotReadable, {std::strerror(image.openError)});
        return text;
    }
    return image.lastError().empty() ? std::string(causetext::kNotTiff) : image.lastError();
}

std::string unreadablePageCause(const UnreadablePage& page) {
    std::string text;
    // The stored index counts from 0, the message from 1.
    pdf_format(text, causetext::kPageUnreadable,
               {page.index + 1, page.reason.empty() ? std::string(causetext::kNoReasonGiven) : page.reason});
    return text;
}

std::string tooLargeCause(const PageTooLarge& large) {
    std::string text;
    pdf_format(text, causetext::kPageTooLarge, {tiff_sizeText(large.needed), tiff_sizeText(large.limit)});
    return text;
}

// The picture's size: the page's shape in inches where both resolutions
// are known, within maxSide and never more pixels than stored a side.
void fitPicture(const PageInfo& page, std::uint32_t maxSide, std::uint32_t& width, std::uint32_t& height) {
    // A fax of 1728 x 1100 pixels at 204 x 98 dpi is 8.47 x 11.22 inches. With maxSide 200 the
    // scale is 200 / 11.22 = 17.82, and the picture becomes 151 x 200, upright in shape although
    // the stored pixels are wider than they are high.
    double across = page.width, down = page.height;
    if (page.xDpi > 0 && page.yDpi > 0) {
        across = page.width / page.xDpi;
        down = page.height / page.yDpi;
    }
    // A maxSide of 0 is taken as 1, so the scale stays above zero.
    double scale = std::max<double>(maxSide, 1) / std::max(across, down);
    // The two quotients are the resolutions when both are known and 1 otherwise; taking the least
    // keeps either side from being enlarged.
    scale = std::min({scale, page.width / across, page.height / down});
    // A thin page can round to nothing: 10000 x 10 pixels at maxSide 200 gives a height of 0.2,
    // which is raised to 1. The upper bound matters to the reducers, which divide by the number of
    // stored pixels behind each picture pixel.
    width = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(across * scale + 0.5), 1, page.width);
    height = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(down * scale + 0.5), 1, page.height);
}

// Sums the stored pixels that fall on each picture pixel (column x goes to
// x * outWidth / width, rows alike) and writes a row of means each time the
// rows move on to the next picture row.
class BoxReducer {
public:
    // The picture's size and channels must be set before this runs. For 10 stored columns and 4 in
    // the picture, the columns map to 0 0 0 1 1 2 2 2 3 3, so the counts are 3, 2, 3, 2. No count
    // is zero as long as the picture is no wider than the page.
    BoxReducer(std::uint32_t width, std::uint32_t height, Thumbnail& out)
        : width_(width), height_(height), out_(out), columnOf_(width), columnCount_(out.width),
          sums_(std::size_t{out.width} * static_cast<std::size_t>(out.channels)) {
        for (std::uint32_t x = 0; x < width; ++x) {
            columnOf_[x] = static_cast<std::uint32_t>(std::uint64_t{x} * out.width / width);
            ++columnCount_[columnOf_[x]];
        }
    }

    // Rows must come in stored order from the top; those past the height are dropped.
    void add(const std::uint8_t* row) {
        if (y_ >= height_) return;
        const auto target = static_cast<std::uint32_t>(std::uint64_t{y_} * out_.height / height_);
        // The sums belong to row_ until here, so they are written out before row_ changes. As the
        // picture is no taller than the page, the target moves on by at most one and no picture
        // row is skipped.
        if (target != row_) flush();
        row_ = target;
        const auto n = static_cast<std::size_t>(out_.channels);
        for (std::uint32_t x = 0; x < width_; ++x) {
            std::uint64_t* sum = sums_.data() + std::size_t{columnOf_[x]} * n;
            for (std::size_t c = 0; c < n; ++c) sum[c] += row[std::size_t{x} * n + c];
        }
        ++rows_;
        ++y_;
    }

    // True when every stored row arrived.
    bool finish() {
        // The last picture row has no later row to push it out, so it is written here.
        flush();
        return y_ == height_;
    }

private:
    void flush() {
        // Without rows the count below would be zero and the division would fail; this happens
        // when finish is called before a row has arrived.
        if (rows_ == 0) return;
        const auto n = static_cast<std::size_t>(out_.channels);
        std::uint8_t* dst = out_.pixels.data() + std::size_t{row_} * out_.width * n;
        for (std::uint32_t x = 0; x < out_.width; ++x) {
            const std::uint64_t count = std::uint64_t{columnCount_[x]} * rows_;
            for (std::size_t c = 0; c < n; ++c) {
                std::uint64_t& sum = sums_[std::size_t{x} * n + c];
                // Adding half the count rounds to the nearest value: 3 columns by 2 rows with a
                // sum of 1000 give 1003 / 6 = 167. The sum is cleared at once for the next picture
                // row.
                dst[std::size_t{x} * n + c] = static_cast<std::uint8_t>((sum + count / 2) / count);
                sum = 0;
            }
        }
        rows_ = 0;
    }

    std::uint32_t width_, height_;
    Thumbnail& out_;
    std::vector<std::uint32_t> columnOf_;
    std::vector<std::uint32_t> columnCount_;
    std::vector<std::uint64_t> sums_;
    std::uint32_t y_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t rows_ = 0;
};

// A bilevel page's rows as stored, one bit a pixel, reduced by counting the
// set bits of each column's span a byte at a time: an A4 fax page at 300
// dpi is 8.7 million pixels, which this takes without widening each.
class BitReducer {
public:
    // Each start is o * width / outWidth rounded up, the first stored column that BoxReducer would
    // send to column o. For 10 columns reduced to 4 the starts are 0, 3, 5, 8, 10, which gives the
    // same spans of 3, 2, 3 and 2. The extra last entry closes the final span.
    BitReducer(std::uint32_t width, std::uint32_t height, bool setIsWhite, Thumbnail& out)
        : width_(width), height_(height), setIsWhite_(setIsWhite), out_(out), starts_(out.width + 1),
          sets_(out.width) {
        // Column x goes to x * outWidth / width, as the box filter has it.
        for (std::uint32_t o = 0; o <= out.width; ++o)
            starts_[o] = static_cast<std::uint32_t>((std::uint64_t{o} * width + out.width - 1) / out.width);
    }

    // Rows are grouped as in BoxReducer::add, but the row here is packed bits, not a byte per
    // sample.
    void add(const std::uint8_t* row) {
        if (y_ >= height_) return;
        const auto target = static_cast<std::uint32_t>(std::uint64_t{y_} * out_.height / height_);
        if (target != row_) flush();
        row_ = target;
        for (std::uint32_t o = 0; o < out_.width; ++o) sets_[o] += setBits(row, starts_[o], starts_[o + 1]);
        ++rows_;
        ++y_;
    }

    bool finish() {
        flush();
        return y_ == height_;
    }

private:
    // Set bits of pixels [from, to) of a row, the first pixel its first byte's high bit.
    static std::uint32_t setBits(const std::uint8_t* row, std::uint32_t from, std::uint32_t to) {
        // Pixels 3 to 20 are counted as five single bits up to the byte boundary, one whole byte,
        // then five single bits. A span that ends inside its first byte is finished by the first
        // loop.
        std::uint32_t count = 0;
        while (from < to && from % 8 != 0) count += (row[from / 8] >> (7 - from % 8)) & 1u, ++from;
        for (; from + 8 <= to; from += 8) count += static_cast<std::uint32_t>(std::popcount(row[from / 8]));
        while (from < to) count += (row[from / 8] >> (7 - from % 8)) & 1u, ++from;
        return count;
    }

    void flush() {
        if (rows_ == 0) return;
        std::uint8_t* dst = out_.pixels.data() + std::size_t{row_} * out_.width;
        for (std::uint32_t o = 0; o < out_.width; ++o) {
            const std::uint64_t count = std::uint64_t{starts_[o + 1] - starts_[o]} * rows_;
            // Where set bits mean black, the white pixels are what is left of the count.
            const std::uint64_t white = setIsWhite_ ? sets_[o] : count - sets_[o];
            // The share of white becomes a grey from 0 to 255, rounded: 5 white of 6 give (1275 +
            // 3) / 6 = 213.
            dst[o] = static_cast<std::uint8_t>((white * 255 + count / 2) / count);
            sets_[o] = 0;
        }
        rows_ = 0;
    }

    std::uint32_t width_, height_;
    bool setIsWhite_;
    Thumbnail& out_;
    std::vector<std::uint32_t> starts_;  // each picture column's first stored column, and the end
    std::vector<std::uint64_t> sets_;
    std::uint32_t y_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t rows_ = 0;
};

// One-bit palette pages and those with an extra sample fail this test and go through BoxReducer,
// since a set bit there does not simply mean black or white.
bool isBilevel(const TiffImage& image) {
    return image.bitsPerSample == 1 && image.samplesPerPixel == 1 &&
           (image.photometric == PHOTOMETRIC_MINISWHITE || image.photometric == PHOTOMETRIC_MINISBLACK);
}

bool isFaxCoded(const TiffImage& image) {
    switch (image.compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return true;
        default:
            return false;
    }
}

// A bilevel page read as the writers read it (fax strips whole, with
// libtiff's verdict); false when it cannot be.
bool reduceBilevelPage(TiffImage& image, Thumbnail& picture) {
    // Both requests must deliver packed one-bit rows, because BitReducer reads width / 8 bytes,
    // rounded up, from each.
    RowRequest request{RowForm::Stored, 1, {}};
    if (isFaxCoded(image)) request = tiff_libtiffFaxRows();
    BitReducer reducer(image.width, image.height, image.photometric == PHOTOMETRIC_MINISBLACK, picture);
    std::uint32_t rows = 0;
    try {
        // Only a RowReadFailure turns into false. Other exceptions pass through to render, which
        // tells a cancelled page from a failed one.
        tiff_readRows(image, request, [&](std::uint8_t* row) {
            if (++rows % kRowsBetweenStops == 0) image.checkCancelled();
            reducer.add(row);
        });
    } catch (const RowReadFailure&) {
        return false;
    }
    return reducer.finish();
}

// Ink on white paper, as libtiff's RGBA reader shows CMYK.
void cmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
    // Each channel is (255 - ink) * (255 - black) / 255: an ink of 55 with a black of 155 gives
    // 100 * 200 / 255 = 78. Full black gives 0 whatever the other inks are.
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>(k * (255u - cmyk[c]) / 255u);
    }
}

// Decodes the selected page into the picture; false when a row could not be.
bool reducePage(TiffImage& image, Thumbnail& picture) {
    if (isBilevel(image)) return reduceBilevelPage(image, picture);
    // BoxReducer steps through a row by the picture's channels, which render sets to 1 or 3. Rows
    // of four components are therefore converted to three before they are added.
    const int read = tiff_decodedComponents(image);
    BoxReducer reducer(image.width, image.height, picture);
    std::vector<std::uint8_t> rgb(read == 4 ? std::size_t{image.width} * 3 : 0);
    std::uint32_t rows = 0;
    const bool ok = tiff_readDecodedRows(image, read, [&](const std::uint8_t* row) {
        if (++rows % kRowsBetweenStops == 0) image.checkCancelled();
        if (read == 4) {
            cmykToRgb(row, rgb.data(), image.width);
            row = rgb.data();
        }
        reducer.add(row);
    });
    // finish comes first so that the last picture row is written even when reading failed; both
    // must succeed.
    return reducer.finish() && ok;
}

}  // namespace

// The image stays open between renders, so a page is selected again without planning the file
// anew. infos.pages and plan.pages share their indexes. Rendering changes the image's limits, flag
// and selected page, so calls on one object must not overlap.
struct PageImages::State {
    TiffImage image;
    DocumentPlan plan;
    PageInfoList infos;
    bool open = false;
};

// Failures to open or plan end up as text in infos.error, so the caller has to look there. The
// image keeps the cancel pointer until render sets its own.
PageImages::PageImages(const std::filesystem::path& path, const std::atomic<bool>* cancel)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.image.cancel = cancel;
    if (!s.image.open(path)) {
        s.infos.error = openFailureCause(s.image);
        return;
    }
    try {
        // Salvaging: the pages before a directory libtiff cannot read are
        // shown, and the error says where the file breaks off.
        PlanningOptions planning;
        planning.salvage = true;
        s.plan = planDocument(s.image, planning);
        // The error and a list of pages can both be present; an error does not mean there is
        // nothing to show.
        if (s.plan.unreadable) s.infos.error = unreadablePageCause(*s.plan.unreadable);
        s.open = true;
    } catch (const PageTooLarge& large) {
        s.infos.error = tooLargeCause(large);
    } catch (const TooManyPages&) {
        pdf_format(s.infos.error, causetext::kTooManyPages, {kMaxPages});
    } catch (const OutputCancelled&) {
        s.infos.error = errtext::kCancelled;
    } catch (const std::exception& e) {
        s.infos.error = s.image.lastError().empty() ? e.what() : s.image.lastError();
    }
    // When planning threw, the plan is still the empty one it began as, and so is this list.
    s.infos.pages.reserve(s.plan.pages.size());
    for (const PagePlan& page : s.plan.pages) s.infos.pages.push_back(infoOf(page));
}

// Defined here because the owned State must be a complete type where it is deleted.
PageImages::~PageImages() = default;

// The reference lasts as long as this object does.
const PageInfoList& PageImages::pages() const { return state_->infos; }

// What goes wrong while a page is selected or decoded comes back in the picture's error, with
// cancelled set as well if it was stopped.
Thumbnail PageImages::render(std::uint32_t pageIndex, const ThumbnailOptions& options) {
    State& s = *state_;
    Thumbnail picture;
    if (options.cancel && options.cancel->load(std::memory_order_relaxed)) {
        picture.cancelled = true;
        picture.error = errtext::kCancelled;
        return picture;
    }
    // A page may be missing because the file breaks off, so the document's own error is preferred
    // to saying that there is no such page.
    if (pageIndex >= s.infos.pages.size()) {
        if (!s.infos.error.empty())
            picture.error = s.infos.error;
        else
            pdf_format(picture.error, thumbtext::kNoSuchPage, {static_cast<int>(pageIndex + 1)});
        return picture;
    }
    picture.page = s.infos.pages[pageIndex];
    Limits limits;
    // A maxMemory of 0 keeps the default limit.
    if (options.maxMemory) limits.memory = options.maxMemory;
    s.image.limits = limits;
    s.image.cancel = options.cancel;
    try {
        // The page must be selected first: the component count and both reducers read the image's
        // current fields.
        selectPlannedPage(s.image, s.plan.pages[pageIndex]);
        fitPicture(picture.page, options.maxSide, picture.width, picture.height);
        picture.channels = tiff_decodedComponents(s.image) == 1 ? 1 : 3;
        // The reducers write straight into this buffer, so it gets its full size before they
        // start.
        picture.pixels.assign(std::size_t{picture.width} * picture.height * static_cast<std::size_t>(picture.channels),
                              255);
        if (!reducePage(s.image, picture))
            picture.error = s.image.lastError().empty() ? std::string(causetext::kPageNotRead) : s.image.lastError();
    } catch (const OutputCancelled&) {
        picture.cancelled = true;
        picture.error = errtext::kCancelled;
    } catch (const InputChanged&) {
        picture.error = causetext::kInputChanged;
    } catch (const PageTooLarge& large) {
        picture.error = tooLargeCause(large);
    } catch (const std::bad_alloc&) {
        pdf_format(picture.error, causetext::kOutOfMemory, {tiff_sizeText(limits.memory)});
    } catch (const std::exception& e) {
        picture.error = s.image.lastError().empty() ? e.what() : s.image.lastError();
    } catch (...) {
        picture.error = s.image.lastError().empty() ? std::string(causetext::kPageNotRead) : s.image.lastError();
    }
    // A partly decoded picture is not handed out: on an error the pixels, size and channels are
    // cleared, while the page's information stays.
    if (!picture.error.empty()) {
        picture.pixels.clear();
        picture.pixels.shrink_to_fit();
        picture.width = picture.height = 0;
        picture.channels = 0;
    }
    return picture;
}

PageInfoList readPageInfos(const std::filesystem::path& path, const std::atomic<bool>* cancel) {
    // The list is copied into the result before the temporary object is destroyed.
    return PageImages(path, cancel).pages();
}

// This opens and plans the whole file for one picture; for several pages, keep one PageImages. If
// the flag stops the planning and is still set, render marks the picture as cancelled.
Thumbnail renderThumbnail(const std::filesystem::path& path, std::uint32_t pageIndex, const ThumbnailOptions& options) {
    return PageImages(path, options.cancel).render(pageIndex, options);
}

}  // namespace pagevane
