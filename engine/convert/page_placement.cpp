/*
 * Turns resolutions, orientation and paper into a page size and the matrix that draws the image on
 * it, by arithmetic alone with no state kept. placeImage divides by the resolutions, so they must
 * be above zero, which effectiveDpi provides through its fallback. holdPageWithin then corrects a
 * finished Placement in place.
 */
#include "convert/page_placement.h"

#include <algorithm>
#include <cmath>

namespace pagevane {
namespace {

constexpr double kCentimetresPerInch = 2.54;
constexpr std::uint16_t kUnitNone = 1;
constexpr std::uint16_t kUnitCentimetre = 3;

// Orientations 5 to 8 store the rows as the page's columns.
bool isTransposed(std::uint16_t orientation) { return orientation >= 5 && orientation <= 8; }

// The matrix that maps the unit square of a stored image (first row at the
// top) onto a box of w x h displayed upright.
std::array<double, 6> orientationMatrix(std::uint16_t orientation, double w, double h) {
    // The entries are a to f of a PDF matrix: x' = ax + cy + e, y' = bx + dy + f. For orientation
    // 6 the stored top left corner (0, 1) lands on (w, h), the page's top right.
    switch (orientation) {
        case 2: return {-w, 0, 0, h, w, 0};
        case 3: return {-w, 0, 0, -h, w, h};
        case 4: return {w, 0, 0, -h, 0, h};
        case 5: return {0, -h, -w, 0, w, h};
        case 6: return {0, -h, w, 0, 0, h};
        case 7: return {0, h, w, 0, 0, 0};
        case 8: return {0, h, -w, 0, w, 0};
        default: return {w, 0, 0, h, 0, 0};
    }
}

}  // namespace

double effectiveDpi(double resolution, std::uint16_t unit, std::uint32_t pixels) {
    if (!std::isfinite(resolution) || resolution <= 0) return kFallbackDpi;
    double dpi = unit == kUnitCentimetre ? resolution * kCentimetresPerInch : resolution;
    if (unit == kUnitNone && dpi < kMinPlausibleUnitlessDpi) return kFallbackDpi;
    return tiff_isPlausibleResolution(dpi, pixels) ? dpi : kFallbackDpi;
}

Placement placeImage(std::uint32_t width, std::uint32_t height, double xDpi, double yDpi,
                     std::uint16_t orientation, const std::optional<PaperSize>& paper, bool fill) {
    // 2480 pixels at 300 dpi make 595.2 points. The sides are swapped only afterwards, because
    // each resolution belongs to a stored axis.
    double w = width * 72.0 / xDpi;
    double h = height * 72.0 / yDpi;
    if (isTransposed(orientation)) std::swap(w, h);

    Placement p;
    if (!paper) {
        p.mediaWidth = w;
        p.mediaHeight = h;
        p.matrix = orientationMatrix(orientation, w, h);
        return p;
    }
    double pw = paper->width, ph = paper->height;
    // Paper named with its orientation stands as asked; other paper turns
    // with the page.
    if (paper->turn == PaperTurn::FollowPage && (w > h) != (pw > ph) && w != h) std::swap(pw, ph);
    double scale = std::min(pw / w, ph / h);
    if (scale > 1 && !fill) scale = 1;
    const double dw = w * scale, dh = h * scale;
    p.mediaWidth = pw;
    p.mediaHeight = ph;
    p.matrix = orientationMatrix(orientation, dw, dh);
    // The offsets alone change, so the image is centred without being resized.
    p.matrix[4] += (pw - dw) / 2;
    p.matrix[5] += (ph - dh) / 2;
    return p;
}

void holdPageWithin(Placement& p, double minSide, double maxSide) {
    const double scale = std::min({1.0, maxSide / p.mediaWidth, maxSide / p.mediaHeight});
    if (scale < 1) {
        p.mediaWidth *= scale;
        p.mediaHeight *= scale;
        // The offsets shrink too, which keeps the image in its place on the page.
        for (double& v : p.matrix) v *= scale;
    }
    // This follows the shrinking, which can itself make a side too short: 20000 x 4 held to
    // 3..14400 becomes 14400 x 2.88, then 14400 x 3.
    if (p.mediaWidth < minSide) {
        p.matrix[4] += (minSide - p.mediaWidth) / 2;
        p.mediaWidth = minSide;
    }
    if (p.mediaHeight < minSide) {
        p.matrix[5] += (minSide - p.mediaHeight) / 2;
        p.mediaHeight = minSide;
    }
}

}  // namespace pagevane
