/*
 * Chooses a page's coding by trying writers in order: fax for bilevel pages, then two JPEG writers
 * that may decline with an empty result, then Flate for the rest.
 */
#include "tiff/compact_image.h"

#include "tiff/compact_fax.h"
#include "tiff/compact_flate.h"
#include "tiff/compact_jpeg.h"
#include "tiff/compact_jpeg_tiles.h"

namespace pagevane {

std::uint32_t tiff_writeCompactImage(PdfDocument& doc, TiffImage& image) {
    if (tiff_isBilevelPage(image)) return tiff_writeFaxImage(doc, image);
    if (const auto copied = tiff_writeCheckedJpeg(doc, image)) return *copied;
    if (const auto rebuilt = tiff_writeRebuiltJpeg(doc, image)) return *rebuilt;
    return tiff_writeFlateImage(doc, image);
}

}  // namespace pagevane
