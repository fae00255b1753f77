// JPEG-in-TIFF pages of the compact profile, copied as /DCTDecode.
#pragma once

#include <cstdint>

#include "pdf/pdf_document.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// True when the current page's JPEG data can be copied into one DCTDecode
// stream (one strip or tile, or strips that can be joined).
bool tiff_canCopyJpeg(TiffImage& image);

// Writes the current page's JPEG data as a /DCTDecode image XObject and
// returns its number. Only for pages tiff_canCopyJpeg accepts.
std::uint32_t tiff_writeJpegImage(PdfDocument& doc, TiffImage& image);

}  // namespace pagevane
