// Samples of any depth from 1 to 64 bits packed high bit first, as TIFF
// rows and PDF images hold them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pagevane {

// Sample i of a row whose samples are each `bits` wide.
inline std::uint64_t tiff_packedSample(const std::uint8_t* row, std::size_t i, unsigned bits) {
    const std::uint64_t first = static_cast<std::uint64_t>(i) * bits;
    std::uint64_t v = 0;
    for (unsigned b = 0; b < bits; ++b) {
        const std::uint64_t bit = first + b;
        v = (v << 1) | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return v;
}

}  // namespace pagevane
