// A page's fax-coded strips as stored: how they are coded, their bytes in
// the order PDF reads them, and whether one libtiff gave up on only ends
// early.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tiff/fax_codes.h"
#include "tiff/tiff_image.h"

namespace pagevane {

// How the page's strips are fax coded, when they are and the codes are
// ones the strict reader knows (no uncompressed mode, no word alignment).
std::optional<FaxScheme> tiff_faxScheme(const TiffImage& image);

// A strip's stored bytes in the order PDF reads them, high bit first; false
// when it is empty, beyond the fax strip limit or cannot be read.
bool tiff_readCodedStrip(TiffImage& image, std::uint32_t strip, std::vector<std::uint8_t>& bytes);

std::uint32_t tiff_rowsPerStrip(TIFF* tif);

// Whether a fax strip libtiff failed without an error is only short: its
// codes, read strictly, hold nothing amiss before they run out. libtiff's
// readers show such a strip's rows decoded and white for the rest; one
// with a fault before its end is damaged.
bool tiff_faxStripEndsEarly(TiffImage& image, std::uint32_t strip);

}  // namespace pagevane
