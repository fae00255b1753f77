// Pages whose stored form the direct writers do not take: other sample
// depths and formats, extra samples, separate planes, tiles, colour models
// that are not plain samples. Every sample becomes 8 bits; alpha is
// composited onto white; the page is written as grey, RGB or CMYK.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "coders/encoded_sink.h"
#include "tiff/page_layout.h"
#include "tiff/row_source.h"
#include "coders/sample_streams.h"

namespace pagevane {
namespace {

// Colour over white. Associated alpha is already multiplied in.
std::uint8_t onWhite(unsigned c, unsigned a, bool associated) {
    // Multiplied colour should not exceed its alpha, but if a page holds 200 at alpha 100 the sum
    // is 355, and the cap keeps it from wrapping to a dark 99.
    if (associated) return static_cast<std::uint8_t>(std::min(c + (255 - a), 255u));
    // Adding 127 before the division rounds to the nearest value: colour 100 at alpha 128 gives
    // (12800 + 32385 + 127) / 255 = 177.
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// Ink over white paper: no alpha, no ink.
std::uint8_t inkOnWhite(unsigned c, unsigned a, bool associated) {
    // Multiplied ink cannot rightly exceed its alpha, so a larger value is cut down to it.
    if (associated) return static_cast<std::uint8_t>(std::min(c, a));
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

struct PaletteMap {
    std::vector<RgbEntry> entries;
};

bool loadPalette(const TiffImage& im, PaletteMap& map) {
    // Checked before the shift below sizes the table: 4 bits give 16 entries, 16 bits give 65536.
    if (im.bitsPerSample > 16) return false;
    map.entries.resize(std::size_t{1} << im.bitsPerSample);
    return im.buildColorTable(map.entries);
}

bool isFaxCoded(const TiffImage& im) {
    switch (im.compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return im.bitsPerSample == 1 && im.samplesPerPixel == 1;
        default:
            return false;
    }
}

// Converts a page row by row and hands each to sink.push. layout.components must be 4 for
// separated pages and 3 for palette ones, because those branches write that many bytes per pixel
// into a row sized from it.
template <class Sink>
bool writeRawPage(Sink& sink, TiffImage& im, const PageLayout& layout) {
    const unsigned colours = im.photometric == PHOTOMETRIC_RGB ? 3 : im.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    const unsigned spp = im.samplesPerPixel;
    if (spp < colours) return false;
    // Extra samples of unspecified meaning are data we cannot show, not alpha.
    const bool hasAlpha = spp > colours && im.extraSamples > 0 &&
                          (im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA || im.extraSampleKind == EXTRASAMPLE_UNASSALPHA);
    // Matters only with alpha: without it a is 255, and both blending forms return the sample
    // unchanged.
    const bool associated = im.extraSampleKind == EXTRASAMPLE_ASSOCALPHA;
    const bool minIsWhite = im.photometric == PHOTOMETRIC_MINISWHITE;
    PaletteMap palette;
    if (im.photometric == PHOTOMETRIC_PALETTE && !loadPalette(im, palette)) return false;

    const std::uint32_t w = im.width;
    const auto comps = static_cast<std::size_t>(layout.components);
    std::vector<std::uint8_t> out(std::size_t{w} * comps);
    // Also the distance between pixels in a requested row. RGB stored with five samples, the first
    // extra one being alpha, keeps four.
    const unsigned kept = hasAlpha ? colours + 1 : colours;
    // Palette pages keep their indices (and alpha) as stored.
    const bool indices = im.photometric == PHOTOMETRIC_PALETTE;
    RowRequest request{indices ? RowForm::Indices : RowForm::Scaled, kept, {}};
    // Fax pages as the writers read them: whole strips, libtiff's verdict
    // (a strip whose codes run out early gives its rows, not a failure).
    if (isFaxCoded(im)) {
        request.wholeStrips = true;
        request.errorsFail = true;
    }
    return tiff_readStreamRows(im, request, [&](const std::uint8_t* row) {
        // Reads sample i of the row, counted in samples, not bytes. Index rows hold 16-bit values,
        // copied out because a byte pointer promises no alignment; scaled rows hold one byte each.
        const auto sample = [&](std::size_t i) -> unsigned {
            if (!indices) return row[i];
            std::uint16_t v;
            std::memcpy(&v, row + i * 2, 2);
            return v;
        };
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t p = std::size_t{x} * kept;
            // Index rows can carry values above 255, for which the unsigned 255 - a in onWhite
            // would wrap around.
            const unsigned a = hasAlpha ? std::min<unsigned>(sample(p + colours), 255) : 255;
            std::uint8_t* o = out.data() + std::size_t{x} * comps;
            if (im.photometric == PHOTOMETRIC_SEPARATED) {
                for (unsigned c = 0; c < 4; ++c) o[c] = inkOnWhite(sample(p + c), a, associated);
            } else if (indices) {
                const std::size_t index = sample(p);
                // The clamp keeps the lookup inside the table whatever index the row holds.
                const RgbEntry& e = palette.entries[std::min(index, palette.entries.size() - 1)];
                // Palette colours come from the table and were never multiplied by the pixel's
                // alpha, so they take the full blend even where the alpha is tagged associated.
                o[0] = onWhite(e.red, a, false);
                o[1] = onWhite(e.green, a, false);
                o[2] = onWhite(e.blue, a, false);
            } else if (comps == 1) {
                // Inverted before blending, since onWhite takes 255 as white: a min-is-white 0
                // without alpha comes out as 255.
                o[0] = onWhite(minIsWhite ? 255u - sample(p) : sample(p), a, associated);
            } else {
                for (unsigned c = 0; c < 3; ++c) o[c] = onWhite(sample(p + c), a, associated);
            }
        }
        // The same buffer is overwritten by the next row, so a sink must use or copy the bytes
        // before push returns.
        sink.push(out.data(), out.size());
    });
}

// libtiff's RGBA reader for the colour models that are not plain samples.
template <class Sink>
bool writeRgbaPage(Sink& sink, TiffImage& image, const PageLayout& layout) {
    const std::uint32_t w = image.width;
    const auto comps = static_cast<std::size_t>(layout.components);
    std::vector<std::uint8_t> out(std::size_t{w} * comps);
    return tiff_readStreamRows(image, RowRequest{RowForm::Rgba, 0, {}}, [&](const std::uint8_t* px) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned a = px[x * 4 + 3];
            // libtiff's RGBA pixels come with alpha already multiplied in, hence the fixed true. A
            // one-component layout takes the red channel alone.
            for (std::size_t c = 0; c < comps; ++c) out[x * comps + c] = onWhite(px[x * 4 + c], a, true);
        }
        sink.push(out.data(), out.size());
    });
}

bool isPlainSampleModel(const TiffImage& im) {
    switch (im.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB:
        case PHOTOMETRIC_PALETTE:
            return true;
        case PHOTOMETRIC_SEPARATED: {
            // CMYK is preset and is also libtiff's default for a missing tag; other ink sets are
            // not plain samples here.
            std::uint16_t inkSet = INKSET_CMYK;
            TIFFGetFieldDefaulted(im.tif.get(), TIFFTAG_INKSET, &inkSet);
            return inkSet == INKSET_CMYK;
        }
        default:
            return false;
    }
}

}  // namespace

// On false the encoder is never finished, and rows pushed earlier may already have reached out, so
// the caller must not treat its contents as a complete stream.
bool tiff_writeDecodedStream(ByteSink& out, TiffImage& image, const PageLayout& layout) {
    EncodedSink sink(out);
    bool ok = false;
    if (isPlainSampleModel(image) && tiff_isScalableDepth(image))
        ok = writeRawPage(sink, image, layout);
    else if (layout.colorSpace != ColorSpaceKind::Cmyk)
        ok = writeRgbaPage(sink, image, layout);
    if (!ok) return false;
    sink.finish();
    return true;
}

// The output components per pixel that the row writers expect: palette pages count 3 because their
// indices are expanded to RGB.
int tiff_decodedComponents(const TiffImage& image) {
    switch (image.photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
            return 1;
        case PHOTOMETRIC_SEPARATED:
            return 4;
        default:
            return 3;
    }
}

// The same conversion as tiff_writeDecodedStream without the run-length coding. The pointer given
// to onRow is good only during that call, and components should come from tiff_decodedComponents.
bool tiff_readDecodedRows(TiffImage& image, int components, const std::function<void(const std::uint8_t*)>& onRow) {
    struct RowPusher {
        const std::function<void(const std::uint8_t*)>& onRow;
        void push(const std::uint8_t* data, std::size_t) { onRow(data); }
    } sink{onRow};
    PageLayout layout;
    layout.components = components;
    layout.colorSpace = components == 4 ? ColorSpaceKind::Cmyk : components == 3 ? ColorSpaceKind::Rgb : ColorSpaceKind::Gray;
    if (isPlainSampleModel(image) && tiff_isScalableDepth(image)) return writeRawPage(sink, image, layout);
    return components != 4 && writeRgbaPage(sink, image, layout);
}

}  // namespace pagevane
