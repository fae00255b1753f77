// Writes a few sample TIFF files (fax, grey, palette, colour) into a folder,
// so that a fresh build has something to convert.
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// These values go straight to TIFFSetField, which takes variable arguments and cannot convert
// them, so each field's type has to suit its tag.
struct Sample {
    const char* name;
    std::uint32_t width, height;
    std::uint16_t bits, samples, photometric, compression;
    float resolution;
};

// Draws rings around the centre, dimmed towards the top left corner. The sine is moved into 0 to 1
// and the slope (x + y) / (width + height) stays below 1, so the result fits a byte. At x 425, y
// 550 of an 850 by 1100 image, channel 0 gives 0.5 * 255 * 975 / 1950 = 63.75, stored as 63.
std::uint8_t shade(const Sample& s, std::uint32_t x, std::uint32_t y, int channel) {
    const double cx = x - s.width / 2.0, cy = y - s.height / 2.0;
    const double ring = std::sin(std::sqrt(cx * cx + cy * cy) / (s.width / 40.0) + channel) * 0.5 + 0.5;
    return static_cast<std::uint8_t>(ring * 255.0 * (x + y) / (s.width + s.height));
}

bool writeSample(const fs::path& folder, const Sample& s, int pages) {
#ifdef _WIN32
    TIFF* tif = TIFFOpenW((folder / s.name).c_str(), "w");
#else
    TIFF* tif = TIFFOpen((folder / s.name).c_str(), "w");
#endif
    if (!tif) return false;
    // Tags belong to one page, so they are all set again after TIFFWriteDirectory has closed the
    // page before.
    for (int page = 0; page < pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.resolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.resolution);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64u);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        if (s.photometric == PHOTOMETRIC_PALETTE) {
            std::vector<std::uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 256; ++i) {
                // Colour map entries have 16 bits; 257 stretches 0 to 255 over the full range, as
                // 255 * 257 = 65535.
                r[i] = static_cast<std::uint16_t>(i * 257);
                g[i] = static_cast<std::uint16_t>((255 - i) * 257);
                // Blue climbs three times as fast and wraps around: entry 100 gets 300 % 256 = 44
                // before scaling.
                b[i] = static_cast<std::uint16_t>((i * 3 % 256) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        // Rounded up to whole bytes: 1728 pixels of 1 bit take 216 bytes, 800 RGB pixels take
        // 2400.
        const std::size_t rowBytes = (static_cast<std::size_t>(s.width) * s.bits * s.samples + 7) / 8;
        std::vector<std::uint8_t> row(rowBytes);
        for (std::uint32_t y = 0; y < s.height; ++y) {
            // Ink bits are only ever added below, so the bits of the row before must be cleared.
            std::fill(row.begin(), row.end(), 0);
            for (std::uint32_t x = 0; x < s.width; ++x) {
                if (s.bits == 1) {
                    // Ink appears in alternating blocks 300 wide and 24 high. At x 310, y 30 the
                    // sum is 1 + 1, so ink is possible; at x 310, y 10 it is 0 + 1, so the spot
                    // stays blank.
                    const bool ink = shade(s, x, y, page) > 150 && (y / 24 + x / 300) % 2 == 0;
                    // The leftmost pixel is the highest bit: x 10 sets 0x20 in byte 1.
                    if (ink) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                } else {
                    // Adding the page shifts the rings. In the palette image the value is an index
                    // into the colour map.
                    for (int c = 0; c < s.samples; ++c) row[x * s.samples + c] = shade(s, x, y, c + page);
                }
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "samples";
    fs::create_directories(folder);
    const Sample samples[] = {
        {"fax-g4.tif", 1728, 2200, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 204},
        {"letter-grey.tif", 850, 1100, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 100},
        {"palette.tif", 600, 400, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 150},
        {"photo-rgb.tif", 800, 600, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 150},
    };
    for (const Sample& s : samples) {
        // The 1-bit sample gets three pages, the others one.
        if (!writeSample(folder, s, s.bits == 1 ? 3 : 1)) {
            std::fprintf(stderr, "cannot write %s\n", (folder / s.name).string().c_str());
            return 1;
        }
    }
    std::printf("%s\n", folder.string().c_str());
    return 0;
}
