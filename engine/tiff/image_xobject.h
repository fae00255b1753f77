// The image XObject of a page and the stream writers that fill it.
#pragma once

#include <cstdint>

#include "pdf/pdf_objects.h"
#include "pdf/pdf_output.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// Writes the XObject body of the image's current page; its length object is
// objectNumber + 1 and its colour space objectNumber + 2. Throws
// WriterFailure{writer_code::kXObject} when the page cannot be decoded or
// its buffers cannot be had: a blank image must never pass for the page.
int tiff_writePDFXObject(PdfOutput& out, std::uint32_t objectNumber, TiffImage& image, StreamPositions& positions);

// Each writes the run-length encoded data of the current page at the current
// position of out; false when a row, strip or tile could not be decoded.
bool tiff_writeSampleStream(PdfOutput& out, TiffImage& image);
bool tiff_writeTwoLevelStream(PdfOutput& out, TiffImage& image);
bool tiff_writeStripStream(PdfOutput& out, TiffImage& image);
// Pages that are not stored as the writers above take them (other depths,
// extra samples, planes, tiles, colour models): 8-bit grey, RGB or CMYK.
bool tiff_writeDecodedStream(PdfOutput& out, TiffImage& image);

}  // namespace pagevane
