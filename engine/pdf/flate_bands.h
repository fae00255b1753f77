// One zlib stream made of bands of rows compressed apart, several at a time.
// Each band is raw deflate, ended on a byte boundary (a sync flush) but the
// last, so the bands join into one stream that any inflater reads; the
// checksum is combined from theirs. The bytes depend only on the rows,
// never on how many threads ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <vector>

#include "pdf/byte_sink.h"
#include "pdf/png_filter.h"

namespace pagevane {

// zlib's level 9 gave the same bytes as 6 on noisy scans and 8% fewer on
// palette pages at ten times the time; level 1 gave 2 to 4% more.
inline constexpr int kFlateLevel = 6;

// A band ends with the row that takes it to this size or past it.
inline constexpr std::size_t kFlateBandBytes = std::size_t{1} << 20;
// Images up to these sizes are worth zlib's full search on every band, and
// the smallest its slowest level: at up to 0.2 s a MiB on noisy rows (1.7 s
// at level 9), only small images can afford it.
inline constexpr std::uint64_t kFlateSearchedImage = std::uint64_t{4} << 20;
inline constexpr std::uint64_t kFlateSmallImage = std::uint64_t{256} << 10;
// How far back deflate may refer.
inline constexpr std::size_t kDeflateWindow = std::size_t{32} << 10;

struct FlateBand {
    RowFormat format;
    bool predict = false;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> above;       // the row above the first, when predicting
    std::vector<std::uint8_t> dictionary;  // the up to 32 KiB before the rows, when not
    bool last = false;                     // ends the stream
    bool whole = false;                    // the stream's only band
    std::uint64_t imageBytes = 0;          // the rows of the whole stream
    // Spent buffers to fill again, so that bands reuse their memory.
    std::vector<std::uint8_t> filtered;
    std::vector<std::uint8_t> packed;
};

struct CompressedBand {
    std::vector<std::uint8_t> bytes;
    unsigned long adler = 0;  // of the bytes the band inflates to
    std::size_t inflatedBytes = 0;
    std::vector<std::uint8_t> spentRows;
    std::vector<std::uint8_t> spentFiltered;
};

// Readies a band libdeflate coded (raw deflate, always ended by a last
// block) to stand in the stream: checks that it inflates to exactly rows
// and, unless it is the last band, makes it continue. False when it does
// not inflate to rows; scratch takes what it inflates to.
bool flate_joinBand(std::vector<std::uint8_t>& deflated, const std::vector<std::uint8_t>& rows, bool last,
                    std::vector<std::uint8_t>& scratch);

// Filters the band's rows when predicting, then deflates them. Predicted
// rows get zlib's run-length strategy, and also its full search where the
// band looks repetitive or the image is small, the smaller kept; rows as
// they are (palettes, packed bits) get the full search, zlib's in the
// smallest images, libdeflate's in the others, and run-length coding beside
// it up to the searched size.
CompressedBand flate_compressBand(FlateBand band);

// Takes bands in order, compresses up to one per core at once, writes
// them out in order between the zlib header and the checksum.
class FlateBandWriter {
public:
    explicit FlateBandWriter(ByteSink& out);
    ~FlateBandWriter();
    FlateBandWriter(const FlateBandWriter&) = delete;
    FlateBandWriter& operator=(const FlateBandWriter&) = delete;

    void submit(FlateBand band);
    // A buffer a finished band left (holding stale bytes), to fill again.
    std::vector<std::uint8_t> spareBuffer();
    // Writes the bands still running and the checksum; the last band
    // submitted must have been marked last.
    void finish();

private:
    void writeOldest();

    ByteSink& out_;
    std::size_t maxRunning_;
    std::deque<std::future<CompressedBand>> running_;
    unsigned long adler_;
    bool started_ = false;
};

}  // namespace pagevane
