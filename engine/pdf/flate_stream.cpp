/*
 * Feeds bytes through zlib to a sink in two ways. The encoder compresses on the calling thread,
 * passing output on a chunk at a time. The row writer gathers rows into bands, hands each to the
 * band writer with the bytes it must look back at, and marks the final one last. Both need
 * finish() after the last data, since their destructors do not call it here.
 */
#include "pdf/flate_stream.h"

#include <zlib.h>

#include <limits>
#include <new>

#include "pdf/pdf_literals.h"
#include "pdf/pdf_output.h"

namespace pagevane {
namespace {

// Compressed bytes gathered before they go to the sink.
constexpr std::size_t kOutputChunk = 64 * 1024;

}  // namespace

struct FlateEncoder::State {
    z_stream z{};
};

FlateEncoder::FlateEncoder(ByteSink& out, int level, FlateStrategy strategy)
    : state_(std::make_unique<State>()), out_(out), buffer_(kOutputChunk) {
    const int zStrategy = strategy == FlateStrategy::Filtered    ? Z_FILTERED
                          : strategy == FlateStrategy::RunLength ? Z_RLE
                                                                 : Z_DEFAULT_STRATEGY;
    // MAX_WBITS, being positive, wraps the data in the zlib header and checksum. A refused level
    // would also surface as bad_alloc.
    if (deflateInit2(&state_->z, level, Z_DEFLATED, MAX_WBITS, 8, zStrategy) != Z_OK) throw std::bad_alloc();
}

FlateEncoder::~FlateEncoder() { deflateEnd(&state_->z); }

void FlateEncoder::write(const void* data, std::size_t n) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        // avail_in is a uInt, so a larger size_t length goes in parts instead of being truncated.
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
        // A full output buffer may hide more pending bytes, so even with the input used up the
        // loop goes round again until room is left.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return;
    }
}

FlateRowWriter::FlateRowWriter(ByteSink& out, const RowFormat& format, bool predict, std::uint32_t rows)
    : format_(format), predict_(predict), imageBytes_(format.rowBytes() * rows), bands_(out) {
    // PNG filters take the row above the first as zeros.
    if (predict_) before_.assign(format_.rowBytes(), 0);
}

void FlateRowWriter::pushRow(const std::uint8_t* row) {
    // Capacity is 0 at the start and after each band moved rows_ away. The reserve covers the row
    // that crosses the limit: with 3000-byte rows, row 350 ends the band at 1,050,000 bytes.
    if (rows_.capacity() == 0) {
        rows_ = bands_.spareBuffer();
        rows_.clear();
        rows_.reserve(kFlateBandBytes + format_.rowBytes());
    }
    rows_.insert(rows_.end(), row, row + format_.rowBytes());
    if (rows_.size() >= kFlateBandBytes) submitBand(false);
}

void FlateRowWriter::finish() {
    if (finished_) return;
    submitBand(true);
    bands_.finish();
    finished_ = true;
}

// The last band may hold no rows, when the one before ended exactly with the image; it must still
// go out to end the stream.
void FlateRowWriter::submitBand(bool last) {
    FlateBand band;
    band.format = format_;
    band.predict = predict_;
    band.last = last;
    band.imageBytes = imageBytes_;
    band.whole = last && !submitted_;
    // What the next band looks back at: the row above it, or, unpredicted,
    // the window deflate may reach back into.
    const std::size_t keep = std::min(rows_.size(), predict_ ? format_.rowBytes() : kDeflateWindow);
    // Copied before rows_ is moved into the band below.
    std::vector<std::uint8_t> next(rows_.end() - static_cast<std::ptrdiff_t>(keep), rows_.end());
    (predict_ ? band.above : band.dictionary) = std::move(before_);
    if (!next.empty() || !predict_) before_ = std::move(next);
    band.rows = std::move(rows_);
    rows_ = {};
    bands_.submit(std::move(band));
    submitted_ = true;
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
