// Bilevel pages of the compact profile: one CCITT G4 or JBIG2 stream a page.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf/pdf_document.h"
#include "tiff/fax_codes.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// One sample of one bit, grey (min-is-white or min-is-black), any compression.
bool tiff_isBilevelPage(const TiffImage& image);

// How a bilevel page may be read, from its tags: whether its one G4 strip
// may be copied, and which codes the strict reader may take; and whether
// JBIG2 may be written where it is the smaller (it needs PDF 1.4). What the
// codes hold decides the rest when the page is written, reading them once.
struct FaxPlan {
    bool copyCandidate = false;
    std::optional<FaxScheme> strictScheme;
    bool jbig2 = false;
};
FaxPlan tiff_planFax(const TiffImage& image, bool jbig2);

// Writes the current (bilevel) page as a /CCITTFaxDecode image XObject, or
// a /JBIG2Decode one where the plan allows it and it is smaller, and
// returns its number: a single G4 strip the strict reader takes whole is
// copied, a page whose codes it takes is coded again from them, every other
// one from libtiff's rows (and fails where libtiff reports an error).
std::uint32_t tiff_writeFaxImage(PdfDocument& doc, TiffImage& image, const FaxPlan& plan);

}  // namespace pagevane
