/*
 * Declines every page for JPEG copying and throws WriterFailure if asked to write one.
 */
#include "tiff/compact_jpeg.h"

#include "pdf/writer_failure.h"

namespace pagevane {

bool tiff_canCopyJpeg(TiffImage&) { return false; }

std::uint32_t tiff_writeJpegImage(PdfDocument&, TiffImage&) { throw WriterFailure{writer_code::kXObject}; }

}  // namespace pagevane
