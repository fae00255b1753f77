// Samples of any depth from 1 to 64 bits packed high bit first, as TIFF
// rows and PDF images hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Sets sample i of such a row to v.
inline void tiff_putPackedSample(std::uint8_t* row, std::size_t i, unsigned bits, std::uint64_t v) {
    const std::uint64_t first = static_cast<std::uint64_t>(i) * bits;
    for (unsigned b = 0; b < bits; ++b) {
        const std::uint64_t bit = first + b;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit & 7));
        if ((v >> (bits - 1 - b)) & 1u)
            row[bit >> 3] |= mask;
        else
            row[bit >> 3] = static_cast<std::uint8_t>(row[bit >> 3] & ~mask);
    }
}

// Sample si of src to sample di of dst, both packed at `bits`; whole bytes
// are copied as they are (wide samples keep their byte order).
inline void tiff_copySample(const std::uint8_t* src, std::size_t si, std::uint8_t* dst, std::size_t di, unsigned bits) {
    if (bits % 8 == 0)
        std::memcpy(dst + di * (bits / 8), src + si * (bits / 8), bits / 8);
    else
        tiff_putPackedSample(dst, di, bits, tiff_packedSample(src, si, bits));
}

}  // namespace pagevane
