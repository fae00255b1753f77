// JPEG-in-TIFF pages of the compact profile, copied as /DCTDecode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pdf/pdf_document.h"
#include "tiff/jpeg_stream.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// How a page's JPEG components show in PDF as libtiff reads them.
struct JpegColour {
    const char* colorSpace = nullptr;
    std::optional<int> colorTransform;
    const char* decode = nullptr;
};

// The colour space that shows the decoded components as libtiff reads them:
// YCbCr pages converted to RGB by the JPEG decoder, every other kind raw.
// An APP14 marker decides the conversion over /ColorTransform, so one that
// disagrees with the page's photometric is refused.
std::optional<JpegColour> tiff_jpegColour(const TiffImage& image, const jpeg::Header& header);

// The dictionary entries of a page's /DCTDecode image XObject.
std::string tiff_jpegImageDictionary(const TiffImage& image, const JpegColour& colour);

// True when the current page's JPEG data can be copied into one DCTDecode
// stream (one strip or tile, or strips that can be joined).
bool tiff_canCopyJpeg(TiffImage& image);

// Writes the current page's JPEG data as a /DCTDecode image XObject and
// returns its number. Only for pages tiff_canCopyJpeg accepts.
std::uint32_t tiff_writeJpegImage(PdfDocument& doc, TiffImage& image);

}  // namespace pagevane
