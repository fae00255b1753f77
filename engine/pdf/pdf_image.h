// What the object writers need to know of a page and its image, in PDF's own
// terms: sizes, colour space, palette. No TIFF here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pagevane {

enum class ColorSpaceKind { Gray, Rgb, Cmyk, Indexed };

struct RgbEntry {
    std::uint8_t red = 0, green = 0, blue = 0;
};

// Page size in points, also the scale of the image on the page.
struct PageGeometry {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// One page of the run-length profile: a page object, its contents, its
// procedure set, its image and the image's colour space (with a palette
// pair when indexed).
struct ClassicPage {
    std::int32_t index = 0;  // from 0; names the image /Im<index>
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    PageGeometry geometry;
    ColorSpaceKind colorSpace = ColorSpaceKind::Gray;
    std::uint32_t paletteEntries = 0;  // indexed only
    int bitsPerComponent = 8;
    bool colorProcSet = false;  // /ImageC instead of /ImageI
    int rotate = 0;  // degrees clockwise the page is shown turned: 0, 90, 180, 270
};

// The objects both profiles number first.
namespace pdf_object {
inline constexpr std::uint32_t kInfo = 1;
inline constexpr std::uint32_t kCatalog = 2;
inline constexpr std::uint32_t kPages = 3;
}  // namespace pdf_object

// The objects of one page of the run-length profile, numbered on from the
// object before them (its group), in the order they are written; the
// palette pair only when the colour space is indexed.
struct ClassicObjects {
    std::uint32_t page, contents, procSet, image, imageLength, colorSpace, palette, paletteLength;
};
inline constexpr std::uint32_t kClassicPageObjects = 6;
inline constexpr std::uint32_t kClassicPaletteObjects = 2;

inline ClassicObjects pdf_classicObjects(std::uint32_t group) {
    return {group + 1, group + 2, group + 3, group + 4, group + 5, group + 6, group + 7, group + 8};
}

// The entries every image XObject's dictionary starts with: /Type,
// /Subtype, /Width and /Height. The run-length profile has always put its
// /Name, /Filter and /ColorSpace entries (afterSubtype) before the size.
std::string pdf_imageHead(std::uint32_t width, std::uint32_t height, std::string_view afterSubtype = {});

// The size the run-length profile gives a page: the width truncated, the
// height rounded, as readers of our files have always had it.
PageGeometry pdf_classicPageGeometry(std::uint32_t width, std::uint32_t height, float xResolution,
                                     float yResolution);

}  // namespace pagevane
