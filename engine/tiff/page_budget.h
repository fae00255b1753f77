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

// Throws PageTooLarge when the current page needs more than limit.
void tiff_checkPageBudget(const TiffImage& image, std::uint64_t limit);

// "2.0 GiB", "300 MiB", "12 KiB": sizes as the error cause shows them.
std::string tiff_sizeText(std::uint64_t bytes);

}  // namespace pagevane
