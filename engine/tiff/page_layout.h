// How one page is written: its colour space and the form of its image data.
#pragma once

#include <cstdint>

#include "pdf/pdf_image.h"
#include "tiff/tiff_image.h"

namespace pagevane {

enum class StreamKind {
    Strips,    // fax pages: decoded strips as they come, one bit a pixel
    TwoLevel,  // modified Huffman pages: a byte a pixel, 0 or 255
    Samples,   // one or three 8-bit samples a pixel, or unpacked 1/2/4-bit ones
    Decoded,   // every other kind, decoded to 8-bit grey, RGB or CMYK
};

struct PageLayout {
    ColorSpaceKind colorSpace = ColorSpaceKind::Gray;
    std::uint32_t paletteEntries = 0;  // indexed only
    int bitsPerComponent = 8;
    int components = 1;                // per pixel in the image data
    bool colorProcSet = false;         // /ImageC instead of /ImageI
    StreamKind stream = StreamKind::Samples;
};

PageLayout tiff_pageLayout(const TiffImage& image);

// The page's objects in the run-length profile (ClassicObjects).
inline std::uint32_t tiff_pageGroupSize(const PageLayout& layout) {
    return kClassicPageObjects + (layout.colorSpace == ColorSpaceKind::Indexed ? kClassicPaletteObjects : 0);
}

}  // namespace pagevane
