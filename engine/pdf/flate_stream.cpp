#include "pdf/flate_stream.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "pdf/pdf_literals.h"
#include "pdf/pdf_output.h"

namespace pagevane {
namespace {

// Compressed bytes gathered before they go to the sink.
constexpr std::size_t kOutputChunk = 64 * 1024;

// Bits the bytes would take coded one by one by their frequencies.
double byteEntropy(const std::uint8_t* bytes, std::size_t n) {
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < n; ++i) ++counts[bytes[i]];
    double bits = 0;
    const double total = static_cast<double>(n);
    for (const std::size_t c : counts)
        if (c) bits -= static_cast<double>(c) * std::log2(static_cast<double>(c) / total);
    return bits;
}

}  // namespace

struct FlateEncoder::State {
    z_stream z{};
};

FlateEncoder::FlateEncoder(ByteSink& out, int level, FlateStrategy strategy)
    : state_(std::make_unique<State>()), out_(out), buffer_(kOutputChunk) {
    const int zStrategy = strategy == FlateStrategy::Filtered    ? Z_FILTERED
                          : strategy == FlateStrategy::RunLength ? Z_RLE
                                                                 : Z_DEFAULT_STRATEGY;
    if (deflateInit2(&state_->z, level, Z_DEFLATED, MAX_WBITS, 8, zStrategy) != Z_OK) throw std::bad_alloc();
}

FlateEncoder::~FlateEncoder() { deflateEnd(&state_->z); }

void FlateEncoder::write(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const std::size_t part = std::min<std::size_t>(n, std::numeric_limits<uInt>::max());
        state_->z.next_in = const_cast<Bytef*>(bytes);
        state_->z.avail_in = static_cast<uInt>(part);
        pump(Z_NO_FLUSH);
        bytes += part;
        n -= part;
    }
}

void FlateEncoder::finish() {
    if (finished_) return;
    state_->z.next_in = nullptr;
    state_->z.avail_in = 0;
    pump(Z_FINISH);
    finished_ = true;
}

void FlateEncoder::pump(int flush) {
    z_stream& z = state_->z;
    for (;;) {
        z.next_out = buffer_.data();
        z.avail_out = static_cast<uInt>(buffer_.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) throw std::bad_alloc();
        const std::size_t produced = buffer_.size() - z.avail_out;
        if (produced > 0) out_.write(buffer_.data(), produced);
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
}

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

FlateRowWriter::FlateRowWriter(ByteSink& out, const RowFormat& format, bool predict, int level)
    : format_(format), predict_(predict),
      encoder_(out, level, predict ? FlateStrategy::RunLength : FlateStrategy::Default) {
    if (!predict_) return;
    previous_.assign(format_.rowBytes(), 0);
    for (std::size_t f = 0; f < 5; ++f) {
        candidates_[f].resize(format_.rowBytes() + 1);
        candidates_[f][0] = static_cast<std::uint8_t>(f);
    }
}

void FlateRowWriter::pushRow(const std::uint8_t* row) {
    const std::size_t n = format_.rowBytes();
    if (!predict_) {
        encoder_.write(row, n);
        return;
    }
    // Signed bytes near zero compress best; the sum of their sizes is the
    // usual cheap guess of which filter gives the fewest compressed bytes.
    std::size_t best = 0;
    std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t f = 0; f < 5; ++f) {
        std::uint8_t* out = candidates_[f].data() + 1;
        png_filterRow(static_cast<PngFilter>(f), row, previous_.data(), n, format_.pixelBytes(), out);
        std::uint64_t cost = 0;
        for (std::size_t i = 0; i < n; ++i) cost += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(out[i])));
        if (cost < bestCost) {
            bestCost = cost;
            best = f;
        }
    }
    // On noisy scans the differences spread wider than the samples do;
    // where the row as it stands has no more byte entropy, it goes unfiltered.
    if (best != 0 && byteEntropy(candidates_[0].data() + 1, n) <= byteEntropy(candidates_[best].data() + 1, n)) best = 0;
    encoder_.write(candidates_[best].data(), n + 1);
    std::copy_n(row, n, previous_.data());
}

std::string flate_predictorParms(const RowFormat& format) {
    std::string s;
    pdf_format(s, lit::kFlatePngParms, {format.colors, format.bitsPerComponent, format.columns});
    return s;
}

std::string flate_tiffPredictorParms(const RowFormat& format) {
    std::string s;
    pdf_format(s, lit::kFlateTiffParms, {format.colors, format.bitsPerComponent, format.columns});
    return s;
}

}  // namespace pagevane
