#include "made_shapes.h"

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace corpus {
namespace {

namespace fs = std::filesystem;

// Codes as text ("0" and "1", high bit first) packed into bytes, zeros
// padding the last.
std::vector<std::uint8_t> packBits(const std::string& bits) {
    std::vector<std::uint8_t> bytes((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return bytes;
}

using Fill = std::function<void(TIFF*)>;

bool writeFile(const fs::path& path, const std::vector<Fill>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    bool ok = true;
    for (const Fill& page : pages) {
        page(tif);
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

void setPage(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint16_t samples,
             std::uint16_t photometric, std::uint16_t compression) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// RGB rows of 8 x 8 blocks in saturated colours, so that chroma changes at
// every strip boundary.
void colourBlocks(TIFF* tif, std::uint32_t width, std::uint32_t height) {
    static constexpr std::array<std::array<std::uint8_t, 3>, 6> colours = {
        {{255, 0, 0}, {0, 0, 255}, {0, 200, 0}, {255, 255, 0}, {255, 0, 255}, {250, 250, 250}}};
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t block = (y / 8) * 131 + (x / 8) * 17;
            const auto& c = colours[(block ^ (block >> 3)) % colours.size()];
            std::copy(c.begin(), c.end(), row.begin() + std::ptrdiff_t{x} * 3);
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
}

// A 1-D G3 fax page of 1024 x 768 in one strip, with no T4Options tag,
// whose codes end within the end of line of its last row: libtiff warns
// and fails the strip, and its RGBA reader shows 767 rows.
bool g3ShortLastRow(const fs::path& path) {
    const std::string eol = "000000000001", w1024 = "011010101", w512 = "01100101", w0 = "00110101",
                      b512 = "0000001101100", b0 = "0000110111";
    std::string codes;
    for (int y = 0; y < 767; ++y) codes += eol + (y % 3 == 0 ? w1024 + w0 : w512 + w0 + b512 + b0);
    const std::vector<std::uint8_t> strip = packBits(codes + "00000000");
    return writeFile(path, {[&](TIFF* tif) {
        setPage(tif, 1024, 768, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 768);
        TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(strip.data()), static_cast<tmsize_t>(strip.size()));
    }});
}

// YCbCr JPEG with 2 x 2 chroma subsampling in strips of 16 rows.
bool jpegSubsampledStrips(const fs::path& path) {
    return writeFile(path, {[](TIFF* tif) {
        setPage(tif, 256, 128, 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        colourBlocks(tif, 256, 128);
    }});
}

// Overviews only, as GDAL's .ovr files hold them: two reduced-resolution
// images, the second with its transparency mask.
bool overviewsOnly(const fs::path& path) {
    const auto rgb = [](std::uint32_t width, std::uint32_t height) {
        return [=](TIFF* tif) {
            setPage(tif, width, height, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
            colourBlocks(tif, width, height);
        };
    };
    const auto mask = [](TIFF* tif) {
        setPage(tif, 32, 24, 1, 1, PHOTOMETRIC_MASK, COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE | FILETYPE_MASK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 24);
        std::uint8_t row[4] = {0xFF, 0xF0, 0x0F, 0xFF};
        for (std::uint32_t y = 0; y < 24; ++y) TIFFWriteScanline(tif, row, y, 0);
    };
    return writeFile(path, {rgb(64, 48), rgb(32, 24), mask});
}

}  // namespace

std::vector<CorpusFile> madeShapes(const fs::path& dir) {
    fs::create_directories(dir);
    const std::pair<const char*, bool (*)(const fs::path&)> shapes[] = {
        {"g3-short-last-row.tif", g3ShortLastRow},
        {"jpeg-ycbcr-2x2-strips.tif", jpegSubsampledStrips},
        {"overviews-only.tif", overviewsOnly},
    };
    std::vector<CorpusFile> made;
    for (const auto& [name, write] : shapes)
        if (write(dir / name)) made.push_back({std::string("made/") + name, dir / name, false, ""});
    return made;
}

}  // namespace corpus
