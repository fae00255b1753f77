// Pages of the compact profile: one image XObject a page, each kept in its
// own coding where PDF can carry it, Flate over the samples otherwise.
#pragma once

#include <cstdint>

#include "pdf/pdf_document.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// Writes the current page as one image XObject with the objects it refers to
// (colour space, palette, ICC profile, soft mask) and returns the XObject's
// number. The image is written as stored (no orientation applied): the page
// places it. Throws WriterFailure{PdfWriter::XObject} when the page cannot
// be written.
std::uint32_t tiff_writeCompactImage(PdfDocument& doc, TiffImage& image);

}  // namespace pagevane
