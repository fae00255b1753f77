// Bilevel pages of the compact profile: one CCITT G4 stream a page.
#pragma once

#include <cstdint>

#include "pdf/pdf_document.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// One sample of one bit, grey (min-is-white or min-is-black), any compression.
bool tiff_isBilevelPage(const TiffImage& image);

// Writes the current (bilevel) page as a /CCITTFaxDecode image XObject and
// returns its number: a single-strip G4 page copied, every other one encoded.
std::uint32_t tiff_writeFaxImage(PdfDocument& doc, TiffImage& image);

}  // namespace pagevane
