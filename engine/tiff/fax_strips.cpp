/*
 * Works out how a page's strips are fax coded, fetches a strip's raw bytes, and replays a strip
 * through the strict row reader to learn why it stopped. The first two steps feed the third, and
 * each can decline by returning nothing or false. No state is kept between calls.
 */
#include "tiff/fax_strips.h"

#include <algorithm>

namespace pagevane {

std::optional<FaxScheme> tiff_faxScheme(const TiffImage& image) {
    if (image.isTiled) return std::nullopt;
    TIFF* tif = image.tif.get();
    // Stays 0 when the page lacks the options tag, which then reads as plain 1-D for Group 3.
    std::uint32_t options = 0;
    switch (image.compression) {
        case COMPRESSION_CCITTFAX4:
            TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
            if (options & GROUP4OPT_UNCOMPRESSED) return std::nullopt;
            return FaxScheme::G4;
        case COMPRESSION_CCITTFAX3:
            TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
            if (options & GROUP3OPT_UNCOMPRESSED) return std::nullopt;
            return (options & GROUP3OPT_2DENCODING) ? FaxScheme::G3TwoD : FaxScheme::G3OneD;
        case COMPRESSION_CCITTRLE:
            return FaxScheme::Rle;
        default:
            return std::nullopt;
    }
}

bool tiff_readCodedStrip(TiffImage& image, std::uint32_t strip, std::vector<std::uint8_t>& bytes) {
    TIFF* tif = image.tif.get();
    const std::uint64_t size = TIFFGetStrileByteCount(tif, strip);
    // Checked before the resize, so a huge byte count in the file cannot cause a huge allocation.
    if (size == 0 || size > image.limits.faxStripBytes()) return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(tif, strip, bytes.data(), static_cast<tmsize_t>(size)) != static_cast<tmsize_t>(size))
        return false;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    // The raw read leaves bits in their stored order, so low-bit-first strips are turned round
    // here.
    if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(bytes.data(), static_cast<tmsize_t>(size));
    return true;
}

std::uint32_t tiff_rowsPerStrip(TIFF* tif) {
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return rowsPerStrip;
}

bool tiff_faxStripEndsEarly(TiffImage& image, std::uint32_t strip) {
    const auto scheme = tiff_faxScheme(image);
    const std::uint32_t rowsPerStrip = tiff_rowsPerStrip(image.tif.get());
    std::vector<std::uint8_t> bytes;
    if (!scheme || rowsPerStrip == 0 || !tiff_readCodedStrip(image, strip, bytes)) return false;
    // Widened to 64 bits because the product can exceed 32. A page 1000 high with 300 rows a strip
    // has strip 3 starting at row 900, leaving min(300, 100) = 100 rows.
    const std::uint64_t first = std::uint64_t{strip} * rowsPerStrip;
    if (first >= image.height) return false;
    const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerStrip, image.height - first));
    FaxRowReader reader(bytes.data(), bytes.size(), image.width, *scheme);
    for (std::uint32_t r = 0; r < rows; ++r)
        if (!reader.next()) return reader.endedEarly();
    // Every row decoded strictly, so a want of codes is not what stopped libtiff.
    return false;
}

}  // namespace pagevane
