// Flate (zlib) stream data for PDF, written to a ByteSink, with the PNG
// row predictors /FlateDecode takes (/Predictor 10 to 15).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/flate_bands.h"
#include "pdf/png_filter.h"

namespace pagevane {

// How zlib looks for repeats (Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE).
enum class FlateStrategy { Default, Filtered, RunLength };

// A zlib stream: everything written is compressed into out, finish() ends
// the stream. Throws std::bad_alloc when zlib cannot get its state.
class FlateEncoder {
public:
    explicit FlateEncoder(ByteSink& out, int level = kFlateLevel, FlateStrategy strategy = FlateStrategy::Default);
    ~FlateEncoder();
    FlateEncoder(const FlateEncoder&) = delete;
    FlateEncoder& operator=(const FlateEncoder&) = delete;

    void write(const void* data, std::size_t n);
    void finish();

private:
    void pump(int flush);

    struct State;
    std::unique_ptr<State> state_;
    ByteSink& out_;
    std::vector<std::uint8_t> buffer_;
    bool finished_ = false;
};

// Rows of an image compressed into one zlib stream, in bands on several
// threads (FlateBandWriter). With predict on, rows are PNG-filtered
// (png_filterRows) and the stream needs flate_predictorParms(format) in its
// dictionary. Filtered rows are compressed with zlib's run-length strategy:
// on scans and photos it gave 4 to 10% fewer bytes than the default in a
// third to a tenth of the time, as the residues of noise hold no longer
// repeats worth the search.
class FlateRowWriter {
public:
    // rows: how many the image has, which decides how hard zlib searches.
    FlateRowWriter(ByteSink& out, const RowFormat& format, bool predict, std::uint32_t rows);

    // row holds format.rowBytes() bytes.
    void pushRow(const std::uint8_t* row);
    void finish();

private:
    void submitBand(bool last);

    RowFormat format_;
    bool predict_;
    std::uint64_t imageBytes_;
    FlateBandWriter bands_;
    std::vector<std::uint8_t> rows_;
    std::vector<std::uint8_t> before_;  // the last row, or the 32 KiB, before rows_
    bool submitted_ = false;
    bool finished_ = false;
};

// "/DecodeParms << /Predictor 15 ... >>" line for a stream FlateRowWriter
// wrote with predict on.
std::string flate_predictorParms(const RowFormat& format);
// The same for TIFF predictor 2 data (copied from a TIFF file).
std::string flate_tiffPredictorParms(const RowFormat& format);

}  // namespace pagevane
