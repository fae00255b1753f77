// Decodes every page of the given TIFF files with libtiff, reading them the
// way pagevane-convert does (whole strips for fax pages, rows otherwise), and
// throws the samples away. No converter that decodes can finish sooner, so
// this is the floor the converter's times are held against.
//
//   decode_floor FILE...
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool isFax(std::uint16_t compression) {
    return compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Keeps the optimiser from treating the decoded data as dead.
volatile std::uint8_t g_sink;

bool decodeStrips(TIFF* tif) {
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFStripSize64(tif)));
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t s = 0; s < strips; ++s) {
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size()));
        if (got < 0) return false;
        if (got > 0) g_sink = strip[static_cast<std::size_t>(got) - 1];
    }
    return true;
}

bool decodeRows(TIFF* tif, std::uint32_t height) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(tif)));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
        g_sink = row.back();
    }
    return true;
}

// Tiled or planar pages, which the converter hands to libtiff's RGBA reader.
bool decodeRgba(TIFF* tif, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
    g_sink = static_cast<std::uint8_t>(raster.back());
    return true;
}

bool decodePage(TIFF* tif) {
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (TIFFIsTiled(tif) || (spp > 1 && planar != PLANARCONFIG_CONTIG)) return decodeRgba(tif, width, height);
    if (isFax(compression)) return decodeStrips(tif);
    return decodeRows(tif, height);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: decode_floor FILE...\n", stderr);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        // Read, not mapped, as the converter opens its files.
        TIFF* tif = TIFFOpen(argv[i], "rm");
        if (!tif) {
            ++failures;
            continue;
        }
        do {
            if (!decodePage(tif)) {
                std::fprintf(stderr, "%s: page %u did not decode\n", argv[i], static_cast<unsigned>(TIFFCurrentDirectory(tif)));
                ++failures;
            }
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
    }
    return failures ? 1 : 0;
}
