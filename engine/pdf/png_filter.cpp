#include "pdf/png_filter.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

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
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < n; ++i) ++counts[bytes[i]];
    const auto& table = countLogTable();
    double sum = 0;
    for (const std::uint32_t c : counts) sum += c < table.size() ? table[c] : countLog(c);
    return countLog(n) - sum;
}

std::uint64_t absoluteSum(const std::uint8_t* bytes, std::size_t n) {
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) cost += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(bytes[i])));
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
        case PngFilter::Paeth:
            for (std::size_t i = 0; i < bpp; ++i) out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
            for (std::size_t i = bpp; i < rowBytes; ++i) {
                const int a = row[i - bpp], b = previous[i], c = previous[i - bpp];
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                out[i] = static_cast<std::uint8_t>(row[i] - predicted);
            }
            return;
    }
}

void png_filterRows(const RowFormat& format, const std::vector<std::uint8_t>& previous,
                    const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
    const std::size_t n = format.rowBytes();
    const std::size_t count = n ? rows.size() / n : 0;
    out.resize(count * (n + 1));
    std::vector<std::uint8_t> candidates[5];
    for (auto& c : candidates) c.resize(n);
    const std::uint8_t* above = previous.data();
    for (std::size_t r = 0; r < count; ++r) {
        const std::uint8_t* row = rows.data() + r * n;
        // Signed bytes near zero compress best; the sum of their sizes is the
        // usual cheap guess of which filter gives the fewest compressed bytes.
        std::size_t best = 0;
        std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
        for (std::size_t f = 0; f < 5; ++f) {
            png_filterRow(static_cast<PngFilter>(f), row, above, n, format.pixelBytes(), candidates[f].data());
            const std::uint64_t cost = absoluteSum(candidates[f].data(), n);
            if (cost < bestCost) {
                bestCost = cost;
                best = f;
            }
        }
        // On noisy scans the differences spread wider than the samples do;
        // where the row as it stands has no more byte entropy, it goes unfiltered.
        if (best != 0 && byteEntropy(row, n) <= byteEntropy(candidates[best].data(), n)) best = 0;
        std::uint8_t* at = out.data() + r * (n + 1);
        at[0] = static_cast<std::uint8_t>(best);
        std::copy_n(candidates[best].data(), n, at + 1);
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
