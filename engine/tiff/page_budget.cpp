#include "tiff/page_budget.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace pagevane {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

// What libtiff's own buffers for one row, strip or tile take.
std::uint64_t storedChunkBytes(const TiffImage& image) {
    TIFF* tif = image.tif.get();
    const std::uint64_t width = image.width;
    const std::uint64_t bitsPerPixel = mul(image.bitsPerSample, std::max<std::uint16_t>(image.samplesPerPixel, 1));
    const std::uint64_t row = (mul(width, bitsPerPixel) + 7) / 8;
    if (image.isTiled) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        return mul((mul(tw, bitsPerPixel) + 7) / 8, th);
    }
    // Rows are decoded one at a time from a strip libtiff reads whole as
    // stored; bilevel strips are also decoded whole (one bit a pixel).
    std::uint64_t largestStrip = 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t s = 0; s < strips; ++s) {
        if (s % 65536 == 0) image.checkCancelled();
        largestStrip = std::max<std::uint64_t>(largestStrip, TIFFGetStrileByteCount(tif, s));
    }
    std::uint64_t needed = add(largestStrip, row);
    if (image.bitsPerSample == 1 && image.samplesPerPixel == 1) {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const std::uint64_t rows = std::min<std::uint64_t>(std::max<std::uint32_t>(rowsPerStrip, 1), image.height);
        needed = add(needed, mul(row, rows));
    }
    return needed;
}

// Rows of one strip, or of one row of tiles, within the page.
std::uint32_t chunkRows(const TiffImage& image) {
    std::uint32_t rows = 0;
    if (image.isTiled)
        TIFFGetField(image.tif.get(), TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(image.tif.get(), TIFFTAG_ROWSPERSTRIP, &rows);
    return std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(image.height, 1));
}

std::uint64_t rgbaRowBytes(const TiffImage& image) { return std::max<std::uint64_t>(mul(image.width, 4), 1); }

// The raster of a whole old-style JPEG strip, which is never read in part.
std::uint64_t uncutStripBytes(const TiffImage& image) {
    if (image.compression != COMPRESSION_OJPEG) return 0;
    return mul(rgbaRowBytes(image), chunkRows(image));
}

}  // namespace

std::uint64_t tiff_pageWorkingBytes(const TiffImage& image) {
    const std::uint64_t width = image.width;
    const std::uint64_t samples = std::max<std::uint16_t>(image.samplesPerPixel, 1);
    // A decoded row of 16-bit samples, its converted copy and an RGBA band
    // row: the widest forms a row takes on its way to the PDF.
    const std::uint64_t rows = add(mul(mul(width, samples), 2 * 2), mul(width, 4 * 2));
    std::uint64_t tileBand = 0;
    if (image.isTiled) {
        std::uint32_t th = 0;
        TIFFGetField(image.tif.get(), TIFFTAG_TILELENGTH, &th);
        tileBand = mul(mul(mul(width, samples), th), 2);
    }
    return add(add(add(storedChunkBytes(image), rows), tileBand), uncutStripBytes(image));
}

void tiff_checkPageBudget(const TiffImage& image) {
    const std::uint64_t needed = tiff_pageWorkingBytes(image);
    if (needed > image.limits.memory) throw PageTooLarge{needed, image.limits.memory};
}

std::uint32_t tiff_rgbaBandRows(const TiffImage& image) {
    const std::uint32_t chunk = chunkRows(image);
    const std::uint64_t fit = std::max<std::uint64_t>(image.limits.rgbaBandBytes() / rgbaRowBytes(image), 1);
    if (chunk <= fit)
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(fit / chunk * chunk, std::max<std::uint32_t>(image.height, 1)));
    if (image.compression != COMPRESSION_OJPEG) return static_cast<std::uint32_t>(fit);
    const std::uint64_t whole = uncutStripBytes(image);
    if (whole > image.limits.memory) throw PageTooLarge{whole, image.limits.memory};
    return chunk;
}

std::string tiff_sizeText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double v = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (v >= 1024 && unit + 1 < std::size(kUnits)) {
        v /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else if (v == static_cast<double>(static_cast<std::uint64_t>(v)) && v >= 10)
        std::snprintf(text, sizeof text, "%.0f %s", v, kUnits[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[unit]);
    return text;
}

}  // namespace pagevane
