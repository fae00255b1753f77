/*
 * Picks a page's coding from its tags, then passes the page to the writer for that coding; only a
 * JPEG page may move on to another writer once its data has been tried.
 */
#include "coders/compact_image.h"

#include "pdf/writer_failure.h"
#include "coders/compact_jpeg.h"
#include "coders/compact_jpeg_tiles.h"

namespace pagevane {

PageCoding tiff_planCompactCoding(const TiffImage& image, bool rebuildFits, bool jbig2) {
    // Tested first, so a bilevel page takes the fax path whatever its compression tag.
    if (tiff_isBilevelPage(image)) return FaxCoding{tiff_planFax(image, jbig2)};
    // The Flate plan is made now because a failed copy shows only at writing.
    if (image.compression == COMPRESSION_JPEG) return JpegCoding{rebuildFits, tiff_planFlate(image)};
    return FlateCoding{tiff_planFlate(image)};
}

int tiff_codingMinorVersion(const PageCoding& coding) {
    const auto* fax = std::get_if<FaxCoding>(&coding);
    return fax && fax->fax.jbig2 ? 4 : 3;  // JBIG2Decode came with PDF 1.4
}

std::uint32_t tiff_writeCompactImage(PdfDocument& doc, TiffImage& image, const PageCoding& coding) {
    if (const auto* fax = std::get_if<FaxCoding>(&coding)) return tiff_writeFaxImage(doc, image, fax->fax);
    if (const auto* jpeg = std::get_if<JpegCoding>(&coding)) {
        // An empty result has added nothing to the document, so the next writer can still take the
        // page.
        if (const auto copied = tiff_writeCheckedJpeg(doc, image)) return *copied;
        if (jpeg->rebuild)
            if (const auto rebuilt = tiff_writeRebuiltJpeg(doc, image)) return *rebuilt;
        return tiff_writeFlateImage(doc, image, jpeg->flate);
    }
    if (const auto* flate = std::get_if<FlateCoding>(&coding)) return tiff_writeFlateImage(doc, image, flate->flate);
    // RunLengthCoding ends here, and so does a default-constructed PageCoding, as it is the
    // variant's first alternative.
    throw WriterFailure{PdfWriter::XObject};  // a page planned for the classic profile
}

}  // namespace pagevane
