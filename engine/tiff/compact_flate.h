// Pages of the compact profile that are neither fax nor copied JPEG: their
// samples Flate-compressed, at their own depth wherever PDF takes it.
#pragma once

#include <cstdint>

#include "pdf/pdf_document.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// Writes the current page as a /FlateDecode image XObject, with the palette,
// ICC profile and soft mask it refers to, and returns the XObject's number.
// A single-strip Deflate page that PDF can read as stored is copied.
// Throws WriterFailure{PdfWriter::XObject} when the page cannot be read.
std::uint32_t tiff_writeFlateImage(PdfDocument& doc, TiffImage& image);

}  // namespace pagevane
