// JPEG-in-TIFF pages of the compact profile, copied as /DCTDecode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pdf/pdf_document.h"
#include "tiff/jpeg_stream.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// How a page's JPEG components show in PDF as libtiff reads them.
struct JpegColour {
    const char* colorSpace = nullptr;  // the device space, unless an ICC profile takes its place
    unsigned components = 0;           // as decoded: 1 grey, 3 RGB (YCbCr too), 4 CMYK
    std::optional<int> colorTransform;
    const char* decode = nullptr;
};

// The colour space that shows the decoded components as libtiff reads them:
// YCbCr pages converted to RGB by the JPEG decoder, every other kind raw.
// An APP14 marker decides the conversion over /ColorTransform, so one that
// disagrees with the page's photometric is refused.
std::optional<JpegColour> tiff_jpegColour(const TiffImage& image, const jpeg::Header& header);

// The dictionary entries of a page's /DCTDecode image XObject; its colour
// space the ICC profile in object iccObject when that is not 0.
std::string tiff_jpegImageDictionary(const TiffImage& image, const JpegColour& colour, std::uint32_t iccObject);

// Writes a page's /DCTDecode image XObject, body writing the JPEG stream,
// followed by the page's ICC profile when it describes the decoded
// components; returns the XObject's number.
std::uint32_t tiff_writeDctImage(PdfDocument& doc, const TiffImage& image, const JpegColour& colour,
                                 const std::function<void(ByteSink&)>& body);

// Writes the current page's JPEG data as a /DCTDecode image XObject, the
// stream libjpeg read and no other, and returns its number. Nothing is
// written unless the data can be copied into one DCTDecode stream (one strip
// or tile, or strips that can be joined) and libjpeg reads that stream's
// header and coefficients without an error or a warning: a stream it cannot
// read would show as an empty page.
std::optional<std::uint32_t> tiff_writeCheckedJpeg(PdfDocument& doc, TiffImage& image);

}  // namespace pagevane
