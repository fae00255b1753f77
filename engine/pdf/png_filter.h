// The PNG row filters /FlateDecode undoes with /Predictor 10 to 15, and the
// choice of one per row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pagevane {

// The layout of an image's rows as /DecodeParms describes them.
struct RowFormat {
    unsigned colors = 1;
    unsigned bitsPerComponent = 8;
    std::uint32_t columns = 0;

    std::size_t rowBytes() const { return (std::size_t{columns} * colors * bitsPerComponent + 7) / 8; }
    // The distance the PNG filters look back: one pixel, at least a byte.
    std::size_t pixelBytes() const { return std::max<std::size_t>((std::size_t{colors} * bitsPerComponent + 7) / 8, 1); }
};

// PNG filter types, the byte before each predicted row.
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Filters row by one PNG filter into out (rowBytes bytes), previous being
// the row above (zeros for the first row).
void png_filterRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes,
                   std::size_t pixelBytes, std::uint8_t* out);

// Rows as a predicted stream holds them: each row behind its filter byte,
// filtered by the PNG filter that leaves the smallest sum of absolute
// signed bytes, unless the unfiltered row has no more byte entropy than
// that. previous is the row above the first (zeros at the image's top);
// out is replaced.
void png_filterRows(const RowFormat& format, const std::vector<std::uint8_t>& previous,
                    const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out);

// Rows as a predicted stream holds them unfiltered: each behind a zero.
void png_unfilteredRows(const RowFormat& format, const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out);

}  // namespace pagevane
