// Where the compact profile puts a page's image: its size from the
// resolution, turned upright as the Orientation tag says, on the paper asked
// for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pagevane/convert.h"
#include "tiff/limits.h"

namespace pagevane {

struct Placement {
    double mediaWidth = 0;  // points
    double mediaHeight = 0;
    std::array<double, 6> matrix{};  // the image's "cm", unit square to page
};

// Pixels per inch from the tags as given (0 when absent): centimetres
// converted; a missing resolution, an implausible unitless one, one outside
// kMinResolutionDpi..kMaxResolutionDpi, or one that makes the page larger
// than kMaxPagePoints (or smaller than kMinPagePoints, where the fallback
// makes it larger) falls back to kFallbackDpi.
double effectiveDpi(double resolution, std::uint16_t unit, std::uint32_t pixels);

// The page for an image of width x height stored pixels at the given
// resolutions, shown upright (orientation 1..8, others as 1), at its true
// size or placed on paper: scaled down to fit (never up unless fill),
// centred, the paper turned to the image's orientation unless the paper's
// own turn says it stands as given.
Placement placeImage(std::uint32_t width, std::uint32_t height, double xDpi, double yDpi,
                     std::uint16_t orientation, const std::optional<PaperSize>& paper, bool fill);

// Holds the page's sides within [minSide, maxSide] points (every compact
// page is held to kMinPagePoints..kMaxPagePoints, as PDF/A wants too):
// a larger page is scaled down whole to fit (its image with it), and a side
// still under minSide is widened with the image centred on it.
void holdPageWithin(Placement& placement, double minSide, double maxSide);

}  // namespace pagevane
