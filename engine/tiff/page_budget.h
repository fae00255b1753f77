// What a page's buffers will take, checked before any is allocated.
#pragma once

#include <cstdint>
#include <string>

#include "tiff/tiff_image.h"

namespace pagevane {

// Thrown when a page would need more memory than the budget allows.
struct PageTooLarge {
    std::uint64_t needed = 0;
    std::uint64_t limit = 0;
};

// The bytes the largest buffers of the current page take together, from its
// declared geometry (rows, strips or tiles, samples, depth), without
// allocating anything. Saturates instead of overflowing.
std::uint64_t tiff_pageWorkingBytes(const TiffImage& image);

// Throws PageTooLarge when the current page needs more than its memory budget.
void tiff_checkPageBudget(const TiffImage& image);

// Rows libtiff's RGBA reader is asked for at once: whole strips or tile
// rows, as many as the limits' RGBA band holds. An old-style JPEG strip is
// never cut: its decoder carries its place in the one JPEG stream from
// strip to strip, and a strip read in part leaves it rows off (rows
// repeated and skipped below, or "Fractional scanline" refusals). Such a
// strip taller than the band is read whole, within the memory budget;
// beyond it PageTooLarge is thrown. Strips of other codings may be cut:
// libtiff decodes them from their start each time.
std::uint32_t tiff_rgbaBandRows(const TiffImage& image);

// "2.0 GiB", "300 MiB", "12 KiB": sizes as the error cause shows them.
std::string tiff_sizeText(std::uint64_t bytes);

}  // namespace pagevane
