#include "pdf/png_filter.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pagevane {
namespace {

double countLog(std::size_t c) { return c > 1 ? static_cast<double>(c) * std::log2(static_cast<double>(c)) : 0; }

// c log2 c for the counts most rows have, looked up rather than worked out.
constexpr std::size_t kCountLogTable = 4096;
const std::array<double, kCountLogTable>& countLogTable() {
    static const auto table = [] {
        std::array<double, kCountLogTable> t{};
        for (std::size_t c = 0; c < t.size(); ++c) t[c] = countLog(c);
        return t;
    }();
    return table;
}

// Bits the bytes would take coded one by one by their frequencies:
// n log n less the sum of c log c, the same as -sum of c log(c/n).
double byteEntropy(const std::uint8_t* bytes, std::size_t n) {
    // Four tables, so that a byte's count need not wait for the last one's.
    std::array<std::array<std::uint32_t, 256>, 4> partial{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++partial[0][bytes[i]];
        ++partial[1][bytes[i + 1]];
        ++partial[2][bytes[i + 2]];
        ++partial[3][bytes[i + 3]];
    }
    for (; i < n; ++i) ++partial[0][bytes[i]];
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t v = 0; v < 256; ++v) counts[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    const auto& table = countLogTable();
    double sum = 0;
    for (const std::uint32_t c : counts) sum += c < table.size() ? table[c] : countLog(c);
    return countLog(n) - sum;
}

#if defined(__SSE2__)
__m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The PNG average of a and b, rounded down.
__m128i floorAverage(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The Paeth predictor of 16 pixels' bytes: a left, b above, c above left.
__m128i paethPredictor(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const auto half = [&](__m128i a16, __m128i b16, __m128i c16) {
        const auto abs16 = [](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); };
        const __m128i pa = abs16(_mm_sub_epi16(b16, c16));  // |p - a|
        const __m128i pb = abs16(_mm_sub_epi16(a16, c16));  // |p - b|
        const __m128i pc = abs16(_mm_sub_epi16(_mm_add_epi16(a16, b16), _mm_add_epi16(c16, c16)));
        const __m128i takeA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                               _mm_set1_epi16(-1));
        const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b16), _mm_andnot_si128(takeB, c16));
        return _mm_or_si128(_mm_and_si128(takeA, a16), _mm_andnot_si128(takeA, bOrC));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    return _mm_packus_epi16(lo, hi);
}

// The sums of the absolute values of 16 signed bytes, in two 64-bit lanes.
__m128i absoluteSums(__m128i v) {
    const __m128i negative = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
    return _mm_sad_epu8(_mm_sub_epi8(_mm_xor_si128(v, negative), negative), _mm_setzero_si128());
}

std::uint64_t laneTotal(__m128i sums) {
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
#endif

// The PNG filters' results for one byte of a row.
struct FilteredByte {
    std::uint8_t none, sub, up, average, paeth;
};

FilteredByte filterByte(int x, int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
    return {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x - a), static_cast<std::uint8_t>(x - b),
            static_cast<std::uint8_t>(x - (a + b) / 2), static_cast<std::uint8_t>(x - predicted)};
}

unsigned absoluteOf(std::uint8_t v) { return static_cast<unsigned>(std::abs(static_cast<std::int8_t>(v))); }

// What each filter would leave of the row, as the sum of its absolute
// signed bytes, without writing any of them out.
std::array<std::uint64_t, 5> filterCosts(const std::uint8_t* row, const std::uint8_t* previous, std::size_t n,
                                         std::size_t bpp) {
    std::array<std::uint64_t, 5> cost{};
    const auto add = [&](const FilteredByte& f) {
        cost[0] += absoluteOf(f.none);
        cost[1] += absoluteOf(f.sub);
        cost[2] += absoluteOf(f.up);
        cost[3] += absoluteOf(f.average);
        cost[4] += absoluteOf(f.paeth);
    };
    for (std::size_t i = 0; i < bpp; ++i) add(filterByte(row[i], 0, previous[i], 0));
    std::size_t i = bpp;
#if defined(__SSE2__)
    __m128i sums[5] = {};
    for (; i + 16 <= n; i += 16) {
        const __m128i x = load(row + i), a = load(row + i - bpp), b = load(previous + i), c = load(previous + i - bpp);
        sums[0] = _mm_add_epi64(sums[0], absoluteSums(x));
        sums[1] = _mm_add_epi64(sums[1], absoluteSums(_mm_sub_epi8(x, a)));
        sums[2] = _mm_add_epi64(sums[2], absoluteSums(_mm_sub_epi8(x, b)));
        sums[3] = _mm_add_epi64(sums[3], absoluteSums(_mm_sub_epi8(x, floorAverage(a, b))));
        sums[4] = _mm_add_epi64(sums[4], absoluteSums(_mm_sub_epi8(x, paethPredictor(a, b, c))));
    }
    for (std::size_t f = 0; f < 5; ++f) cost[f] += laneTotal(sums[f]);
#endif
    for (; i < n; ++i) add(filterByte(row[i], row[i - bpp], previous[i], previous[i - bpp]));
    return cost;
}

}  // namespace

void png_filterRow(PngFilter filter, const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes,
                   std::size_t pixelBytes, std::uint8_t* out) {
    const std::size_t bpp = std::min(pixelBytes, rowBytes);
    switch (filter) {
        case PngFilter::None:
            std::copy_n(row, rowBytes, out);
            return;
        case PngFilter::Sub:
            std::copy_n(row, bpp, out);
            for (std::size_t i = bpp; i < rowBytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
            return;
        case PngFilter::Up:
            for (std::size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
            return;
        case PngFilter::Average:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - previous[i] / 2);
            for (std::size_t i = bpp; i < rowBytes; ++i)
                out[i] = static_cast<std::uint8_t>(row[i] - (row[i - bpp] + previous[i]) / 2);
            return;
        case PngFilter::Paeth: {
            for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
            std::size_t i = bpp;
#if defined(__SSE2__)
            for (; i + 16 <= rowBytes; i += 16) {
                const __m128i predicted = paethPredictor(load(row + i - bpp), load(previous + i), load(previous + i - bpp));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(load(row + i), predicted));
            }
#endif
            for (; i < rowBytes; ++i) {
                const int a = row[i - bpp], b = previous[i], c = previous[i - bpp];
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                out[i] = static_cast<std::uint8_t>(row[i] - predicted);
            }
            return;
        }
    }
}

void png_filterRows(const RowFormat& format, const std::vector<std::uint8_t>& previous,
                    const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
    const std::size_t n = format.rowBytes();
    const std::size_t count = n ? rows.size() / n : 0;
    out.resize(count * (n + 1));
    const std::size_t bpp = std::min(format.pixelBytes(), n);
    const std::uint8_t* above = previous.data();
    for (std::size_t r = 0; r < count; ++r) {
        const std::uint8_t* row = rows.data() + r * n;
        // Signed bytes near zero compress best; the sum of their sizes is the
        // usual cheap guess of which filter gives the fewest compressed bytes.
        const std::array<std::uint64_t, 5> cost = filterCosts(row, above, n, bpp);
        std::size_t best = 0;
        for (std::size_t f = 1; f < 5; ++f)
            if (cost[f] < cost[best]) best = f;
        std::uint8_t* at = out.data() + r * (n + 1);
        png_filterRow(static_cast<PngFilter>(best), row, above, n, bpp, at + 1);
        // On noisy scans the differences spread wider than the samples do;
        // where the row as it stands has no more byte entropy, it goes unfiltered.
        if (best != 0 && byteEntropy(row, n) <= byteEntropy(at + 1, n)) {
            best = 0;
            std::copy_n(row, n, at + 1);
        }
        at[0] = static_cast<std::uint8_t>(best);
        above = row;
    }
}

void png_unfilteredRows(const RowFormat& format, const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
    const std::size_t n = format.rowBytes();
    const std::size_t count = n ? rows.size() / n : 0;
    out.resize(count * (n + 1));
    for (std::size_t r = 0; r < count; ++r) {
        std::uint8_t* at = out.data() + r * (n + 1);
        at[0] = static_cast<std::uint8_t>(PngFilter::None);
        std::copy_n(rows.data() + r * n, n, at + 1);
    }
}

}  // namespace pagevane
