// Pages whose stored form the direct writers do not take: decoded by libtiff
// to 8-bit RGBA in bands of rows and written as grey or RGB on white.
#include <algorithm>
#include <vector>

#include "tiff/encoded_sink.h"
#include "tiff/image_xobject.h"
#include "tiff/page_layout.h"

namespace pagevane {
namespace {

constexpr std::uint64_t kMaxBandBytes = std::uint64_t{32} << 20;

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&img);
    }
};

// Rows per band: whole strips or tiles where they fit, so that no strip is
// decoded twice, and never more than kMaxBandBytes of raster.
std::uint32_t bandRows(TIFF* tif, const TiffImage& image) {
    std::uint32_t rows = 0;
    if (image.isTiled)
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    const std::uint64_t rowBytes = std::max<std::uint64_t>(std::uint64_t{4} * image.width, 1);
    const std::uint64_t fit = std::max<std::uint64_t>(kMaxBandBytes / rowBytes, 1);
    if (rows == 0 || rows > fit) rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(fit, image.height));
    return std::max<std::uint32_t>(rows, 1);
}

// A colour over white: the raster is premultiplied by its alpha.
std::uint8_t onWhite(std::uint32_t component, std::uint32_t alpha) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(component + (255 - alpha), 255));
}

}  // namespace

bool tiff_writeDecodedStream(PdfOutput& out, TiffImage& image) {
    TIFF* tif = image.tif.get();
    const PageLayout layout = tiff_pageLayout(image);
    if (layout.colorSpace == ColorSpaceKind::Cmyk) return false;

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return false;
    RgbaImage rgba;
    if (!TIFFRGBAImageBegin(&rgba.img, tif, 1, message)) return false;
    rgba.begun = true;
    // Rows in stored order: the page keeps the reading the other writers give.
    rgba.img.req_orientation = rgba.img.orientation;

    const std::uint32_t w = image.width;
    const std::uint32_t band = bandRows(tif, image);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * band);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * static_cast<std::size_t>(layout.components));
    EncodedSink sink(out);
    for (std::uint32_t y = 0; y < image.height; y += band) {
        const std::uint32_t rows = std::min(band, image.height - y);
        rgba.img.row_offset = static_cast<int>(y);
        if (!TIFFRGBAImageGet(&rgba.img, raster.data(), w, rows)) return false;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t* px = raster.data() + static_cast<std::size_t>(r) * w;
            if (layout.components == 1) {
                for (std::uint32_t x = 0; x < w; ++x) row[x] = onWhite(TIFFGetR(px[x]), TIFFGetA(px[x]));
            } else {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::uint32_t a = TIFFGetA(px[x]);
                    row[3 * x] = onWhite(TIFFGetR(px[x]), a);
                    row[3 * x + 1] = onWhite(TIFFGetG(px[x]), a);
                    row[3 * x + 2] = onWhite(TIFFGetB(px[x]), a);
                }
            }
            sink.push(row.data(), row.size());
        }
    }
    sink.finish();
    return true;
}

}  // namespace pagevane
