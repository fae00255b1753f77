#include "tiff/page_layout.h"

namespace pagevane {
namespace {

bool isBilevelGrey(const TiffImage& im) {
    return im.bitsPerSample == 1 && im.samplesPerPixel == 1 &&
           (im.photometric == PHOTOMETRIC_MINISWHITE || im.photometric == PHOTOMETRIC_MINISBLACK);
}

bool isFax(std::uint16_t compression) {
    return compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Stored row by row with unsigned samples interleaved and nothing extra:
// what the scanline readers below take as they come.
bool isPlainStorage(const TiffImage& im) {
    return !im.isTiled && im.extraSamples == 0 &&
           (im.samplesPerPixel == 1 || im.planarConfig == PLANARCONFIG_CONTIG) &&
           (im.sampleFormat == SAMPLEFORMAT_UINT || im.sampleFormat == SAMPLEFORMAT_VOID);
}

// The colour space the rule of the format gives a page from its attributes
// alone; it holds for every page kind whose data is written as stored.
PageLayout storedLayout(const TiffImage& im, StreamKind stream) {
    PageLayout layout;
    layout.stream = stream;
    layout.colorProcSet = im.isRgb;
    layout.bitsPerComponent = stream == StreamKind::Strips ? 1 : 8;
    const std::uint32_t n = im.bitsPerSample < 32 ? 1u << im.bitsPerSample : 0;
    if (im.photometric == PHOTOMETRIC_SEPARATED) {
        layout.colorSpace = ColorSpaceKind::Cmyk;
        layout.components = 4;
    } else if (n <= 2) {
        layout.colorSpace = ColorSpaceKind::Gray;
    } else if (im.photometric == PHOTOMETRIC_RGB && im.isRgb) {
        layout.colorSpace = ColorSpaceKind::Rgb;
        layout.components = 3;
    } else {
        layout.colorSpace = ColorSpaceKind::Indexed;
        layout.paletteEntries = n;
    }
    return layout;
}

// Pages whose samples need more than copying: 8-bit data in a device space.
PageLayout decodedLayout(const TiffImage& im) {
    PageLayout layout;
    layout.stream = StreamKind::Decoded;
    if (im.photometric == PHOTOMETRIC_MINISWHITE || im.photometric == PHOTOMETRIC_MINISBLACK) {
        layout.colorSpace = ColorSpaceKind::Gray;
    } else if (im.photometric == PHOTOMETRIC_SEPARATED) {
        layout.colorSpace = ColorSpaceKind::Cmyk;
        layout.components = 4;
    } else {
        layout.colorSpace = ColorSpaceKind::Rgb;
        layout.components = 3;
    }
    layout.colorProcSet = layout.components > 1;
    return layout;
}

}  // namespace

PageLayout tiff_pageLayout(const TiffImage& im) {
    if (isFax(im.compression) && isBilevelGrey(im) && !im.isTiled)
        return storedLayout(im, StreamKind::Strips);
    if (im.compression == COMPRESSION_CCITTRLE && isBilevelGrey(im) && !im.isTiled)
        return storedLayout(im, StreamKind::TwoLevel);
    if (!isFax(im.compression) && im.compression != COMPRESSION_CCITTRLE && isPlainStorage(im)) {
        const bool rgb8 = im.photometric == PHOTOMETRIC_RGB && im.bitsPerSample == 8 && im.samplesPerPixel == 3;
        const bool grey = im.samplesPerPixel == 1 &&
                          (im.photometric == PHOTOMETRIC_MINISWHITE || im.photometric == PHOTOMETRIC_MINISBLACK ||
                           im.photometric == PHOTOMETRIC_PALETTE) &&
                          (im.bitsPerSample == 2 || im.bitsPerSample == 4 || im.bitsPerSample == 8);
        if (rgb8 || grey || isBilevelGrey(im)) return storedLayout(im, StreamKind::Samples);
    }
    return decodedLayout(im);
}

}  // namespace pagevane
