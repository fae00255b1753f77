// The one reader of a page's decoded rows, for every writer and the
// recogniser: strips, separate planes and tiles alike, top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "pdf/pdf_image.h"
#include "tiff/page_budget.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// The forms rows are handed out in.
enum class RowForm {
    Stored,   // the kept samples packed at their stored depth (wide ones in the host's byte order)
    Scaled,   // the kept samples one byte each, scaled to 0..255
    Indices,  // the kept samples two bytes each (host order), unscaled: palette pages
    Palette,  // three bytes a pixel (R, G, B): the first sample looked up in the request's palette
    Rgba,     // libtiff's RGBA reader: R, G, B, A bytes, colour premultiplied by alpha
};

struct RowRequest {
    RowForm form = RowForm::Stored;
    // Leading samples of each pixel handed out, 0 for all of them; the rest
    // are never read where the page keeps them in planes of their own.
    unsigned samples = 0;
    std::span<const RgbEntry> palette;  // Palette only; indices past its end take its last entry
    // Strips decoded whole, as libtiff's own tools read them, rather than a
    // row at a time: a damaged fax strip then gets one verdict, not one a
    // row, each retried from the strip's start.
    bool wholeStrips = false;
    // An error libtiff reports while it decodes fails the read: its fax
    // decoder reports a bad code and goes on with the row filled white, so
    // its return value alone would let a damaged page through as a blank one.
    bool errorsFail = false;
};

// A bilevel page's rows as libtiff decodes its strips, whole, failing where
// libtiff reports an error: the verdict both profiles give a fax page. A fax
// strip whose codes run out early (libtiff warns and fails it) gives the
// rows decoded, the rest white, as libtiff's own readers show it.
inline RowRequest tiff_libtiffFaxRows() {
    RowRequest request;
    request.samples = 1;
    request.wholeStrips = true;
    request.errorsFail = true;
    return request;
}

// Thrown when libtiff could not decode a page's rows. A strip, tile or band
// beyond what the image's limits let the reader hold throws PageTooLarge.
enum class RowFault { Unreadable };
struct RowReadFailure {
    RowFault fault;
};

// A row is the reader's own buffer, which the sink may change in place. In
// whole strips the strip's buffer is reused for the next strip, and libtiff's
// fax decoder leaves the bits past each row's last pixel as it finds them:
// the classic profile's bilevel strips, inverted in place, carry those bits
// on as they always have.
using RowSink = std::function<void(std::uint8_t* row)>;

// Bytes of one row in the request's form.
std::size_t tiff_rowBytes(const TiffImage& image, const RowRequest& request);

// Hands every row of the current page to sink, top first as stored. Throws
// RowReadFailure when the page cannot be read, OutputCancelled once the
// image's cancel flag is set.
void tiff_readRows(TiffImage& image, const RowRequest& request, const RowSink& sink);

// Sample formats and depths the Scaled and Indices forms take: unsigned and
// signed integers of 1 to 32 or 64 bits, floats of 16, 32 or 64.
bool tiff_isScalableDepth(const TiffImage& image);

}  // namespace pagevane
